"""What an administrator sees and changes without a developer: departments
added in the settings file, the licence's seats, errors the journal can
tell apart, a token Jira refuses; with the binary against the Jira
emulator and a real mail server."""
import email
import email.policy
import json
import os
import re
import subprocess
import unittest

from support import (BINARY, GONE, HEADER, HR, IT, SECRET_TOKEN, WORK, day, ended, own_second,
                     row, run_binary, start_jira, temp_dir)
from mail_server import MailServer  # noqa: E402 (the peers' folder is on the path now)

NEW = "11111111-2222-3333-4444-555555555555"  # a department the built-in table lacks
GROUPS = ["it-members", "hr-members", "new-members", "it-staff", "confluence-users",
          "jira-software-users"]


class AdminTest(unittest.TestCase):
    def setUp(self):
        self.dir = temp_dir(self)
        self.em = start_jira(self, groups=GROUPS)

    def settings(self, extra="", reconcile=True):
        with open(os.path.join(self.dir, "config.yaml"), "w", encoding="utf-8") as f:
            f.write(f"host: {self.em.url}\ntoken: {SECRET_TOKEN}\ndataFile: staff.csv\n"
                    "errorExitCode: 2\njiraRetries: 0\n"
                    + ("reconcile: true\n" if reconcile else "")
                    + "processUsers:\n  defaultGroups: confluence-users\n" + extra)

    def staff(self, *rows):
        with open(os.path.join(self.dir, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + "".join(rows))

    def run_tool(self, *extra):
        return run_binary(["process-users", "-c", "config.yaml", *extra], self.dir)

    def joined(self):
        return sorted(f"{r.body.decode().strip()} {r.path.split('groupname=')[1]}"
                      for r in self.em.changing_requests() if "/group/user" in r.path)

    def test_departments_from_the_settings_file(self):
        self.staff(row("Новый", "Отдел", "n.new", "n.new@example.com", WORK, day(), "", NEW),
                   row("Айти", "Иной", "n.it", "n.it@example.com", WORK, day(), "", IT),
                   row("Кадры", "Прежние", "n.hr", "n.hr@example.com", WORK, day(), "", HR))
        # The file names a new department (in lower case) and gives IT
        # another group; HR keeps the built-in one.
        departments = (f"departments:\n  {NEW.lower()}: new-members\n"
                       f"  {IT}: it-staff\n")
        for reconcile in (True, False):
            with self.subTest(reconcile=reconcile):
                self.em = start_jira(self, groups=GROUPS)
                self.settings(departments, reconcile)
                if reconcile:
                    plan = self.run_tool("--dry-run")
                    self.assertEqual(plan.status, 0, plan.out)
                    self.assertIn("План: n.new: создать учётную запись, добавить в группы "
                                  "new-members, confluence-users", plan.out)
                    self.assertIn("План: n.it: создать учётную запись, добавить в группы "
                                  "it-staff, confluence-users", plan.out)
                run = self.run_tool()
                self.assertEqual(run.status, 0, run.out)
                self.assertEqual(self.joined(), [
                    '{"name":"n.hr"} confluence-users', '{"name":"n.hr"} hr-members',
                    '{"name":"n.it"} confluence-users', '{"name":"n.it"} it-staff',
                    '{"name":"n.new"} confluence-users', '{"name":"n.new"} new-members'])

    def test_a_department_nobody_names_and_a_malformed_table(self):
        self.staff(row("Новый", "Отдел", "n.new", "n.new@example.com", WORK, day(), "", NEW))
        self.settings()
        run = self.run_tool()
        self.assertEqual(run.status, 2)
        self.assertIn(f"[USERS][Ошибка]Отдела {NEW} нет в таблице отделов: учётная запись n.new "
                      "не создана; добавьте отдел и его группу в ключ departments файла "
                      "настроек", run.log_lines("error.log"))
        self.assertEqual(self.em.changing_requests(), [])

        self.settings(f"departments:\n  {NEW}: new-members\n  1FCC80D1-27F3: sales\n")
        run = self.run_tool("--dry-run")
        self.assertIn('в файле "config.yaml": departments:\n'
                      '  строка 11: "1FCC80D1-27F3" не идентификатор отдела '
                      "(XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX, шестнадцатеричные цифры)\n",
                      run.out)
        self.assertEqual(self.em.changing_requests(), [])

    def run_to_file(self, journal_of=None):
        """The binary with standard output and error in a file; JOURNAL_STREAM
        names the device and inode of `journal_of` ("out": that file)."""
        path = os.path.join(self.dir, "console.txt")
        other = os.path.join(self.dir, "other.txt")
        open(other, "w").close()
        env = {k: v for k, v in os.environ.items() if k != "JOURNAL_STREAM"}
        with open(path, "wb") as out:
            if journal_of:
                st = os.fstat(out.fileno()) if journal_of == "out" else os.stat(other)
                env["JOURNAL_STREAM"] = f"{st.st_dev}:{st.st_ino}"
            own_second(self.dir)
            status = subprocess.run([BINARY, "process-users", "-c", "config.yaml"], cwd=self.dir,
                                    env=env, stdout=out, stderr=out).returncode
            ended(self.dir)
        with open(path, encoding="utf-8") as f:
            return status, f.read()

    def test_the_journal_tells_errors_apart(self):
        self.em.add_user("taken", "somebody@example.com", "Кто-то Другой")
        self.staff(row("Новый", "Сотрудник", "n.new", "n.new@example.com", WORK, day(), "", IT),
                   row("Занятый", "Логин", "taken", "taken@example.com", WORK, day(), "", IT),
                   row("Ушедший", "Давно", "gone", "gone@example.com", GONE, "2020-01-01",
                       day(-1), IT))
        self.settings()
        status, journal = self.run_to_file("out")
        self.assertEqual(status, 2, journal)
        lines = journal.splitlines()
        self.assertTrue(all(re.match(r"<[36]>", line) for line in lines), journal)
        self.assertTrue(lines[0].startswith("<6>Логирую работу в файл ./"), lines[0])
        self.assertEqual(lines[1], "<6>Глобальные настройки из файла config.yaml загружены")
        taken = [line for line in lines if "Логин taken в Jira занят" in line]
        self.assertEqual(taken, ["<3>Логин taken в Jira занят учётной записью с адресом "
                                 "somebody@example.com, а не taken@example.com: учётная запись "
                                 "не изменена; выясните, чья это учётная запись, и исправьте "
                                 "адрес в Jira или в файле сотрудников"])
        self.assertIn("<6>Количество сотрудников c ошибками - 1", lines)

        # Another stream is the journal's (stderr only, say): the Part's
        # console, as on a terminal or in a file.
        self.em = start_jira(self, groups=GROUPS)
        self.em.add_user("taken", "somebody@example.com", "Кто-то Другой")
        self.settings()
        _, plain = self.run_to_file("other")
        self.em = start_jira(self, groups=GROUPS)
        self.em.add_user("taken", "somebody@example.com", "Кто-то Другой")
        self.settings()
        _, bare = self.run_to_file()
        # Apart from the log folder and the emulator's port.
        varying = re.compile(r"logs/\d\d-\d\d-\d{4}/\d\d-\d\d-\d\d|127\.0\.0\.1:\d+")
        self.assertEqual(varying.sub("X", plain), varying.sub("X", bare))
        self.assertNotIn("<6>", plain)
        self.assertEqual(plain.count("Логин taken в Jira занят"), 2)
        self.assertIn("/error.logГлобальные настройки из файла config.yaml загружены\n", plain)

    def newcomers(self, n):
        self.staff(*[row("Новый", str(i), f"n{i}", f"n{i}@example.com", WORK, day(), "", IT)
                     for i in range(n)])

    def test_creations_within_the_seats_left(self):
        self.settings("summaryFile: summary.json\nmetricsFile: metrics.prom\n")
        self.newcomers(5)
        self.em.add_user("old", "old@example.com", "Старый Сотрудник",
                         groups=["jira-software-users"])
        self.em.seats = 3  # one taken: two left
        refused = ("ошибка: Учётная запись n{} не создана: нет свободных мест в лицензии Jira "
                   "Software: осталось 2; освободите места или расширьте лицензию, и следующий "
                   "запуск сделает это")
        plan = self.run_tool("--dry-run")
        self.assertEqual(plan.status, 2, plan.out)
        lines = [re.sub(r"^\[USERS\]\[\w+\]", "", line) for line in plan.log_lines()]
        lines = [line for line in lines if line.startswith("План: n")]
        self.assertEqual(lines[:2], [
            f"План: n{i}: создать учётную запись, добавить в группы it-members, confluence-users"
            for i in range(2)])
        self.assertEqual(lines[2:], [f"План: n{i}: " + refused.format(i) for i in range(2, 5)])
        self.assertIn("Места в лицензии Jira Software: всего 3, свободно 2", plan.out)
        self.assertIn("с ошибками - 3; свободных мест в лицензии Jira Software - 2 из 3\n",
                      plan.out)
        self.assertEqual(self.em.changing_requests(), [])

        run = self.run_tool()
        self.assertEqual(run.status, 2, run.out)
        created = [json.loads(r.body)["name"] for r in self.em.changing_requests()
                   if r.path == "/rest/api/2/user"]
        self.assertEqual(created, ["n0", "n1"])
        errors = run.log_lines("error.log")
        self.assertEqual(errors, ["[USERS][Ошибка]" + refused.format(i)[len("ошибка: "):]
                                  for i in range(2, 5)])
        with open(os.path.join(self.dir, "summary.json"), encoding="utf-8") as f:
            summary = json.load(f)
        self.assertEqual(summary["seats"], {"unlimited": False, "total": 3,
                                            "remainingBefore": 2, "remaining": 0})
        self.assertEqual(sorted(p["login"] for p in summary["openProblems"]), ["n2", "n3", "n4"])
        with open(os.path.join(self.dir, "metrics.prom"), encoding="utf-8") as f:
            self.assertIn("\njira_staff_sync_license_seats_remaining 0\n", f.read())

        # A switch-off frees a seat: the next morning makes one more.
        self.em.users["old"]["active"] = False
        again = self.run_tool()
        created = [json.loads(r.body)["name"] for r in self.em.changing_requests()
                   if r.path == "/rest/api/2/user"]
        self.assertEqual(created, ["n0", "n1", "n2"])
        self.assertEqual(again.status, 2)
        self.assertIn("Места в лицензии Jira Software: всего 3, свободно 1", again.out)

    def test_seats_unlimited_or_not_told(self):
        for seats, record in (("unlimited", None),
                              ("forbidden", "Места в лицензии Jira Software не прочитаны, "
                                            "создаём учётные записи без этой проверки: ошибка "
                                            "обработки GET запроса по адресу "),
                              (None, "Места в лицензии Jira Software не прочитаны, создаём "
                                     "учётные записи без этой проверки: ошибка обработки GET "
                                     "запроса по адресу ")):
            with self.subTest(seats=seats):
                self.em = start_jira(self, groups=GROUPS)
                self.em.seats = seats
                self.settings()
                self.newcomers(3)
                run = self.run_tool()
                self.assertEqual(run.status, 0, run.out)
                created = [r for r in self.em.changing_requests() if r.path == "/rest/api/2/user"]
                self.assertEqual(len(created), 3)
                told = [line for line in run.log_lines() if "Места в лицензии" in line]
                if record is None:
                    self.assertEqual(told, [])
                else:
                    self.assertEqual(len(told), 1, told)
                    self.assertTrue(told[0].startswith("[USERS][Инфо]" + record), told)

    def test_a_token_nobody_gave_or_jira_refuses(self):
        mail = MailServer().start()
        self.addCleanup(mail.stop)
        report = (f"reportTo: admin@example.com\nsendEmail:\n  from: helpdesk@example.com\n"
                  f"  smtpHost: 127.0.0.1\n  smtpPort: {mail.port}\n")
        self.newcomers(3)
        # Nothing anywhere: a fatal report before any request.
        with open(os.path.join(self.dir, "config.yaml"), "w", encoding="utf-8") as f:
            f.write(f"host: {self.em.url}\ndataFile: staff.csv\ntokenFile: token\n"
                    f"reconcile: true\nparallel: 8\n" + report)
        open(os.path.join(self.dir, "token"), "w").close()
        for args in (("--dry-run",), ()):
            with self.subTest(args=args):
                run = self.run_tool(*args)
                self.assertEqual(run.status, 1)
                text = ("Токена Jira нет: пусты token (файл настроек config.yaml, --token) и "
                        "tokenFile (файл token); запишите токен в token или в файл tokenFile, в "
                        "Jira ничего не изменено")
                self.assertRegex(run.err, r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d " + re.escape(text) + "\n$")
                self.assertEqual(run.log_lines("error.log"), ["[USERS][Ошибка]" + text])
                self.assertEqual(self.em.requests, [])
        # A token Jira refuses: its first answer stops the run, the plan too.
        self.settings("parallel: 8\n" + report)
        with open(os.path.join(self.dir, "config.yaml"), encoding="utf-8") as f:
            settings = f.read().replace(SECRET_TOKEN, "revoked")
        with open(os.path.join(self.dir, "config.yaml"), "w", encoding="utf-8") as f:
            f.write(settings)
        refused = ("Jira не приняла токен (ответ 401): проверьте token или tokenFile в файле "
                   "настроек config.yaml и что токен не отозван и не истёк; запуск "
                   "остановлен, в Jira ничего не изменено")
        for args in (("--dry-run",), ()):
            with self.subTest(args=args):
                before = len(self.em.requests)
                sent = len(mail.messages)
                run = self.run_tool(*args)
                self.assertEqual(run.status, 1, run.out)
                self.assertEqual(len(self.em.requests) - before, 1)
                self.assertIn(refused + "\n", run.err)
                self.assertEqual(run.log_lines("error.log"), ["[USERS][Ошибка]" + refused])
                self.assertEqual(len(mail.messages) - sent, 0 if args else 1)
        message = email.message_from_bytes(mail.messages[-1][2], policy=email.policy.default)
        self.assertIn("Запуск остановлен: " + refused,
                      message.get_body(("plain",)).get_content())


if __name__ == "__main__":
    unittest.main()
