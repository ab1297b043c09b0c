"""What a reconciling run owes across mornings, against the emulator and a
real mail server: letters owed until sent (once), the window from the last
finished morning, a state file that is never guessed at, and monitoring
that only real runs change.

The binary reads the real clock, so a later morning is played by moving
every date the state file holds one day back, and the staff file's dates
with it."""
import datetime
import email
import email.policy
import fcntl
import json
import os
import signal
import subprocess
import time
import unittest

from support import (BINARY, GONE, HEADER, IT, SECRET_TOKEN, WORK, row, run_binary,
                     shift_dates, start_jira, temp_dir, today, write_letter)
from mail_server import MailServer, free_port

STATE = "jira-staff-sync.state"


def on(day, run_day):
    """Calendar day `day` as the staff file of the run on `run_day` shows it."""
    return (today() + datetime.timedelta(days=day - run_day)).isoformat()




class StateTest(unittest.TestCase):
    def setUp(self):
        self.dir = temp_dir(self)
        self.em = start_jira(self)
        self.mail = MailServer().start()
        self.addCleanup(self.mail.stop)
        write_letter(self.dir)

    def settings(self, extra="", smtp_port=None):
        with open(os.path.join(self.dir, "config.yaml"), "w", encoding="utf-8") as f:
            f.write(f"host: {self.em.url}\ntoken: {SECRET_TOKEN}\ndataFile: staff.csv\n"
                    "errorExitCode: 2\njiraRetries: 0\nreconcile: true\ncatchUpDays: 7\n"
                    "metricsFile: metrics.prom\n"
                    "processUsers:\n  defaultGroups: confluence-users\n"
                    "sendEmail:\n  from: helpdesk@example.com\n  smtpHost: 127.0.0.1\n"
                    f"  smtpPort: {smtp_port or self.mail.port}\n  sendEmailToNew: true\n"
                    "  emailFile: letter.htm\n  imagesFolder: img\n" + extra)

    def staff(self, rows):
        with open(os.path.join(self.dir, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + "".join(rows))

    def run_tool(self, *extra):
        return run_binary(["process-users", "-c", "config.yaml", *extra], self.dir)

    def state(self):
        with open(os.path.join(self.dir, STATE), encoding="utf-8") as f:
            return json.load(f)

    def next_morning(self, days=1):
        """The world moves `days` on: what the state remembers lies that
        much further back."""
        path = os.path.join(self.dir, STATE)
        with open(path, encoding="utf-8") as f:
            data = shift_dates(json.load(f), -days)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(data, f)

    def letters_to(self, address):
        return [m for m in self.mail.messages if address in m[1]]

    def test_letter_owed_while_the_mail_server_is_down(self):
        closed = free_port()
        self.settings(smtp_port=closed)
        day1 = [row("Новый", "Первый", "n.one", "n.one@example.com", WORK, on(1, 1), "", IT),
                row("Ушедший", "Лев", "d.one", "d.one@example.com", GONE, "2019-01-01",
                    on(0, 1), IT)]
        self.em.add_user("d.one", "d.one@example.com", "Ушедший Лев")
        self.staff(day1)
        run = self.run_tool()
        # The Jira work is all done; the run still ends as a mail failure does.
        self.assertEqual(run.status, 1, run.log())
        self.assertRegex(run.err, r"Не удалось создать почтовый клиент")
        users = self.em.state()["users"]
        self.assertIn("n.one", users)
        self.assertFalse(users["d.one"]["active"])
        self.assertIn("n.one", self.em.state()["groups"]["it-members"])
        self.assertIn("Не удалось создать почтовый клиент", run.log("error.log"))
        # Monitoring sees the failure, and what was done before it.
        with open(os.path.join(self.dir, "metrics.prom"), encoding="utf-8") as f:
            metrics = f.read()
        self.assertIn("jira_staff_sync_last_run_exit_status 1\n", metrics)
        self.assertIn("jira_staff_sync_last_run_created 1\n", metrics)
        self.assertIn("jira_staff_sync_letters_owed 1\n", metrics)
        self.assertEqual([(l["login"], l["accountSeen"]) for l in self.state()["letters"]],
                         [("n.one", True)])

        # Day 2: the server is back; the letter goes out, once.
        self.settings()
        self.next_morning()
        self.staff([row("Новый", "Первый", "n.one", "n.one@example.com", WORK, on(1, 2), "", IT)])
        run = self.run_tool()
        self.assertEqual(run.status, 0, run.log("error.log"))
        self.assertIn("[USERS][Инфо]Приветственное письмо отправлено: n.one, n.one@example.com",
                      run.log_lines())
        self.assertEqual(self.state()["letters"], [])
        for _ in range(2):
            self.assertEqual(self.run_tool().status, 0)
        self.assertEqual(len(self.letters_to("n.one@example.com")), 1)

    def test_lost_creation_answer_still_owes_its_letter(self):
        self.settings()
        self.staff([row("Новый", "Первый", "n.one", "n.one@example.com", WORK, on(0, 0), "", IT)])
        self.em.script("POST", "/rest/api/2/user", "apply_then_close", times=1)
        first = self.run_tool()
        self.assertEqual(first.status, 2, first.log())
        self.assertEqual(self.mail.messages, [])
        second = self.run_tool()
        self.assertEqual(second.status, 0, second.log("error.log"))
        self.run_tool()
        self.assertEqual(len(self.letters_to("n.one@example.com")), 1)

    def test_letter_owed_too_long_is_given_up(self):
        # Day 1: the letter file is missing, so the letter stays owed.
        self.settings("letterDays: 14\n")
        os.rename(os.path.join(self.dir, "letter.htm"), os.path.join(self.dir, "gone.htm"))
        self.staff([row("Новый", "Первый", "n.one", "n.one@example.com", WORK, on(0, 0), "", IT)])
        run = self.run_tool()
        self.assertEqual(run.status, 2)
        self.assertEqual([l["login"] for l in self.state()["letters"]], ["n.one"])
        # Fifteen mornings later it is still not sent: given up, with an error.
        os.rename(os.path.join(self.dir, "gone.htm"), os.path.join(self.dir, "letter.htm"))
        self.next_morning(15)
        self.staff([row("Новый", "Первый", "n.one", "n.one@example.com", WORK, on(0, 15), "", IT)])
        run = self.run_tool()
        self.assertEqual(run.status, 2, run.err[:3000])
        self.assertEqual(run.log_lines("error.log"), [
            "[USERS][Ошибка]Приветственное письмо для n.one (n.one@example.com) не отправлено "
            "за 15 дн.: больше не пытаемся, отправьте его вручную"])
        self.assertEqual(self.state()["letters"], [])
        self.assertEqual(self.mail.messages, [])

    def test_killed_after_the_creation_request(self):
        self.settings()
        self.staff([row("Новый", "Первый", "n.one", "n.one@example.com", WORK, on(0, 0), "", IT)])
        self.em.script("POST", "/rest/api/2/user", "apply_then_stall", times=1, seconds=60)
        env = dict(os.environ)
        env.pop("SSL_CERT_FILE", None)
        p = subprocess.Popen([BINARY, "process-users", "-c", "config.yaml"], cwd=self.dir,
                             env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while "n.one" not in self.em.state()["users"] and time.monotonic() < deadline:
            time.sleep(0.02)
        p.send_signal(signal.SIGKILL)
        p.wait()
        self.assertIn("n.one", self.em.state()["users"])
        self.assertEqual([l["login"] for l in self.state()["letters"]], ["n.one"])
        for _ in range(2):
            run = self.run_tool()
            self.assertEqual(run.status, 0, run.log("error.log"))
        self.assertEqual(len(self.letters_to("n.one@example.com")), 1)

    def test_window_reaches_back_to_the_last_finished_morning(self):
        self.settings()
        self.staff([])
        self.assertEqual(self.run_tool().status, 0)
        self.next_morning(11)  # ten mornings missed
        self.staff([
            row("Десять", "Дней", "h.ten", "h.ten@example.com", WORK, on(-10, 0), "", IT),
            row("Восемь", "Дней", "h.eight", "h.eight@example.com", WORK, on(-8, 0), "", IT),
            row("Ушедший", "Давно", "d.nine", "d.nine@example.com", GONE, "2019-01-01",
                on(-10, 0), IT),
            # Before the last finished morning's yesterday: that run had it.
            row("Ушедший", "Раньше", "d.old", "d.old@example.com", GONE, "2019-01-01",
                on(-12, 0), IT),
        ])
        self.em.add_user("d.nine", "d.nine@example.com", "Ушедший Давно")
        self.em.add_user("d.old", "d.old@example.com", "Ушедший Раньше")
        run = self.run_tool()
        self.assertEqual(run.status, 0, run.log("error.log"))
        users = self.em.state()["users"]
        self.assertIn("h.ten", users)
        self.assertIn("h.eight", users)
        self.assertFalse(users["d.nine"]["active"])
        self.assertTrue(users["d.old"]["active"])
        last = on(-11, 0)
        self.assertIn(f"[USERS][Инфо]Догоняем пропущенные дни (10): обрабатываем принятых на "
                      f"работу с {on(-10, 0)} по {on(0, 0)} и уволенных с {on(-11, 0)} по "
                      f"{on(-1, 0)} (последний завершённый запуск был {last})", run.log_lines())

    def test_gap_beyond_the_longest_window_is_an_error_and_reported(self):
        self.settings("reportTo: admin@example.com\n")
        self.staff([])
        self.assertEqual(self.run_tool().status, 0)
        self.next_morning(70)
        run = self.run_tool()
        self.assertEqual(run.status, 2)
        text = (f"Пропущенные запуски с {on(-69, 0)} по {on(-61, 0)} старше 60 дней и не "
                "обработаны: запустите один раз с reconcile: true, createAll: true и "
                "disableAll: true")
        self.assertEqual(run.log_lines("error.log"), [f"[USERS][Ошибка]{text}"])
        reports = [email.message_from_bytes(m[2], policy=email.policy.default)
                   for m in self.mail.messages if "admin@example.com" in m[1]]
        self.assertEqual(len(reports), 1)
        self.assertIn(f"\nОшибки самого запуска:\n- {text}\n",
                      reports[0].get_body(("plain",)).get_content().replace("\r\n", "\n"))

    def test_broken_state_file_is_a_fatal_report(self):
        self.settings()
        self.staff([row("Новый", "Первый", "n.one", "n.one@example.com", WORK, on(0, 0), "", IT)])
        cases = [("{not json", "not JSON: "),
                 ('{"version": 7, "watermark": null, "staffAtWork": null, "letters": [], '
                  '"sent": [], "problems": []}', "version 7 is not known"),
                 ('{"version": 1, "watermark": "2026-02-30", "staffAtWork": null, "letters": [], '
                  '"sent": [], "problems": []}', "watermark: not a date YYYY-MM-DD")]
        for text, cause in cases:
            with self.subTest(cause=cause):
                with open(os.path.join(self.dir, STATE), "w", encoding="utf-8") as f:
                    f.write(text)
                run = self.run_tool()
                self.assertEqual(run.status, 1)
                self.assertRegex(run.err, r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d state file "
                                 r"\./jira-staff-sync\.state: " + cause)
                self.assertIn("state file ./jira-staff-sync.state: " + cause,
                              run.log("error.log"))
                self.assertEqual(self.em.changing_requests(), [])
                with open(os.path.join(self.dir, STATE), encoding="utf-8") as f:
                    self.assertEqual(f.read(), text)

    def test_dry_and_refused_runs_leave_monitoring_alone(self):
        self.settings("reportTo: admin@example.com\n")
        self.em.groups.pop("it-members")  # the newcomer's group fails: an error
        self.staff([row("Новый", "Первый", "n.one", "n.one@example.com", WORK, on(0, 0), "", IT)])
        self.assertEqual(self.run_tool().status, 2)
        path = os.path.join(self.dir, "metrics.prom")
        with open(path, encoding="utf-8") as f:
            metrics = f.read()
        state = self.state()
        mails = len(self.mail.messages)
        self.assertEqual(self.run_tool("--dry-run").status, 0)
        with open(os.path.join(self.dir, "jira-staff-sync.lock"), "w") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            refused = self.run_tool()
            self.assertEqual(refused.status, 1)
            self.assertIn("в этой папке уже идёт другой запуск", refused.log("error.log"))
        with open(path, encoding="utf-8") as f:
            self.assertEqual(f.read(), metrics)
        self.assertEqual(self.state(), state)
        self.assertEqual(len(self.mail.messages), mails)


if __name__ == "__main__":
    unittest.main()
