#!/usr/bin/env python3
"""HTTPS server for the tests, on 127.0.0.1 at a port chosen by the system.

Prints the port on the first line of stdout, then serves until killed. Every request is appended
to the log file as one JSON object per line:

  {"method": "POST", "path": "/echo?x=1", "version": "HTTP/1.1",
   "headers": [["Host", "127.0.0.1:4443"], ...], "body": "...",
   "client_cert": "CN=...,O=..." or null, "tls_version": "TLSv1.3" or null,
   "proxy_user": "user:password" or null, "connection": "<client port>"}

Strings hold raw bytes, one code point per byte (ISO-8859-1), so bodies and headers compare
byte for byte. A TLS handshake the server refuses records nothing.

Answers by path (HANDLERS):
  /echo                  200 with the request body and its Content-Type
  /redirect<code>        <code> (301, 302, 303, 307, 308) to /echo; ?hops=N makes a chain of N
  /redirect-to?url=U     302 (or ?code=N) to U (URL-encoded: absolute, "//host...", "/path"...)
  /sleep?ms=N            waits N ms (less when the client closes the connection first), then
                         200 "slept"
  /trickle?chunks=N&size=B&gap=MS
                         200 with N chunks of B bytes ("x"), the headers first, then chunk k
                         (from 1) k*MS ms after them, or as soon as possible after that
  /stall?size=B          200 announcing 2B bytes ("x"): the headers and B of them, then nothing
                         until the client closes the connection
  /big?bytes=N&code=C    C (default 200) with N bytes ("x")
  /status?code=N         answers N
  /drop                  no answer: the connection closes once the request is read; with
                         ?listen=0 the server first stops taking connections (a new one is
                         refused) and serves nothing more
  anything else          404

With --proxy it is instead a plain HTTP proxy taking CONNECT to 127.0.0.1/localhost; with
--proxy-auth user:password it answers 407 to other credentials.
"""

import argparse
import base64
import http.server
import json
import os
import select
import socket
import ssl
import sys
import threading
import time
import urllib.parse

# The TLS serving is shared with the tax-authority simulator.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "sefaz-simulator"))
from sefazsim.tls import (CONNECTION_TIMEOUT_SECONDS, TlsHttpServer,  # noqa: E402
                          client_subject, wait_for_close)


class Recorder:
    """Appends one JSON line per request to a file."""

    def __init__(self, path):
        self._path = path
        self._lock = threading.Lock()

    def record(self, entry):
        line = json.dumps(entry, ensure_ascii=True)
        with self._lock, open(self._path, "a", encoding="ascii") as log:
            log.write(line + "\n")


def raw_text(data):
    return data.decode("latin-1")


def query_int(query, name, default):
    return int(query.get(name, [str(default)])[0])


# Handlers: (request handler, parsed query) -> (status, header pairs, body bytes).


def answer_echo(request, query):
    content_type = request.headers.get("Content-Type", "application/soap+xml; charset=utf-8")
    return 200, [("Content-Type", content_type)], request.body


def answer_redirect(code):
    def answer(request, query):
        hops = query_int(query, "hops", 1)
        location = f"/redirect{code}?hops={hops - 1}" if hops > 1 else "/echo"
        return code, [("Location", location)], b""

    return answer


# A pause of a chunked body that lasts until the client gives up.
UNTIL_CLOSED = None


class Chunks:
    """A body written piece by piece: (bytes, seconds to wait before them or UNTIL_CLOSED)."""

    def __init__(self, pieces):
        self.pieces = list(pieces)

    def __len__(self):
        return sum(len(data) for data, _ in self.pieces)


def answer_redirect_to(request, query):
    code = query_int(query, "code", 302)
    return code, [("Location", query.get("url", ["/echo"])[0])], b""


def answer_trickle(request, query):
    chunks = query_int(query, "chunks", 1)
    size = query_int(query, "size", 1)
    gap = query_int(query, "gap", 0) / 1000.0
    return 200, [("Content-Type", "text/plain")], Chunks((b"x" * size, gap) for _ in range(chunks))


def answer_stall(request, query):
    size = query_int(query, "size", 1)
    return 200, [("Content-Type", "text/plain")], Chunks([(b"x" * size, 0),
                                                         (b"x" * size, UNTIL_CLOSED)])


def answer_big(request, query):
    total = query_int(query, "bytes", 0)
    block = 1 << 16
    return query_int(query, "code", 200), [("Content-Type", "text/plain")], Chunks(
        (b"x" * min(block, total - start), 0) for start in range(0, total, block))


def answer_sleep(request, query):
    wait_for_close(request.connection, query_int(query, "ms", 0) / 1000.0)
    return 200, [("Content-Type", "text/plain")], b"slept"


def answer_status(request, query):
    code = query_int(query, "code", 200)
    return code, [("Content-Type", "text/plain")], f"status {code}".encode("ascii")


# A handler's answer that closes the connection without a reply.
DROP = object()


def answer_drop(request, query):
    if query.get("listen") == ["0"]:
        request.server.stop_listening()
    return DROP


HANDLERS = {
    "/echo": answer_echo,
    "/redirect-to": answer_redirect_to,
    "/sleep": answer_sleep,
    "/trickle": answer_trickle,
    "/stall": answer_stall,
    "/big": answer_big,
    "/status": answer_status,
    "/drop": answer_drop,
}
for _code in (301, 302, 303, 307, 308):
    HANDLERS[f"/redirect{_code}"] = answer_redirect(_code)

class RequestHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        self.body = self.rfile.read(length) if length > 0 else b""

    def record(self, proxy_user=None):
        version = getattr(self.connection, "version", None)
        self.server.recorder.record({
            "method": self.command,
            "path": self.path,
            "version": self.request_version,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": raw_text(self.body),
            "client_cert": client_subject(self.connection),
            "tls_version": version() if version else None,
            "proxy_user": proxy_user,
            "connection": str(self.client_address[1]),
        })

    def reply(self, status, headers, body):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if isinstance(body, Chunks):
            self.wfile.flush()
            due = time.monotonic()
            for data, pause in body.pieces:
                if pause is UNTIL_CLOSED:
                    wait_for_close(self.connection, CONNECTION_TIMEOUT_SECONDS)
                elif pause:
                    # Paced from the headers: a late piece does not put off the next ones.
                    due += pause
                    time.sleep(max(0.0, due - time.monotonic()))
                self.wfile.write(data)
                self.wfile.flush()
        else:
            self.wfile.write(body)

    def serve(self):
        self.read_body()
        self.record()
        url = urllib.parse.urlsplit(self.path)
        handler = HANDLERS.get(url.path)
        answer = ((404, [("Content-Type", "text/plain")], b"not found") if handler is None
                  else handler(self, urllib.parse.parse_qs(url.query)))
        if answer is DROP:
            self.close_connection = True
        else:
            self.reply(*answer)

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = do_OPTIONS = serve


class TlsServer(TlsHttpServer):
    def __init__(self, context, recorder):
        super().__init__(0, RequestHandler, context)
        self.recorder = recorder

    def stop_listening(self):
        """Connections are refused from now on; the serving loop ends (the process stays)."""
        self.socket.shutdown(socket.SHUT_RD)
        threading.Thread(target=self.shutdown, daemon=True).start()


def relay(first, second):
    """Copies bytes both ways until one side closes."""
    sockets = [first, second]
    while True:
        readable, _, _ = select.select(sockets, [], [], 60)
        if not readable:
            return
        for source in readable:
            data = source.recv(65536)
            if not data:
                return
            (second if source is first else first).sendall(data)


class ProxyHandler(RequestHandler):
    def do_CONNECT(self):
        self.body = b""
        authorization = self.headers.get("Proxy-Authorization", "")
        user = None
        if authorization.startswith("Basic "):
            user = raw_text(base64.b64decode(authorization[6:]))
        self.record(proxy_user=user)
        if self.server.proxy_auth is not None and user != self.server.proxy_auth:
            self.reply(407, [("Proxy-Authenticate", 'Basic realm="test"')], b"")
            return
        host, _, port = self.path.rpartition(":")
        if host not in ("127.0.0.1", "localhost"):
            self.reply(403, [], b"")
            return
        upstream = socket.create_connection((host, int(port)), timeout=60)
        try:
            self.send_response(200, "Connection established")
            self.end_headers()
            self.wfile.flush()
            relay(self.connection, upstream)
        finally:
            upstream.close()
        self.close_connection = True


class ProxyServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, recorder, proxy_auth):
        super().__init__(("127.0.0.1", 0), ProxyHandler)
        self.recorder = recorder
        self.proxy_auth = proxy_auth


def make_context(args):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    client_auth = args.client_auth or ("required" if args.client_ca else "none")
    if client_auth != "none":
        if not args.client_ca:
            sys.exit("--client-auth needs --client-ca")
        context.load_verify_locations(args.client_ca)
        context.verify_mode = ssl.CERT_REQUIRED if client_auth == "required" else ssl.CERT_OPTIONAL
    return context


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--log", required=True, help="JSON-lines file receiving the requests")
    parser.add_argument("--cert", help="server certificate (PEM)")
    parser.add_argument("--key", help="server private key (PEM)")
    parser.add_argument("--client-ca", help="CA file verifying client certificates")
    parser.add_argument("--client-auth", choices=("none", "optional", "required"),
                        help="client certificate demand (default: required with --client-ca)")
    parser.add_argument("--proxy", action="store_true", help="run as plain CONNECT proxy")
    parser.add_argument("--proxy-auth", help="user:password the proxy demands")
    args = parser.parse_args()

    recorder = Recorder(args.log)
    if args.proxy:
        server = ProxyServer(recorder, args.proxy_auth)
    else:
        if not args.cert or not args.key:
            sys.exit("--cert and --key are needed")
        server = TlsServer(make_context(args), recorder)
    print(server.server_address[1], flush=True)
    server.serve_forever()
    threading.Event().wait()  # until killed, also once it stopped listening


if __name__ == "__main__":
    main()
