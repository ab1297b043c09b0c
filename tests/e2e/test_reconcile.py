"""Missed, failed and repeated mornings against one Jira emulator: a
catch-up window, runs that do only what is left, collisions that stay
errors, and one run at a time in a working folder.

The binary reads the real clock, so a run on an earlier or later day is
played by shifting the staff file's dates instead."""
import datetime
import fcntl
import os
import unittest

from support import (GONE, HEADER, HR, IT, SECRET_TOKEN, WORK, row, run_binary, temp_dir,
                     today)
from jira_emulator import JiraEmulator

GROUPS = ["it-members", "hr-members", "confluence-users", "jira-software-users"]
TOKEN = SECRET_TOKEN


def on(day, run_day):
    """The date of calendar day `day` as the staff file of a run on
    `run_day` shows it (that run's today is the real today)."""
    return (today() + datetime.timedelta(days=day - run_day)).isoformat()


class ReconcileTest(unittest.TestCase):
    def setUp(self):
        self.dir = temp_dir(self)
        self.em = JiraEmulator(token=TOKEN, groups=GROUPS,
                               application_groups={"jira-software": "jira-software-users"}).start()
        self.addCleanup(self.em.stop)

    def settings(self, extra="", all_staff=False,
                 default_groups="confluence-users,jira-software-users"):
        with open(os.path.join(self.dir, "config.yaml"), "w", encoding="utf-8") as f:
            f.write(f"host: {self.em.url}\ntoken: {TOKEN}\ndataFile: staff.csv\n"
                    "errorExitCode: 2\njiraRetries: 0\n"
                    f"processUsers:\n  defaultGroups: {default_groups}\n"
                    + ("  createAll: true\n  disableAll: true\n" if all_staff else "") + extra)

    def staff(self, rows):
        with open(os.path.join(self.dir, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + "".join(rows))

    def run_tool(self, *extra):
        return run_binary(["process-users", "-c", "config.yaml", *extra], self.dir)

    def changes(self):
        return [f"{r.method} {r.path}" for r in self.em.changing_requests()]

    def test_missed_morning_then_a_second_run(self):
        self.settings("catchUpDays: 3\n")
        self.em.add_user("d.one", "d.one@example.com", "Первый Уволенный")
        self.em.add_user("d.two", "d.two@example.com", "Второй Уволенный")
        self.em.add_user("d.off", "d.off@example.com", "Давно Выключен", active=False)
        self.em.add_user("d.old", "d.old@example.com", "Слишком Давно")
        self.em.add_user("d.older", "d.older@example.com", "Ещё Давнее")

        def staff_on(run_day):
            self.staff([
                row("Новый", "Первый", "n.one", "n.one@example.com", WORK, on(1, run_day), "", IT),
                row("Новый", "Второй", "n.two", "n.two@example.com", WORK, on(2, run_day), "", HR),
                row("Первый", "Уволенный", "d.one", "d.one@example.com", GONE, "2019-01-01",
                    on(0, run_day), IT),
                row("Второй", "Уволенный", "d.two", "d.two@example.com", GONE, "2019-01-01",
                    on(1, run_day), IT),
                row("Давно", "Выключен", "d.off", "d.off@example.com", GONE, "2019-01-01",
                    on(0, run_day), IT),
                # In day 1's window, outside day 2's.
                row("Слишком", "Давно", "d.old", "d.old@example.com", GONE, "2019-01-01",
                    on(-3, run_day), IT),
                # Outside both: never touched.
                row("Ещё", "Давнее", "d.older", "d.older@example.com", GONE, "2019-01-01",
                    on(-4, run_day), IT),
            ])

        # Day 1: Jira answers nothing but 503.
        staff_on(1)
        self.em.script(None, None, "respond", status=503, content_type="text/html",
                       body=b"<html>maintenance</html>")
        day1 = self.run_tool()
        self.assertEqual(day1.status, 2, day1.out)
        self.assertEqual(self.changes(), [])
        self.assertIn("Догоняем пропущенные дни (3)", day1.out)
        self.em.rules.clear()

        # Day 2: day 1's people and day 2's, each once.
        staff_on(2)
        day2 = self.run_tool()
        self.assertEqual(day2.status, 0, day2.log("error.log"))
        self.assertEqual(sorted(self.changes()), sorted([
            "POST /rest/api/2/user",
            "POST /rest/api/2/group/user?groupname=it-members",
            "POST /rest/api/2/group/user?groupname=confluence-users",
            "POST /rest/api/2/group/user?groupname=jira-software-users",
            "POST /rest/api/2/user",
            "POST /rest/api/2/group/user?groupname=hr-members",
            "POST /rest/api/2/group/user?groupname=confluence-users",
            "POST /rest/api/2/group/user?groupname=jira-software-users",
            "PUT /rest/api/2/user?username=d.one",
            "PUT /rest/api/2/user?username=d.two",
            # In day 1's window and failed there: an open problem, read again
            # until it is done, though day 2's window no longer reaches it.
            "PUT /rest/api/2/user?username=d.old",
        ]))
        users = self.em.state()["users"]
        self.assertFalse(users["d.one"]["active"])
        self.assertFalse(users["d.two"]["active"])
        self.assertFalse(users["d.old"]["active"])
        self.assertTrue(users["d.older"]["active"], "outside every window: never touched")
        groups = self.em.state()["groups"]
        self.assertEqual(sorted(groups["jira-software-users"]), ["n.one", "n.two"])
        lines = day2.log_lines()
        # Jira made this membership itself when it made the account.
        self.assertIn("[USERS][Инфо]Пользователь n.one уже состоит в группе jira-software-users",
                      lines)
        self.assertIn("[USERS][Инфо]Учётная запись d.off уже отключена", lines)
        self.assertIn("[USERS][Инфо]Количество отключенных сотрудников - 3", lines)

        # A second run the same day: reads only.
        before = len(self.em.changing_requests())
        again = self.run_tool()
        self.assertEqual(again.status, 0, again.log("error.log"))
        self.assertEqual(len(self.em.changing_requests()), before)
        self.assertEqual(again.log("error.log"), "", again.log("error.log"))
        self.assertIn("[USERS][Инфо]Учётная запись n.two уже есть в Jira, во всех своих группах: "
                      "ничего не меняем", again.log_lines())

    def test_collision_and_rehire_stay_errors_every_day(self):
        self.settings("catchUpDays: 2\n")
        self.em.add_user("c.taken", "somebody.else@example.com", "Другой Человек")
        self.em.add_user("r.back", "r.back@example.com", "Вернувшийся", active=False)
        for run_day in (1, 2):
            self.staff([
                row("Занятый", "Логин", "c.taken", "c.taken@example.com", WORK, on(1, run_day),
                    "", IT),
                row("Вернувшийся", "Снова", "r.back", "R.Back@example.com", WORK, on(1, run_day),
                    "", IT),
            ])
            run = self.run_tool()
            self.assertEqual(run.status, 2)
            errors = run.log_lines("error.log")
            self.assertEqual(errors, [
                "[USERS][Ошибка]Логин c.taken в Jira занят учётной записью с адресом "
                "somebody.else@example.com, а не c.taken@example.com: учётная запись не изменена; "
                "выясните, чья это учётная запись, и исправьте адрес в Jira или в файле "
                "сотрудников",
                "[USERS][Ошибка]Учётная запись r.back есть в Jira, но отключена; включите её в "
                "Jira вручную или задайте reactivateRehired: true в файле настроек",
            ])
        self.assertEqual(self.changes(), [])
        self.assertFalse(self.em.state()["users"]["r.back"]["active"])

    def test_full_reconciliation_makes_only_the_missing_changes(self):
        self.settings("reconcile: true\nparallel: 8\n", all_staff=True)
        rows = []
        for i in range(1500):
            login = f"w{i}"
            groups = ["it-members", "confluence-users", "jira-software-users"]
            if i < 3:
                groups.remove("it-members")
            elif i < 6:
                groups.remove("confluence-users")
            self.em.add_user(login, f"{login}@example.com", f"Сотрудник {i}", groups=groups)
            rows.append(row("Сотрудник", str(i), login, f"{login}@example.com", WORK,
                            "2020-01-01", "", IT))
        for i in range(500):
            login = f"g{i}"
            self.em.add_user(login, f"{login}@example.com", f"Ушедший {i}", active=i < 4)
            rows.append(row("Ушедший", str(i), login, f"{login}@example.com", GONE, "2019-01-01",
                            "2020-01-01", HR))
        self.staff(rows)
        run = self.run_tool()
        self.assertEqual(run.status, 0, run.log("error.log")[:2000])
        self.assertEqual(sorted(self.changes()), sorted(
            ["POST /rest/api/2/group/user?groupname=it-members"] * 3 +
            ["POST /rest/api/2/group/user?groupname=confluence-users"] * 3 +
            [f"PUT /rest/api/2/user?username=g{i}" for i in range(4)]))
        # The member lists of the managed groups, one read for each person
        # found in none of them (the 500 dismissed, whose groups were taken),
        # and one more right before each switch-off.
        pages = [r for r in self.em.requests if r.path.startswith("/rest/api/2/group/member")]
        reads = [r for r in self.em.requests
                 if r.method == "GET" and r.path.startswith("/rest/api/2/user?")]
        self.assertEqual(len(reads), 504)
        # 30 pages for each of the three big groups, one for each other group.
        self.assertLess(len(pages), 150)

    def test_one_run_at_a_time(self):
        # Without the new keys: the lock holds for every run.
        self.settings(default_groups="confluence-users")
        self.staff([row("Новый", "Первый", "n.one", "n.one@example.com", WORK, on(0, 0), "", IT)])
        with open(os.path.join(self.dir, "jira-staff-sync.lock"), "w") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            held.write("PID 4242, начат 2026/01/01 07:00:00\n")
            held.flush()
            run = self.run_tool()
            self.assertEqual(run.status, 1)
            self.assertRegex(run.err, r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d в этой папке уже идёт "
                             r"другой запуск \(PID 4242, начат 2026/01/01 07:00:00, файл "
                             r"\./jira-staff-sync\.lock\): этот запуск остановлен\n$")
            self.assertEqual(self.em.requests, [])
            # A dry run sends nothing and may run beside it.
            self.settings("dryRun: true\n", default_groups="confluence-users")
            self.assertEqual(self.run_tool().status, 0)
            self.settings(default_groups="confluence-users")
        # Released with its holder: the next run goes ahead.
        run = self.run_tool()
        self.assertEqual(run.status, 0, run.log("error.log"))
        self.assertIn("POST /rest/api/2/user", self.changes())


if __name__ == "__main__":
    unittest.main()
