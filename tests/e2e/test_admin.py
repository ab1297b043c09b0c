"""What an administrator sees and changes without a developer: departments
added in the settings file, errors the journal can tell apart, with the
binary against the Jira emulator."""
import os
import re
import subprocess
import unittest

from support import (BINARY, GONE, HEADER, HR, IT, SECRET_TOKEN, WORK, day, ended, own_second,
                     row, run_binary, start_jira, temp_dir)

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


if __name__ == "__main__":
    unittest.main()
