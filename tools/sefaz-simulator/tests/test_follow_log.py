"""The demonstration's follower of the simulator's request log: one line for each request logged
after the point it is given, also those logged before it started, and none of earlier runs."""

import json
import os
import select
import subprocess
import sys
import tempfile
import time
import unittest

FOLLOWER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        "follow_log.py")
# The shared ceiling of a wait: the tests wait for what the follower prints, never a fixed time.
CEILING_SECONDS = 120


def entry(service, cstat):
    return json.dumps({"kind": "request", "service": service, "authority": "PR",
                       "cStat": cstat, "items": [100]}) + "\n"


class FollowLogTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.folder.name, "requests.jsonl")
        self.follower = None

    def tearDown(self):
        if self.follower is not None:
            self.follower.kill()
            self.follower.wait()
            self.follower.stdout.close()
        self.folder.cleanup()

    def append(self, text):
        with open(self.log, "a", encoding="utf-8") as log:
            log.write(text)

    def follow(self, *arguments):
        self.follower = subprocess.Popen([sys.executable, FOLLOWER, self.log, *arguments],
                                         stdout=subprocess.PIPE)

    def lines(self, count):
        """The first `count` lines the follower prints, waiting for them up to the ceiling."""
        output = b""
        deadline = time.monotonic() + CEILING_SECONDS
        while output.count(b"\n") < count:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([self.follower.stdout], [], [], remaining)[0]:
                break
            chunk = os.read(self.follower.stdout.fileno(), 4096)
            if not chunk:
                break
            output += chunk
        return output.decode("utf-8").splitlines()[:count]

    def test_requests_logged_before_the_follower_started_are_printed(self):
        self.append(entry("status", 107))  # an earlier run's
        start = os.path.getsize(self.log)
        # The program's first requests, logged while the follower is still starting.
        self.append(entry("autorizacao", 104))
        self.append(entry("autorizacao", 104))
        self.follow(str(start))
        self.append(entry("consulta", 100))
        self.assertEqual(self.lines(3), [
            "Simulador: autorizacao PR -> 104 (itens: 100)",
            "Simulador: autorizacao PR -> 104 (itens: 100)",
            "Simulador: consulta PR -> 100 (itens: 100)",
        ])

    def test_a_log_made_after_the_start_was_taken_is_followed_from_its_beginning(self):
        # No log yet when the start was taken.
        self.follow("0")
        self.append(entry("autorizacao", 104))
        self.assertEqual(self.lines(1), ["Simulador: autorizacao PR -> 104 (itens: 100)"])

    def test_a_log_shorter_than_the_start_was_made_anew(self):
        self.append(entry("evento", 135))
        self.follow("1000000")
        self.append(entry("consulta", 101))
        self.assertEqual(self.lines(2), ["Simulador: evento PR -> 135 (itens: 100)",
                                         "Simulador: consulta PR -> 101 (itens: 100)"])

if __name__ == "__main__":
    unittest.main()
