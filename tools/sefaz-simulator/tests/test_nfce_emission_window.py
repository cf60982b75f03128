"""When a document's emission may lie: an NFC-e of normal emission reaches the authority within
minutes of it, and no document is emitted after it reaches the authority."""

import itertools
import unittest

import simtest
from simtest import text

CERTS = None
SIMULATOR = None
RECEIVED = "2024-06-10T15:00:00-03:00"
_NUMBERS = itertools.count(1)
REFUSALS = {
    "703": "Rejeição: Data-Hora de Emissão posterior ao horário de recebimento",
    "704": "Rejeição: NFC-e com Data-Hora de emissão atrasada",
}


def setUpModule():
    global CERTS, SIMULATOR
    CERTS = simtest.Certificates()
    SIMULATOR = simtest.Simulator(CERTS)


def tearDownModule():
    SIMULATOR.remove()
    CERTS.remove()


def document(model, emission_type, emitted):
    """A signed document of a number no other case uses, emitted at `emitted`."""
    number = next(_NUMBERS)
    key = simtest.access_key(model=model, number=number, code=number)
    xml = simtest.nfe(key, issued=emitted).replace(
        "<tpEmis>1</tpEmis>", f"<tpEmis>{emission_type}</tpEmis>")
    return key, simtest.sign(xml, "infNFe", CERTS)


class EmissionWindowTest(unittest.TestCase):
    def setUp(self):
        SIMULATOR.write_control(rules=[], offers=[], clock=RECEIVED)

    def send(self, signed):
        status, root = SIMULATOR.call("SP", "NFeAutorizacao4", simtest.lot([signed]))
        self.assertEqual(status, 200)
        self.assertEqual(simtest.validate(root, "retEnviNFe_v4.00.xsd"), [])
        return root

    def assert_statuses(self, cases):
        """Each (model, tpEmis, dhEmi, status) sent as a document of its own: the status of its
        protocol, and for a refusal its reason, no protocol number and nothing stored."""
        for model, emission_type, emitted, expected in cases:
            with self.subTest(model=model, tpEmis=emission_type, dhEmi=emitted):
                key, signed = document(model, emission_type, emitted)
                root = self.send(signed)
                self.assertEqual(text(root, "protNFe/infProt/chNFe"), key)
                self.assertEqual(text(root, "protNFe/infProt/cStat"), expected)
                if expected in REFUSALS:
                    self.assertEqual(text(root, "protNFe/infProt/xMotivo"), REFUSALS[expected])
                    self.assertIsNone(text(root, "protNFe/infProt/nProt"))
                    status, reply = SIMULATOR.call("SP", "NFeConsultaProtocolo4",
                                                   simtest.consultation(key))
                    self.assertEqual((status, text(reply, "cStat")), (200, "217"))

    def test_late_consumer_invoice_of_normal_emission_is_refused(self):
        self.assert_statuses([
            # model, tpEmis, dhEmi, status
            ("65", 1, "2024-06-10T14:55:00-03:00", "100"),
            ("65", 1, "2024-06-10T14:54:59-03:00", "704"),
            ("65", 1, "2024-06-09T15:00:00-03:00", "704"),
            # The same instant written in another state's offset.
            ("65", 1, "2024-06-10T13:56:00-04:00", "100"),
            ("65", 1, "2024-06-10T13:54:00-04:00", "704"),
            # Offline contingency is sent later on purpose; an NF-e has no such window.
            ("65", 9, "2024-06-08T15:00:00-03:00", "100"),
            ("55", 1, "2024-06-08T15:00:00-03:00", "100"),
        ])

    def test_refused_invoice_is_not_stored_and_can_be_sent_again_in_time(self):
        key, late = document("65", 1, "2024-06-10T10:00:00-03:00")
        self.assertEqual(text(self.send(late), "protNFe/infProt/cStat"), "704")
        status, root = SIMULATOR.call("SP", "NFeConsultaProtocolo4", simtest.consultation(key))
        self.assertEqual((status, text(root, "cStat")), (200, "217"))
        # Built again with a fresh date the same number is authorised, not a duplicate.
        signed = simtest.sign(simtest.nfe(key, issued="2024-06-10T14:59:00-03:00"), "infNFe", CERTS)
        self.assertEqual(text(self.send(signed), "protNFe/infProt/cStat"), "100")

    def test_scripted_status_comes_first(self):
        SIMULATOR.script({"service": "autorizacao", "item_cStat": 150})
        _, late = document("65", 1, "2024-06-09T15:00:00-03:00")
        self.assertEqual(text(self.send(late), "protNFe/infProt/cStat"), "150")

    def test_emission_after_the_reception_beyond_the_tolerance_is_refused(self):
        self.assert_statuses([
            # model, tpEmis, dhEmi, status
            ("55", 1, "2024-06-10T15:05:00-03:00", "100"),
            ("55", 1, "2024-06-10T15:05:01-03:00", "703"),
            ("65", 1, "2024-06-10T15:04:00-03:00", "100"),
            ("65", 1, "2024-06-11T00:20:00-03:00", "703"),
            ("65", 9, "2024-06-10T16:00:00-03:00", "703"),
            # The instant counts, not the wall time: 14:06 in Manaus is 15:06 in Brasília.
            ("55", 1, "2024-06-10T14:06:00-04:00", "703"),
            ("55", 1, "2024-06-10T14:04:00-04:00", "100"),
            ("55", 1, "2024-06-10T18:04:00+00:00", "100"),
            ("55", 1, "2024-06-10T18:06:00+00:00", "703"),
        ])


if __name__ == "__main__":
    unittest.main()
