"""A dry run asked for on either side (the command line or the settings
file) sends nothing to Jira, whatever the other side says."""
import os
import unittest

from support import SECRET_TOKEN, HEADER, IT, GONE, WORK, day, row, run_binary, temp_dir
from jira_emulator import JiraEmulator


class DryRunTest(unittest.TestCase):
    def test_either_side_makes_a_dry_run(self):
        # (command line has --dry-run, the settings file's dryRun line, requests expected)
        rows = [
            (True, "dryRun: false\n", False),
            (True, "", False),
            (True, "dryRun: true\n", False),
            (False, "dryRun: true\n", False),
            (False, "dryRun: false\n", True),
            (False, "", True),
        ]
        for flag, line, sends in rows:
            with self.subTest(flag=flag, line=line):
                em = JiraEmulator(token=SECRET_TOKEN, groups=["it-members", "confluence-users"])
                em.start()
                self.addCleanup(em.stop)
                em.users["gone"] = {"name": "gone", "active": True}
                folder = temp_dir(self)
                with open(os.path.join(folder, "staff.csv"), "w", encoding="utf-8") as f:
                    f.write(HEADER + row("Новиков", "Ян", "new", "new@example.com", WORK, day(),
                                         "", IT) +
                            row("Ушедший", "Лев", "gone", "g@example.com", GONE, "2019-01-01",
                                day(-1), IT))
                with open(os.path.join(folder, "config.yaml"), "w", encoding="utf-8") as f:
                    f.write(f"host: {em.url}\ntoken: {SECRET_TOKEN}\ndataFile: staff.csv\n"
                            "processUsers:\n  defaultGroups: confluence-users\n" + line)
                args = ["process-users", "-c", "config.yaml"] + (["--dry-run"] if flag else [])
                run = run_binary(args, folder)
                self.assertEqual(run.status, 0, run.err)
                self.assertEqual(bool(em.requests), sends, em.requests)
                dry = "Пробный запуск: в Jira ничего не меняется, письма не отправляются"
                self.assertEqual(dry in run.log(), not sends)


if __name__ == "__main__":
    unittest.main()
