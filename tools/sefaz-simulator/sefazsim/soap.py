"""SOAP 1.2 framing: the services' names, reading a request envelope, writing replies and faults."""

import base64
import dataclasses
import zlib
from dataclasses import dataclass

from lxml import etree

from . import xmlutil
from .xmlutil import NFE_NS, SOAP11_NS, SOAP12_NS, WSDL_PREFIX, XSD_NS, XSI_NS

# Lots arrive compressed only up to this size once unpacked.
MAX_UNZIPPED_MESSAGE = 4 * 1024 * 1024


@dataclass(frozen=True)
class ServiceSpec:
    name: str  # the service's name in the control file and the log
    wsdl: str  # last part of the service namespace, also the URL's last path segment
    operation: str  # SOAP operation; the action is the namespace + "/" + operation
    root: str  # root element of the request message
    version: str  # the only message version served
    schema: str  # request schema file
    reply_root: str
    reply_layout: tuple  # children of the reply root in schema order
    schema_failure: int = 215  # status of a message failing its schema
    missing_root: int = 516
    missing_version: int = 517
    body_element: str = "nfeDadosMsg"
    response_wrapper: str = ""  # element around the result element, when the service has one
    result_element: str = "nfeResultMsg"
    zip_operation: str = ""  # operation taking a compressed message ("nfeDadosMsgZip")

    @property
    def service_ns(self):
        return WSDL_PREFIX + self.wsdl

    def actions(self):
        names = [self.operation] + ([self.zip_operation] if self.zip_operation else [])
        return [f"{self.service_ns}/{name}" for name in names]


SPECS = [
    ServiceSpec("status", "NFeStatusServico4", "nfeStatusServicoNF", "consStatServ", "4.00",
                "consStatServ_v4.00.xsd", "retConsStatServ",
                ("tpAmb", "verAplic", "cStat", "xMotivo", "cUF", "dhRecbto", "tMed", "dhRetorno",
                 "xObs")),
    ServiceSpec("autorizacao", "NFeAutorizacao4", "nfeAutorizacaoLote", "enviNFe", "4.00",
                "enviNFe_v4.00.xsd", "retEnviNFe",
                ("tpAmb", "verAplic", "cStat", "xMotivo", "cUF", "dhRecbto", "infRec", "protNFe"),
                schema_failure=225, missing_root=565, missing_version=568,
                zip_operation="nfeAutorizacaoLoteZIP"),
    ServiceSpec("retAutorizacao", "NFeRetAutorizacao4", "nfeRetAutorizacaoLote", "consReciNFe",
                "4.00", "consReciNFe_v4.00.xsd", "retConsReciNFe",
                ("tpAmb", "verAplic", "nRec", "cStat", "xMotivo", "cUF", "dhRecbto", "cMsg",
                 "xMsg", "protNFe")),
    ServiceSpec("consulta", "NFeConsultaProtocolo4", "nfeConsultaNF", "consSitNFe", "4.00",
                "consSitNFe_v4.00.xsd", "retConsSitNFe",
                ("tpAmb", "verAplic", "cStat", "xMotivo", "cUF", "dhRecbto", "chNFe", "protNFe",
                 "retCancNFe", "procEventoNFe")),
    ServiceSpec("evento", "NFeRecepcaoEvento4", "nfeRecepcaoEvento", "envEvento", "1.00",
                "envEvento_v1.00.xsd", "retEnvEvento",
                ("idLote", "tpAmb", "verAplic", "cOrgao", "cStat", "xMotivo", "retEvento")),
    ServiceSpec("distribuicao", "NFeDistribuicaoDFe", "nfeDistDFeInteresse", "distDFeInt", "1.01",
                "distDFeInt_v1.01.xsd", "retDistDFeInt",
                ("tpAmb", "verAplic", "cStat", "xMotivo", "dhResp", "ultNSU", "maxNSU",
                 "loteDistDFeInt"),
                body_element="nfeDistDFeInteresse",
                response_wrapper="nfeDistDFeInteresseResponse",
                result_element="nfeDistDFeInteresseResult"),
]
SPEC_BY_WSDL = {spec.wsdl: spec for spec in SPECS}
SPEC_BY_NAME = {spec.name: spec for spec in SPECS}

# Operations an authority publishes under names of its own.
PUBLISHED = {
    ("AN", "evento"): {"operation": "nfeRecepcaoEventoNF",
                       "result_element": "nfeRecepcaoEventoNFResult"},
}


def spec_at(spec, authority):
    """The service as that authority publishes it."""
    changes = PUBLISHED.get((authority, spec.name))
    return dataclasses.replace(spec, **changes) if changes else spec


class Fault(Exception):
    """A request the service cannot take: answered with HTTP 500 and a SOAP 1.2 Fault."""

    def __init__(self, code, reason):
        super().__init__(reason)
        self.code = code  # "Sender", "Receiver" or "VersionMismatch"
        self.reason = reason


class Rejection(Exception):
    """A message the service rejects as a whole: answered with a reply carrying the status."""

    def __init__(self, cstat, detail="", details=None):
        super().__init__(f"{cstat} {detail}")
        self.cstat = cstat
        self.detail = detail
        self.details = details  # per-event detail checks done before the rejection


@dataclass
class Envelope:
    header_present: bool
    body_element: str  # local name of the element inside the SOAP body
    message: object  # the service message (an lxml element) or None when unreadable


def read_envelope(spec, body_bytes, compressed):
    """Checks the SOAP framing and returns the service message.

    Raises Fault for what a SOAP stack refuses and Rejection for what the service answers.
    """
    try:
        body_bytes.decode("utf-8")
    except UnicodeDecodeError:
        raise Rejection(402, "request is not UTF-8") from None
    try:
        root = xmlutil.parse(body_bytes)
    except etree.XMLSyntaxError as error:
        raise Fault("Sender", f"The request is not well-formed XML: {error}") from None
    if root.tag == xmlutil.q("Envelope", SOAP11_NS):
        raise Fault("VersionMismatch", "SOAP 1.1 envelope sent to a SOAP 1.2 service")
    if root.tag != xmlutil.q("Envelope", SOAP12_NS):
        raise Fault("Sender", f"Root element {root.tag} is not a SOAP 1.2 Envelope")
    parts = [item for item in root if isinstance(item.tag, str)]
    header = [item for item in parts if item.tag == xmlutil.q("Header", SOAP12_NS)]
    bodies = [item for item in parts if item.tag == xmlutil.q("Body", SOAP12_NS)]
    if len(bodies) != 1:
        raise Fault("Sender", "The envelope has no single Body")
    content = [item for item in bodies[0] if isinstance(item.tag, str)]
    expected = "nfeDadosMsgZip" if compressed else spec.body_element
    if len(content) != 1 or content[0].tag != xmlutil.q(expected, spec.service_ns):
        found = content[0].tag if content else "nothing"
        raise Fault("Sender", f"Body holds {found}, not {expected} of {spec.service_ns}")
    holder = content[0]
    envelope = Envelope(bool(header), expected, None)
    if compressed:
        envelope.message = _unzip_message(holder.text or "")
    elif spec.name == "distribuicao":
        inner = [item for item in holder if isinstance(item.tag, str)]
        if len(inner) != 1 or inner[0].tag != xmlutil.q("nfeDadosMsg", spec.service_ns):
            raise Fault("Sender", "nfeDistDFeInteresse must hold one nfeDadosMsg")
        envelope.message = _single_message(inner[0])
    else:
        envelope.message = _single_message(holder)
    return envelope


def _single_message(holder):
    items = [item for item in holder if isinstance(item.tag, str)]
    stray_text = (holder.text or "").strip() or any((item.tail or "").strip() for item in holder)
    if len(items) != 1 or stray_text:
        raise Rejection(243, "the data element must hold exactly one message element")
    return items[0]


def _unzip_message(text):
    try:
        packed = base64.b64decode(text.strip(), validate=True)
        decompressor = zlib.decompressobj(wbits=zlib.MAX_WBITS | 32)  # gzip or zlib
        unpacked = decompressor.decompress(packed, MAX_UNZIPPED_MESSAGE + 1)
        if len(unpacked) > MAX_UNZIPPED_MESSAGE:
            raise Rejection(214, "compressed message too large")
        return xmlutil.parse(unpacked)
    except (ValueError, zlib.error, etree.XMLSyntaxError) as error:
        raise Rejection(243, f"compressed message unreadable: {error}") from None


def reply_envelope(spec, inner):
    """The SOAP 1.2 reply carrying `inner` in the service's result element."""
    envelope = etree.Element(xmlutil.q("Envelope", SOAP12_NS),
                             nsmap={"soap": SOAP12_NS, "xsi": XSI_NS, "xsd": XSD_NS})
    body = etree.SubElement(envelope, xmlutil.q("Body", SOAP12_NS))
    ns = spec.service_ns
    if spec.response_wrapper:
        wrapper = etree.SubElement(body, xmlutil.q(spec.response_wrapper, ns), nsmap={None: ns})
        result = etree.SubElement(wrapper, xmlutil.q(spec.result_element, ns))
    else:
        result = etree.SubElement(body, xmlutil.q(spec.result_element, ns), nsmap={None: ns})
    if inner is not None:
        result.append(inner)
    return envelope


def serialise(envelope, prefixed=False, pretty=False):
    if prefixed:
        envelope = xmlutil.with_prefixes(
            envelope, {SOAP12_NS: "soap", NFE_NS: "nfe",
                       xmlutil.namespace(envelope[0][0]): "ws"})
    if pretty:
        xmlutil.indent(envelope)
    return b'<?xml version="1.0" encoding="utf-8"?>' + etree.tostring(envelope, encoding="utf-8")


def fault_body(code, reason):
    return (
        '<?xml version="1.0" encoding="utf-8"?>'
        f'<soap:Envelope xmlns:soap="{SOAP12_NS}"><soap:Body><soap:Fault>'
        f"<soap:Code><soap:Value>soap:{code}</soap:Value></soap:Code>"
        f'<soap:Reason><soap:Text xml:lang="en">{_escape(reason)}</soap:Text></soap:Reason>'
        "</soap:Fault></soap:Body></soap:Envelope>").encode("utf-8")


def _escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
