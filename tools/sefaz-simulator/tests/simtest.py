"""Helpers of the simulator's own tests: certificates, a running simulator, a client, messages."""

import base64
import datetime
import gzip
import http.client
import io
import itertools
import json
import os
import shutil
import ssl
import subprocess
import sys
import tempfile
import zipfile
import zlib

from lxml import etree

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.dirname(HERE)
REPO = os.path.normpath(os.path.join(TOOL, "..", ".."))
SCHEMAS = os.path.join(REPO, "resources", "schemas", "nfe-4.00")
sys.path.insert(0, TOOL)

from sefazsim import xmlutil  # noqa: E402

NFE = xmlutil.NFE_NS
WSDL = xmlutil.WSDL_PREFIX
EMITTER = "11222333000181"  # the company certificate's CNPJ
RECIPIENT = "34028316000103"
PARSER = etree.XMLParser(resolve_entities=False, no_network=True)


class Certificates:
    """Every test certificate, made once by the project's own script."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="sefazsim-certs.")
        subprocess.run(["bash", os.path.join(REPO, "tests", "support", "make_test_certs.sh"),
                        self.folder], check=True, capture_output=True)

    def __getattr__(self, name):
        # ca_crt -> <folder>/ca.crt, wrong_name_key -> wrong-name.key
        stem, _, suffix = name.rpartition("_")
        return os.path.join(self.folder, f"{stem.replace('_', '-')}.{suffix}")

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def company(self, cnpj):
        """(certificate, key) of a company certificate of the test CA for that CNPJ, which its
        common name carries as ICP-Brasil certificates do; made once per CNPJ."""
        if cnpj == EMITTER:
            return self.empresa_crt, self.empresa_key
        stem = os.path.join(self.folder, f"company-{cnpj}")
        if not os.path.exists(stem + ".crt"):
            with open(stem + ".ext", "w", encoding="ascii") as ext:
                ext.write("basicConstraints = CA:FALSE\nkeyUsage = digitalSignature, "
                          "keyEncipherment\nextendedKeyUsage = clientAuth\n")
            subprocess.run(["openssl", "req", "-new", "-newkey", "rsa:2048", "-nodes",
                            "-keyout", stem + ".key", "-out", stem + ".csr",
                            "-subj", f"/C=BR/O=ICP-Brasil/CN=EMPRESA {cnpj}:{cnpj}"],
                           check=True, capture_output=True)
            subprocess.run(["openssl", "x509", "-req", "-in", stem + ".csr", "-CA", self.ca_crt,
                            "-CAkey", self.ca_key, "-set_serial", str(int(cnpj) + 4096),
                            "-days", "30", "-extfile", stem + ".ext", "-out", stem + ".crt"],
                           check=True, capture_output=True)
        return stem + ".crt", stem + ".key"


class Simulator:
    """A simulator process on a free port, with its own state folder unless one is given."""

    def __init__(self, certs, state=None):
        self.certs = certs
        self.own_state = state is None
        self.state = state or tempfile.mkdtemp(prefix="sefazsim-state.")
        self.control_file = os.path.join(self.state, "control.json")
        self.process = subprocess.Popen(
            [os.path.join(TOOL, "run"), "--cert", certs.server_crt, "--key", certs.server_key,
             "--client-ca", certs.ca_crt, "--state", self.state],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("READY "):
            self.stop()
            raise RuntimeError(f"simulator did not start: {line!r}")
        self.port = int(line.split()[1])
        self.control = {"rules": [], "offers": []}

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        self.process.stdout.close()

    def remove(self):
        self.stop()
        if self.own_state:
            shutil.rmtree(self.state, ignore_errors=True)

    def write_control(self, **changes):
        self.control.update(changes)
        temporary = self.control_file + ".tmp"
        with open(temporary, "w", encoding="utf-8") as out:
            json.dump(self.control, out)
        os.replace(temporary, self.control_file)

    def script(self, *rules):
        """Appends rules, each with an id never used before (the simulator counts uses by id)."""
        rules = [dict(rule, id=rule.get("id", f"t{next(_RULE_IDS)}")) for rule in rules]
        self.write_control(rules=self.control["rules"] + rules)

    def requests(self):
        path = os.path.join(self.state, "requests.jsonl")
        if not os.path.exists(path):
            return []
        with open(path, encoding="ascii") as log:
            return [json.loads(line) for line in log if line.strip()]

    def connect(self, cert=None, key=None, timeout=30, tls_max=None):
        """An HTTPS connection presenting `cert` and `key` (None: the test client's, "": none),
        with TLS up to `tls_max` (None: any)."""
        context = ssl.create_default_context(cafile=self.certs.ca_crt)
        if tls_max is not None:
            context.maximum_version = tls_max
        if cert != "":
            context.load_cert_chain(cert or self.certs.client_crt, key or self.certs.client_key)
        return http.client.HTTPSConnection("127.0.0.1", self.port, context=context,
                                           timeout=timeout)

    @staticmethod
    def send(connection, authority, service, envelope, action=None,
             content_type="application/soap+xml; charset=utf-8", headers=None):
        """Sends an envelope over `connection`, leaving the reply unread. `action` None sends the
        right one in a SOAPAction header, "" sends none; `headers` are sent besides."""
        headers = dict(headers or {}, **{"Content-Type": content_type})
        if action is None:
            action = f"{WSDL}{service}/{operation(authority, service)}"
        if action:
            headers["SOAPAction"] = f'"{action}"'
        data = envelope if isinstance(envelope, bytes) else envelope.encode("utf-8")
        connection.request("POST", f"/{authority}/{service}", data, headers)

    def post(self, authority, service, envelope, cert=None, key=None, timeout=30, **options):
        """Posts an envelope (options of `send`); (HTTP status, body bytes)."""
        connection = self.connect(cert, key, timeout)
        try:
            self.send(connection, authority, service, envelope, **options)
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    def call(self, authority, service, message, **options):
        """Sends a service message in a standard envelope; (HTTP status, reply root or None)."""
        status, body = self.post(authority, service, envelope(service, message), **options)
        return status, result_of(body)


_RULE_IDS = itertools.count(1)

OPERATIONS = {
    "NFeStatusServico4": "nfeStatusServicoNF",
    "NFeAutorizacao4": "nfeAutorizacaoLote",
    "NFeRetAutorizacao4": "nfeRetAutorizacaoLote",
    "NFeConsultaProtocolo4": "nfeConsultaNF",
    "NFeRecepcaoEvento4": "nfeRecepcaoEvento",
    "NFeDistribuicaoDFe": "nfeDistDFeInteresse",
}


def operation(authority, service):
    """The operation the authority publishes for the service."""
    if authority == "AN" and service == "NFeRecepcaoEvento4":
        return "nfeRecepcaoEventoNF"
    return OPERATIONS[service]


def envelope(service, message, header=""):
    if service == "NFeDistribuicaoDFe":
        body = (f'<nfeDistDFeInteresse xmlns="{WSDL}{service}"><nfeDadosMsg>{message}'
                f"</nfeDadosMsg></nfeDistDFeInteresse>")
    else:
        body = f'<nfeDadosMsg xmlns="{WSDL}{service}">{message}</nfeDadosMsg>'
    return ('<soap12:Envelope xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
            'xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
            'xmlns:soap12="http://www.w3.org/2003/05/soap-envelope">'
            f"{header}<soap12:Body>{body}</soap12:Body></soap12:Envelope>")


def result_of(body):
    """The service reply inside a SOAP reply (any result element), or None."""
    try:
        root = etree.fromstring(body, PARSER)
    except etree.XMLSyntaxError:
        return None
    soap_body = root.find("{http://www.w3.org/2003/05/soap-envelope}Body")
    node = soap_body
    while node is not None and etree.QName(node).namespace != NFE:
        items = [item for item in node if isinstance(item.tag, str)]
        node = items[0] if items else None
    return node


def text(node, path):
    """Text of a descendant given as "/"-separated NF-e local names."""
    for name in path.split("/"):
        node = node.find(f"{{{NFE}}}{name}") if node is not None else None
    return None if node is None else (node.text or "")


def validate(node, schema):
    """Schema errors of an element as its own document (empty when valid)."""
    compiled = _SCHEMAS.get(schema)
    if compiled is None:
        compiled = _SCHEMAS[schema] = etree.XMLSchema(etree.parse(os.path.join(SCHEMAS, schema)))
    document = etree.ElementTree(xmlutil.standalone(node))
    return [] if compiled.validate(document) else [str(e) for e in compiled.error_log]


_SCHEMAS = {}

# ---- messages ----


def status_message(state="35", tp_amb="2"):
    return (f'<consStatServ xmlns="{NFE}" versao="4.00"><tpAmb>{tp_amb}</tpAmb>'
            f"<cUF>{state}</cUF><xServ>STATUS</xServ></consStatServ>")


def access_key(state="35", emitter=EMITTER, model="55", series=1, number=1, code=1,
               year_month="2405"):
    first = f"{state}{year_month}{emitter}{model}{series:03d}{number:09d}1{code:08d}"
    return first + xmlutil.key_check_digit(first)


def recent_emission(minutes=1):
    """An emission date-time that many minutes ago, in Brasília time."""
    moment = datetime.datetime.now(xmlutil.BRASILIA).replace(microsecond=0)
    return (moment - datetime.timedelta(minutes=minutes)).isoformat()


def nfe(key, recipient=RECIPIENT, value="100.00", issued=None):
    """An unsigned NF-e of one item, valid against the official schema, issued a minute ago
    unless `issued` says when."""
    issued = issued or recent_emission()
    state, model = key[:2], key[20:22]
    series, number, code = int(key[22:25]), int(key[25:34]), key[35:43]
    recipient_part = ""
    if recipient:
        kind = "CNPJ" if len(recipient) == 14 else "CPF"
        recipient_part = (
            f"<dest><{kind}>{recipient}</{kind}><xNome>DESTINATARIO TESTE</xNome>"
            "<enderDest><xLgr>RUA B</xLgr><nro>2</nro><xBairro>CENTRO</xBairro>"
            "<cMun>3550308</cMun><xMun>SAO PAULO</xMun><UF>SP</UF></enderDest>"
            "<indIEDest>9</indIEDest></dest>")
    return (
        f'<NFe xmlns="{NFE}"><infNFe Id="NFe{key}" versao="4.00"><ide>'
        f"<cUF>{state}</cUF><cNF>{code}</cNF><natOp>VENDA</natOp><mod>{model}</mod>"
        f"<serie>{series}</serie><nNF>{number}</nNF><dhEmi>{issued}</dhEmi>"
        "<tpNF>1</tpNF><idDest>1</idDest><cMunFG>3550308</cMunFG><tpImp>1</tpImp>"
        f"<tpEmis>1</tpEmis><cDV>{key[43]}</cDV><tpAmb>2</tpAmb><finNFe>1</finNFe>"
        "<indFinal>1</indFinal><indPres>1</indPres><procEmi>0</procEmi>"
        "<verProc>TESTE 1.0</verProc></ide>"
        f"<emit><CNPJ>{key[6:20]}</CNPJ><xNome>EMPRESA TESTE LTDA</xNome><enderEmit>"
        "<xLgr>RUA A</xLgr><nro>1</nro><xBairro>CENTRO</xBairro><cMun>3550308</cMun>"
        "<xMun>SAO PAULO</xMun><UF>SP</UF><CEP>01001000</CEP></enderEmit><IE>111111111111</IE><CRT>3</CRT>"
        f"</emit>{recipient_part}"
        '<det nItem="1"><prod><cProd>1</cProd><cEAN>SEM GTIN</cEAN>'
        "<xProd>NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL</xProd>"
        "<NCM>61091000</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>1.0000</qCom>"
        f"<vUnCom>{value}</vUnCom><vProd>{value}</vProd><cEANTrib>SEM GTIN</cEANTrib>"
        f"<uTrib>UN</uTrib><qTrib>1.0000</qTrib><vUnTrib>{value}</vUnTrib><indTot>1</indTot>"
        "</prod><imposto><ICMS><ICMS40><orig>0</orig><CST>41</CST></ICMS40></ICMS>"
        "<PIS><PISNT><CST>07</CST></PISNT></PIS><COFINS><COFINSNT><CST>07</CST></COFINSNT>"
        "</COFINS></imposto></det>"
        "<total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vICMSDeson>0.00</vICMSDeson>"
        "<vFCP>0.00</vFCP><vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00</vFCPST>"
        f"<vFCPSTRet>0.00</vFCPSTRet><vProd>{value}</vProd><vFrete>0.00</vFrete>"
        "<vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII><vIPI>0.00</vIPI>"
        "<vIPIDevol>0.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS>"
        f"<vOutro>0.00</vOutro><vNF>{value}</vNF></ICMSTot></total>"
        "<transp><modFrete>9</modFrete></transp>"
        f"<pag><detPag><tPag>01</tPag><vPag>{value}</vPag></detPag></pag>"
        "</infNFe></NFe>")


def sign(xml, signed_element, certs, key=None, cert=None):
    """Signs the element with Id (enveloped, RSA-SHA1, C14N) as the authorities require."""
    root = etree.fromstring(xml.encode("utf-8"), PARSER)
    target = root.find(f"{{{NFE}}}{signed_element}")
    ident = target.get("Id")
    signature = etree.fromstring(
        '<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo>'
        '<CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>'
        '<SignatureMethod Algorithm="http://www.w3.org/2000/09/xmldsig#rsa-sha1"/>'
        f'<Reference URI="#{ident}"><Transforms>'
        '<Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>'
        '<Transform Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/></Transforms>'
        '<DigestMethod Algorithm="http://www.w3.org/2000/09/xmldsig#sha1"/><DigestValue/>'
        "</Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data/></KeyInfo></Signature>")
    root.append(signature)
    with tempfile.TemporaryDirectory() as folder:
        template = os.path.join(folder, "template.xml")
        signed = os.path.join(folder, "signed.xml")
        etree.ElementTree(root).write(template)
        subprocess.run(
            ["xmlsec1", "--sign", "--privkey-pem",
             f"{key or certs.empresa_key},{cert or certs.empresa_crt}",
             "--id-attr:Id", f"{NFE}:{signed_element}", "--output", signed, template],
            check=True, capture_output=True)
        with open(signed, "rb") as out:
            return etree.tostring(etree.fromstring(out.read(), PARSER), encoding="unicode")


def lot(documents, synchronous=True, lot_number=1):
    return (f'<enviNFe xmlns="{NFE}" versao="4.00"><idLote>{lot_number}</idLote>'
            f"<indSinc>{1 if synchronous else 0}</indSinc>{''.join(documents)}</enviNFe>")


def receipt_query(number):
    return (f'<consReciNFe xmlns="{NFE}" versao="4.00"><tpAmb>2</tpAmb><nRec>{number}</nRec>'
            "</consReciNFe>")


def consultation(key):
    return (f'<consSitNFe xmlns="{NFE}" versao="4.00"><tpAmb>2</tpAmb>'
            f"<xServ>CONSULTAR</xServ><chNFe>{key}</chNFe></consSitNFe>")


EVENT_DETAILS = {
    "110111": '<descEvento>Cancelamento</descEvento><nProt>{protocol}</nProt>'
              "<xJust>Cancelamento por erro de digitacao</xJust>",
    "210210": "<descEvento>Ciencia da Operacao</descEvento>",
    "210200": "<descEvento>Confirmacao da Operacao</descEvento>",
    "110110": "<descEvento>Carta de Correcao</descEvento><xCorrecao>Corrige o endereco do "
              "destinatario</xCorrecao><xCondUso>A Carta de Correcao e disciplinada pelo "
              "paragrafo 1o-A do art. 7o do Convenio S/N, de 15 de dezembro de 1970 e pode ser "
              "utilizada para regularizacao de erro ocorrido na emissao de documento fiscal, "
              "desde que o erro nao esteja relacionado com: I - as variaveis que determinam o "
              "valor do imposto tais como: base de calculo, aliquota, diferenca de preco, "
              "quantidade, valor da operacao ou da prestacao; II - a correcao de dados "
              "cadastrais que implique mudanca do remetente ou do destinatario; III - a data de "
              "emissao ou de saida.</xCondUso>",
}


def event(key, event_type, certs, author=EMITTER, organ=None, sequence=1, protocol="",
          detail=None, ident=None):
    """A signed event of the given type."""
    detail = detail if detail is not None else EVENT_DETAILS[event_type].format(
        protocol=protocol)
    ident = ident or f"ID{event_type}{key}{sequence:02d}"
    kind = "CNPJ" if len(author) == 14 else "CPF"
    xml = (f'<evento xmlns="{NFE}" versao="1.00"><infEvento Id="{ident}">'
           f"<cOrgao>{organ or key[:2]}</cOrgao><tpAmb>2</tpAmb><{kind}>{author}</{kind}>"
           f"<chNFe>{key}</chNFe><dhEvento>2024-05-03T09:00:00-03:00</dhEvento>"
           f"<tpEvento>{event_type}</tpEvento><nSeqEvento>{sequence}</nSeqEvento>"
           f'<verEvento>1.00</verEvento><detEvento versao="1.00">{detail}</detEvento>'
           "</infEvento></evento>")
    return sign(xml, "infEvento", certs)


def event_lot(events, lot_number=1):
    return (f'<envEvento xmlns="{NFE}" versao="1.00"><idLote>{lot_number}</idLote>'
            f"{''.join(events)}</envEvento>")


def distribution(party, last=None, nsu=None, key=None):
    kind = "CNPJ" if len(party) == 14 else "CPF"
    if nsu is not None:
        query = f"<consNSU><NSU>{nsu:015d}</NSU></consNSU>"
    elif key is not None:
        query = f"<consChNFe><chNFe>{key}</chNFe></consChNFe>"
    else:
        query = f"<distNSU><ultNSU>{last or 0:015d}</ultNSU></distNSU>"
    return (f'<distDFeInt xmlns="{NFE}" versao="1.01"><tpAmb>2</tpAmb><cUFAutor>35</cUFAutor>'
            f"<{kind}>{party}</{kind}>{query}</distDFeInt>")


def unpack(doc_zip):
    """The document of a docZip: Base64 of gzip, zlib or a one-entry zip."""
    data = base64.b64decode(doc_zip)
    if data[:2] == b"PK":
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            return archive.read(archive.namelist()[0])
    if data[:2] == b"\x1f\x8b":
        return gzip.decompress(data)
    return zlib.decompress(data)
