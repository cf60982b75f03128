#!/usr/bin/env python3
"""SMTP server for the tests (aiosmtpd), on 127.0.0.1 at a port chosen by the system.

Prints the port on the first line of stdout, then serves until killed. Every DATA command is
appended to the log file as one JSON object per line, after Python's own e-mail parser read it:

  {"accepted": true, "mail_from": "...", "rcpt_tos": [...], "tls": true, "login": "user",
   "raw": "...", "subject": "...", "from": "...", "to": "...", "cc": "...", "bcc": null,
   "structure": ["multipart/mixed", "multipart/alternative", "text/plain", ...],
   "text": "...", "html": "...",
   "attachments": [{"filename": "...", "content_type": "...", "data": "..."}]}

Strings hold bytes, one code point per byte (ISO-8859-1); decoded texts are given as their UTF-8
bytes, so the C++ side compares them byte for byte.

Modes: --mode plain, starttls (STARTTLS required before anything else) or smtps (TLS from the
first byte). --user/--password demand that login (AUTH PLAIN or LOGIN); --fail N answers the
first N DATA commands with 451 (logged with "accepted": false).
"""

import argparse
import asyncio
import email
import email.policy
import json
import logging
import ssl
import sys
import threading
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def as_bytes_text(text):
    if text is None:
        return None
    return text.encode("utf-8").decode("latin-1")


class Recorder:
    def __init__(self, log_path, fail):
        self._log_path = log_path
        self._fail = fail
        self._lock = threading.Lock()

    def _write(self, entry):
        line = json.dumps(entry, ensure_ascii=True)
        with self._lock, open(self._log_path, "a", encoding="ascii") as log:
            log.write(line + "\n")

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or b""
        entry = {
            "accepted": self._fail <= 0,
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "login": as_bytes_text(session.auth_data.login.decode("utf-8"))
            if isinstance(session.auth_data, LoginPassword) else None,
            "raw": raw.decode("latin-1"),
        }
        message = email.message_from_bytes(raw, policy=email.policy.default)
        entry["subject"] = as_bytes_text(message["Subject"])
        for name in ("From", "To", "Cc", "Bcc", "Reply-To"):
            entry[name.lower()] = as_bytes_text(message[name])
        entry["structure"] = [part.get_content_type() for part in message.walk()]
        text = message.get_body(preferencelist=("plain",))
        html = message.get_body(preferencelist=("html",))
        entry["text"] = as_bytes_text(text.get_content()) if text is not None else None
        entry["html"] = as_bytes_text(html.get_content()) if html is not None else None
        entry["attachments"] = [
            {"filename": as_bytes_text(part.get_filename()),
             "content_type": part.get_content_type(),
             "data": part.get_payload(decode=True).decode("latin-1")}
            for part in message.iter_attachments()
        ]
        self._write(entry)
        if self._fail > 0:
            self._fail -= 1
            return "451 4.3.0 Try again later"
        return "250 OK"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--mode", choices=("plain", "starttls", "smtps"), default="plain")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--fail", type=int, default=0)
    args = parser.parse_args()
    # Login over plain connections is what some tests check; no warnings about it.
    warnings.simplefilter("ignore")
    logging.disable(logging.CRITICAL)

    context = None
    if args.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode("utf-8") == args.user
              and auth_data.password.decode("utf-8") == args.password)
        return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

    recorder = Recorder(args.log, args.fail)

    def factory():
        return SMTP(recorder, hostname="localhost",
                    tls_context=context if args.mode == "starttls" else None,
                    require_starttls=args.mode == "starttls",
                    authenticator=authenticator if args.user else None,
                    auth_required=bool(args.user),
                    auth_require_tls=False)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        factory, host="127.0.0.1", port=0, ssl=context if args.mode == "smtps" else None))
    print(server.sockets[0].getsockname()[1], flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    sys.exit(main())
