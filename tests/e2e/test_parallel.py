"""Employees handled side by side (the settings key `parallel`): the same
console, log, lists and server state as a run that takes them one after
another, no more requests in flight than asked for, and a fatal e-mail
failure that loses no record of what was done."""
import os
import re
import unittest

from support import (GONE, HEADER, HR, IT, SECRET_TOKEN, WORK, day, row, run_binary, temp_dir)
from jira_emulator import JiraEmulator
from mail_server import MailServer

# Peak memory of a run whose waiting employees each hold a refused page
# (AddressSanitizer builds included).
MEMORY_BEHIND_SLOW_KB = 160 * 1024
STAMP = re.compile(r"^(\[[^\]]*\]\[[^\]]*\])\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ", re.M)


def staff_rows():
    rows = []
    for i in range(24):
        # Unknown departments (StaffError), a group the server lacks, an
        # existing account (a refused creation), and plain newcomers.
        guid = {0: "unknown-guid", 1: HR}.get(i % 4, IT)
        rows.append(row(f"Новиков{i}", "Ян", f"new{i}", f"new{i}@example.com", WORK, day(), "",
                        guid))
    for i in range(8):
        rows.append(row(f"Ушедший{i}", "Лев", f"gone{i}", f"gone{i}@example.com", GONE,
                        "2019-01-01", day(-1), IT))
    return rows


class ParallelTest(unittest.TestCase):
    def emulator(self, latency_ms=0):
        # hr-members is missing; new5 exists already; half the dismissed are
        # unknown to the server.
        em = JiraEmulator(token=SECRET_TOKEN, groups=["it-members", "confluence-users"],
                          latency_ms=latency_ms).start()
        self.addCleanup(em.stop)
        em.users["new5"] = {"name": "new5", "active": True}
        for i in range(0, 8, 2):
            em.users[f"gone{i}"] = {"name": f"gone{i}", "active": True}
        # A rate limit on one request, waited out.
        em.script("POST", "/rest/api/2/group/user?groupname=confluence-users", "respond",
                  times=1, status=429, content_type="text/plain", body="slow down",
                  headers=[("Retry-After", "1")], for_user="new7")
        return em

    def run_tool(self, em, parallel, mail=None, letter=True):
        folder = temp_dir(self)
        with open(os.path.join(folder, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + "".join(staff_rows()))
        settings = (f"dataFile: staff.csv\nhost: {em.url}\ntoken: {SECRET_TOKEN}\n"
                    f"parallel: {parallel}\nprocessUsers:\n  defaultGroups: confluence-users\n")
        if mail:
            os.makedirs(os.path.join(folder, "img"))
            for name in ("welcome", "quote", "tovald", "telegram", "sign", "footer"):
                with open(os.path.join(folder, "img", name + ".png"), "wb") as f:
                    f.write(b"png")
            if letter:
                with open(os.path.join(folder, "letter.htm"), "w", encoding="utf-8") as f:
                    f.write("<p>Привет</p>\n")
            settings += ("sendEmail:\n  sendEmailToNew: true\n  emailFile: letter.htm\n"
                         "  imagesFolder: img\n  from: hd@example.com\n  subject: Привет\n"
                         f"  smtpHost: 127.0.0.1\n  smtpPort: {mail.port}\n")
        with open(os.path.join(folder, "settings.yaml"), "w", encoding="utf-8") as f:
            f.write(settings)
        return run_binary(["process-users", "-c", "settings.yaml"], folder)

    @staticmethod
    def same(text, em):
        return STAMP.sub(r"\1", text).replace(em.url, "<jira>")

    def test_parallel_run_equals_the_sequential_run(self):
        results = []
        for parallel in (1, 8):
            em = self.emulator()
            # Every newcomer's letter fails to be read: an error record each.
            mail = MailServer().start()
            self.addCleanup(mail.stop)
            run = self.run_tool(em, parallel, mail=mail, letter=False)
            self.assertEqual(run.status, 0, run.err)
            state = em.state()
            # Who joined a group matters, not in which order.
            groups = {g: sorted(members) for g, members in state["groups"].items()}
            results.append((self.same(run.console, em), self.same(run.log(), em),
                            self.same(run.log("error.log"), em), state["users"], groups))
        sequential, parallel = results
        self.assertEqual(parallel[0], sequential[0])  # console
        self.assertEqual(parallel[1], sequential[1])  # output.log
        self.assertEqual(parallel[2], sequential[2])  # error.log
        self.assertEqual(parallel[3], sequential[3])  # accounts
        self.assertEqual(parallel[4], sequential[4])  # groups
        log = sequential[1]
        for kind in ("Status code: 400", "Specified group does not exist", "Status code: 404",
                     "open letter.htm: no such file or directory",
                     "Сервер Jira просит повторить запрос через 1 с"):
            self.assertIn(kind, log)

    def test_at_most_parallel_requests_at_once(self):
        for parallel, least in ((1, 1), (8, 2)):
            em = self.emulator(latency_ms=20)
            run = self.run_tool(em, parallel)
            self.assertEqual(run.status, 0, run.err)
            self.assertLessEqual(em.max_in_flight, parallel)
            self.assertGreaterEqual(em.max_in_flight, least)

    def test_fatal_mail_failure_keeps_the_record_of_every_account_created(self):
        em = self.emulator(latency_ms=5)
        mail = MailServer(refuse=["new10@example.com"]).start()
        self.addCleanup(mail.stop)
        run = self.run_tool(em, 4, mail=mail)
        self.assertEqual(run.status, 1)
        self.assertRegex(run.err, r"failed to send email: 550 5\.1\.1 No such user here\n$")
        log = run.log()
        created = sorted((u for u in em.state()["users"] if u.startswith("new") and u != "new5"),
                         key=lambda u: int(u[3:]))
        self.assertIn("new10", created)
        for login in created:
            self.assertIn(f"Создаём пользователя {login}\n", log)
        # Written in file order, the failing employee's own records included.
        self.assertIn("Создаём пользователя new10\n", log)
        positions = [log.index(f"Создаём пользователя {u}\n") for u in created]
        self.assertEqual(positions, sorted(positions))
        self.assertNotIn("Количество", log)

    def test_memory_of_employees_waiting_behind_a_slow_one(self):
        # Every deactivation is refused with a 4 MiB page; the first one
        # hangs for 3 s, so that the others finish and wait to be written.
        em = JiraEmulator(token=SECRET_TOKEN, groups=[]).start()
        self.addCleanup(em.stop)
        em.script("PUT", "/rest/api/2/user?username=gone0", "stall", seconds=3)
        em.script("PUT", None, "respond", status=404, content_type="text/html",
                  body=b"<p>" + b"x" * (4 << 20) + b"</p>")
        folder = temp_dir(self)
        with open(os.path.join(folder, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + "".join(
                row(f"Ушедший{i}", "Лев", f"gone{i}", f"gone{i}@example.com", GONE, "2019-01-01",
                    day(-1), IT) for i in range(80)))
        with open(os.path.join(folder, "settings.yaml"), "w", encoding="utf-8") as f:
            f.write(f"dataFile: staff.csv\nhost: {em.url}\ntoken: {SECRET_TOKEN}\n"
                    "parallel: 4\nprocessUsers:\n  defaultGroups: confluence-users\n")
        # AddressSanitizer keeps freed memory aside (256 MB by default) to
        # catch late uses; a small quarantine lets the peak show what is held.
        asan = os.environ.get("ASAN_OPTIONS", "")
        run = run_binary(["process-users", "-c", "settings.yaml"], folder,
                         {"ASAN_OPTIONS": (asan + ":" if asan else "") + "quarantine_size_mb=8"})
        self.assertEqual(run.status, 0, run.err)
        self.assertIn("Количество отключенных сотрудников - 0", run.log())
        # Each waiting employee keeps 64 KiB of the page, not 4 MiB: 80
        # employees of 4 MiB would be 320 MiB and more.
        print(f"\npeak memory with 80 refused 4 MiB pages behind a slow one: "
              f"{run.max_rss_kb // 1024} MiB")
        self.assertLess(run.max_rss_kb, MEMORY_BEHIND_SLOW_KB)


if __name__ == "__main__":
    unittest.main()
