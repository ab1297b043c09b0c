"""The plan (a dry run that reads Jira) and the guards of a real run, with
reconcile on, against the emulator: the plan lists what the real run then
does, and changes nothing; a run that would switch off too many, or reads a
staff file that lost too many people or is too old, holds back."""
import datetime
import email
import email.policy
import json
import os
import time
import unittest

from support import (GONE, HEADER, HR, IT, SECRET_TOKEN, WORK, day, row, run_binary,
                     start_jira, temp_dir, today)
from mail_server import MailServer, free_port

ALL_IT = ["it-members", "confluence-users", "jira-software-users"]


class PlanTest(unittest.TestCase):
    def setUp(self):
        self.dir = temp_dir(self)
        self.em = start_jira(self)
        self.mail = MailServer().start()
        self.addCleanup(self.mail.stop)

    def settings(self, extra="", host=None, token=SECRET_TOKEN):
        with open(os.path.join(self.dir, "config.yaml"), "w", encoding="utf-8") as f:
            f.write(f"host: {host or self.em.url}\ntoken: {token}\ndataFile: staff.csv\n"
                    "errorExitCode: 2\njiraRetries: 0\nreconcile: true\ncatchUpDays: 7\n"
                    "metricsFile: metrics.prom\nsummaryFile: summary.json\n"
                    "reportTo: admin@example.com\nmoveDepartments: true\n"
                    "processUsers:\n  defaultGroups: confluence-users,jira-software-users\n"
                    "sendEmail:\n  from: helpdesk@example.com\n  smtpHost: 127.0.0.1\n"
                    f"  smtpPort: {self.mail.port}\n" + extra)

    def staff(self, rows):
        with open(os.path.join(self.dir, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + "".join(rows))

    def run_tool(self, *extra):
        return run_binary(["process-users", "-c", "config.yaml", *extra], self.dir)

    def plan_lines(self, run):
        return [line.split("]", 2)[2] for line in run.log_lines()
                if line.startswith("[USERS]") and "]План" in line]

    def changes(self):
        return sorted(f"{r.method} {r.path}" for r in self.em.changing_requests())

    def test_plan_lists_what_the_real_run_does(self):
        self.settings()
        self.em.add_user("keep", "keep@example.com", "В Порядке", groups=ALL_IT)
        self.em.add_user("lacks", "lacks@example.com", "Без Группы", groups=["it-members"])
        self.em.add_user("moved", "moved@example.com", "Переведён", groups=ALL_IT)
        self.em.add_user("gone", "gone@example.com", "Ушедший")
        self.em.add_user("off", "off@example.com", "Уже Выключен", active=False)
        self.em.add_user("taken", "other@example.com", "Другой Человек")
        self.staff([
            row("Новый", "Ян", "new", "new@example.com", WORK, day(), "", IT),
            row("В", "Порядке", "keep", "keep@example.com", WORK, day(-1), "", IT),
            row("Без", "Группы", "lacks", "lacks@example.com", WORK, day(-1), "", IT),
            row("Переведён", "Марк", "moved", "moved@example.com", WORK, day(-2), "", HR),
            row("Ушедший", "Лев", "gone", "gone@example.com", GONE, "2019-01-01", day(-1), IT),
            row("Уже", "Выключен", "off", "off@example.com", GONE, "2019-01-01", day(-1), IT),
            row("Занят", "Логин", "taken", "taken@example.com", WORK, day(), "", IT),
        ])
        plan = self.run_tool("--dry-run")
        self.assertEqual(plan.status, 2, plan.log())  # the collision is an error of the plan
        self.assertEqual(self.em.changing_requests(), [])
        self.assertEqual(self.plan_lines(plan), [
            "План: читаем Jira и показываем, что сделал бы настоящий запуск",
            "План: new: создать учётную запись, добавить в группы it-members, confluence-users, "
            "jira-software-users",
            "План: keep: ничего не менять (учётная запись в порядке)",
            "План: lacks: добавить в группы confluence-users, jira-software-users",
            "План: moved: добавить в группы hr-members, убрать из групп it-members",
            "План: taken: ошибка: Логин taken в Jira занят учётной записью с адресом "
            "other@example.com, а не taken@example.com: учётная запись не изменена; выясните, "
            "чья это учётная запись, и исправьте адрес в Jira или в файле сотрудников",
            "План: gone: отключить учётную запись",
            "План: off: ничего не менять (Учётная запись off уже отключена)",
            "План по людям (всего 7): создать учётную запись - 1, отключить - 1, включить - 0, "
            "добавить в группы - 2, убрать из групп - 1, изменить имя - 0, "
            "отправить положенное письмо - 0, без изменений - 2, отложено защитой - 0, "
            "с ошибками - 1",
        ])
        with open(os.path.join(self.dir, "summary.json"), encoding="utf-8") as f:
            summary = json.load(f)
        self.assertEqual(summary["plan"][0], {"login": "new", "action": "create", "letter": False,
                                              "join": ALL_IT, "leave": [], "switchOff": [],
                                              "rename": "", "held": False, "text": "", "errors": []})
        self.assertFalse(os.path.exists(os.path.join(self.dir, "metrics.prom")))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "jira-staff-sync.state")))
        self.assertEqual(self.mail.messages, [])

        real = self.run_tool()
        self.assertEqual(real.status, 2)
        self.assertEqual(self.changes(), sorted([
            "POST /rest/api/2/user",
            "POST /rest/api/2/group/user?groupname=it-members",
            "POST /rest/api/2/group/user?groupname=confluence-users",
            # Jira made this one itself with the account: refused, already so.
            "POST /rest/api/2/group/user?groupname=jira-software-users",
            "POST /rest/api/2/group/user?groupname=confluence-users",
            "POST /rest/api/2/group/user?groupname=jira-software-users",
            "POST /rest/api/2/group/user?groupname=hr-members",
            "DELETE /rest/api/2/group/user?groupname=it-members&username=moved",
            "PUT /rest/api/2/user?username=gone",
        ]))
        # And after it, the plan has nothing left to do but the collision.
        again = self.run_tool("--dry-run")
        self.assertEqual(self.plan_lines(again)[-1],
                         "План по людям (всего 7): создать учётную запись - 0, отключить - 0, "
                         "включить - 0, добавить в группы - 0, убрать из групп - 0, "
                         "изменить имя - 0, отправить положенное письмо - 0, без изменений - 6, "
                         "отложено защитой - 0, "
                         "с ошибками - 1")

    def test_plan_tests_the_connection(self):
        self.staff([row("Новый", "Ян", "new", "new@example.com", WORK, day(), "", IT)])
        for name, host, token, status, cause in [
                ("a token Jira refuses", None, "wrong", 1, "Jira не приняла токен (ответ 401)"),
                ("a host that does not answer", f"http://127.0.0.1:{free_port()}", SECRET_TOKEN,
                 2, "couldn't connect to server")]:
            with self.subTest(name):
                self.settings(host=host, token=token)
                run = self.run_tool("--dry-run")
                self.assertEqual(run.status, status, run.log())
                self.assertIn(cause.lower(), run.log("error.log").lower())

    def test_the_plan_meets_the_guards_as_the_run_does(self):
        rows = []
        for i in range(5):
            self.em.add_user(f"g{i}", f"g{i}@example.com", f"Ушедший {i}")
            rows.append(row("Ушедший", str(i), f"g{i}", f"g{i}@example.com", GONE, "2019-01-01",
                            day(-1), IT))
        rows.append(row("Новый", "Ян", "new", "new@example.com", WORK, day(), "", IT))
        self.staff(rows)
        self.settings("maxSwitchOffs: 3\n")
        guard = ("Защита от массовых изменений: запуск отключил бы учётные записи или убрал бы "
                 "их из групп 5 раз, это больше maxSwitchOffs (3): этого не делаем; если так и "
                 "должно быть, разрешите этот запуск: allowMassChangesOn: " + day())
        plan = self.run_tool("--dry-run")
        self.assertEqual(self.em.changing_requests(), [])
        real = self.run_tool()
        for run in (plan, real):
            self.assertEqual(run.status, 2)
            self.assertIn(f"[USERS][Ошибка]{guard}", run.log_lines("error.log"))
            self.assertIn("[USERS][Инфо]Количество сотрудников c ошибками - 5", run.log_lines())
            self.assertIn("[USERS][Инфо]Ошибок самого запуска (не сотрудников) - 1",
                          run.log_lines())
        lines = self.plan_lines(plan)
        self.assertIn("План: g0: ошибка: Учётная запись g0 не отключена: сработала защита от "
                      "массовых изменений; если так и должно быть, разрешите этот день ключом allowMassChangesOn", lines)
        self.assertEqual(lines[-1], "План по людям (всего 6): создать учётную запись - 1, "
                                    "отключить - 0, включить - 0, добавить в группы - 0, убрать "
                                    "из групп - 0, изменить имя - 0, отправить положенное письмо - 0, без "
                                    "изменений - 0, отложено защитой - 5, с ошибками - 5")
        self.assertIn("[USERS][Ошибка]Учётная запись g0 не отключена: сработала защита от "
                      "массовых изменений; если так и должно быть, разрешите этот день ключом allowMassChangesOn", real.log_lines("error.log"))
        self.assertFalse(any(r.method == "PUT" for r in self.em.changing_requests()))

    def test_the_plan_refuses_the_staff_file_the_run_would_refuse(self):
        people = [row("Сотрудник", str(i), f"w{i}", f"w{i}@example.com", WORK, "2020-01-01", "",
                      IT) for i in range(10)]
        for i in range(10):
            self.em.add_user(f"w{i}", f"w{i}@example.com", f"Сотрудник {i}", groups=ALL_IT)
        self.settings()
        self.staff(people)
        self.assertEqual(self.run_tool().status, 0)
        old = time.time() - 40 * 3600
        for name, rows, extra, cause in [
                ("a cut file", people[:5], "", "работающих 5, а в прошлом запуске было 10"),
                ("an old file", people, "staffFileMaxAgeHours: 36\n", "изменён 40 ч назад")]:
            with self.subTest(name):
                self.staff(rows)
                if name == "an old file":
                    os.utime(os.path.join(self.dir, "staff.csv"), (old, old))
                self.settings(extra)
                before = len(self.em.requests)
                for run in (self.run_tool("--dry-run"), self.run_tool()):
                    self.assertEqual(run.status, 1)
                    self.assertIn(cause, run.err)
                # Refused before Jira is asked anything.
                self.assertEqual(len(self.em.requests), before)
        # The report of the real run only: a dry run mails nothing.
        self.assertEqual(len(self.mail.messages), 2)

    def test_the_plan_names_every_person(self):
        self.settings()
        self.staff([
            row("Новый", "Ян", "new", "new@example.com", WORK, day(), "", IT),
            row("Орлов", "Орёл", "orlov", "orlov@example.com", WORK, day(),
                "", "00000000-0000-0000-0000-000000000000"),
        ])
        plan = self.run_tool("--dry-run")
        text = ("Отдела 00000000-0000-0000-0000-000000000000 нет в таблице отделов: учётная "
                "запись orlov не создана; добавьте отдел и его группу в ключ departments файла "
                "настроек")
        self.assertIn(f"План: orlov: ошибка: {text}", self.plan_lines(plan))
        with open(os.path.join(self.dir, "summary.json"), encoding="utf-8") as f:
            summary = json.load(f)
        self.assertEqual([e["login"] for e in summary["plan"]], ["new", "orlov"])
        real = self.run_tool()
        self.assertIn(f"[USERS][Ошибка]{text}", real.log_lines("error.log"))
        for run in (plan, real):
            self.assertEqual(run.status, 2)
            self.assertIn("[USERS][Инфо]Количество сотрудников c ошибками - 1", run.log_lines())

    def test_an_account_changed_after_the_read_is_decided_again(self):
        self.settings()
        self.em.add_user("gone", "gone@example.com", "Ушедший Лев")
        self.staff([row("Ушедший", "Лев", "gone", "gone@example.com", GONE, "2019-01-01",
                        day(-1), IT)])

        def by_hand(em):
            em.users["gone"]["active"] = False
        # The second read of the account is the one right before the switch-off.
        self.em.before("GET", "/rest/api/2/user?username=gone*", 2, by_hand)
        run = self.run_tool()
        self.assertEqual(run.status, 0, run.log("error.log"))
        self.assertIn("[USERS][Инфо]Учётная запись gone изменилась в Jira после чтения, решаем "
                      "заново: ничего не менять (Учётная запись gone уже отключена)",
                      run.log_lines())
        self.assertEqual(self.em.changing_requests(), [])

    def test_guard_against_mass_switch_offs(self):
        rows = []
        for i in range(51):
            self.em.add_user(f"g{i}", f"g{i}@example.com", f"Ушедший {i}")
            rows.append(row("Ушедший", str(i), f"g{i}", f"g{i}@example.com", GONE, "2019-01-01",
                            day(-1), IT))
        rows.append(row("Новый", "Ян", "new", "new@example.com", WORK, day(), "", IT))
        self.staff(rows)
        yesterday = (today() - datetime.timedelta(days=1)).isoformat()
        self.settings(f"allowMassChangesOn: {yesterday}\n")
        run = self.run_tool()
        self.assertEqual(run.status, 2)
        text = ("Защита от массовых изменений: запуск отключил бы учётные записи или убрал бы их "
                "из групп 51 раз, это больше maxSwitchOffs (50): этого не делаем; если так и "
                "должно быть, разрешите этот запуск: allowMassChangesOn: " + day())
        self.assertIn(f"[USERS][Ошибка]{text}", run.log_lines("error.log"))
        # Creations go on; no switch-off is made.
        self.assertEqual(self.changes(), sorted([
            "POST /rest/api/2/user", "POST /rest/api/2/group/user?groupname=it-members",
            "POST /rest/api/2/group/user?groupname=confluence-users",
            "POST /rest/api/2/group/user?groupname=jira-software-users"]))
        self.assertTrue(all(u["active"] for u in self.em.state()["users"].values()))
        with open(os.path.join(self.dir, "metrics.prom"), encoding="utf-8") as f:
            self.assertIn("jira_staff_sync_last_run_guard_tripped 1\n", f.read())
        (report,) = [email.message_from_bytes(m[2], policy=email.policy.default)
                     for m in self.mail.messages]
        body = report.get_body(("plain",)).get_content().replace("\r\n", "\n")
        self.assertIn(text, body)
        self.assertIn("- g50 (отключение): Учётная запись g50 не отключена: сработала защита от "
                      "массовых изменений; если так и должно быть, разрешите этот день ключом allowMassChangesOn\n", body)
        # Let through today: every switch-off is made.
        self.settings(f"allowMassChangesOn: {day()}\n")
        run = self.run_tool()
        self.assertEqual(run.status, 0, run.log("error.log"))
        self.assertEqual(sum(1 for u in self.em.state()["users"].values() if not u["active"]), 51)

    def test_staff_file_that_lost_people_or_is_old_changes_nothing(self):
        people = [row("Сотрудник", str(i), f"w{i}", f"w{i}@example.com", WORK, "2020-01-01", "",
                      IT) for i in range(10)]
        for i in range(10):
            self.em.add_user(f"w{i}", f"w{i}@example.com", f"Сотрудник {i}", groups=ALL_IT)
        self.settings()
        self.staff(people)
        self.assertEqual(self.run_tool().status, 0)
        # 7 of 10: below 0.8 of the last file's people at work.
        self.staff(people[:6] + [row("Новый", "Ян", "new", "new@example.com", WORK, day(), "",
                                     IT)])
        run = self.run_tool()
        self.assertEqual(run.status, 1)
        self.assertRegex(run.err, r"В файле сотрудников staff\.csv работающих 7, а в прошлом "
                         r"запуске было 10: это меньше доли minStaffShare \(0\.8\), в Jira ничего "
                         r"не меняем; если так и должно быть, разрешите этот запуск: "
                         r"allowMassChangesOn: " + day())
        self.assertEqual(self.em.changing_requests(), [])
        self.assertEqual(len(self.mail.messages), 1)  # the report of the refused run
        # An old file, when its age is limited.
        self.staff(people)
        old = time.time() - 40 * 3600
        os.utime(os.path.join(self.dir, "staff.csv"), (old, old))
        self.settings("staffFileMaxAgeHours: 36\n")
        run = self.run_tool()
        self.assertEqual(run.status, 1)
        self.assertIn("Файл сотрудников staff.csv изменён 40 ч назад, это больше "
                      "staffFileMaxAgeHours (36): в Jira ничего не меняем", run.err)
        # The administrator lets that day's run through.
        self.settings(f"staffFileMaxAgeHours: 36\nallowMassChangesOn: {day()}\n")
        self.assertEqual(self.run_tool().status, 0)


if __name__ == "__main__":
    unittest.main()
