"""The simulator through its HTTPS interface: transport, checks, every service, store, scripts.

Every reply a test reads is also checked against the official reply schema, so the canned
replies are schema-valid wherever no rule breaks them on purpose.
"""

import base64
import binascii
import datetime
import gzip
import http.client
import itertools
import json
import os
import select
import shutil
import socket
import ssl
import subprocess
import tempfile
import time
import unittest

from lxml import etree

import simtest
from simtest import EMITTER, NFE, RECIPIENT, text, validate

CERTS = None
SIMULATOR = None  # shared by the test classes; each test uses keys and rules of its own

REPLY_SCHEMAS = {
    "NFeStatusServico4": "retConsStatServ_v4.00.xsd",
    "NFeAutorizacao4": "retEnviNFe_v4.00.xsd",
    "NFeRetAutorizacao4": "retConsReciNFe_v4.00.xsd",
    "NFeConsultaProtocolo4": "retConsSitNFe_v4.00.xsd",
    "NFeRecepcaoEvento4": "retEnvEvento_v1.00.xsd",
    "NFeDistribuicaoDFe": "retDistDFeInt_v1.01.xsd",
}
DOCUMENT_SCHEMAS = {
    "resNFe": "resNFe_v1.01.xsd",
    "nfeProc": "procNFe_v4.00.xsd",
    "resEvento": "resEvento_v1.01.xsd",
    "procEventoNFe": "procEventoNFe_v1.00.xsd",
}
_NUMBERS = itertools.count(1)


def setUpModule():
    global CERTS, SIMULATOR
    CERTS = simtest.Certificates()
    SIMULATOR = simtest.Simulator(CERTS)


def tearDownModule():
    SIMULATOR.remove()
    CERTS.remove()


def new_key(**fields):
    """An access key of a document number no other test uses."""
    number = next(_NUMBERS)
    return simtest.access_key(number=number, code=number, **fields)


def xmlsec_verifies(document, element):
    """Whether the element's signature verifies with xmlsec1 against the test CA, the element
    taken out as its own document (without the namespaces of the reply around it)."""
    with tempfile.NamedTemporaryFile(suffix=".xml") as signed:
        signed.write(etree.tostring(simtest.xmlutil.standalone(document)))
        signed.flush()
        done = subprocess.run(["xmlsec1", "--verify", "--trusted-pem", CERTS.ca_crt,
                               "--id-attr:Id", f"{NFE}:{element}", signed.name],
                              capture_output=True)
    return done.returncode == 0


class SimulatorCase(unittest.TestCase):
    def setUp(self):
        self.sim = SIMULATOR
        self.sim.write_control(rules=[], offers=[])

    def call(self, authority, service, message, schema_valid=True, **options):
        status, root = self.sim.call(authority, service, message, **options)
        self.assertEqual(status, 200)
        self.assertIsNotNone(root, "no service reply in the SOAP reply")
        if schema_valid:
            self.assertEqual(validate(root, REPLY_SCHEMAS[service]), [])
        return root

    def last_request(self):
        return self.sim.requests()[-1]

    def wait_for_log(self, matches, count=1, seconds=10):
        """Whether `count` log entries match within the time (the server may still be writing)."""
        deadline = time.monotonic() + seconds
        while sum(1 for entry in self.sim.requests() if matches(entry)) < count:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.01)
        return True

    def signed_nfe(self, key, **options):
        return simtest.sign(simtest.nfe(key, **options), "infNFe", CERTS)

    def authorise(self, key, authority="SP", **options):
        root = self.call(authority, "NFeAutorizacao4", simtest.lot([self.signed_nfe(key,
                                                                                  **options)]))
        self.assertEqual(text(root, "protNFe/infProt/cStat"), "100")
        return root

    def cancel(self, key, protocol, authority="SP", sequence=1):
        return self.call(authority, "NFeRecepcaoEvento4", simtest.event_lot(
            [simtest.event(key, "110111", CERTS, protocol=protocol, sequence=sequence)]))


class TransportTest(SimulatorCase):
    def test_client_certificate_of_the_test_ca_is_required(self):
        cases = [
            ("no certificate", "", None),
            ("other CA", CERTS.untrusted_crt, CERTS.untrusted_key),
        ]
        refused = sum(entry["kind"] == "tls_refused" for entry in self.sim.requests())
        for name, cert, key in cases:
            with self.subTest(name):
                with self.assertRaises((ssl.SSLError, ConnectionError, OSError)):
                    self.sim.post("SP", "NFeStatusServico4",
                                  simtest.envelope("NFeStatusServico4",
                                                   simtest.status_message()),
                                  cert=cert, key=key)
                self.assertTrue(self.wait_for_log(lambda entry: entry["kind"] == "tls_refused",
                                                  count=refused + 1))
                refused += 1
        status, _ = self.sim.post("SP", "NFeStatusServico4", simtest.envelope(
            "NFeStatusServico4", simtest.status_message()))
        self.assertEqual(status, 200)
        self.assertEqual(self.last_request()["client_cert"], "O=Orv Tests,CN=Orv Test Client")

    def test_framing_faults(self):
        good = simtest.envelope("NFeStatusServico4", simtest.status_message())
        wrong_namespace = good.replace(f"{simtest.WSDL}NFeStatusServico4",
                                       f"{simtest.WSDL}NFeStatusServico")
        soap11 = good.replace("http://www.w3.org/2003/05/soap-envelope",
                              "http://schemas.xmlsoap.org/soap/envelope/")
        cases = [
            # name, path's service, body, action, HTTP status, fault code
            ("wrong action", "NFeStatusServico4", good,
             f"{simtest.WSDL}NFeStatusServico4/nfeConsultaNF", 500, "soap:Sender"),
            ("action of another service", "NFeStatusServico4", good,
             f"{simtest.WSDL}NFeConsultaProtocolo4/nfeConsultaNF", 500, "soap:Sender"),
            ("body element of another namespace", "NFeStatusServico4", wrong_namespace, None,
             500, "soap:Sender"),
            ("SOAP 1.1 envelope", "NFeStatusServico4", soap11, None, 500,
             "soap:VersionMismatch"),
            ("not XML", "NFeStatusServico4", "this is not XML", None, 500, "soap:Sender"),
        ]
        for name, service, body, action, status, code in cases:
            with self.subTest(name):
                got, reply = self.sim.post("SP", service, body, action=action)
                self.assertEqual(got, status)
                fault = etree.fromstring(reply)
                self.assertEqual(fault.findtext(".//{*}Code/{*}Value"), code)
                self.assertTrue(self.last_request()["fault"])

    def test_forms_of_the_action(self):
        right = f"{simtest.WSDL}NFeStatusServico4/nfeStatusServicoNF"
        wrong = f"{simtest.WSDL}NFeStatusServico4/nfeConsultaNF"
        soap12 = "application/soap+xml; charset=utf-8"
        cases = [
            ("none", {}, soap12, 200),
            ("in the Content-Type", {}, f'{soap12}; action="{right}"', 200),
            ("wrong in the Content-Type", {}, f'{soap12}; action="{wrong}"', 500),
            ("header name in lower case", {"soapaction": right}, soap12, 200),
            ("wrong under a lower-case header name", {"soapaction": wrong}, soap12, 500),
        ]
        envelope = simtest.envelope("NFeStatusServico4", simtest.status_message())
        for name, headers, content_type, expected in cases:
            with self.subTest(name):
                status, body = self.sim.post("SP", "NFeStatusServico4", envelope, action="",
                                             content_type=content_type, headers=headers)
                self.assertEqual(status, expected)
                if expected == 200:
                    self.assertEqual(text(simtest.result_of(body), "cStat"), "107")

    def test_http_level_refusals(self):
        envelope = simtest.envelope("NFeStatusServico4", simtest.status_message())
        cases = [
            ("unknown service", "SP", "NFeNada4", {}, 404),
            ("distribution outside the national environment", "SP", "NFeDistribuicaoDFe", {},
             404),
            ("status at the national environment", "AN", "NFeStatusServico4", {}, 404),
            ("unknown authority", "XX", "NFeStatusServico4", {}, 404),
            ("SOAP 1.1 media type", "SP", "NFeStatusServico4",
             {"content_type": "text/xml; charset=utf-8"}, 415),
        ]
        for name, authority, service, options, status in cases:
            with self.subTest(name):
                got, _ = self.sim.post(authority, service, envelope, action="", **options)
                self.assertEqual(got, status)


class MessageCheckTest(SimulatorCase):
    """Messages the authority refuses as a whole are answered with its status codes."""

    def test_rejections_of_the_message(self):
        status = simtest.status_message()
        header = ('<soap12:Header><nfeCabecMsg xmlns="http://www.portalfiscal.inf.br/nfe/wsdl/'
                  'NFeStatusServico4"><cUF>35</cUF><versaoDados>4.00</versaoDados>'
                  "</nfeCabecMsg></soap12:Header>")
        lot_without_document = simtest.lot([])
        cases = [
            # name, service, message, envelope header, expected cStat
            ("schema", "NFeStatusServico4", status.replace("<xServ>STATUS", "<xServ>OTHER"),
             "", "215"),
            ("lot schema", "NFeAutorizacao4", lot_without_document, "", "225"),
            ("SOAP header in layout 4.00", "NFeStatusServico4", status, header, "242"),
            ("namespace prefix", "NFeStatusServico4",
             status.replace("<consStatServ xmlns=", "<nfe:consStatServ xmlns:nfe=").replace(
                 "</consStatServ>", "</nfe:consStatServ>"), "", "404"),
            ("other root", "NFeStatusServico4", simtest.consultation(new_key()), "", "516"),
            ("no version", "NFeStatusServico4", status.replace(' versao="4.00"', ""), "",
             "517"),
            ("old version", "NFeStatusServico4", status.replace('"4.00"', '"3.10"'), "", "239"),
            ("two messages", "NFeStatusServico4", status + status, "", "243"),
        ]
        for name, service, message, soap_header, cstat in cases:
            with self.subTest(name):
                status_code, body = self.sim.post(
                    "SP", service, simtest.envelope(service, message, soap_header))
                self.assertEqual(status_code, 200)
                root = simtest.result_of(body)
                self.assertEqual(text(root, "cStat"), cstat)
                self.assertEqual(validate(root, REPLY_SCHEMAS[service]), [])

    def test_not_utf8_is_rejected(self):
        envelope = simtest.envelope("NFeStatusServico4", simtest.status_message())
        latin1 = envelope.encode("utf-8").replace(b"<xServ>", b"<!-- \xe7 --><xServ>")
        status, body = self.sim.post("SP", "NFeStatusServico4", latin1)
        self.assertEqual(status, 200)
        self.assertEqual(text(simtest.result_of(body), "cStat"), "402")

    def test_signatures_are_verified(self):
        good = self.signed_nfe(new_key())
        tampered = self.signed_nfe(new_key()).replace("<natOp>VENDA</natOp>",
                                                      "<natOp>VENDA ALTERADA</natOp>")
        foreign = simtest.sign(simtest.nfe(new_key()), "infNFe", CERTS,
                               key=CERTS.untrusted_key, cert=CERTS.untrusted_crt)
        cases = [("valid", good, "100", True), ("content changed", tampered, "297", False),
                 ("certificate of another CA", foreign, "290", False)]
        for name, document, cstat, verified in cases:
            with self.subTest(name):
                root = self.call("SP", "NFeAutorizacao4", simtest.lot([document]))
                self.assertEqual(text(root, "protNFe/infProt/cStat"), cstat)
                entry = self.last_request()
                self.assertTrue(entry["schema_ok"])
                self.assertEqual(entry["signatures_ok"], verified)
                self.assertEqual(len(entry["signatures"]), 1)


class StatusTest(SimulatorCase):
    def test_service_in_operation(self):
        root = self.call("SP", "NFeStatusServico4", simtest.status_message())
        self.assertEqual(text(root, "cStat"), "107")
        self.assertEqual(text(root, "xMotivo"), "Serviço em Operação")
        self.assertEqual(text(root, "cUF"), "35")
        entry = self.last_request()
        self.assertEqual((entry["authority"], entry["service"], entry["schema_ok"],
                          entry["signatures_ok"], entry["cStat"]),
                         ("SP", "status", True, True, 107))

    def test_environment_other_than_the_authoritys(self):
        production_nfe = simtest.nfe(new_key()).replace("<tpAmb>2</tpAmb>", "<tpAmb>1</tpAmb>")
        try:
            for environment, accepted in (("2", "2"), ("1", "1")):
                self.sim.write_control(environment=environment)
                for tp_amb in ("1", "2"):
                    with self.subTest(environment=environment, tpAmb=tp_amb):
                        root = self.call("SP", "NFeStatusServico4",
                                         simtest.status_message(tp_amb=tp_amb))
                        expected = "107" if tp_amb == accepted else "252"
                        self.assertEqual(text(root, "cStat"), expected)
            self.assertEqual(text(root, "xMotivo"),
                             "Rejeição: Ambiente informado diverge do Ambiente de recebimento")
            # The homologation authority: a production document and a consultation.
            self.sim.write_control(environment=None)
            root = self.call("SP", "NFeAutorizacao4", simtest.lot(
                [simtest.sign(production_nfe, "infNFe", CERTS)]))
            self.assertEqual(text(root, "protNFe/infProt/cStat"), "252")
            consultation = simtest.consultation(new_key()).replace("<tpAmb>2</tpAmb>",
                                                                   "<tpAmb>1</tpAmb>")
            self.assertEqual(text(self.call("SP", "NFeConsultaProtocolo4", consultation),
                                  "cStat"), "252")
        finally:
            self.sim.write_control(environment=None)

    def test_state_of_another_authority(self):
        self.assertEqual(text(self.call("SP", "NFeStatusServico4", simtest.status_message("43")),
                              "cStat"), "226")
        self.assertEqual(text(self.call("SVRS", "NFeStatusServico4",
                                        simtest.status_message("25")), "cStat"), "107")

    def test_scripted_replies(self):
        cases = [
            ({"cStat": 108}, "108", "Serviço Paralisado Momentaneamente (curto prazo)"),
            ({"cStat": 109, "fields": {"dhRetorno": "2024-05-02T18:00:00-03:00",
                                       "xObs": "Manutencao"}}, "109",
             "Serviço Paralisado sem Previsão"),
            ({"cStat": 107, "xMotivo": "Servico em operacao"}, "107", "Servico em operacao"),
        ]
        for rule, cstat, reason in cases:
            with self.subTest(rule=rule):
                self.sim.script(dict(rule, service="status"))
                root = self.call("SP", "NFeStatusServico4", simtest.status_message())
                self.assertEqual((text(root, "cStat"), text(root, "xMotivo")), (cstat, reason))
                for name, value in rule.get("fields", {}).items():
                    self.assertEqual(text(root, name), value)
        # Each rule was used once: the next reply is the simulator's own.
        self.assertEqual(text(self.call("SP", "NFeStatusServico4", simtest.status_message()),
                              "cStat"), "107")

    def test_fields_removed_and_emptied(self):
        self.sim.script({"service": "status", "fields": {"tMed": None, "dhRetorno": ""}})
        root = self.call("SP", "NFeStatusServico4", simtest.status_message(),
                         schema_valid=False)
        self.assertIsNone(text(root, "tMed"))
        self.assertEqual(text(root, "dhRetorno"), "")
        names = [etree.QName(item).localname for item in root]
        self.assertEqual(names, ["tpAmb", "verAplic", "cStat", "xMotivo", "cUF", "dhRecbto",
                                 "dhRetorno"])

    def test_reply_forms(self):
        message = simtest.envelope("NFeStatusServico4", simtest.status_message())
        self.sim.script({"service": "status", "prefixed": True},
                        {"service": "status", "pretty": True},
                        {"service": "status", "body": "empty_result"},
                        {"service": "status", "body": "not_xml"},
                        {"service": "status", "http_status": 500},
                        {"service": "status", "http_status": 503},
                        {"service": "status", "raw": "<x/>", "http_status": 202})
        status, body = self.sim.post("SP", "NFeStatusServico4", message)
        self.assertIn(b"<nfe:retConsStatServ", body)
        self.assertIn(b"<nfe:cStat>107</nfe:cStat>", body)
        self.assertIn(b"<soap:Envelope", body)
        self.assertEqual(validate(simtest.result_of(body), REPLY_SCHEMAS["NFeStatusServico4"]),
                         [])
        status, body = self.sim.post("SP", "NFeStatusServico4", message)
        self.assertIn(b"\n        <cStat>107</cStat>\n", body)
        self.assertEqual(validate(simtest.result_of(body), REPLY_SCHEMAS["NFeStatusServico4"]),
                         [])
        status, body = self.sim.post("SP", "NFeStatusServico4", message)
        result = etree.fromstring(body).find(".//{*}nfeResultMsg")
        self.assertEqual((status, len(result), result.text), (200, 0, None))
        status, body = self.sim.post("SP", "NFeStatusServico4", message)
        self.assertEqual(status, 200)
        with self.assertRaises(etree.XMLSyntaxError):
            etree.fromstring(body)
        for code in (500, 503):
            status, body = self.sim.post("SP", "NFeStatusServico4", message)
            self.assertEqual(status, code)
            self.assertEqual(etree.fromstring(body).findtext(".//{*}Value"), "soap:Receiver")
        self.assertEqual(self.sim.post("SP", "NFeStatusServico4", message), (202, b"<x/>"))

    def test_delay_holds_the_reply_until_the_client_gives_up(self):
        self.sim.script({"service": "status", "delay_ms": 600000})
        rule = self.sim.control["rules"][-1]["id"]
        # TLS 1.2 sends nothing after the handshake: any byte that arrives is the reply.
        held = self.sim.connect(tls_max=ssl.TLSVersion.TLSv1_2)
        try:
            self.sim.send(held, "SP", "NFeStatusServico4",
                          simtest.envelope("NFeStatusServico4", simtest.status_message()))
            # The request is logged before the wait, with the reply it has not got.
            self.assertTrue(self.wait_for_log(lambda entry: entry.get("rule") == rule))
            entry = [entry for entry in self.sim.requests() if entry.get("rule") == rule][0]
            self.assertEqual(entry["cStat"], 107)
            # Other requests are answered meanwhile; the held one still has nothing.
            self.assertEqual(text(self.call("SP", "NFeStatusServico4", simtest.status_message()),
                                  "cStat"), "107")
            self.assertEqual(select.select([held.sock], [], [], 0)[0], [])
            # The client closes its side: the wait ends and the reply goes out at once.
            held.sock.shutdown(socket.SHUT_WR)
            self.assertEqual(select.select([held.sock], [], [], 60)[0], [held.sock])
            self.assertNotEqual(held.sock.recv(65536), b"")
        finally:
            held.close()

    def test_hold_keeps_the_reply_until_the_control_file_releases_it(self):
        self.sim.script({"service": "status", "hold": "h1"}, {"service": "status", "hold": "h2"})
        first, second = [rule["id"] for rule in self.sim.control["rules"][-2:]]
        held = [self.sim.connect(tls_max=ssl.TLSVersion.TLSv1_2) for _ in range(2)]
        try:
            # One after the other, so that each takes its rule.
            for connection, rule in zip(held, (first, second)):
                self.sim.send(connection, "SP", "NFeStatusServico4",
                              simtest.envelope("NFeStatusServico4", simtest.status_message()))
                self.assertTrue(self.wait_for_log(lambda entry: entry.get("rule") == rule))
            # Others are answered meanwhile; the held ones have nothing, also once another name
            # is released.
            self.assertEqual(text(self.call("SP", "NFeStatusServico4", simtest.status_message()),
                                  "cStat"), "107")
            self.sim.write_control(released=["h0"])
            self.assertEqual(text(self.call("SP", "NFeStatusServico4", simtest.status_message()),
                                  "cStat"), "107")
            sockets = [connection.sock for connection in held]
            self.assertEqual(select.select(sockets, [], [], 0)[0], [])
            # Released by name: the first goes, the second stays held.
            self.sim.write_control(released=["h0", "h1"])
            self.assertEqual(select.select(sockets, [], [], 60)[0], [sockets[0]])
            reply = held[0].getresponse()
            self.assertEqual(reply.status, 200)
            self.assertEqual(text(simtest.result_of(reply.read()), "cStat"), "107")
            self.assertEqual(select.select([sockets[1]], [], [], 0.3)[0], [])
            # The client closing its side ends the hold as well.
            sockets[1].shutdown(socket.SHUT_WR)
            self.assertEqual(select.select([sockets[1]], [], [], 60)[0], [sockets[1]])
            self.assertNotEqual(sockets[1].recv(65536), b"")
        finally:
            for connection in held:
                connection.close()

    def test_rules_match_service_and_authority_and_count_uses(self):
        self.sim.script({"service": "status", "authority": "RS", "cStat": 109, "times": 2},
                        {"service": "consulta", "cStat": 656})
        codes = [text(self.call(authority, "NFeStatusServico4",
                                simtest.status_message(state)), "cStat")
                 for authority, state in [("SP", "35"), ("RS", "43"), ("RS", "43"),
                                          ("RS", "43")]]
        self.assertEqual(codes, ["107", "109", "109", "107"])

    def test_broken_control_file_answers_with_a_fault(self):
        with open(self.sim.control_file, "w", encoding="utf-8") as out:
            json.dump({"rules": [{"service": "status", "cstat": 108}]}, out)
        status, body = self.sim.post("SP", "NFeStatusServico4", simtest.envelope(
            "NFeStatusServico4", simtest.status_message()))
        self.assertEqual(status, 500)
        self.assertIn(b"unknown key", body)


class AuthorisationTest(SimulatorCase):
    def test_synchronous_authorisation(self):
        key = new_key()
        document = self.signed_nfe(key)
        root = self.call("SP", "NFeAutorizacao4", simtest.lot([document]))
        digest = etree.fromstring(document).findtext(".//{*}DigestValue")
        self.assertEqual(text(root, "cStat"), "104")
        self.assertEqual(text(root, "protNFe/infProt/chNFe"), key)
        self.assertEqual(text(root, "protNFe/infProt/digVal"), digest)
        self.assertRegex(text(root, "protNFe/infProt/nProt"), r"^135\d{12}$")
        self.assertEqual(root.find(f"{{{NFE}}}protNFe/{{{NFE}}}infProt").get("Id"),
                         "ID" + text(root, "protNFe/infProt/nProt"))
        # The protocol joins the signed document into a valid processed document.
        processed = etree.fromstring(f'<nfeProc xmlns="{NFE}" versao="4.00">{document}'
                                     f"{etree.tostring(root[-1]).decode()}</nfeProc>")
        self.assertEqual(validate(processed, "procNFe_v4.00.xsd"), [])
        entry = self.last_request()
        self.assertEqual((entry["service"], entry["keys"], entry["items"]),
                         ("autorizacao", [key], [100]))

    def test_emitter_outside_the_signing_certificates_company(self):
        other_branch = EMITTER[:8] + "000262"  # the certificate's company, another branch
        cases = [
            ("the certificate's own CNPJ", EMITTER, None, "100"),
            ("another branch of its company", other_branch, None, "100"),
            ("another company", RECIPIENT, None, "213"),
            ("signed by that company's own certificate", RECIPIENT,
             (CERTS.altname_key, CERTS.altname_crt), "100"),
        ]
        for name, emitter, signer, expected in cases:
            with self.subTest(name):
                key = new_key(emitter=emitter)
                xml = simtest.nfe(key)
                signed = simtest.sign(xml, "infNFe", CERTS, *(signer or ()))
                root = self.call("SP", "NFeAutorizacao4", simtest.lot([signed]))
                self.assertEqual(text(root, "protNFe/infProt/cStat"), expected)
                if expected == "213":
                    self.assertEqual(text(root, "protNFe/infProt/xMotivo"), "Rejeição: CNPJ-Base "
                                     "do Emitente difere do CNPJ-Base do Certificado Digital")
                    self.assertIsNone(text(root, "protNFe/infProt/nProt"))

    def test_emission_older_than_thirty_days(self):
        cases = [(29 * 24 * 60, "100"), (31 * 24 * 60, "228")]
        for minutes, expected in cases:
            with self.subTest(minutes=minutes):
                key = new_key()
                issued = simtest.recent_emission(minutes)
                root = self.call("SP", "NFeAutorizacao4",
                                 simtest.lot([self.signed_nfe(key, issued=issued)]))
                self.assertEqual(text(root, "protNFe/infProt/cStat"), expected)
        self.assertEqual(text(root, "protNFe/infProt/xMotivo"),
                         "Rejeição: Data de Emissão muito atrasada")
        consulted = self.call("SP", "NFeConsultaProtocolo4", simtest.consultation(key))
        self.assertEqual(text(consulted, "cStat"), "217")

    def test_synchronous_answer_asked_for_a_lot_of_several(self):
        keys = [new_key(), new_key()]
        root = self.call("SP", "NFeAutorizacao4",
                         simtest.lot([self.signed_nfe(key) for key in keys], synchronous=True))
        self.assertEqual((text(root, "cStat"), text(root, "xMotivo")),
                         ("764", "Rejeição: Solicitada resposta síncrona para Lote com mais de "
                                 "uma NF-e"))
        self.assertIsNone(root.find(f"{{{NFE}}}protNFe"))
        self.assertIsNone(root.find(f"{{{NFE}}}infRec"))
        for key in keys:
            consulted = self.call("SP", "NFeConsultaProtocolo4", simtest.consultation(key))
            self.assertEqual(text(consulted, "cStat"), "217")

    def test_second_send_is_a_duplicate_with_the_first_protocol(self):
        key = new_key()
        first = self.authorise(key)
        protocol = text(first, "protNFe/infProt/nProt")
        again = self.call("SP", "NFeAutorizacao4", simtest.lot([self.signed_nfe(key)]))
        self.assertEqual(text(again, "protNFe/infProt/cStat"), "204")
        self.assertIn(f"[nProt:{protocol}]", text(again, "protNFe/infProt/xMotivo"))
        self.assertTrue(text(again, "protNFe/infProt/xMotivo").startswith(
            "Rejeição: Duplicidade de NF-e"))
        self.assertIsNone(text(again, "protNFe/infProt/nProt"))
        # The same number under another key (another numeric code) is the 539 duplicate.
        other = simtest.access_key(number=int(key[25:34]), code=77777777)
        root = self.call("SP", "NFeAutorizacao4", simtest.lot([self.signed_nfe(other)]))
        self.assertEqual(text(root, "protNFe/infProt/cStat"), "539")
        self.assertIn(f"[chNFe:{key}]", text(root, "protNFe/infProt/xMotivo"))

    def test_dropped_request_is_logged_and_processed_only_when_asked(self):
        # The connection closes without a reply once the request is read; with process the
        # authority has still stored the document, which a consultation then finds.
        for process, consulted in ((False, "217"), (True, "100")):
            with self.subTest(process=process):
                key = new_key()
                self.sim.script({"service": "autorizacao", "drop": True, "process": process})
                rule = self.sim.control["rules"][-1]["id"]
                message = simtest.envelope("NFeAutorizacao4",
                                           simtest.lot([self.signed_nfe(key)]))
                with self.assertRaises(http.client.RemoteDisconnected):
                    self.sim.post("SP", "NFeAutorizacao4", message)
                entry = self.last_request()
                self.assertEqual((entry["rule"], entry["http_status"], entry["reply"]),
                                 (rule, None, None))
                self.assertEqual(entry["body"].encode("latin-1"), message.encode("utf-8"))
                root = self.call("SP", "NFeConsultaProtocolo4", simtest.consultation(key))
                self.assertEqual(text(root, "cStat"), consulted)

    def test_scripted_document_status(self):
        cases = [(150, True), (539, False), (302, True), (110, True)]
        for cstat, has_protocol in cases:
            with self.subTest(cstat=cstat):
                self.sim.script({"service": "autorizacao", "item_cStat": cstat})
                root = self.call("SP", "NFeAutorizacao4",
                                 simtest.lot([self.signed_nfe(new_key())]))
                self.assertEqual(text(root, "protNFe/infProt/cStat"), str(cstat))
                self.assertEqual(text(root, "protNFe/infProt/nProt") is not None, has_protocol)

    def test_lot_level_rejection_has_no_protocol(self):
        self.sim.script({"service": "autorizacao", "cStat": 225})
        root = self.call("SP", "NFeAutorizacao4", simtest.lot([self.signed_nfe(new_key())]))
        self.assertEqual(text(root, "cStat"), "225")
        self.assertIsNone(root.find(f"{{{NFE}}}protNFe"))
        self.assertIsNone(root.find(f"{{{NFE}}}infRec"))

    def test_asynchronous_lot_with_receipt_polling(self):
        keys = [new_key(), new_key()]
        self.sim.script({"service": "autorizacao", "item_cStat": [100, 302]},
                        {"service": "retAutorizacao", "cStat": 105, "times": 2})
        root = self.call("SP", "NFeAutorizacao4",
                         simtest.lot([self.signed_nfe(key) for key in keys], synchronous=False))
        self.assertEqual(text(root, "cStat"), "103")
        receipt = text(root, "infRec/nRec")
        self.assertRegex(receipt, r"^351\d{12}$")
        replies = [self.call("SP", "NFeRetAutorizacao4", simtest.receipt_query(receipt))
                   for _ in range(3)]
        self.assertEqual([text(reply, "cStat") for reply in replies], ["105", "105", "104"])
        self.assertEqual([text(reply, "nRec") for reply in replies], [receipt] * 3)
        protocols = replies[-1].findall(f"{{{NFE}}}protNFe")
        self.assertEqual([(text(p, "infProt/chNFe"), text(p, "infProt/cStat"))
                          for p in protocols], [(keys[0], "100"), (keys[1], "302")])
        unknown = self.call("SP", "NFeRetAutorizacao4", simtest.receipt_query("351999999999999"))
        self.assertEqual(text(unknown, "cStat"), "106")

    def test_synchronous_request_answered_asynchronously(self):
        self.sim.script({"service": "autorizacao", "cStat": 103})
        key = new_key()
        root = self.call("SP", "NFeAutorizacao4", simtest.lot([self.signed_nfe(key)]))
        self.assertEqual(text(root, "cStat"), "103")
        reply = self.call("SP", "NFeRetAutorizacao4",
                          simtest.receipt_query(text(root, "infRec/nRec")))
        self.assertEqual((text(reply, "protNFe/infProt/chNFe"),
                          text(reply, "protNFe/infProt/cStat")), (key, "100"))

    def test_wrong_digest_when_scripted(self):
        self.sim.script({"service": "autorizacao", "digVal": "AAAAAAAAAAAAAAAAAAAAAAAAAAA="})
        root = self.call("SP", "NFeAutorizacao4", simtest.lot([self.signed_nfe(new_key())]))
        self.assertEqual(text(root, "protNFe/infProt/digVal"), "AAAAAAAAAAAAAAAAAAAAAAAAAAA=")

    def test_compressed_lot(self):
        key = new_key()
        packed = base64.b64encode(gzip.compress(
            simtest.lot([self.signed_nfe(key)]).encode("utf-8"))).decode("ascii")
        service = "NFeAutorizacao4"
        envelope = simtest.envelope(service, "").replace(
            f'<nfeDadosMsg xmlns="{simtest.WSDL}{service}"></nfeDadosMsg>',
            f'<nfeDadosMsgZip xmlns="{simtest.WSDL}{service}">{packed}</nfeDadosMsgZip>')
        status, body = self.sim.post("SP", service, envelope,
                                     action=f"{simtest.WSDL}{service}/nfeAutorizacaoLoteZIP")
        self.assertEqual(status, 200)
        self.assertEqual(text(simtest.result_of(body), "protNFe/infProt/cStat"), "100")

    def test_emitter_state_must_match_the_authority(self):
        key = new_key(state="43")
        root = self.call("SP", "NFeAutorizacao4", simtest.lot([self.signed_nfe(key)]))
        self.assertEqual(text(root, "protNFe/infProt/cStat"), "226")
        root = self.call("SVRS", "NFeAutorizacao4", simtest.lot([self.signed_nfe(
            new_key(state="25"))]))
        self.assertEqual(text(root, "protNFe/infProt/cStat"), "100")


class ConsultationTest(SimulatorCase):
    def test_situations_from_the_store(self):
        authorised = new_key()
        protocol = text(self.authorise(authorised), "protNFe/infProt/nProt")
        root = self.call("SP", "NFeConsultaProtocolo4", simtest.consultation(authorised))
        self.assertEqual((text(root, "cStat"), text(root, "chNFe"),
                          text(root, "protNFe/infProt/nProt")), ("100", authorised, protocol))
        self.assertEqual(root.findall(f"{{{NFE}}}procEventoNFe"), [])
        missing = self.call("SP", "NFeConsultaProtocolo4", simtest.consultation(new_key()))
        self.assertEqual((text(missing, "cStat"), text(missing, "xMotivo")),
                         ("217", "Rejeição: NF-e não consta na base de dados da SEFAZ"))
        self.assertIsNone(missing.find(f"{{{NFE}}}protNFe"))
        bad = authorised[:-1] + str((int(authorised[-1]) + 1) % 10)
        self.assertEqual(text(self.call("SP", "NFeConsultaProtocolo4",
                                        simtest.consultation(bad)), "cStat"), "236")

    def test_denied_document_carries_its_protocol(self):
        for cstat in ("110", "301", "302"):
            with self.subTest(cStat=cstat):
                self.sim.script({"service": "autorizacao", "item_cStat": int(cstat)})
                key = new_key()
                sent = self.call("SP", "NFeAutorizacao4", simtest.lot([self.signed_nfe(key)]))
                self.assertEqual(text(sent, "protNFe/infProt/cStat"), cstat)
                protocol = text(sent, "protNFe/infProt/nProt")
                digest = text(sent, "protNFe/infProt/digVal")
                self.assertIsNotNone(protocol)
                self.assertIsNotNone(digest)
                root = self.call("SP", "NFeConsultaProtocolo4", simtest.consultation(key))
                self.assertEqual((text(root, "cStat"), text(root, "protNFe/infProt/cStat"),
                                  text(root, "protNFe/infProt/nProt"),
                                  text(root, "protNFe/infProt/digVal")),
                                 (cstat, cstat, protocol, digest))
                again = self.call("SP", "NFeAutorizacao4",
                                  simtest.lot([self.signed_nfe(key)]))
                self.assertEqual(text(again, "protNFe/infProt/cStat"), "205")
                self.assertIn(f"[nProt:{protocol}]", text(again, "protNFe/infProt/xMotivo"))

    def test_cancelled_document_carries_its_events(self):
        key = new_key()
        protocol = text(self.authorise(key), "protNFe/infProt/nProt")
        self.assertEqual(text(self.cancel(key, protocol), "retEvento/infEvento/cStat"), "135")
        root = self.call("SP", "NFeConsultaProtocolo4", simtest.consultation(key))
        self.assertEqual((text(root, "cStat"), text(root, "protNFe/infProt/nProt")),
                         ("101", protocol))
        events = root.findall(f"{{{NFE}}}procEventoNFe")
        self.assertEqual(len(events), 1)
        self.assertEqual(validate(events[0], "procEventoNFe_v1.00.xsd"), [])
        self.assertEqual(text(events[0], "evento/infEvento/tpEvento"), "110111")
        self.assertEqual(text(events[0], "retEvento/infEvento/cStat"), "135")
        self.assertTrue(xmlsec_verifies(events[0].find(f"{{{NFE}}}evento"), "infEvento"))

    def test_late_cancellation_and_late_authorisation(self):
        late_cancel = new_key()
        protocol = text(self.authorise(late_cancel), "protNFe/infProt/nProt")
        self.sim.script({"service": "evento", "item_cStat": 155})
        self.cancel(late_cancel, protocol)
        self.sim.script({"service": "autorizacao", "item_cStat": 150})
        late_authorised = new_key()
        root = self.call("SP", "NFeAutorizacao4", simtest.lot([self.signed_nfe(late_authorised)]))
        self.cancel(late_authorised, text(root, "protNFe/infProt/nProt"))
        codes = [text(self.call("SP", "NFeConsultaProtocolo4", simtest.consultation(key)),
                      "cStat") for key in (late_cancel, late_authorised)]
        self.assertEqual(codes, ["155", "151"])

    def test_scripted_replies(self):
        key = new_key()
        self.authorise(key)
        self.sim.script({"service": "consulta", "cStat": 656},
                        {"service": "consulta", "pretty": True})
        root = self.call("SP", "NFeConsultaProtocolo4", simtest.consultation(key))
        self.assertEqual((text(root, "cStat"), text(root, "xMotivo")),
                         ("656", "Rejeição: Consumo Indevido"))
        self.assertIsNone(root.find(f"{{{NFE}}}protNFe"))
        status, body = self.sim.post("SP", "NFeConsultaProtocolo4", simtest.envelope(
            "NFeConsultaProtocolo4", simtest.consultation(key)))
        self.assertIn(b">\n      <retConsSitNFe", body)
        self.assertEqual(text(simtest.result_of(body), "cStat"), "100")


class EventTest(SimulatorCase):
    def test_cancellation(self):
        key = new_key()
        protocol = text(self.authorise(key), "protNFe/infProt/nProt")
        root = self.cancel(key, protocol)
        self.assertEqual((text(root, "cStat"), text(root, "idLote"), text(root, "cOrgao")),
                         ("128", "1", "35"))
        info = "retEvento/infEvento/"
        self.assertEqual([text(root, info + name) for name in
                          ("cStat", "chNFe", "tpEvento", "nSeqEvento", "CNPJDest")],
                         ["135", key, "110111", "1", RECIPIENT])
        self.assertRegex(text(root, info + "nProt"), r"^135\d{12}$")
        entry = self.last_request()
        self.assertEqual((entry["service"], entry["signatures_ok"], entry["items"]),
                         ("evento", True, [135]))
        self.assertEqual(entry["details"][0]["schema"], "e110111_v1.00.xsd")
        self.assertTrue(entry["details"][0]["ok"])
        # Sent again: the same (key, type, sequence) is a duplicate; a new sequence finds the
        # document already cancelled.
        self.assertEqual(text(self.cancel(key, protocol), info + "cStat"), "573")
        again = self.cancel(key, protocol, sequence=2)
        self.assertEqual(text(again, info + "cStat"), "218")

    def test_cancellation_rejections(self):
        authorised = new_key()
        protocol = text(self.authorise(authorised), "protNFe/infProt/nProt")
        unknown = new_key()
        cases = [
            ("protocol of another document", authorised, "135000000000000", "222"),
            ("document not authorised here", unknown, protocol, "217"),
        ]
        for name, key, cancelled_protocol, cstat in cases:
            with self.subTest(name):
                root = self.cancel(key, cancelled_protocol)
                self.assertEqual(text(root, "retEvento/infEvento/cStat"), cstat)
                self.assertIsNone(text(root, "retEvento/infEvento/nProt"))

    def test_event_identity_checks(self):
        key = new_key()
        cases = [
            ("Id not the concatenation", simtest.event(key, "210210", CERTS, organ="91",
                                                       author=RECIPIENT,
                                                       ident=f"ID210210{key}02"), "572"),
            ("wrong organ at the national environment",
             simtest.event(key, "210210", CERTS, organ="35", author=RECIPIENT), "250"),
        ]
        for name, event, cstat in cases:
            with self.subTest(name):
                root = self.call("AN", "NFeRecepcaoEvento4", simtest.event_lot([event]))
                self.assertEqual(text(root, "retEvento/infEvento/cStat"), cstat)

    def test_manifest_only_by_the_documents_recipient(self):
        key = new_key()
        self.authorise(key)
        cases = [("the emitter", EMITTER, "575"), ("the recipient", RECIPIENT, "135")]
        for name, author, expected in cases:
            with self.subTest(name):
                root = self.call("AN", "NFeRecepcaoEvento4", simtest.event_lot(
                    [simtest.event(key, "210210", CERTS, organ="91", author=author)]))
                self.assertEqual(text(root, "retEvento/infEvento/cStat"), expected)
                if expected == "575":
                    self.assertEqual(text(root, "retEvento/infEvento/xMotivo"), "Rejeição: O "
                                     "autor do evento diverge do destinatário da NF-e")
                    self.assertIsNone(text(root, "retEvento/infEvento/nProt"))

    def test_cancellation_past_its_deadline(self):
        start = datetime.datetime.now(simtest.xmlutil.BRASILIA).replace(microsecond=0)
        cases = [(167, "135"), (169, "501")]
        try:
            for hours, expected in cases:
                with self.subTest(hours=hours):
                    self.sim.write_control(clock=start.isoformat())
                    key = new_key()
                    protocol = text(self.authorise(key), "protNFe/infProt/nProt")
                    later = start + datetime.timedelta(hours=hours)
                    self.sim.write_control(clock=later.isoformat())
                    root = self.cancel(key, protocol)
                    self.assertEqual(text(root, "retEvento/infEvento/cStat"), expected)
                    consulted = self.call("SP", "NFeConsultaProtocolo4",
                                          simtest.consultation(key))
                    self.assertEqual(text(consulted, "cStat"),
                                     "101" if expected == "135" else "100")
            self.assertEqual(text(root, "retEvento/infEvento/xMotivo"),
                             "Rejeição: Prazo de cancelamento superior ao previsto na Legislação")
        finally:
            self.sim.write_control(clock=None)

    def test_national_environment_publishes_its_own_operation(self):
        lot = simtest.event_lot([simtest.event(new_key(), "210210", CERTS, organ="91",
                                               author=RECIPIENT)])
        envelope = simtest.envelope("NFeRecepcaoEvento4", lot)
        published = f"{simtest.WSDL}NFeRecepcaoEvento4/nfeRecepcaoEventoNF"
        status, body = self.sim.post("AN", "NFeRecepcaoEvento4", envelope, action=published)
        self.assertEqual(status, 200)
        result = etree.fromstring(body).find("{http://www.w3.org/2003/05/soap-envelope}Body")[0]
        self.assertEqual(result.tag, f"{{{simtest.WSDL}NFeRecepcaoEvento4}}"
                                     "nfeRecepcaoEventoNFResult")
        self.assertEqual(text(simtest.result_of(body), "cStat"), "128")
        # The states' name is not the national environment's.
        status, _ = self.sim.post("AN", "NFeRecepcaoEvento4", envelope,
                                  action=f"{simtest.WSDL}NFeRecepcaoEvento4/nfeRecepcaoEvento")
        self.assertEqual(status, 500)

    def test_manifests_at_the_national_environment(self):
        known = new_key()
        self.authorise(known)
        unknown = new_key(emitter="34028316000103")
        lot = simtest.event_lot([
            simtest.event(known, "210210", CERTS, organ="91", author=RECIPIENT),
            simtest.event(unknown, "210200", CERTS, organ="91", author=RECIPIENT)])
        root = self.call("AN", "NFeRecepcaoEvento4", lot)
        self.assertEqual(text(root, "cOrgao"), "91")
        replies = root.findall(f"{{{NFE}}}retEvento")
        self.assertEqual([(text(r, "infEvento/chNFe"), text(r, "infEvento/cStat"),
                           text(r, "infEvento/cOrgao")) for r in replies],
                         [(known, "135", "91"), (unknown, "136", "91")])
        self.assertRegex(text(replies[0], "infEvento/nProt"), r"^891\d{12}$")
        entry = self.last_request()
        self.assertEqual((entry["authority"], entry["items"]), ("AN", [135, 136]))
        self.assertEqual([d["schema"] for d in entry["details"]],
                         ["e210210_v1.00.xsd", "e210200_v1.00.xsd"])

    def test_scripted_event_outcomes(self):
        key = new_key()
        protocol = text(self.authorise(key), "protNFe/infProt/nProt")
        self.sim.script({"service": "evento", "cStat": 215})
        root = self.cancel(key, protocol)
        self.assertEqual(text(root, "cStat"), "215")
        self.assertEqual(root.findall(f"{{{NFE}}}retEvento"), [])
        self.sim.script({"service": "evento", "item_cStat": [155]})
        root = self.cancel(key, protocol)
        self.assertEqual(text(root, "retEvento/infEvento/cStat"), "155")
        self.assertEqual(text(root, "retEvento/infEvento/xMotivo"),
                         "Cancelamento homologado fora de prazo")

    def test_detail_failing_its_own_schema_rejects_the_lot(self):
        key = new_key()
        event = simtest.event(key, "110111", CERTS, detail="<descEvento>Cancelamento</descEvento>"
                              "<nProt>135240000000001</nProt><xJust>curta</xJust>")
        root = self.call("SP", "NFeRecepcaoEvento4", simtest.event_lot([event]))
        self.assertEqual(text(root, "cStat"), "215")
        self.assertFalse(self.last_request()["details"][0]["ok"])
        self.assertTrue(self.last_request()["schema_ok"])


class DistributionTest(SimulatorCase):
    def distribute(self, party, schema_valid=True, **query):
        """The party's distribution reply, asked for with its own company certificate."""
        cert, key = CERTS.company(party)
        return self.call("AN", "NFeDistribuicaoDFe", simtest.distribution(party, **query),
                         schema_valid=schema_valid, cert=cert, key=key)

    def fetch(self, party, **query):
        root = self.distribute(party, **query)
        documents = []
        for doc_zip in root.iter(f"{{{NFE}}}docZip"):
            document = etree.fromstring(simtest.unpack(doc_zip.text))
            name = etree.QName(document).localname
            self.assertEqual(validate(document, DOCUMENT_SCHEMAS[name]), [], name)
            self.assertEqual(doc_zip.get("schema"), DOCUMENT_SCHEMAS[name])
            documents.append((doc_zip.get("NSU"), name, document))
        return root, documents

    def test_documents_follow_what_happens_at_the_authority(self):
        party = "1" + f"{next(_NUMBERS):013d}"  # a recipient of this test only
        key = new_key()
        protocol = text(self.authorise(key, recipient=party), "protNFe/infProt/nProt")
        root, documents = self.fetch(party, last=0)
        self.assertEqual((text(root, "cStat"), text(root, "ultNSU"), text(root, "maxNSU")),
                         ("138", "000000000000001", "000000000000001"))
        self.assertEqual([(nsu, name) for nsu, name, _ in documents],
                         [("000000000000001", "resNFe")])
        self.assertEqual((text(documents[0][2], "chNFe"), text(documents[0][2], "nProt"),
                          text(documents[0][2], "cSitNFe")), (key, protocol, "1"))
        # The recipient's acknowledgement releases the full document to it and gives the
        # emitter the event.
        self.call("AN", "NFeRecepcaoEvento4", simtest.event_lot(
            [simtest.event(key, "210210", CERTS, organ="91", author=party)]))
        self.cancel(key, protocol)
        root, documents = self.fetch(party, last=1)
        self.assertEqual([(nsu, name) for nsu, name, _ in documents],
                         [("000000000000002", "nfeProc"), ("000000000000003", "resEvento")])
        self.assertTrue(xmlsec_verifies(documents[0][2].find(f"{{{NFE}}}NFe"), "infNFe"))
        self.assertEqual(text(documents[1][2], "tpEvento"), "110111")
        root, documents = self.fetch(party, last=3)
        self.assertEqual((text(root, "cStat"), text(root, "ultNSU"), text(root, "maxNSU"),
                          documents), ("137", "000000000000003", "000000000000003", []))
        root, documents = self.fetch(party, nsu=2)
        self.assertEqual([(nsu, name) for nsu, name, _ in documents],
                         [("000000000000002", "nfeProc")])
        root, documents = self.fetch(party, key=key)
        self.assertEqual([name for _, name, _ in documents], ["nfeProc"])
        emitter_events = [name for _, name, document in self.fetch(EMITTER, last=0)[1]
                          if text(document, "evento/infEvento/chNFe") == key]
        self.assertEqual(emitter_events, ["procEventoNFe"])

    def test_offers_of_the_control_file(self):
        party = "2" + f"{next(_NUMBERS):013d}"
        summary = (f'<resNFe xmlns="{NFE}" versao="1.01"><chNFe>{new_key()}</chNFe>'
                   f"<CNPJ>{EMITTER}</CNPJ><xNome>EMPRESA TESTE LTDA</xNome><IE>111111111111</IE>"
                   "<dhEmi>2024-05-02T10:00:00-03:00</dhEmi><tpNF>1</tpNF><vNF>10.00</vNF>"
                   "<dhRecbto>2024-05-02T10:00:01-03:00</dhRecbto><nProt>135240000000009</nProt>"
                   "<cSitNFe>1</cSitNFe></resNFe>")
        self.sim.write_control(offers=[
            {"id": f"{party}-gzip", "party": party, "xml": summary},
            {"id": f"{party}-zlib", "party": party, "xml": summary, "compression": "zlib"},
            {"id": f"{party}-zip", "party": party, "xml": summary, "compression": "zip"},
            {"id": f"{party}-odd", "party": party, "docZip": "bm90IGd6aXA=",
             "schema": "resCTe_v1.00.xsd"}])
        root = self.distribute(party, last=0)
        items = root.findall(f".//{{{NFE}}}docZip")
        self.assertEqual([(item.get("NSU")[-1], item.get("schema")) for item in items],
                         [("1", "resNFe_v1.01.xsd"), ("2", "resNFe_v1.01.xsd"),
                          ("3", "resNFe_v1.01.xsd"), ("4", "resCTe_v1.00.xsd")])
        packed = [base64.b64decode(item.text)[:2] for item in items]
        self.assertEqual(packed[0], b"\x1f\x8b")
        self.assertEqual(packed[2], b"PK")
        self.assertEqual({simtest.unpack(item.text) for item in items[:3]},
                         {summary.encode("utf-8")})
        self.assertEqual(items[3].text, "bm90IGd6aXA=")
        # Taken in once: the same file again adds nothing.
        again = self.distribute(party, last=0)
        self.assertEqual(len(again.findall(f".//{{{NFE}}}docZip")), 4)

    def test_a_broken_offer_is_broken_as_scripted_and_held_as_long_as_scripted(self):
        party = "3" + f"{next(_NUMBERS):013d}"
        summary = (f'<resNFe xmlns="{NFE}" versao="1.01"><chNFe>{new_key()}</chNFe>'
                   f"<CNPJ>{EMITTER}</CNPJ><xNome>EMPRESA TESTE LTDA</xNome><IE>111111111111</IE>"
                   "<dhEmi>2024-05-02T10:00:00-03:00</dhEmi><tpNF>1</tpNF><vNF>10.00</vNF>"
                   "<dhRecbto>2024-05-02T10:00:01-03:00</dhRecbto><nProt>135240000000009</nProt>"
                   "<cSitNFe>1</cSitNFe></resNFe>")
        self.sim.write_control(offers=[
            {"id": f"{party}-base64", "party": party, "xml": summary, "corrupt": "base64",
             "corrupt_times": 1},
            {"id": f"{party}-gzip", "party": party, "xml": summary, "corrupt": "gzip",
             "available_times": 2}])

        def served(root):
            return [item.text for item in root.findall(f".//{{{NFE}}}docZip")]

        first = served(self.distribute(party, schema_valid=False, last=0))
        self.assertEqual(len(first), 2)
        with self.assertRaises(binascii.Error):
            base64.b64decode(first[0], validate=True)
        cut = base64.b64decode(first[1], validate=True)
        self.assertEqual(cut[:2], b"\x1f\x8b")
        with self.assertRaises(EOFError):
            gzip.decompress(cut)
        # Once broken, then whole; the second is gone after its second serving.
        second = served(self.distribute(party, last=0))
        self.assertEqual(simtest.unpack(second[0]), summary.encode("utf-8"))
        self.assertEqual(len(second), 2)
        cases = [("by NSU, still held", 1, "138", 1), ("by NSU, no longer held", 2, "137", 0)]
        for name, nsu, cstat, count in cases:
            with self.subTest(name):
                root = self.distribute(party, nsu=nsu)
                self.assertEqual((text(root, "cStat"), len(served(root))), (cstat, count))
        self.assertEqual(len(served(self.distribute(party, last=0))), 1)

    def test_only_the_certificates_company_is_answered(self):
        cases = [
            ("its own certificate", EMITTER, CERTS.company(EMITTER), "137|138"),
            ("another company's certificate", RECIPIENT, CERTS.company(EMITTER), "593"),
            ("a certificate naming no company", EMITTER,
             (CERTS.client_crt, CERTS.client_key), "593"),
        ]
        for name, party, (cert, key), expected in cases:
            with self.subTest(name):
                root = self.call("AN", "NFeDistribuicaoDFe", simtest.distribution(party, last=0),
                                 cert=cert, key=key)
                self.assertRegex(text(root, "cStat"), f"^({expected})$")
                if expected == "593":
                    self.assertEqual(text(root, "xMotivo"), "Rejeição: CNPJ-Base consultado "
                                     "difere do CNPJ-Base do Certificado Digital")
                    self.assertIsNone(root.find(f"{{{NFE}}}loteDistDFeInt"))

    def test_scripted_excessive_use(self):
        self.sim.script({"service": "distribuicao", "cStat": 656})
        root = self.distribute(EMITTER, last=0)
        self.assertEqual((text(root, "cStat"), text(root, "xMotivo")),
                         ("656", "Rejeição: Consumo Indevido"))
        self.assertIsNone(root.find(f"{{{NFE}}}loteDistDFeInt"))


class PersistenceTest(unittest.TestCase):
    def test_restart_keeps_the_store(self):
        state = tempfile.mkdtemp(prefix="sefazsim-restart.")
        try:
            key = new_key()
            sim = simtest.Simulator(CERTS, state)
            try:
                _, root = sim.call("SP", "NFeAutorizacao4", simtest.lot(
                    [simtest.sign(simtest.nfe(key), "infNFe", CERTS)]))
                protocol = text(root, "protNFe/infProt/nProt")
            finally:
                sim.stop()
            sim = simtest.Simulator(CERTS, state)
            try:
                _, root = sim.call("SP", "NFeConsultaProtocolo4", simtest.consultation(key))
                self.assertEqual((text(root, "cStat"), text(root, "protNFe/infProt/nProt")),
                                 ("100", protocol))
                _, root = sim.call("SP", "NFeAutorizacao4", simtest.lot(
                    [simtest.sign(simtest.nfe(key), "infNFe", CERTS)]))
                self.assertEqual(text(root, "protNFe/infProt/cStat"), "204")
            finally:
                sim.stop()
        finally:
            shutil.rmtree(state, ignore_errors=True)


class RunByHandTest(unittest.TestCase):
    def test_run_script_answers_curl(self):
        state = tempfile.mkdtemp(prefix="sefazsim-hand.")
        port_file = os.path.join(state, "port")
        process = subprocess.Popen(
            [os.path.join(simtest.TOOL, "run"), "--port", "0", "--cert", CERTS.server_crt,
             "--key", CERTS.server_key, "--client-ca", CERTS.ca_crt, "--state", state,
             "--port-file", port_file], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True)
        try:
            self.assertTrue(process.stdout.readline().startswith("READY "))
            with open(port_file, encoding="ascii") as port:
                url = f"https://127.0.0.1:{port.read().strip()}/SP/NFeStatusServico4"
            request = os.path.join(state, "request.xml")
            with open(request, "w", encoding="utf-8") as out:
                out.write(simtest.envelope("NFeStatusServico4", simtest.status_message()))
            done = subprocess.run(
                ["curl", "-sS", "--cert", CERTS.client_crt, "--key", CERTS.client_key,
                 "--cacert", CERTS.ca_crt, "-H",
                 "Content-Type: application/soap+xml; charset=utf-8", "--data-binary",
                 "@" + request, url], capture_output=True, timeout=30)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(text(simtest.result_of(done.stdout), "cStat"), "107")
        finally:
            process.terminate()
            process.wait(10)
            process.stdout.close()
            shutil.rmtree(state, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
