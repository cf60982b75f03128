"""What the simulated authority remembers, kept in one JSON file so that a restart keeps it.

- documents: access key -> {cStat, xMotivo, nProt, dhRecbto, digVal, prot (protNFe text), nfe
  (the signed NFe text), emit, dest, summary fields, cancel (event key or None)}
- numbers: "emitter|model|series|number" -> access key (to tell a second key of one number)
- events: "key|type|sequence" -> {evento (signed text), retEvento text, cStat, author, ...}
- receipts: receipt number -> {cUF, tpAmb, dhRecbto, protocols: [protNFe texts]}
- offers: CNPJ/CPF -> [{nsu, schema, xml, compression, docZip, key}] in NSU order
- imported: ids of the control file's offers already taken in
"""

import json
import os
import tempfile


class Store:
    def __init__(self, path):
        self.path = path
        self.data = {
            "counters": {"protocol": 0, "receipt": 0},
            "documents": {},
            "numbers": {},
            "events": {},
            "receipts": {},
            "offers": {},
            "imported": [],
        }
        if os.path.exists(path):
            with open(path, encoding="utf-8") as saved:
                self.data.update(json.load(saved))

    def save(self):
        folder = os.path.dirname(os.path.abspath(self.path))
        handle, temporary = tempfile.mkstemp(prefix=".store.", dir=folder)
        try:
            with os.fdopen(handle, "w", encoding="utf-8") as out:
                json.dump(self.data, out, ensure_ascii=False)
                out.flush()
                os.fsync(out.fileno())
            os.replace(temporary, self.path)
        except BaseException:
            os.unlink(temporary)
            raise

    # ---- numbers ----

    def _next(self, counter):
        self.data["counters"][counter] += 1
        return self.data["counters"][counter]

    def new_protocol(self, issuer, year2):
        """15 digits: issuer type (1 state, 8 national), state code, year, sequence."""
        first = "891" if issuer == "91" else "1" + issuer
        return f"{first}{year2}{self._next('protocol'):010d}"

    def new_receipt(self, state_code):
        return f"{state_code}1{self._next('receipt'):012d}"

    # ---- documents ----

    def document(self, key):
        return self.data["documents"].get(key)

    def put_document(self, key, record):
        self.data["documents"][key] = record
        self.data["numbers"][record["number"]] = key

    def key_of_number(self, number):
        return self.data["numbers"].get(number)

    # ---- events ----

    @staticmethod
    def event_id(key, event_type, sequence):
        return f"{key}|{event_type}|{int(sequence)}"

    def event(self, key, event_type, sequence):
        return self.data["events"].get(self.event_id(key, event_type, sequence))

    def put_event(self, record):
        ident = self.event_id(record["chNFe"], record["tpEvento"], record["nSeqEvento"])
        self.data["events"][ident] = record
        return ident

    def events_of(self, key):
        """Events registered for a key, in registration order."""
        return [event for event in self.data["events"].values() if event["chNFe"] == key]

    # ---- receipts ----

    def receipt(self, number):
        return self.data["receipts"].get(number)

    def put_receipt(self, number, record):
        self.data["receipts"][number] = record

    # ---- distribution ----

    def offers(self, party):
        return self.data["offers"].get(party, [])

    def offer(self, party, item):
        """Appends a document for the party with the next NSU; returns the NSU."""
        items = self.data["offers"].setdefault(party, [])
        nsu = int(items[-1]["nsu"]) + 1 if items else 1
        item = dict(item, nsu=f"{nsu:015d}")
        items.append(item)
        return item["nsu"]

    def known_key(self, key):
        """The key is authorised here or offered to someone."""
        if key in self.data["documents"]:
            return True
        return any(item.get("key") == key for items in self.data["offers"].values()
                   for item in items)

    def imported(self, ident):
        return ident in self.data["imported"]

    def mark_imported(self, ident):
        self.data["imported"].append(ident)
