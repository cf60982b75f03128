#!/usr/bin/env python3
"""Starts the simulated tax authority: HTTPS on 127.0.0.1 with client certificates.

Prints "READY <port>" on stdout once it listens. See README.md.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from sefazsim import server  # noqa: E402

DEFAULT_SCHEMAS = os.path.normpath(os.path.join(HERE, "..", "..", "resources", "schemas",
                                                "nfe-4.00"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0: any free)")
    parser.add_argument("--cert", required=True, help="server certificate (PEM)")
    parser.add_argument("--key", required=True, help="server private key (PEM)")
    parser.add_argument("--client-ca", required=True,
                        help="CA (PEM) that must have signed every client certificate")
    parser.add_argument("--signer-ca",
                        help="CA (PEM) trusted for document signatures (default: --client-ca)")
    parser.add_argument("--state", required=True,
                        help="folder of the store, the default control file and the log")
    parser.add_argument("--control", help="control file (default: STATE/control.json)")
    parser.add_argument("--log", help="request log, JSON lines (default: STATE/requests.jsonl)")
    parser.add_argument("--schemas", default=DEFAULT_SCHEMAS, help="folder of the XSD files")
    parser.add_argument("--port-file", help="file receiving the port once listening")
    server.run(parser.parse_args())


if __name__ == "__main__":
    main()
