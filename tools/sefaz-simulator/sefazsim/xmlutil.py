"""XML helpers: namespaces, element building, reply layouts, access keys and reply times."""

import copy
import datetime
import json
import os

from lxml import etree

NFE_NS = "http://www.portalfiscal.inf.br/nfe"
WSDL_PREFIX = NFE_NS + "/wsdl/"
SOAP12_NS = "http://www.w3.org/2003/05/soap-envelope"
SOAP11_NS = "http://schemas.xmlsoap.org/soap/envelope/"
DSIG_NS = "http://www.w3.org/2000/09/xmldsig#"
XSI_NS = "http://www.w3.org/2001/XMLSchema-instance"
XSD_NS = "http://www.w3.org/2001/XMLSchema"

# Elements whose content is signed: replies carry them byte-compatible, never reformatted.
SIGNED_ELEMENTS = {"NFe", "evento", "Signature"}

# Parser for everything from outside: no network, no entity expansion, bounded trees.
PARSER = etree.XMLParser(resolve_entities=False, no_network=True, huge_tree=False,
                         remove_blank_text=False)

BRASILIA = datetime.timezone(datetime.timedelta(hours=-3))

_CODES_FILE = os.path.join(os.path.dirname(__file__), "status_codes.json")
with open(_CODES_FILE, encoding="utf-8") as _codes:
    STATUS_TEXT = {int(code): text for code, text in json.load(_codes).items()}


class _Blank(dict):
    def __missing__(self, name):
        return ""


def motivo(cstat, **values):
    """The authorities' reason text of a status code, its placeholders filled (blank if not given)."""
    text = STATUS_TEXT.get(int(cstat), f"Rejeição: código {cstat}")
    return text.format_map(_Blank(values))


def q(name, ns=NFE_NS):
    return f"{{{ns}}}{name}"


def local_name(element):
    return etree.QName(element).localname


def namespace(element):
    return etree.QName(element).namespace


def sub(parent, name, text=None, ns=NFE_NS, **attributes):
    """Appends a child element; `text` None leaves it without text."""
    child = etree.SubElement(parent, q(name, ns), {k: str(v) for k, v in attributes.items()})
    if text is not None:
        child.text = str(text)
    return child


def element(name, ns=NFE_NS, nsmap=None, **attributes):
    return etree.Element(q(name, ns), {k: str(v) for k, v in attributes.items()},
                         nsmap=nsmap if nsmap is not None else {None: ns})


def child(parent, name, ns=NFE_NS):
    """First direct child of that local name in `ns`, or None."""
    return parent.find(q(name, ns)) if parent is not None else None


def child_text(parent, name, ns=NFE_NS, default=""):
    found = child(parent, name, ns)
    return (found.text or "").strip() if found is not None else default


def path_text(parent, path, default=""):
    """Text of a descendant given as a "/"-separated path of NF-e local names."""
    node = parent
    for name in path.split("/"):
        node = child(node, name)
        if node is None:
            return default
    return (node.text or "").strip()


def standalone(node):
    """A copy of the element as its own document, keeping only the namespaces it uses."""
    return copy.deepcopy(node)


def to_text(node):
    return etree.tostring(node, encoding="unicode")


def parse(text):
    """Parses outside XML text (str or bytes); raises etree.XMLSyntaxError."""
    if isinstance(text, str):
        text = text.encode("utf-8")
    return etree.fromstring(text, PARSER)


def fill_children(parent, layout, values):
    """Appends the children of `layout` (names in schema order) with their values.

    A value of None leaves the element out; every other value is written as text, "" giving an
    empty element. Names absent from `values` are left out.
    """
    for name in layout:
        value = values.get(name)
        if value is not None:
            sub(parent, name, value)


# ---- access keys ----


def key_check_digit(first43):
    weights = [2, 3, 4, 5, 6, 7, 8, 9]
    total = sum(int(d) * weights[i % 8] for i, d in enumerate(reversed(first43)))
    rest = total % 11
    return "0" if rest < 2 else str(11 - rest)


def key_is_valid(key):
    return (len(key) == 44 and key.isdigit() and key_check_digit(key[:43]) == key[43])


def key_model(key):
    return key[20:22]


# ---- reply times ----


class Clock:
    """Reply times in Brasília time; a fixed time when the control file sets one."""

    def __init__(self):
        self.fixed = None

    def now(self):
        if self.fixed:
            return self.fixed
        moment = datetime.datetime.now(BRASILIA).replace(microsecond=0)
        return moment.isoformat()

    def year2(self):
        return self.now()[2:4]


# ---- reply formatting ----


def with_prefixes(node, prefixes, parent_ns=None):
    """A copy of the tree whose elements use prefixes instead of default namespaces.

    `prefixes` maps namespace URIs to prefixes. Signed elements are copied unchanged.
    """
    ns = namespace(node)
    if local_name(node) in SIGNED_ELEMENTS:
        return copy.deepcopy(node)
    prefix = prefixes.get(ns)
    nsmap = {prefix: ns} if ns and ns != parent_ns else None
    copy_node = etree.Element(node.tag, dict(node.attrib), nsmap=nsmap)
    copy_node.text = node.text
    copy_node.tail = node.tail
    for item in node:
        if isinstance(item.tag, str):
            copy_node.append(with_prefixes(item, prefixes, ns))
        else:
            copy_node.append(copy.deepcopy(item))
    return copy_node


def indent(node, level=0, step="  "):
    """Pretty-prints in place with line breaks and blanks between elements.

    Signed elements keep their content (whitespace inside them would change the digest).
    """
    children = [item for item in node if isinstance(item.tag, str)]
    if not children or local_name(node) in SIGNED_ELEMENTS:
        return
    inner = "\n" + step * (level + 1)
    if not (node.text or "").strip():
        node.text = inner
    for item in children:
        indent(item, level + 1, step)
        if not (item.tail or "").strip():
            item.tail = inner
    last = children[-1]
    if not (last.tail or "").strip():
        last.tail = "\n" + step * level
