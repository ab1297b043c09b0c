"""The README's first command, the whole job on this machine, run twice in a
fresh folder."""
import json
import os
import subprocess
import unittest

from support import temp_dir

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class DemoTest(unittest.TestCase):
    def test_demo_runs_and_runs_again(self):
        folder = temp_dir(self)
        for attempt in (1, 2):
            with self.subTest(attempt=attempt):
                p = subprocess.run(["bash", os.path.join(ROOT, "scripts", "demo.sh"), folder],
                                   capture_output=True, timeout=800, stdin=subprocess.DEVNULL)
                self.assertEqual(p.returncode, 0, p.stderr.decode(errors="replace")[-3000:])
                with open(os.path.join(folder, "result.json"), encoding="utf-8") as f:
                    result = json.load(f)
                self.assertEqual(result["status"], 0)
                self.assertEqual(result["created"], ["a.ivanova", "a.popov", "d.smirnov",
                                                     "m.kuznetsova", "o.lebedeva"])
                self.assertEqual(result["deactivated"], ["m.pavlov", "s.alekseev", "t.egorova"])
                self.assertEqual(result["groups"]["confluence-users"],
                                 ["a.ivanova", "d.smirnov", "m.kuznetsova", "a.popov",
                                  "o.lebedeva"])
                self.assertEqual(result["messages"], 5)
                self.assertEqual(len(os.listdir(os.path.join(folder, "mail"))), 5)
        self.assertIn("Accounts created on Jira (5)", p.stdout.decode())


if __name__ == "__main__":
    unittest.main()
