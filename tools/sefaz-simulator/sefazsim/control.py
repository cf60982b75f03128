"""The control file: scripted replies, documents to offer for distribution, a fixed clock and the
held replies released.

Only the test (or the person running a demo) writes the file, preferably by writing another file
and renaming it over; the simulator reads it again whenever it changed and counts in memory how
often each rule was used. See README.md for the format.
"""

import json
import os
import threading

SERVICES = ("status", "autorizacao", "retAutorizacao", "consulta", "evento", "distribuicao")

# Rule keys and the types their values may have.
RULE_KEYS = {
    "id": (str,),
    "service": (str,),
    "authority": (str,),
    "times": (int,),
    "always": (bool,),
    "cStat": (int,),
    "xMotivo": (str,),
    "item_cStat": (int, list),
    "digVal": (str,),
    "fields": (dict,),
    "delay_ms": (int,),
    "hold": (str,),
    "http_status": (int,),
    "body": (str,),
    "raw": (str,),
    "content_type": (str,),
    "prefixed": (bool,),
    "pretty": (bool,),
    "process": (bool,),
    "drop": (bool,),
}
BODY_KINDS = ("empty_result", "not_xml", "empty")
OFFER_KEYS = {"id": (str,), "party": (str,), "xml": (str,), "schema": (str,),
              "compression": (str,), "docZip": (str,), "corrupt": (str,),
              "corrupt_times": (int,), "available_times": (int,)}
COMPRESSIONS = ("gzip", "zlib", "zip")
CORRUPTIONS = ("base64", "gzip")


class ControlError(Exception):
    pass


def _check_keys(entry, allowed, what):
    if not isinstance(entry, dict):
        raise ControlError(f"{what} is not an object")
    for name, value in entry.items():
        if name not in allowed:
            raise ControlError(f"{what}: unknown key {name!r}")
        if value is not None and not isinstance(value, allowed[name]):
            raise ControlError(f"{what}: {name!r} has the wrong type")


class Rule:
    """One scripted reply: which requests it answers, how often, and how it changes the answer."""

    def __init__(self, entry, index):
        _check_keys(entry, RULE_KEYS, f"rule {index + 1}")
        self.entry = entry
        self.id = entry.get("id") or f"rule-{index + 1}"
        self.service = entry.get("service")
        if self.service is not None and self.service not in SERVICES:
            raise ControlError(f"rule {self.id}: unknown service {self.service!r}")
        if entry.get("body") is not None and entry["body"] not in BODY_KINDS:
            raise ControlError(f"rule {self.id}: body must be one of {', '.join(BODY_KINDS)}")
        item = entry.get("item_cStat")
        if isinstance(item, list) and not all(isinstance(code, int) for code in item):
            raise ControlError(f"rule {self.id}: item_cStat must hold numbers")
        self.authority = entry.get("authority")
        self.times = entry.get("times", 1)
        self.always = entry.get("always", False)

    def get(self, name, default=None):
        value = self.entry.get(name)
        return default if value is None else value

    def item_cstat(self, index):
        """The scripted status of the index-th document or event of a lot, or None."""
        value = self.entry.get("item_cStat")
        if isinstance(value, list):
            return value[index] if index < len(value) else None
        return value

    def replaces_reply(self):
        """The rule answers on its own (transport failure, raw text, no reply at all) instead of
        the service."""
        return (any(self.entry.get(name) is not None for name in ("http_status", "body", "raw"))
                or bool(self.entry.get("drop")))

    def processes(self):
        """Whether the service still handles the request (and updates the store)."""
        return self.get("process", not self.replaces_reply())

    def matches(self, service, authority):
        return ((self.service is None or self.service == service)
                and (self.authority is None or self.authority == authority))


# The simulator is a homologation authority unless the control file says otherwise.
DEFAULT_ENVIRONMENT = "2"


class Control:
    def __init__(self, path):
        self.path = path
        self._stamp = None
        self._lock = threading.Lock()
        self.rules = []
        self.offers = []
        self.clock = None
        self.environment = DEFAULT_ENVIRONMENT
        self.released_holds = frozenset()
        self.error = None
        self._used = {}

    def refresh(self):
        """Reads the file again when it changed; a broken file is kept as `error`."""
        with self._lock:
            try:
                info = os.stat(self.path)
            except FileNotFoundError:
                stamp = None
            else:
                stamp = (info.st_ino, info.st_mtime_ns, info.st_size)
            if stamp == self._stamp:
                return
            self._stamp = stamp
            self.rules, self.offers, self.clock, self.error = [], [], None, None
            self.environment = DEFAULT_ENVIRONMENT
            self.released_holds = frozenset()
            if stamp is None:
                return
            try:
                with open(self.path, encoding="utf-8") as text:
                    document = json.load(text)
                self._load(document)
            except (OSError, ValueError, ControlError) as problem:
                self.rules, self.offers, self.clock = [], [], None
                self.environment = DEFAULT_ENVIRONMENT
                self.released_holds = frozenset()
                self.error = f"control file {self.path}: {problem}"

    def _load(self, document):
        if not isinstance(document, dict):
            raise ControlError("the file holds no object")
        unknown = set(document) - {"rules", "offers", "clock", "environment", "released"}
        if unknown:
            raise ControlError(f"unknown keys {sorted(unknown)}")
        rules = document.get("rules") or []
        offers = document.get("offers") or []
        if not isinstance(rules, list) or not isinstance(offers, list):
            raise ControlError("rules and offers must be lists")
        self.rules = [Rule(entry, index) for index, entry in enumerate(rules)]
        ids = [rule.id for rule in self.rules]
        if len(ids) != len(set(ids)):
            raise ControlError("two rules share an id")
        for index, offer in enumerate(offers):
            _check_keys(offer, OFFER_KEYS, f"offer {index + 1}")
            if not offer.get("id") or not offer.get("party"):
                raise ControlError(f"offer {index + 1} needs an id and a party")
            if offer.get("xml") is None and offer.get("docZip") is None:
                raise ControlError(f"offer {offer['id']} needs xml or docZip")
            if offer.get("compression", "gzip") not in COMPRESSIONS:
                raise ControlError(f"offer {offer['id']}: unknown compression")
            if offer.get("corrupt") is not None and (offer["corrupt"] not in CORRUPTIONS or
                                                     offer.get("xml") is None):
                raise ControlError(f"offer {offer['id']}: corrupt must be one of "
                                   f"{', '.join(CORRUPTIONS)} and needs xml")
        self.offers = offers
        clock = document.get("clock")
        if clock is not None and not isinstance(clock, str):
            raise ControlError("clock must be a text")
        self.clock = clock
        environment = document.get("environment") or DEFAULT_ENVIRONMENT
        if environment not in ("1", "2"):
            raise ControlError('environment must be "1" (production) or "2" (homologation)')
        self.environment = environment
        released = document.get("released") or []
        if not isinstance(released, list) or not all(isinstance(name, str) for name in released):
            raise ControlError("released must be a list of texts")
        self.released_holds = frozenset(released)

    def released(self, hold):
        """Whether the file, read again when it changed, releases the replies held as `hold`."""
        self.refresh()
        with self._lock:
            return hold in self.released_holds

    def take(self, service, authority):
        """The first rule for this request that has uses left, counting this use."""
        with self._lock:
            for rule in self.rules:
                if not rule.matches(service, authority):
                    continue
                used = self._used.get(rule.id, 0)
                if rule.always or used < rule.times:
                    self._used[rule.id] = used + 1
                    return rule
            return None
