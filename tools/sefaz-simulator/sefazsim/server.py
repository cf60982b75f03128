"""HTTPS server: mutual TLS, dispatch by path and SOAP action, checks, scripted replies, log."""

import datetime
import http.server
import json
import os
import re
import ssl
import sys
import threading
import time
import traceback

from lxml import etree

from . import checks, control, services, soap, tls, xmlutil
from .soap import Fault, Rejection
from .store import Store

# Requests above this size are refused before they are read.
MAX_REQUEST_BYTES = 8 * 1024 * 1024
# Messages above this size are answered with status 214.
MAX_MESSAGE_BYTES = 1024 * 1024
# A reply held for the control file's release waits at most this long, looking this often.
HOLD_LIMIT_SECONDS = 600
HOLD_POLL_SECONDS = 0.05

PATH = re.compile(r"^/(?P<authority>[A-Z]{2}|SVRS|SVAN|SVC-AN|SVC-RS|AN)/(?P<wsdl>[A-Za-z0-9]+)$")


class Reply:
    def __init__(self, status, body, content_type="application/soap+xml; charset=utf-8"):
        self.status = status
        self.body = body
        self.content_type = content_type


# No reply: the connection closes once the request was read (logged with status and reply null).
DROPPED = Reply(None, None)


def _as_bytes_text(value):
    """Every text of a log entry as its UTF-8 bytes, one code point per byte; bytes as they are."""
    if isinstance(value, bytes):
        return value.decode("latin-1")
    if isinstance(value, str):
        return value.encode("utf-8", "replace").decode("latin-1")
    if isinstance(value, dict):
        return {key: _as_bytes_text(item) for key, item in value.items()}
    if isinstance(value, (list, tuple)):
        return [_as_bytes_text(item) for item in value]
    return value


class RequestLog:
    """One JSON object per line. Texts hold bytes, one code point per byte: request and reply
    bodies exactly as exchanged, every other text in UTF-8, so any reader gets the bytes back."""

    def __init__(self, path):
        self.path = path
        self._lock = threading.Lock()
        self._sequence = 0  # numbers go on after a restart
        if os.path.exists(path):
            with open(path, "rb") as log:
                self._sequence = sum(1 for _ in log)

    def write(self, entry):
        with self._lock:
            self._sequence += 1
            entry = dict(entry, seq=self._sequence)
            line = json.dumps(_as_bytes_text(entry), ensure_ascii=True)
            with open(self.path, "a", encoding="ascii") as log:
                log.write(line + "\n")


def soap_action(headers):
    """The action of the request: the SOAPAction header, else the action of the Content-Type."""
    header = headers.get("SOAPAction")
    if header is not None:
        return header.strip().strip('"')
    match = re.search(r'action\s*=\s*"?([^";]*)"?', headers.get("Content-Type", ""))
    return match.group(1).strip() if match else None


class Simulator:
    def __init__(self, schemas_folder, trusted_ca, state_folder, control_file, log_file):
        os.makedirs(state_folder, exist_ok=True)
        self.schemas = checks.SchemaSet(schemas_folder)
        self.verifier = checks.SignatureVerifier(trusted_ca)
        self.store = Store(os.path.join(state_folder, "store.json"))
        self.control = control.Control(control_file or os.path.join(state_folder,
                                                                    "control.json"))
        self.clock = xmlutil.Clock()
        self.authority = services.Authority(self.store, self.clock, self.schemas)
        self.log = RequestLog(log_file or os.path.join(state_folder, "requests.jsonl"))
        self.lock = threading.Lock()

    def handle(self, method, path, headers, body, tls, wait=time.sleep):
        """Answers one HTTP request; logs it before any scripted wait, which `wait` (seconds)
        spends (true when the client closed the connection first). `headers` looks names up
        without regard to case."""
        entry = {"kind": "request", "time": datetime.datetime.now().isoformat(),
                 "method": method, "path": path, "authority": None, "service": None,
                 "soap_action": soap_action(headers),
                 "content_type": headers.get("Content-Type"), "rule": None,
                 "envelope_ok": None, "header_present": None, "message": None,
                 "schema_ok": None, "schema_errors": [], "details": [], "signatures": [],
                 "signatures_ok": None, "keys": [], "items": [], "cStat": None,
                 "http_status": None, "fault": None, **tls, "body": body,
                 "reply": None}
        rule = None
        with self.lock:
            try:
                reply, rule = self._answer(method, path, headers, body, entry)
            except Exception as error:  # a fault of the simulator itself: say so, keep serving
                traceback.print_exc()
                reply = self._fault(entry, "Receiver", f"simulator error: {error!r}")
        entry["http_status"] = reply.status
        entry["reply"] = reply.body
        self.log.write(entry)
        if rule is not None:
            self._pause(rule, wait)
        return reply

    def _pause(self, rule, wait):
        """The rule's wait before its reply: `delay_ms`, then until the control file releases its
        `hold`; the client closing the connection ends either."""
        delay = rule.get("delay_ms", 0)
        if delay > 0 and wait(delay / 1000.0):
            return
        hold = rule.get("hold")
        if hold is None:
            return
        deadline = time.monotonic() + HOLD_LIMIT_SECONDS
        while time.monotonic() < deadline:
            with self.lock:  # the control file is read again under the lock of the answers
                if self.control.released(hold):
                    return
            if wait(HOLD_POLL_SECONDS):
                return

    def _answer(self, method, path, headers, body, entry):
        match = PATH.match(path)
        spec = soap.SPEC_BY_WSDL.get(match.group("wsdl")) if match else None
        if spec is None or not services.serves(match.group("authority"), spec.name):
            return Reply(404, b"not found", "text/plain"), None
        authority = match.group("authority")
        spec = soap.spec_at(spec, authority)
        entry.update(authority=authority, service=spec.name)
        if method != "POST":
            return Reply(405, b"POST only", "text/plain"), None
        action = entry["soap_action"]
        if action and action not in spec.actions():
            return self._fault(entry, "Sender",
                               f"Server did not recognize the value of SOAP action: {action}."), None
        if "application/soap+xml" not in (headers.get("Content-Type") or ""):
            return Reply(415, b"Content-Type must be application/soap+xml", "text/plain"), None
        self.control.refresh()
        if self.control.error:
            return self._fault(entry, "Receiver", self.control.error), None
        self.clock.fixed = self.control.clock
        self.authority.environment = self.control.environment
        rule = self.control.take(spec.name, authority)
        entry["rule"] = rule.id if rule else None
        if rule is not None and rule.replaces_reply() and not rule.processes():
            return self._scripted(spec, rule, entry), rule
        reply_root = self._serve(spec, authority, body, rule, action, entry)
        if isinstance(reply_root, Reply):
            return reply_root, rule
        if rule is not None and rule.replaces_reply():
            return self._scripted(spec, rule, entry), rule
        self._adjust(reply_root, rule)
        entry["cStat"] = _int_or_none(reply_root.findtext(xmlutil.q("cStat")))
        envelope = soap.reply_envelope(spec, reply_root)
        prefixed = bool(rule and rule.get("prefixed"))
        pretty = bool(rule and rule.get("pretty"))
        return Reply(200, soap.serialise(envelope, prefixed, pretty)), rule

    def _serve(self, spec, authority, body, rule, action, entry):
        """Checks the request and lets the service answer; a Reply for a SOAP fault."""
        request = services.Request(spec, authority, None, rule, {})
        request.client_cnpj = entry.get("client_cnpj")
        compressed = bool(spec.zip_operation) and action == f"{spec.service_ns}/" \
                                                          f"{spec.zip_operation}"
        try:
            if len(body) > MAX_MESSAGE_BYTES:
                raise Rejection(214, f"{len(body)} bytes")
            envelope = soap.read_envelope(spec, body, compressed)
            entry["envelope_ok"] = True
            entry["header_present"] = envelope.header_present
            request.message = envelope.message
            self._check_message(spec, envelope, entry)
            request.signatures = self._verify_signatures(envelope.message, entry)
            self.authority.import_offers(self.control.offers)
            root = getattr(self.authority, spec.name)(request)
        except Fault as fault:
            entry["envelope_ok"] = False
            return self._fault(entry, fault.code, fault.reason)
        except Rejection as rejection:
            entry["rejection"] = rejection.detail
            if rejection.details is not None:
                entry["details"] = rejection.details
            root = self.authority.reject(request, rejection.cstat)
        entry["details"] = entry["details"] or request.details
        entry["items"] = request.items
        return root

    def _check_message(self, spec, envelope, entry):
        message = envelope.message
        entry["message"] = xmlutil.local_name(message)
        entry["keys"] = _keys(message)
        if message.tag != xmlutil.q(spec.root):
            raise Rejection(spec.missing_root, f"root {message.tag}")
        version = message.get("versao")
        if version is None:
            raise Rejection(spec.missing_version)
        if version != spec.version:
            raise Rejection(239, f"versao {version}")
        if envelope.header_present:
            raise Rejection(242, "a SOAP header is not part of this layout")
        prefixed = [node.prefix for node in message.iter()
                    if isinstance(node.tag, str) and node.prefix is not None
                    and xmlutil.namespace(node) == xmlutil.NFE_NS]
        if prefixed:
            raise Rejection(404, f"prefix {prefixed[0]}")
        errors = self.schemas.errors(spec.schema, message)
        entry["schema_ok"] = not errors
        entry["schema_errors"] = errors
        if errors:
            raise Rejection(spec.schema_failure, errors[0])

    def _verify_signatures(self, message, entry):
        results = {}
        for signature in message.iter(xmlutil.q("Signature", xmlutil.DSIG_NS)):
            results[signature] = self.verifier.verify(signature)
        entry["signatures"] = [result.as_log() for result in results.values()]
        entry["signatures_ok"] = all(result.ok for result in results.values())
        return results

    def _fault(self, entry, code, reason, status=500):
        entry["fault"] = reason
        return Reply(status, soap.fault_body(code, reason))

    def _scripted(self, spec, rule, entry):
        if rule.get("drop"):
            return DROPPED
        status = rule.get("http_status", 200)
        if rule.get("raw") is not None:
            return Reply(status, rule.get("raw").encode("utf-8"),
                         rule.get("content_type", "application/soap+xml; charset=utf-8"))
        kind = rule.get("body")
        if kind == "not_xml":
            return Reply(status, "Serviço indisponível: resposta sem XML".encode("utf-8"),
                         rule.get("content_type", "text/plain; charset=utf-8"))
        if kind == "empty":
            return Reply(status, b"")
        if kind == "empty_result":
            return Reply(status, soap.serialise(soap.reply_envelope(spec, None)))
        return self._fault(entry, "Receiver", "Simulated server failure", status)

    @staticmethod
    def _adjust(root, rule):
        """The rule's changes to a built reply: fields of the root, digVal of the protocols."""
        if rule is None:
            return
        digest = rule.get("digVal")
        if digest is not None:
            for node in root.iter(xmlutil.q("digVal")):
                node.text = digest
        layout = None
        for spec in soap.SPECS:
            if spec.reply_root == xmlutil.local_name(root):
                layout = spec.reply_layout
        for name, value in (rule.get("fields") or {}).items():
            _set_field(root, layout or (), name, value)


def _set_field(root, layout, name, value):
    """Sets, adds (in layout order) or, for None, removes a direct child of the reply root."""
    existing = root.findall(xmlutil.q(name))
    if value is None:
        for node in existing:
            root.remove(node)
        return
    if existing:
        existing[0].text = str(value)
        return
    node = etree.Element(xmlutil.q(name))
    node.text = str(value)
    position = layout.index(name) if name in layout else len(layout)
    for index, item in enumerate(root):
        other = xmlutil.local_name(item)
        if other in layout and layout.index(other) > position:
            item.addprevious(node)
            return
    root.append(node)


def _int_or_none(text):
    try:
        return int(text)
    except (TypeError, ValueError):
        return None


def _keys(message):
    keys = []
    for node in message.iter():
        if not isinstance(node.tag, str):
            continue
        name = xmlutil.local_name(node)
        if name == "infNFe" and node.get("Id", "").startswith("NFe"):
            keys.append(node.get("Id")[3:])
        elif name == "chNFe" and node.text:
            keys.append(node.text.strip())
    return keys


# ---- HTTP ----


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > MAX_REQUEST_BYTES:
            self.close_connection = True
            self.send(Reply(413, b"request too large", "text/plain"))
            return
        body = self.rfile.read(length) if length else b""
        version = getattr(self.connection, "version", None)
        certificate = tls.client_certificate(self.connection)
        tls_values = {"client_cert": tls.client_subject(self.connection),
                      "client_cnpj": checks.certificate_cnpj(certificate) if certificate else None,
                      "tls_version": version() if version else None}
        reply = self.server.simulator.handle(
            self.command, self.path, self.headers, body, tls_values,
            lambda seconds: tls.wait_for_close(self.connection, seconds))
        if reply is DROPPED:
            self.close_connection = True
            return
        self.send(reply)

    def send(self, reply):
        try:
            self.send_response(reply.status)
            self.send_header("Content-Type", reply.content_type)
            self.send_header("Content-Length", str(len(reply.body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(reply.body)
        except OSError:
            self.close_connection = True  # the client went away (for example after its time-out)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = serve


class Server(tls.TlsHttpServer):
    def __init__(self, port, context, simulator):
        super().__init__(port, Handler, context)
        self.simulator = simulator

    def handshake_refused(self, error):
        self.simulator.log.write({"kind": "tls_refused", "reason": str(error),
                                  "time": datetime.datetime.now().isoformat()})


def make_context(cert, key, client_ca):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    context.load_verify_locations(client_ca)
    context.verify_mode = ssl.CERT_REQUIRED
    return context


def run(args):
    simulator = Simulator(args.schemas, args.signer_ca or args.client_ca, args.state,
                          args.control, args.log)
    server = Server(args.port, make_context(args.cert, args.key, args.client_ca), simulator)
    port = server.server_address[1]
    if args.port_file:
        temporary = args.port_file + ".tmp"
        with open(temporary, "w", encoding="ascii") as out:
            out.write(f"{port}\n")
        os.replace(temporary, args.port_file)
    if sys.stderr.isatty():
        print(f"Listening on https://127.0.0.1:{port}/, state in {os.path.abspath(args.state)}",
              file=sys.stderr, flush=True)
    print(f"READY {port}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
