"""A full disk under a run, for real: the working folder on a small tmpfs
(mounted by the test, which needs root; skipped otherwise), 300 newcomers
against the Jira emulator. The first record that cannot be written stops
the run before its next change; every change Jira got has its record, in
output.log or, after the failure, on standard output; the run ends with
the fatal report and status 1; on a freed disk the next run finishes the
morning."""
import os
import subprocess
import tempfile
import unittest

from support import HEADER, IT, SECRET_TOKEN, WORK, day, row, run_binary, start_jira

PEOPLE = 300


def mount_tmpfs(folder, size):
    return subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder],
                          capture_output=True).returncode == 0


@unittest.skipUnless(os.geteuid() == 0, "needs root to mount a small file system")
class FullDiskTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="jss-disk-")
        # The reads of 300 people fit, their creations do not.
        if not mount_tmpfs(self.dir, "320k"):
            os.rmdir(self.dir)
            self.skipTest("mount -t tmpfs is not allowed here")
        self.addCleanup(os.rmdir, self.dir)
        self.addCleanup(subprocess.run, ["umount", "-l", self.dir])
        self.em = start_jira(self)

    def test_the_record_of_every_change_survives_a_full_disk(self):
        with open(os.path.join(self.dir, "config.yaml"), "w", encoding="utf-8") as f:
            f.write(f"host: {self.em.url}\ntoken: {SECRET_TOKEN}\ndataFile: staff.csv\n"
                    "errorExitCode: 2\njiraRetries: 0\nreconcile: true\n"
                    "processUsers:\n  defaultGroups: confluence-users\n")
        with open(os.path.join(self.dir, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + "".join(row("Новый", str(i), f"n{i:03d}", f"n{i:03d}@example.com",
                                         WORK, day(), "", IT) for i in range(PEOPLE)))
        run = run_binary(["process-users", "-c", "config.yaml"], self.dir)
        self.assertEqual(run.status, 1, run.err)
        self.assertRegex(run.err, r"Журнал запуска не записан: write \./logs/[^ ]*/output\.log: "
                                  r"no space left on device; запуск остановлен")
        with open(os.path.join(run.folder, "output.log"), encoding="utf-8",
                  errors="replace") as f:
            written = f.read()
        created = [r for r in self.em.changing_requests() if r.path == "/rest/api/2/user"]
        joined = [r for r in self.em.changing_requests() if r.path.startswith("/rest/api/2/group")]
        self.assertGreater(len(created), 0)
        self.assertLess(len(created), PEOPLE, "the disk never filled up")
        # Each request went out after its own record reached the file: the
        # run stopped at the first record that did not.
        for r in created:
            login = r.body.decode().split('"name":"')[1].split('"')[0]
            self.assertIn(f"Создаём пользователя {login}\n", written)
        for r in joined:
            login = r.body.decode().split('"name":"')[1].split('"')[0]
            group = r.path.split("groupname=")[1]
            self.assertIn(f"Добавляем пользователя {login} в группу {group}\n", written)
        # What happened after the failure is on standard output.
        for r in created:
            login = r.body.decode().split('"name":"')[1].split('"')[0]
            self.assertIn(f"Учётная запись {login} создана\n", run.out)

        # On a disk with room again, the next run finishes the morning.
        self.assertEqual(subprocess.run(["mount", "-o", "remount,size=4m", self.dir],
                                        capture_output=True).returncode, 0)
        last = run_binary(["process-users", "-c", "config.yaml"], self.dir)
        self.assertEqual(last.status, 0, last.log("error.log"))
        users = self.em.state()["users"]
        self.assertEqual(len(users), PEOPLE)


if __name__ == "__main__":
    unittest.main()
