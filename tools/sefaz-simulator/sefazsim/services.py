"""The services of the simulated authority: each reads a checked message and builds its reply."""

import base64
import datetime
import gzip
import io
import zipfile
import zlib

from lxml import etree

from . import xmlutil
from .soap import Rejection
from .xmlutil import DSIG_NS, child, child_text, element, motivo, parse, q, sub, to_text

APPLICATION_VERSION = "SIMULADOR_4.00"

STATE_CODES = {
    "RO": "11", "AC": "12", "AM": "13", "RR": "14", "PA": "15", "AP": "16", "TO": "17",
    "MA": "21", "PI": "22", "CE": "23", "RN": "24", "PB": "25", "PE": "26", "AL": "27",
    "SE": "28", "BA": "29", "MG": "31", "ES": "32", "RJ": "33", "SP": "35", "PR": "41",
    "SC": "42", "RS": "43", "MS": "50", "MT": "51", "GO": "52", "DF": "53",
}
# Authorisers serving several states, and the national environment.
SHARED_AUTHORITIES = {"SVRS": "43", "SVAN": "21", "SVC-AN": "35", "SVC-RS": "43", "AN": "91"}
NATIONAL = "AN"
NATIONAL_CODE = "91"
# Services of the national environment; every other authority serves the rest.
NATIONAL_SERVICES = {"evento", "distribuicao"}

AUTHORISED = (100, 150)
DENIED = (110, 301, 302)
# Codes of a consultation reply that carry the document's protocol and events.
CONSULTATION_WITH_PROTOCOL = (100, 101, 104, 150, 151, 155, 110, 301, 302)
REGISTERED_EVENT = (135, 136, 155)
CANCELLATIONS = ("110111", "110112")
# Recipient events after which the full document is offered to the recipient.
DOCUMENT_RELEASING_EVENTS = ("210200", "210210")
DISTRIBUTION_BATCH = 50
# An NF-e is refused once its emission is older than this (228).
EMISSION_DELAY_LIMIT = datetime.timedelta(days=30)
# A document is cancelled by event up to this long after its authorisation (501 later).
CANCELLATION_LIMIT = datetime.timedelta(hours=168)
# Recipient events (the manifests): their author must be the document's recipient (575).
MANIFESTS = ("210200", "210210", "210220", "210240")

SCHEMA_OF_ROOT = {
    "resNFe": "resNFe_v1.01.xsd",
    "nfeProc": "procNFe_v4.00.xsd",
    "resEvento": "resEvento_v1.01.xsd",
    "procEventoNFe": "procEventoNFe_v1.00.xsd",
}


# How long after its emission a consumer invoice (model 65) of normal emission is still received.
NFCE_EMISSION_WINDOW = datetime.timedelta(minutes=5)


# How far after the reception a document's dhEmi may lie (clocks a little ahead); 703 beyond.
FUTURE_EMISSION_TOLERANCE = datetime.timedelta(minutes=5)


def _emission_and_reception(ide, received):
    """(dhEmi, `received`) as aware date-times, compared as instants whatever their offsets;
    None when either is not a date-time with an offset."""
    emitted, moment = _moment(child_text(ide, "dhEmi")), _moment(received)
    return None if emitted is None or moment is None else (emitted, moment)


def nfce_emitted_too_long_ago(ide, received):
    """Whether the document is an NFC-e of normal emission (tpEmis 1) whose dhEmi lies further
    before `received` (ISO date-time with offset) than the window allows; offline contingency
    (tpEmis 9) is sent later on purpose and is not held to it."""
    if child_text(ide, "mod") != "65" or child_text(ide, "tpEmis") != "1":
        return False
    moments = _emission_and_reception(ide, received)
    return moments is not None and moments[1] - moments[0] > NFCE_EMISSION_WINDOW


def emitted_in_the_future(ide, received):
    """Whether the document's dhEmi lies further after `received` than the tolerance allows (any
    model and emission type)."""
    moments = _emission_and_reception(ide, received)
    return moments is not None and moments[0] - moments[1] > FUTURE_EMISSION_TOLERANCE


def authority_code(authority):
    return STATE_CODES.get(authority) or SHARED_AUTHORITIES.get(authority, "")


def serves(authority, service):
    if authority not in STATE_CODES and authority not in SHARED_AUTHORITIES:
        return False
    return (service in NATIONAL_SERVICES) if authority == NATIONAL else service != "distribuicao"


def party_of(parent):
    """(document, "CNPJ"/"CPF") of the CNPJ or CPF child; ("", "") without one."""
    for kind in ("CNPJ", "CPF"):
        value = child_text(parent, kind)
        if value:
            return value, kind
    return "", ""


class Request:
    """One checked request as the services see it."""

    def __init__(self, spec, authority, message, rule, signatures):
        self.spec = spec
        self.authority = authority
        self.message = message  # None when the message could not be read
        self.rule = rule
        self.signatures = signatures  # holder element -> SignatureResult
        self.items = []  # statuses of the lot's documents or events, for the log
        self.details = []  # event details checked against their own schemas, for the log
        self.client_cnpj = None  # CNPJ of the client certificate, None when it names none

    def rule_value(self, name, default=None):
        return self.rule.get(name, default) if self.rule is not None else default

    def text(self, name, default=""):
        return child_text(self.message, name, default=default) if self.message is not None \
            else default


class Authority:
    def __init__(self, store, clock, schemas):
        self.store = store
        self.clock = clock
        self.schemas = schemas
        self.environment = "2"  # tpAmb this authority serves

    def environment_status(self, tp_amb):
        """252 for a message of another environment than this authority's."""
        return 252 if tp_amb != self.environment else None

    # ---- shared pieces ----

    def reply_root(self, request, values):
        spec = request.spec
        root = element(spec.reply_root, versao=spec.version)
        xmlutil.fill_children(root, spec.reply_layout, values)
        return root

    def reject(self, request, cstat, reason=None):
        """The service's reply to a message it does not process: status fields only."""
        spec = request.spec
        reason = reason or motivo(cstat)
        code = authority_code(request.authority)
        now = self.clock.now()
        tp_amb = request.text("tpAmb", "2") if request.message is not None else "2"
        if tp_amb not in ("1", "2"):
            tp_amb = "2"
        common = {"tpAmb": tp_amb, "verAplic": APPLICATION_VERSION, "cStat": cstat,
                  "xMotivo": reason}
        if spec.name == "status":
            state = request.text("cUF")
            values = dict(common, cUF=state if state in STATE_CODES.values() else
                          _state_code_or_default(code), dhRecbto=now)
        elif spec.name == "autorizacao":
            state = self._message_path(request, "NFe/infNFe/ide/cUF")
            values = dict(common, cUF=state if state in STATE_CODES.values() else
                          _state_code_or_default(code), dhRecbto=now)
        elif spec.name == "retAutorizacao":
            receipt = request.text("nRec")
            values = dict(common, nRec=receipt if _digits(receipt, 15) else "0" * 15,
                          cUF=_state_code_or_default(code), dhRecbto=now)
        elif spec.name == "consulta":
            key = request.text("chNFe")
            valid = _digits(key, 44)
            values = dict(common, cUF=key[:2] if valid and key[:2] in STATE_CODES.values()
                          else _state_code_or_default(code), dhRecbto=now,
                          chNFe=key if valid else "0" * 44)
        elif spec.name == "evento":
            lot = request.text("idLote")
            organ = self._message_path(request, "evento/infEvento/cOrgao")
            if request.authority == NATIONAL or not _digits(organ, 2):
                organ = code
            values = dict(common, idLote=lot if lot.isdigit() and len(lot) <= 15 else "0",
                          cOrgao=organ)
        else:
            last = self._message_path(request, "distNSU/ultNSU")
            values = dict(common, dhResp=now, ultNSU=last if _digits(last, 15) else "0" * 15,
                          maxNSU=self._max_nsu(request))
        return self.reply_root(request, values)

    @staticmethod
    def _message_path(request, path):
        return xmlutil.path_text(request.message, path) if request.message is not None else ""

    def _max_nsu(self, request):
        if request.message is None:
            return "0" * 15
        party, _ = party_of(request.message)
        offers = self.store.offers(party)
        return offers[-1]["nsu"] if offers else "0" * 15

    def signature_status(self, request, holder):
        """297 for a signature that does not verify, 290 for an untrusted certificate."""
        signature = holder.find(q("Signature", DSIG_NS))
        result = request.signatures.get(signature) if signature is not None else None
        if result is None or result.ok:
            return None
        return 297 if result.trusted else 290

    @staticmethod
    def signer_cnpj(request, holder):
        """CNPJ of the certificate that signed the holder; None when it names none."""
        signature = holder.find(q("Signature", DSIG_NS))
        result = request.signatures.get(signature) if signature is not None else None
        return result.cnpj if result is not None else None

    def emission_too_old(self, issued):
        """Whether an emission date-time lies further back than the authority accepts."""
        issued_at, now = _moment(issued), _moment(self.clock.now())
        return issued_at is not None and now is not None and \
            now - issued_at > EMISSION_DELAY_LIMIT

    def scripted_lot_status(self, request, processing_codes):
        """The rule's lot status when it asks for one the service does not process normally."""
        cstat = request.rule_value("cStat")
        if cstat is None or cstat in processing_codes:
            return None
        return cstat

    # ---- status ----

    def status(self, request):
        if self.environment_status(request.text("tpAmb")) and request.rule_value("cStat") is None:
            return self.reject(request, 252)
        cstat = request.rule_value("cStat", 107)
        state = request.text("cUF")
        expected = STATE_CODES.get(request.authority)
        if expected and state != expected and request.rule_value("cStat") is None:
            cstat = 226
        return self.reply_root(request, {
            "tpAmb": request.text("tpAmb"), "verAplic": APPLICATION_VERSION, "cStat": cstat,
            "xMotivo": request.rule_value("xMotivo", motivo(cstat)), "cUF": state,
            "dhRecbto": self.clock.now(), "tMed": 1})

    # ---- authorisation ----

    def autorizacao(self, request):
        lot_status = self.scripted_lot_status(request, (103, 104))
        if lot_status is not None:
            return self.reject(request, lot_status, request.rule_value("xMotivo"))
        message = request.message
        documents = message.findall(q("NFe"))
        if request.text("indSinc") == "1" and len(documents) > 1 and \
                request.rule_value("cStat") is None:
            return self.reject(request, 764)
        synchronous = request.text("indSinc") == "1" and len(documents) == 1
        if request.rule_value("cStat") == 103:
            synchronous = False
        elif request.rule_value("cStat") == 104:
            synchronous = True
        protocols = [self.authorise(request, index, document)
                     for index, document in enumerate(documents)]
        self.store.save()
        first = documents[0]
        state = xmlutil.path_text(first, "infNFe/ide/cUF")
        values = {"tpAmb": xmlutil.path_text(first, "infNFe/ide/tpAmb") or "2",
                  "verAplic": APPLICATION_VERSION, "cUF": state, "dhRecbto": self.clock.now()}
        if synchronous:
            root = self.reply_root(request, dict(values, cStat=104, xMotivo=motivo(104)))
            root.append(parse(protocols[0]))
            return root
        receipt = self.store.new_receipt(state)
        self.store.put_receipt(receipt, {"cUF": state, "tpAmb": values["tpAmb"],
                                         "protocols": protocols})
        self.store.save()
        root = self.reply_root(request, dict(values, cStat=103, xMotivo=motivo(103)))
        info = sub(root, "infRec")
        sub(info, "nRec", receipt)
        sub(info, "tMed", 1)
        return root

    def authorise(self, request, index, document):
        """Decides one document of a lot; returns its protNFe text."""
        info = child(document, "infNFe")
        key = info.get("Id", "")[3:]
        ide = child(info, "ide")
        emitter = child(info, "emit")
        emitter_id, emitter_kind = party_of(emitter)
        digest = document.findtext(".//" + q("DigestValue", DSIG_NS), default="").strip()
        number = "|".join([emitter_id, child_text(ide, "mod"), child_text(ide, "serie"),
                           child_text(ide, "nNF")])
        tp_amb = child_text(ide, "tpAmb")
        expected_state = STATE_CODES.get(request.authority)
        existing = self.store.document(key)
        other_key = self.store.key_of_number(number)
        scripted = request.rule.item_cstat(index) if request.rule is not None else None
        placeholders = {}
        cstat = self.signature_status(request, document)
        if cstat is None and emitter_kind == "CNPJ" and \
                (self.signer_cnpj(request, document) or "")[:8] != emitter_id[:8]:
            cstat = 213
        if cstat is None:
            cstat = self.environment_status(tp_amb)
        if cstat is None and expected_state and child_text(ide, "cUF") != expected_state:
            cstat = 226
        if cstat is None and not xmlutil.key_is_valid(key):
            cstat = 236
        if cstat is None and child_text(ide, "mod") == "55" and \
                self.emission_too_old(child_text(ide, "dhEmi")):
            cstat = 228
        if cstat is None and scripted is not None:
            cstat = scripted
        if cstat is None and emitted_in_the_future(ide, self.clock.now()):
            cstat = 703
        if cstat is None and nfce_emitted_too_long_ago(ide, self.clock.now()):
            cstat = 704
        if cstat is None and existing is not None:
            cstat = 204 if existing["cStat"] in AUTHORISED else 205
            placeholders = {"nProt": existing["nProt"], "dhAut": existing["dhRecbto"]}
        if cstat is None and other_key is not None and other_key != key:
            previous = self.store.document(other_key)
            cstat = 539
            placeholders = {"chNFe": other_key, "nProt": previous["nProt"],
                            "dhAut": previous["dhRecbto"]}
        if cstat is None:
            cstat = 100
        request.items.append(cstat)
        now = self.clock.now()
        registered = cstat in AUTHORISED + DENIED and (existing is None or scripted is not None)
        protocol_number = self.store.new_protocol(key[:2], self.clock.year2()) \
            if registered else None
        prot = self.protocol(key, tp_amb, now, protocol_number, digest, cstat,
                             motivo(cstat, **placeholders))
        if registered:
            destination, destination_kind = party_of(child(info, "dest"))
            self.store.put_document(key, {
                "cStat": cstat, "xMotivo": motivo(cstat), "nProt": protocol_number,
                "dhRecbto": now, "digVal": digest, "tpAmb": tp_amb, "prot": prot,
                "nfe": to_text(xmlutil.standalone(document)), "number": number,
                "emit": emitter_id, "emitName": child_text(emitter, "xNome"),
                "emitIE": child_text(emitter, "IE"), "dest": destination,
                "destKind": destination_kind, "dhEmi": child_text(ide, "dhEmi"),
                "tpNF": child_text(ide, "tpNF"),
                "vNF": xmlutil.path_text(info, "total/ICMSTot/vNF"),
                "authority": request.authority, "cancel": None})
            if cstat in AUTHORISED and destination:
                self.offer(destination, self.summary(key), key)
        return prot

    @staticmethod
    def protocol(key, tp_amb, when, number, digest, cstat, reason):
        prot = element("protNFe", versao="4.00")
        info = sub(prot, "infProt", **({"Id": "ID" + number} if number else {}))
        xmlutil.fill_children(info, ("tpAmb", "verAplic", "chNFe", "dhRecbto", "nProt", "digVal",
                                     "cStat", "xMotivo"),
                              {"tpAmb": tp_amb or "2", "verAplic": APPLICATION_VERSION,
                               "chNFe": key, "dhRecbto": when, "nProt": number,
                               "digVal": digest or None, "cStat": cstat, "xMotivo": reason})
        return to_text(prot)

    # ---- receipt ----

    def retAutorizacao(self, request):
        lot_status = self.scripted_lot_status(request, (104,))
        if lot_status is not None:
            return self.reject(request, lot_status, request.rule_value("xMotivo"))
        if self.environment_status(request.text("tpAmb")):
            return self.reject(request, 252)
        number = request.text("nRec")
        receipt = self.store.receipt(number)
        if receipt is None:
            return self.reject(request, 106)
        root = self.reply_root(request, {
            "tpAmb": request.text("tpAmb"), "verAplic": APPLICATION_VERSION, "nRec": number,
            "cStat": 104, "xMotivo": motivo(104), "cUF": receipt["cUF"],
            "dhRecbto": self.clock.now()})
        for prot in receipt["protocols"]:
            root.append(parse(prot))
            request.items.append(int(parse(prot).findtext(".//" + q("cStat"))))
        return root

    # ---- consultation ----

    def consulta(self, request):
        key = request.text("chNFe")
        scripted = request.rule_value("cStat")
        document = self.store.document(key)
        if not xmlutil.key_is_valid(key):
            return self.reject(request, 236)
        if scripted is None and self.environment_status(request.text("tpAmb")):
            return self.reject(request, 252)
        if scripted is not None and (document is None or
                                     scripted not in CONSULTATION_WITH_PROTOCOL):
            return self.reject(request, scripted, request.rule_value("xMotivo"))
        if document is None:
            return self.reject(request, 217)
        cstat = document["cStat"]
        if document["cancel"] is not None:
            cancel = self.store.data["events"][document["cancel"]]
            cstat = 155 if cancel["cStat"] == 155 else 151 if cstat == 150 else 101
        if scripted is not None:
            cstat = scripted
        root = self.reply_root(request, {
            "tpAmb": request.text("tpAmb"), "verAplic": APPLICATION_VERSION, "cStat": cstat,
            "xMotivo": request.rule_value("xMotivo", motivo(cstat)), "cUF": key[:2],
            "dhRecbto": self.clock.now(), "chNFe": key})
        root.append(parse(document["prot"]))
        for event in self.store.events_of(key):
            root.append(parse(self.event_document(event)))
        return root

    # ---- events ----

    def evento(self, request):
        lot_status = self.scripted_lot_status(request, (128,))
        if lot_status is not None:
            return self.reject(request, lot_status, request.rule_value("xMotivo"))
        events = request.message.findall(q("evento"))
        request.details = self.check_event_details(events)
        replies = [self.register(request, index, event) for index, event in enumerate(events)]
        self.store.save()
        first = child(events[0], "infEvento")
        code = NATIONAL_CODE if request.authority == NATIONAL else child_text(first, "cOrgao")
        root = self.reply_root(request, {
            "idLote": request.text("idLote"), "tpAmb": child_text(first, "tpAmb"),
            "verAplic": APPLICATION_VERSION, "cOrgao": code, "cStat": 128,
            "xMotivo": motivo(128)})
        for reply in replies:
            root.append(parse(reply))
        return root

    def detail_schema(self, event_type, version, key):
        """The schema of an event type's detail; None when no such schema is at hand."""
        model = {"55": "NFe", "65": "NFCe"}.get(xmlutil.key_model(key), "")
        for name in (f"e{event_type}{model}_v{version}.xsd", f"e{event_type}_v{version}.xsd"):
            if self.schemas.exists(name):
                return name
        return None

    def check_event_details(self, events):
        """Each detail against its own schema, as the authority does before anything else."""
        results = []
        for event in events:
            info = child(event, "infEvento")
            detail = child(info, "detEvento")
            name = self.detail_schema(child_text(info, "tpEvento"), detail.get("versao", ""),
                                      child_text(info, "chNFe"))
            if name is None:
                results.append({"schema": None, "ok": None})
                continue
            errors = self.schemas.errors(name, detail)
            results.append({"schema": name, "ok": not errors, "errors": errors})
            if errors:
                raise Rejection(215, f"{name}: {errors[0]}", details=results)
        return results

    def register(self, request, index, event):
        """Decides one event of a lot; returns its retEvento text."""
        info = child(event, "infEvento")
        key = child_text(info, "chNFe")
        event_type = child_text(info, "tpEvento")
        sequence = child_text(info, "nSeqEvento")
        organ = child_text(info, "cOrgao")
        author, author_kind = party_of(info)
        detail = child(info, "detEvento")
        document = self.store.document(key)
        scripted = request.rule.item_cstat(index) if request.rule is not None else None
        placeholders = {}
        expected_organ = NATIONAL_CODE if request.authority == NATIONAL else \
            STATE_CODES.get(request.authority)
        cstat = None
        if info.get("Id") != f"ID{event_type}{key}{int(sequence):02d}":
            cstat = 572
        cstat = cstat or self.signature_status(request, event)
        if cstat is None and not xmlutil.key_is_valid(key):
            cstat = 236
        if cstat is None:
            cstat = self.environment_status(child_text(info, "tpAmb"))
        if cstat is None and expected_organ and organ != expected_organ:
            cstat = 250
        if cstat is None and self.store.event(key, event_type, sequence) is not None:
            cstat = 573
        if cstat is None and scripted is not None:
            cstat = scripted
        if cstat is None and event_type in MANIFESTS and document is not None and \
                author != document["dest"]:
            cstat = 575
        if cstat is None and event_type in CANCELLATIONS:
            if document is None:
                cstat = 217
            elif document["cStat"] not in AUTHORISED:
                cstat = 580
            elif document["cancel"] is not None:
                cancel = self.store.data["events"][document["cancel"]]
                cstat = 218
                placeholders = {"nProt": cancel["nProt"], "dhAut": cancel["dhRegEvento"]}
            elif child_text(detail, "nProt") != document["nProt"]:
                cstat = 222
            elif self.past_cancellation_limit(document):
                cstat = 501
            else:
                cstat = 135
        if cstat is None:
            cstat = 135 if self.store.known_key(key) else 136
        request.items.append(cstat)
        now = self.clock.now()
        registered = cstat in REGISTERED_EVENT
        number = self.store.new_protocol(NATIONAL_CODE if request.authority == NATIONAL
                                         else key[:2], self.clock.year2()) if registered else None
        description = child_text(detail, "descEvento") or "Evento"
        reply = element("retEvento", versao="1.00")
        reply_info = sub(reply, "infEvento", **({"Id": "ID" + number} if number else {}))
        values = {
            "tpAmb": child_text(info, "tpAmb"), "verAplic": APPLICATION_VERSION,
            "cOrgao": expected_organ or organ, "cStat": cstat,
            "xMotivo": motivo(cstat, **placeholders), "chNFe": key, "tpEvento": event_type,
            "xEvento": f"{description} registrado"[:60], "nSeqEvento": int(sequence),
            "dhRegEvento": now, "nProt": number}
        if document is not None and document["destKind"]:
            values[document["destKind"] + "Dest"] = document["dest"]
        xmlutil.fill_children(reply_info, (
            "tpAmb", "verAplic", "cOrgao", "cStat", "xMotivo", "chNFe", "tpEvento", "xEvento",
            "nSeqEvento", "CNPJDest", "CPFDest", "dhRegEvento", "nProt"), values)
        reply_text = to_text(reply)
        if registered:
            record = {"chNFe": key, "tpEvento": event_type, "nSeqEvento": int(sequence),
                      "cStat": cstat, "nProt": number, "dhRegEvento": now,
                      "xEvento": f"{description} registrado"[:60], "cOrgao": organ,
                      "author": author, "authorKind": author_kind,
                      "dhEvento": child_text(info, "dhEvento"),
                      "evento": to_text(xmlutil.standalone(event)), "retEvento": reply_text,
                      "authority": request.authority}
            ident = self.store.put_event(record)
            if document is not None:
                if event_type in CANCELLATIONS:
                    document["cancel"] = ident
                self.offer_event(document, record)
        return reply_text

    def past_cancellation_limit(self, document):
        authorised, now = _moment(document["dhRecbto"]), _moment(self.clock.now())
        return authorised is not None and now is not None and \
            now - authorised > CANCELLATION_LIMIT

    # ---- distribution ----

    def distribuicao(self, request):
        lot_status = self.scripted_lot_status(request, (137, 138))
        if lot_status is not None:
            return self.reject(request, lot_status, request.rule_value("xMotivo"))
        message = request.message
        party, party_kind = party_of(message)
        if self.environment_status(request.text("tpAmb")):
            return self.reject(request, 252)
        # Only the certificate's own company (any of its establishments) is answered.
        if party_kind == "CNPJ" and (request.client_cnpj or "")[:8] != party[:8]:
            return self.reject(request, 593)
        offers = self.store.offers(party)
        newest = offers[-1]["nsu"] if offers else "0" * 15
        offers = [item for item in offers if held(item)]
        last = xmlutil.path_text(message, "distNSU/ultNSU")
        one = xmlutil.path_text(message, "consNSU/NSU")
        key = xmlutil.path_text(message, "consChNFe/chNFe")
        if last:
            chosen = [item for item in offers if int(item["nsu"]) > int(last)]
            chosen = chosen[:DISTRIBUTION_BATCH]
        elif one:
            chosen = [item for item in offers if int(item["nsu"]) == int(one)]
        else:
            chosen = self.by_key(party, key)
        if request.rule_value("cStat") == 137:
            chosen = []
        if not chosen:
            cstat, reached = 137, newest
        else:
            cstat, reached = 138, chosen[-1]["nsu"] if not key else newest
        root = self.reply_root(request, {
            "tpAmb": request.text("tpAmb"), "verAplic": APPLICATION_VERSION, "cStat": cstat,
            "xMotivo": motivo(cstat), "dhResp": self.clock.now(), "ultNSU": reached,
            "maxNSU": newest})
        if chosen:
            lot = sub(root, "loteDistDFeInt")
            for item in chosen:
                sub(lot, "docZip", serve(item), NSU=item["nsu"], schema=item["schema"])
                request.items.append(item["schema"])
            self.store.save()
        return root

    def by_key(self, party, key):
        """The party's full document of that key: offered to it, or authorised here for it."""
        offered = [item for item in self.store.offers(party)
                   if item.get("key") == key and item["schema"].startswith("procNFe")]
        if offered:
            return offered[-1:]
        document = self.store.document(key)
        if document and party in (document["emit"], document["dest"]) and \
                document["cStat"] in AUTHORISED:
            return [{"nsu": "0" * 15, "schema": SCHEMA_OF_ROOT["nfeProc"],
                     "xml": self.full_document(key), "key": key, "compression": "gzip"}]
        return []

    # ---- documents offered for distribution ----

    def offer(self, party, xml_text, key):
        root = xmlutil.local_name(parse(xml_text))
        return self.store.offer(party, {"schema": SCHEMA_OF_ROOT[root], "xml": xml_text,
                                        "key": key, "compression": "gzip"})

    def offer_event(self, document, event):
        """Registered event of a known document: what each party may now download."""
        key = event["chNFe"]
        if event["author"] and event["author"] == document["dest"]:
            if event["tpEvento"] in DOCUMENT_RELEASING_EVENTS and not any(
                    item.get("key") == key and item["schema"].startswith("procNFe")
                    for item in self.store.offers(event["author"])):
                self.offer(event["author"], self.full_document(key), key)
            self.offer(document["emit"], self.event_document(event), key)
        elif document["dest"]:
            self.offer(document["dest"], self.event_summary(event), key)

    def import_offers(self, offers):
        """Takes the control file's offers in once, each with the next NSU of its party."""
        changed = False
        for offer in offers:
            if self.store.imported(offer["id"]):
                continue
            item = {"compression": offer.get("compression", "gzip"), "xml": offer.get("xml"),
                    "docZip": offer.get("docZip"), "schema": offer.get("schema"), "key": None,
                    "corrupt": offer.get("corrupt"), "corrupt_times": offer.get("corrupt_times"),
                    "available_times": offer.get("available_times"), "served": 0}
            if item["xml"] is not None:
                try:
                    root = parse(item["xml"])
                except etree.XMLSyntaxError:
                    root = None
                if root is not None:
                    item["schema"] = item["schema"] or SCHEMA_OF_ROOT.get(
                        xmlutil.local_name(root))
                    item["key"] = _key_in(root)
            item["schema"] = item["schema"] or "desconhecido_v1.00.xsd"
            self.store.offer(offer["party"], item)
            self.store.mark_imported(offer["id"])
            changed = True
        if changed:
            self.store.save()

    def summary(self, key):
        document = self.store.document(key)
        cancelled = document["cancel"] is not None
        root = element("resNFe", versao="1.01")
        xmlutil.fill_children(root, (
            "chNFe", "CNPJ", "CPF", "xNome", "IE", "dhEmi", "tpNF", "vNF", "digVal", "dhRecbto",
            "nProt", "cSitNFe"), {
            "chNFe": key, "CNPJ" if len(document["emit"]) == 14 else "CPF": document["emit"],
            "xNome": document["emitName"], "IE": document["emitIE"],
            "dhEmi": document["dhEmi"], "tpNF": document["tpNF"], "vNF": document["vNF"],
            "digVal": document["digVal"] or None, "dhRecbto": document["dhRecbto"],
            "nProt": document["nProt"],
            "cSitNFe": "3" if cancelled else "2" if document["cStat"] in DENIED else "1"})
        return to_text(root)

    def full_document(self, key):
        document = self.store.document(key)
        root = element("nfeProc", versao="4.00")
        root.append(parse(document["nfe"]))
        root.append(parse(document["prot"]))
        return to_text(root)

    @staticmethod
    def event_summary(event):
        root = element("resEvento", versao="1.01")
        xmlutil.fill_children(root, (
            "cOrgao", "CNPJ", "CPF", "chNFe", "dhEvento", "tpEvento", "nSeqEvento", "xEvento",
            "dhRecbto", "nProt"), {
            "cOrgao": event["cOrgao"], event["authorKind"] or "CNPJ": event["author"],
            "chNFe": event["chNFe"], "dhEvento": event["dhEvento"],
            "tpEvento": event["tpEvento"], "nSeqEvento": event["nSeqEvento"],
            "xEvento": event["xEvento"], "dhRecbto": event["dhRegEvento"],
            "nProt": event["nProt"]})
        return to_text(root)

    @staticmethod
    def event_document(event):
        root = element("procEventoNFe", versao="1.00")
        root.append(parse(event["evento"]))
        root.append(parse(event["retEvento"]))
        return to_text(root)


def held(item):
    """The authority still holds the offered document: it was served fewer than
    `available_times` times (none: always held)."""
    limit = item.get("available_times")
    return limit is None or item.get("served", 0) < limit


def serve(item):
    """The docZip text of one serving of an offered document, counted: broken as its `corrupt`
    says ("base64": no Base64 text; "gzip": Base64 of a cut compressed stream) for its first
    `corrupt_times` servings (none: all), whole after them."""
    served = item.get("served", 0)
    item["served"] = served + 1
    corrupt = item.get("corrupt")
    times = item.get("corrupt_times")
    if corrupt and (times is None or served < times):
        whole = pack(item)
        if corrupt == "base64":
            return "*" + whole[1:]
        packed = base64.b64decode(whole)
        return base64.b64encode(packed[:len(packed) // 2]).decode("ascii")
    return pack(item)


def pack(item):
    """The docZip text of an offered document: Base64 of its compressed bytes."""
    if item.get("docZip") is not None:
        return item["docZip"]
    data = item["xml"].encode("utf-8")
    kind = item.get("compression", "gzip")
    if kind == "zlib":
        packed = zlib.compress(data)
    elif kind == "zip":
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr("documento.xml", data)
        packed = buffer.getvalue()
    else:
        packed = gzip.compress(data, mtime=0)
    return base64.b64encode(packed).decode("ascii")


def _key_in(root):
    found = root.findtext(".//" + q("chNFe"))
    if found:
        return found.strip()
    info = root.find(".//" + q("infNFe"))
    return info.get("Id", "")[3:] if info is not None else None


def _moment(text):
    """The aware date-time of an ISO text with its offset; None when it is not one."""
    try:
        moment = datetime.datetime.fromisoformat(text.strip())
    except (AttributeError, ValueError):
        return None
    return moment if moment.tzinfo is not None else None


def _digits(text, count):
    return len(text) == count and text.isdigit()


def _state_code_or_default(code):
    return code if code in STATE_CODES.values() else "35"
