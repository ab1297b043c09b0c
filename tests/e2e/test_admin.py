"""What an administrator changes without a developer: departments added in
the settings file, with the binary against the Jira emulator."""
import os
import unittest

from support import HEADER, HR, IT, SECRET_TOKEN, WORK, day, row, run_binary, start_jira, temp_dir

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


if __name__ == "__main__":
    unittest.main()
