"""A run killed at any moment leaves a log that is an exact prefix of a
complete run's log: every record is one append, so nothing is lost or torn."""
import glob
import io
import os
import random
import re
import signal
import subprocess
import time
import unittest

from support import SECRET_TOKEN, BINARY, GONE, HEADER, HR, IT, WORK, day, row, temp_dir
from jira_emulator import JiraEmulator

TOKEN = SECRET_TOKEN
STAMP = re.compile(r"^(\[[^\]]*\]\[[^\]]*\])\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ", re.M)
# Record prefixes begin a line; a line that does not is the rest of the
# record above it.
RECORD = re.compile(r"^\[[^\]]*\]\[(Инфо|Ошибка)\]", re.M)


def staff_file(folder):
    rows = []
    for i in range(30):
        # Every third newcomer's department is unknown to the server.
        guid = HR if i % 3 else IT
        rows.append(row(f"Новиков{i}", "Ян", f"new{i}", f"new{i}@example.com", WORK, day(), "",
                        guid))
    for i in range(10):
        rows.append(row(f"Ушедший{i}", "Лев", f"gone{i}", f"gone{i}@example.com", GONE,
                        "2019-01-01", day(-1), IT))
    with open(os.path.join(folder, "staff.csv"), "w", encoding="utf-8") as f:
        f.write(HEADER + "".join(rows))


def records(text, url):
    """The records of a log file, stamps and the server's port removed, each
    with all its lines."""
    text = STAMP.sub(r"\1", text).replace(url, "<jira>")
    starts = [m.start() for m in RECORD.finditer(text)] + [len(text)]
    return [text[a:b] for a, b in zip(starts, starts[1:])]


class KillTest(unittest.TestCase):
    def emulator(self):
        # Only hr-members exists, so that some steps fail; half of the
        # dismissed are unknown to the server.
        em = JiraEmulator(token=TOKEN, groups=["hr-members", "confluence-users"],
                          latency_ms=3).start()
        self.addCleanup(em.stop)
        for i in range(0, 10, 2):
            em.users[f"gone{i}"] = {"name": f"gone{i}", "active": True}
        return em

    def start(self, folder, em):
        out = open(os.path.join(folder, "console"), "wb")
        self.addCleanup(out.close)
        return subprocess.Popen(
            [BINARY, "process-users", "-f", "staff.csv", "-j", em.url, "-t", TOKEN],
            cwd=folder, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    @staticmethod
    def logs(folder):
        """output.log and error.log; a kill before they were made leaves
        nothing, which is the empty prefix."""
        texts = []
        for name in ("output.log", "error.log"):
            found = glob.glob(os.path.join(folder, "logs", "*", "*", name))
            with open(found[0], encoding="utf-8") if found else io.StringIO() as f:
                texts.append(f.read())
        return texts

    def test_killed_runs_leave_a_prefix_of_the_complete_log(self):
        folder = temp_dir(self)
        staff_file(folder)
        begin = time.monotonic()
        em = self.emulator()
        p = self.start(folder, em)
        self.assertEqual(p.wait(timeout=120), 0)
        duration = time.monotonic() - begin
        output, errors = self.logs(folder)
        complete = records(output, em.url)
        self.assertTrue(complete[-1].startswith("[USERS][Инфо]Список сотрудников с ошибками:"))
        self.assertGreater(sum(r.startswith("[USERS][Ошибка]") for r in complete), 10)

        rng = random.Random(20261215)
        for point in range(10):
            delay = (point + rng.random()) / 10 * duration
            with self.subTest(point=point, delay=round(delay, 3)):
                folder = temp_dir(self)
                staff_file(folder)
                em = self.emulator()
                p = self.start(folder, em)
                time.sleep(delay)
                p.send_signal(signal.SIGKILL)
                p.wait(timeout=60)
                output, errors = self.logs(folder)
                # Whole lines only, and exactly the first records of the
                # complete run.
                self.assertTrue(output == "" or output.endswith("\n"))
                prefix = records(output, em.url)
                self.assertEqual(prefix, complete[:len(prefix)])
                # error.log holds the error records of that prefix. An error
                # record reaches error.log first, so a kill between its two
                # writes may leave the next one there alone.
                expected = [r for r in prefix if is_error(r)]
                allowed = [expected]
                if len(prefix) < len(complete) and is_error(complete[len(prefix)]):
                    allowed.append(expected + [complete[len(prefix)]])
                self.assertIn(records(errors, em.url), allowed)


def is_error(record):
    return record.split("\n", 1)[0].split("]", 2)[1] == "[Ошибка"


if __name__ == "__main__":
    unittest.main()
