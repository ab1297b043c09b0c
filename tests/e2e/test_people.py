"""People, not rows: a reconciling run (the packaged reconcile: true and
catchUpDays: 7) against the emulator, which finds logins without letter
case as Jira does. Each case is run with parallel 1 and 8 and must end the
same way: only the right person's account changed, only what must change,
and totals that say what happened."""
import json
import os
import unittest

from support import (GONE, HEADER, HR, IT, SECRET_TOKEN, WORK, day, row, run_binary,
                     start_jira, temp_dir)

UNKNOWN = "00000000-0000-0000-0000-000000000000"
ALL = ["it-members", "confluence-users", "jira-software-users"]


def records(run, name="output.log"):
    return run.log_lines(name)


def errors(run):
    return [line for line in run.log_lines("error.log") if line.startswith("[")]


class PeopleTest(unittest.TestCase):
    def start(self, parallel, extra=""):
        self.dir = temp_dir(self)
        self.em = start_jira(self)
        with open(os.path.join(self.dir, "config.yaml"), "w", encoding="utf-8") as f:
            f.write(f"host: {self.em.url}\ntoken: {SECRET_TOKEN}\ndataFile: staff.csv\n"
                    "errorExitCode: 2\njiraRetries: 0\nreconcile: true\ncatchUpDays: 7\n"
                    f"parallel: {parallel}\n"
                    "processUsers:\n  defaultGroups: confluence-users,jira-software-users\n"
                    + extra)

    def run_with(self, rows):
        with open(os.path.join(self.dir, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + "".join(rows))
        return run_binary(["process-users", "-c", "config.yaml"], self.dir)

    def changes(self):
        return [f"{r.method} {r.path} {r.body.decode('utf-8')}".strip()
                for r in self.em.changing_requests()]

    def each_parallel(self, case):
        for parallel in (1, 8):
            with self.subTest(parallel=parallel):
                case(parallel)

    def test_01_dismissal_of_a_namesake_changes_nobody(self):
        def case(parallel):
            self.start(parallel)
            self.em.add_user("a.kozlov", "andrey.kozlov@example.com", "Козлов Андрей",
                             groups=ALL)
            run = self.run_with([
                row("Козлов", "Андрей", "a.kozlov", "andrey.kozlov@example.com", WORK,
                    "2020-01-01", "", IT),
                row("Козлов", "Алексей", "a.kozlov", "alexey.kozlov@example.com", GONE,
                    "2021-01-01", day(-1), IT),
            ])
            self.assertEqual(run.status, 2)
            self.assertEqual(self.changes(), [])
            self.assertEqual(errors(run), [
                "[USERS][Ошибка]В файле сотрудников логин a.kozlov у двух человек: {it-members "
                "Козлов Андрей Андрей a.kozlov andrey.kozlov@example.com true} и "
                f"{{{IT} Козлов Алексей Алексей a.kozlov alexey.kozlov@example.com false}}: в "
                "Jira ничего не меняем; дайте одному из них другой логин в файле сотрудников"])
            user = self.em.state()["users"]["a.kozlov"]
            self.assertEqual((user["active"], user["emailAddress"]),
                             (True, "andrey.kozlov@example.com"))
        self.each_parallel(case)

    def test_02_switch_off_sends_only_the_flag(self):
        def case(parallel):
            self.start(parallel)
            self.em.add_user("d.gone", "Dmitry.Gone@example.com", "Исправлено Администратором")
            run = self.run_with([row("Ушедший", "Дмитрий", "d.gone", "dmitry.gone@example.com",
                                     GONE, "2019-01-01", day(-1), IT)])
            self.assertEqual(run.status, 0, run.log("error.log"))
            self.assertEqual(self.changes(), ['PUT /rest/api/2/user?username=d.gone '
                                              '{"active":false}'])
            user = self.em.state()["users"]["d.gone"]
            self.assertEqual((user["active"], user["emailAddress"], user["displayName"]),
                             (False, "Dmitry.Gone@example.com", "Исправлено Администратором"))
            self.assertIn("[USERS][Инфо]Количество отключенных сотрудников - 1", records(run))
        self.each_parallel(case)

    def test_03_rehire_switched_on_by_hand_stays_on(self):
        def case(parallel):
            self.start(parallel)
            # Switched back on by the administrator after yesterday's error.
            self.em.add_user("r.back", "r.back@example.com", "Вернувшийся Роман", groups=ALL)
            rows = [row("Вернувшийся", "Роман", "r.back", "r.back@example.com", GONE,
                        "2019-01-01", day(-7), IT),
                    row("Вернувшийся", "Роман", "r.back", "r.back@example.com", WORK, day(-1), "",
                        IT)]
            for _ in range(2):
                run = self.run_with(rows)
                self.assertEqual(run.status, 0, run.log("error.log"))
            self.assertEqual(self.changes(), [])
            self.assertTrue(self.em.state()["users"]["r.back"]["active"])
        self.each_parallel(case)

    def test_04_two_people_in_letter_case_are_not_merged(self):
        def case(parallel):
            self.start(parallel)
            run = self.run_with([
                row("Петров", "Андрей", "a.petrov", "andrey.petrov@example.com", WORK, day(), "",
                    IT),
                row("Петрова", "Алла", "A.Petrov", "alla.petrova@example.com", WORK, day(), "",
                    HR),
            ])
            self.assertEqual(run.status, 2)
            self.assertEqual(self.changes(), [])
            self.assertEqual(len(errors(run)), 1)
            self.assertIn("логин A.Petrov у двух человек", errors(run)[0])
        self.each_parallel(case)

    def test_05_corrected_login_makes_no_second_account(self):
        def case(parallel):
            self.start(parallel)
            self.em.add_user("n.ivanva", "n.ivanova@example.com", "Иванова Нина", groups=ALL)
            run = self.run_with([row("Иванова", "Нина", "n.ivanova", "n.ivanova@example.com",
                                     WORK, day(-2), "", IT)])
            self.assertEqual(run.status, 2)
            self.assertEqual(self.changes(), [])
            self.assertEqual(errors(run), [
                "[USERS][Ошибка]Адрес n.ivanova@example.com в Jira уже у учётной записи "
                "n.ivanva: учётная запись n.ivanova не создана, письмо не отправлено; переименуйте "
                "учётную запись n.ivanva в Jira в n.ivanova или исправьте логин в файле "
                "сотрудников"])
        self.each_parallel(case)

    def test_06_switch_off_that_jira_ignored_is_not_counted(self):
        def case(parallel):
            self.start(parallel)
            self.em.ignores_active = True
            self.em.add_user("d.gone", "d.gone@example.com", "Ушедший Дмитрий")
            run = self.run_with([row("Ушедший", "Дмитрий", "d.gone", "d.gone@example.com", GONE,
                                     "2019-01-01", day(-1), IT)])
            self.assertEqual(run.status, 2)
            self.assertEqual(errors(run), [
                "[USERS][Ошибка]Jira ответила, что отключила учётную запись d.gone, но она "
                "осталась активной (Jira до версии 8.3 не меняет поле active): отключите её "
                "вручную"])
            lines = records(run)
            self.assertIn("[USERS][Инфо]Количество отключенных сотрудников - 0", lines)
            self.assertIn("[USERS][Инфо]Количество сотрудников c ошибками - 1", lines)
        self.each_parallel(case)

    def test_07_nothing_to_do_is_no_error(self):
        def case(parallel):
            self.start(parallel)
            run = self.run_with([
                row("Никогда", "Небыл", "never", "never@example.com", GONE, "2019-01-01",
                    day(-1), IT),
                row("Старый", "Отдел", "old.dept", "old@example.com", WORK, "2020-01-01", "",
                    UNKNOWN),
            ])
            self.assertEqual(run.status, 0, run.log("error.log"))
            self.assertEqual(run.log("error.log"), "")
            lines = records(run)
            self.assertIn("[USERS][Инфо]Учётной записи never в Jira нет: отключать нечего", lines)
            self.assertIn("[USERS][Инфо]Количество сотрудников c ошибками - 0", lines)
            self.assertEqual(self.changes(), [])
        self.each_parallel(case)

    def test_08_same_morning_rerun_changes_nothing(self):
        def case(parallel):
            self.start(parallel)
            self.em.add_user("d.gone", "d.gone@example.com", "Ушедший Дмитрий")
            rows = [row("Новиков", "Ян", "y.new", "y.new@example.com", WORK, day(), "", IT),
                    row("Ушедший", "Дмитрий", "d.gone", "d.gone@example.com", GONE, "2019-01-01",
                        day(-1), IT)]
            first = self.run_with(rows)
            self.assertEqual(first.status, 0, first.log("error.log"))
            before = len(self.changes())
            # The account, three groups (one refused: Jira made it by itself), off.
            self.assertEqual(before, 5)
            again = self.run_with(rows)
            self.assertEqual(again.status, 0, again.log("error.log"))
            self.assertEqual(len(self.changes()), before)
            self.assertIn("[USERS][Инфо]Количество сотрудников c ошибками - 0", records(again))
        self.each_parallel(case)

    def test_09_refused_creation_names_the_person_and_jiras_reason(self):
        def case(parallel):
            self.start(parallel)
            self.em.script("POST", "/rest/api/2/user", "respond", status=400,
                           content_type="application/json",
                           body=json.dumps({"errorMessages": ["Лицензия исчерпана"],
                                            "errors": {"email": "bad\x1b[2J"}}).encode())
            run = self.run_with([row("Новиков", "Ян", "y.new", "y.new@example.com", WORK, day(),
                                     "", IT)])
            self.assertEqual(run.status, 2)
            # The refused creation, and no group request after it.
            self.assertEqual([c.split(" ")[:2] for c in self.changes()],
                             [["POST", "/rest/api/2/user"]])
            self.assertEqual(errors(run)[0], "[USERS][Ошибка]Учётная запись y.new не создана: "
                             "Лицензия исчерпана; email: bad\\x1b[2J")
            self.assertIn("[USERS][Инфо]Количество сотрудников c ошибками - 1", records(run))
        self.each_parallel(case)

    def test_10_department_move_takes_the_old_access_away(self):
        def case(parallel):
            self.start(parallel, "moveDepartments: true\n")
            self.em.add_user("m.move", "m.move@example.com", "Переведённый Марк",
                             groups=ALL + ["project-x"])
            self.em.groups["project-x"] = ["m.move"]
            run = self.run_with([row("Переведённый", "Марк", "m.move", "m.move@example.com", WORK,
                                     day(-3), "", HR)])
            self.assertEqual(run.status, 0, run.log("error.log"))
            self.assertEqual(sorted(self.changes()), sorted([
                'POST /rest/api/2/group/user?groupname=hr-members {"name":"m.move"}',
                "DELETE /rest/api/2/group/user?groupname=it-members&username=m.move"]))
            groups = {g for g, m in self.em.state()["groups"].items() if "m.move" in m}
            self.assertEqual(groups, {"hr-members", "confluence-users", "jira-software-users",
                                      "project-x"})
            self.assertIn("[GROUP][Инфо]Пользователь m.move удалён из группы it-members",
                          records(run))
        self.each_parallel(case)


if __name__ == "__main__":
    unittest.main()
