"""What a run leaves for the administrator besides its log: a report by
e-mail after a run with errors or a fatal end (none after a clean run), and
a metrics file for the node exporter's textfile collector."""
import email
import email.policy
import os
import re
import socket
import stat
import time
import unittest

from support import (SECRET_TOKEN, HEADER, IT, GONE, WORK, day, row, run_binary, temp_dir,
                     write_letter)
from jira_emulator import JiraEmulator
from mail_server import MailServer

UNKNOWN = "00000000-0000-0000-0000-000000000000"


class ReportTest(unittest.TestCase):
    def setUp(self):
        # No it-members: a newcomer of that department fails its group step.
        self.em = JiraEmulator(token=SECRET_TOKEN, groups=["confluence-users"])
        self.em.start()
        self.addCleanup(self.em.stop)
        self.mail = MailServer().start()
        self.addCleanup(self.mail.stop)
        self.dir = temp_dir(self)

    def run_with(self, rows, extra="", data_file="staff.csv", smtp_port=None, env=None,
                 wrapper=()):
        with open(os.path.join(self.dir, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + "".join(rows))
        with open(os.path.join(self.dir, "config.yaml"), "w", encoding="utf-8") as f:
            f.write(f"host: {self.em.url}\ntoken: {SECRET_TOKEN}\ndataFile: {data_file}\n"
                    "errorExitCode: 2\nreportTo: 'admin@example.com, , second@example.com'\n"
                    "metricsFile: metrics.prom\n"
                    "processUsers:\n  defaultGroups: confluence-users\n"
                    f"sendEmail:\n  from: Служба <helpdesk@example.com>\n"
                    f"  smtpHost: 127.0.0.1\n  smtpPort: {smtp_port or self.mail.port}\n" + extra)
        return run_binary(["process-users", "-c", "config.yaml"], self.dir, env=env,
                          wrapper=wrapper)

    def reports(self):
        out = []
        for sender, recipients, data, _, _ in self.mail.messages:
            message = email.message_from_bytes(data, policy=email.policy.default)
            out.append((recipients, message["Subject"],
                        message.get_body(("plain",)).get_content().replace("\r\n", "\n"),
                        message.get_body(("html",)).get_content().replace("\r\n", "\n")))
        return out

    def metrics(self):
        with open(os.path.join(self.dir, "metrics.prom"), encoding="utf-8") as f:
            text = f.read()
        return {m.group(1): int(m.group(2))
                for m in re.finditer(r"^jira_staff_sync_(\w+) (-?\d+)$", text, re.M)}, text

    def test_run_with_errors(self):
        # Counts that differ (1 created, 2 switched off, 2 errors), so that
        # no figure can stand in for another unseen.
        self.em.users["gone"] = {"name": "gone", "active": True}
        self.em.users["left"] = {"name": "left", "active": True}
        # Moscow time: the end time must still be a Unix time, and the dates
        # are Moscow's, which at 22:30 UTC are tomorrow's.
        moscow = {"TZ": "MSK-3"}
        before = int(time.time())
        run = self.run_with([
            row("Новиков", "Ян", "new", "new@example.com", WORK, day(0, moscow), "", IT),
            row("Ким", "Ли", "kim", "kim@example.com", WORK, day(0, moscow), "", UNKNOWN),
            row("Ушедший", "Лев", "gone", "g@example.com", GONE, "2019-01-01", day(-1, moscow),
                IT),
            row("Ушедшая", "Ия", "left", "l@example.com", GONE, "2019-01-01", day(-1, moscow),
                IT),
        ], env=moscow)
        after = int(time.time()) + 1
        self.assertEqual(run.status, 2)
        reports = self.reports()
        self.assertEqual([r[0] for r in reports], [["admin@example.com"], ["second@example.com"]])
        recipients, subject, text, html = reports[0]
        date = day(0, moscow).split("-")
        stamp = f"{date[2]}.{date[1]}.{date[0]}"
        self.assertEqual(subject, f"jira-staff-sync {stamp}: создано 1, отключено 2, "
                                  "сотрудников с ошибками 2")
        folder = os.path.realpath(run.folder)
        self.assertRegex(text, "^Запуск jira-staff-sync " + re.escape(stamp) +
                         r" \d\d:\d\d:\d\d\n")
        self.assertTrue(text.endswith(
            "\nСоздано учётных записей: 1\nОтключено учётных записей: 2\n"
            "Сотрудников с ошибками: 2\n\n"
            "Ошибки:\n"
            f"- kim: отдел {UNKNOWN} не найден в таблице отделов\n"
            "- new (группа it-members): ошибка добавления пользователя new в группу it-members\n"
            "Ошибка: Specified group does not exist.: request failed. Please analyze the "
            "request body for more details. Status code: 404\n"
            f"\nПапка логов: {folder}\n"), text)
        self.assertIn("<tr><td>new</td><td>группа it-members</td><td>ошибка добавления "
                      "пользователя new в группу it-members<br>Ошибка: Specified group does not "
                      "exist.: request failed. Please analyze the request body for more details. "
                      "Status code: 404</td></tr>", html)
        values, text = self.metrics()
        end = values.pop("last_run_end_timestamp_seconds")
        self.assertTrue(before <= end <= after, (before, end, after))
        self.assertTrue(0 <= values.pop("last_run_duration_seconds") <= after - before)
        self.assertEqual(values, {"last_run_exit_status": 2, "last_run_created": 1,
                                  "last_run_deactivated": 2, "last_run_renamed": 0, "last_run_failed": 1,
                                  "last_run_employees_with_errors": 2, "last_run_run_errors": 0,
                                  "letters_owed": 0, "open_problems": 0,
                                  "last_run_guard_tripped": 0})
        # The node exporter reads it as a user of its own.
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(self.dir, "metrics.prom")).st_mode),
                         0o644)
        self.assertIn("# HELP jira_staff_sync_last_run_exit_status The exit status of the last "
                      "run.\n# TYPE jira_staff_sync_last_run_exit_status gauge\n", text)

    def test_clean_run_sends_nothing(self):
        self.em.groups["hr-members"] = []
        run = self.run_with([row("Новиков", "Ян", "new", "new@example.com", WORK, day(), "",
                                 "909EC8C0-D456-444D-A108-DC797AD08633")])
        self.assertEqual(run.status, 0, run.log("error.log"))
        self.assertEqual(self.reports(), [])
        self.assertEqual(self.metrics()[0]["last_run_exit_status"], 0)
        # Unless every run is to be reported: a second clean run.
        self.em.users.clear()
        for members in self.em.groups.values():
            members.clear()
        run = self.run_with([row("Новиков", "Ян", "new", "new@example.com", WORK, day(), "",
                                 "909EC8C0-D456-444D-A108-DC797AD08633")], "reportAlways: true\n")
        self.assertEqual(run.status, 0, run.log("error.log"))
        self.assertEqual(len(self.reports()), 2)

    def test_files_reach_the_disk_before_they_replace_the_old(self):
        """A crash right after the rename leaves the new metrics and summary
        whole, or the old ones: each is synced before its rename, and the
        folder after it."""
        trace = os.path.join(self.dir, "trace")
        run = self.run_with([row("Новиков", "Ян", "new", "new@example.com", WORK, day(), "", IT)],
                            "summaryFile: summary.json\n",
                            # LeakSanitizer cannot work under a tracer.
                            env={"ASAN_OPTIONS": "detect_leaks=0"},
                            wrapper=("strace", "-f", "-y", "-qq", "-o", trace,
                                     "-e", "trace=fsync,fdatasync,rename,renameat,renameat2"))
        self.assertEqual(run.status, 2, run.log("error.log"))
        with open(trace, encoding="utf-8") as f:
            calls = [re.sub(r"^\d+ +", "", line) for line in f]
        folder = os.path.realpath(self.dir)
        for name in ("summary.json", "metrics.prom"):
            renames = [i for i, c in enumerate(calls)
                       if re.match(r'rename(at2?)?\(.*"' + re.escape(name) + r'\.tmp\.\w+", .*"' +
                                   re.escape(name) + r'".*\) += 0', c)]
            self.assertEqual(len(renames), 1, calls)
            synced = [i for i, c in enumerate(calls)
                      if re.match(r"f(data)?sync\(\d+<" + re.escape(os.path.join(folder, name)) +
                                  r"\.tmp\.\w+>\) += 0", c)]
            self.assertTrue(synced and synced[0] < renames[0], (name, calls))
            after = [i for i, c in enumerate(calls)
                     if re.match(r"fsync\(\d+<" + re.escape(folder) + r">\) += 0", c) and
                     i > renames[0]]
            self.assertTrue(after, (name, calls))

    def test_fatal_run(self):
        run = self.run_with([], data_file="missing.csv")
        self.assertEqual(run.status, 1)
        (recipients, subject, text, html), _ = self.reports()
        self.assertRegex(subject, r"^jira-staff-sync \d\d\.\d\d\.\d{4}: запуск прерван$")
        folder = os.path.realpath(run.folder)
        self.assertRegex(text, r"^Запуск jira-staff-sync прерван \d\d\.\d\d\.\d{4} "
                         r"\d\d:\d\d:\d\d\n")
        self.assertTrue(text.endswith(
            "\nПричина: ошибка открытия файла missing.csv для чтения\nОшибка: open missing.csv: "
            f"no such file or directory\nПапка логов: {folder}\n"), text)
        self.assertEqual(self.metrics()[0]["last_run_exit_status"], 1)

    def test_no_report_through_the_mail_server_that_failed(self):
        write_letter(self.dir)
        # Nothing listens there: the welcome letter ends the run.
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
        closed.close()
        run = self.run_with([row("Новиков", "Ян", "new", "new@example.com", WORK, day(), "",
                                 IT)], "  sendEmailToNew: true\n  emailFile: letter.htm\n"
                            "  imagesFolder: img\n", smtp_port=port)
        self.assertEqual(run.status, 1, run.log())
        self.assertNotIn("отчёт администратору", run.log())
        self.assertEqual(self.metrics()[0]["last_run_exit_status"], 1)


if __name__ == "__main__":
    unittest.main()
