#!/usr/bin/env python3
"""Prints one line for each request the simulator logs from a point on, until stopped.

    follow_log.py STATE/requests.jsonl [START]

START is the size the file had before the requests to follow were made (taken by the caller
before it starts the program, so that requests made while this script starts are not lost); without
it, the file's size when the script starts.

Each line names the service, the authority, the reply's status and the status of each document or
event of the reply, for example "Simulador: autorizacao PR -> 104 (itens: 100)".
"""

import json
import os
import sys
import time

POLL_SECONDS = 0.2


def describe(entry):
    if entry.get("kind") != "request":
        return f"Simulador: conexão TLS recusada: {entry.get('reason', '')}"
    status = entry.get("cStat") or f"HTTP {entry.get('http_status')}"
    text = f"Simulador: {entry.get('service') or entry.get('path')} {entry.get('authority') or ''}"
    text = f"{text.rstrip()} -> {status}"
    items = [str(item) for item in entry.get("items") or []]
    if items:
        text += f" (itens: {', '.join(items)})"
    return text


def start_position(path, start):
    """Where to begin: START when given, else the file's size now (earlier runs' requests stay in
    the file). A file shorter than START was made anew since: all of it is new."""
    size = os.path.getsize(path) if os.path.exists(path) else 0
    if start is None:
        return size
    return int(start) if int(start) <= size else 0


def main():
    path = sys.argv[1]
    position = start_position(path, sys.argv[2] if len(sys.argv) > 2 else None)
    pending = b""
    while True:
        if os.path.exists(path) and os.path.getsize(path) > position:
            with open(path, "rb") as log:
                log.seek(position)
                pending += log.read()
                position = log.tell()
            *complete, pending = pending.split(b"\n")
            for line in complete:
                if line.strip():
                    print(describe(json.loads(line.decode("utf-8"))), flush=True)
        else:
            time.sleep(POLL_SECONDS)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
