"""A full reconciliation reads Jira through the managed groups' member
lists: every page, whatever the group's size; the same decisions as reads
one by one; a fallback to them when Jira refuses the lists; and accounts
that no staff record names listed, never changed."""
import os
import random
import re
import unittest

from support import (GONE, HEADER, HR, IT, MANAGED_GROUPS, SECRET_TOKEN, WORK, day, row,
                     run_binary, start_jira, temp_dir)



class BulkReadTest(unittest.TestCase):
    def start(self):
        self.dir = temp_dir(self)
        self.em = start_jira(self)
        with open(os.path.join(self.dir, "config.yaml"), "w", encoding="utf-8") as f:
            f.write(f"host: {self.em.url}\ntoken: {SECRET_TOKEN}\ndataFile: staff.csv\n"
                    "errorExitCode: 2\njiraRetries: 0\nreconcile: true\nparallel: 4\n"
                    "maxSwitchOffs: 0\nmoveDepartments: true\n"
                    "processUsers:\n  defaultGroups: confluence-users\n"
                    "  createAll: true\n  disableAll: true\n")

    def staff(self, rows):
        with open(os.path.join(self.dir, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + "".join(rows))

    def plan(self):
        run = run_binary(["process-users", "-c", "config.yaml", "--dry-run"], self.dir)
        lines = [re.sub(r"^\[[^\]]*\]\[[^\]]*\]", "", line) for line in run.log_lines()]
        return run, [line for line in lines if line.startswith("План") or
                     line.startswith("Учётные записи в управляемых")]

    def test_every_page_of_every_size(self):
        self.start()
        sizes = {"it-members": 51, "hr-members": 50, "confluence-users": 0,
                 "jira-software-users": 120}
        rows = []
        n = 0
        for group, size in sizes.items():
            for _ in range(size):
                login = f"u{n:03d}"
                self.em.add_user(login, f"{login}@example.com", "x", groups=[group])
                guid = HR if group == "hr-members" else IT
                rows.append(row("Сотрудник", str(n), login, f"{login}@example.com", WORK,
                                "2020-01-01", "", guid))
                n += 1
        self.staff(rows)
        run, _ = self.plan()
        pages = [r.path for r in self.em.requests if "/group/member" in r.path]
        counts = {g: sum(1 for p in pages if f"groupname={g}&" in p) for g in sizes}
        self.assertEqual(counts, {"it-members": 2, "hr-members": 1, "confluence-users": 1,
                                  "jira-software-users": 3})
        # Everyone was in a list: no read one by one.
        self.assertEqual([r for r in self.em.requests if r.path.startswith("/rest/api/2/user?")],
                         [])
        self.assertIn(f"учётных записей {n}", run.log())

    def test_fallback_when_jira_refuses_the_lists(self):
        self.start()
        self.em.add_user("w1", "w1@example.com", "x", groups=["it-members"])
        self.staff([row("Сотрудник", "1", "w1", "w1@example.com", WORK, "2020-01-01", "", IT)])
        self.em.script("GET", "/rest/api/2/group/member*", "respond", status=403,
                       content_type="application/json",
                       body=b'{"errorMessages":["no permission"],"errors":{}}')
        run, plan = self.plan()
        self.assertIn("Списки участников групп не прочитаны, читаем учётные записи по одной: "
                      "ошибка обработки GET запроса по адресу", run.log())
        self.assertEqual(plan[-1], "План по людям (всего 1): создать учётную запись - 0, "
                                   "отключить - 0, включить - 0, добавить в группы - 1, убрать из "
                                   "групп - 0, изменить имя - 0, отправить положенное письмо - 0, без изменений - 0, "
                                   "отложено защитой - 0, с ошибками - 0")
        self.assertEqual(len([r for r in self.em.requests
                              if r.path.startswith("/rest/api/2/user?")]), 1)

    def test_pages_that_do_not_add_up_are_not_trusted(self):
        self.start()
        rows = []
        for i in range(120):
            login = f"u{i:03d}"
            # Every third lacks the default group: the plan has work to do.
            groups = ["it-members"] + (["confluence-users"] if i % 3 else [])
            self.em.add_user(login, f"{login}@example.com", "x", groups=groups)
            rows.append(row("Сотрудник", str(i), login, f"{login}@example.com", WORK,
                            "2020-01-01", "", IT))
        self.staff(rows)
        _, clean = self.plan()
        for fault in ("repeat", "empty", "total", "500"):
            with self.subTest(fault):
                if fault == "500":
                    self.em.script("GET", "/rest/api/2/group/member?groupname=it-members&"
                                   "includeInactiveUsers=true&startAt=50*", "respond", times=1,
                                   status=500, content_type="text/html", body=b"<html>oops</html>")
                else:
                    self.em.page_faults["it-members"] = fault
                run, plan = self.plan()
                self.em.page_faults.clear()
                self.em.rules.clear()
                self.assertIn("[USERS][Инфо]Списки участников групп не прочитаны, читаем учётные "
                              "записи по одной: ", "\n".join(run.log_lines()))
                if fault != "500":
                    self.assertIn("список группы it-members не сходится: ", run.log())
                self.assertEqual(plan, clean)

    def test_accounts_unknown_to_the_staff_file_are_listed_not_changed(self):
        self.start()
        self.em.add_user("stranger", "s@example.com", "Чужой", groups=["it-members"])
        self.em.add_user("w1", "w1@example.com", "x", groups=["it-members"])
        self.staff([row("Сотрудник", "1", "w1", "w1@example.com", WORK, "2020-01-01", "", IT)])
        run = run_binary(["process-users", "-c", "config.yaml"], self.dir)
        self.assertEqual(run.status, 0, run.log("error.log"))
        self.assertIn("[USERS][Инфо]Учётные записи в управляемых группах, которых нет в файле "
                      "сотрудников (1), не меняем: stranger", run.log_lines())
        self.assertFalse(any("stranger" in r.path or b"stranger" in r.body
                             for r in self.em.changing_requests()))

    def test_same_decisions_as_reads_one_by_one(self):
        for seed in range(4):
            with self.subTest(seed=seed):
                self.start()
                rng = random.Random(seed)
                rows = []
                for i in range(rng.randint(20, 80)):
                    login = f"p{i}"
                    guid = rng.choice([IT, HR])
                    kind = rng.random()
                    if kind < 0.6:  # an account, some groups, perhaps switched off
                        groups = rng.sample(MANAGED_GROUPS, rng.randint(0, 3))
                        email = f"{login}@example.com" if rng.random() < 0.9 else "x@example.com"
                        self.em.add_user(login, email, "x", active=rng.random() < 0.8,
                                         groups=groups)
                    at_work = rng.random() < 0.7
                    rows.append(row("Ф", str(i), login.upper() if rng.random() < 0.1 else login,
                                    f"{login}@example.com", WORK if at_work else GONE,
                                    "2020-01-01", "" if at_work else day(-rng.randint(1, 30)),
                                    guid))
                self.staff(rows)
                _, bulk = self.plan()
                self.em.script("GET", "/rest/api/2/group/member*", "respond", status=403,
                               content_type="application/json", body=b"{}")
                _, single = self.plan()
                self.em.rules.clear()
                self.assertEqual([line for line in bulk if line.startswith("План")], single)


if __name__ == "__main__":
    unittest.main()
