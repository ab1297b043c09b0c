"""A run asked to stop (SIGTERM from systemctl stop or a shutdown, SIGINT
from Ctrl-C): no employee starts after the signal, those under way finish,
every change made to Jira has its records, the last record says the run was
stopped, and the exit status is 128 + the signal. A second signal ends the
run at once."""
import glob
import os
import signal
import subprocess
import time
import unittest

from support import BINARY, SECRET_TOKEN, WORK, HEADER, IT, day, row, temp_dir
from jira_emulator import JiraEmulator

TOKEN = SECRET_TOKEN


class SignalTest(unittest.TestCase):
    def start(self, parallel):
        folder = temp_dir(self)
        with open(os.path.join(folder, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + "".join(
                row(f"Новиков{i}", "Ян", f"new{i}", f"new{i}@example.com", WORK, day(), "", IT)
                for i in range(200)))
        em = JiraEmulator(token=TOKEN, groups=["it-members", "confluence-users"],
                          latency_ms=30).start()
        self.addCleanup(em.stop)
        with open(os.path.join(folder, "settings.yaml"), "w", encoding="utf-8") as f:
            f.write(f"dataFile: staff.csv\nhost: {em.url}\ntoken: {TOKEN}\nparallel: {parallel}\n"
                    "processUsers:\n  defaultGroups: confluence-users\n")
        out = open(os.path.join(folder, "console"), "wb")
        self.addCleanup(out.close)
        p = subprocess.Popen([BINARY, "process-users", "-c", "settings.yaml"], cwd=folder,
                             stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        return folder, em, p

    @staticmethod
    def log(folder):
        found = glob.glob(os.path.join(folder, "logs", "*", "*", "output.log"))
        with open(found[0], encoding="utf-8") as f:
            return f.read()

    def test_first_signal_drains_and_records_everything(self):
        for signum, parallel in ((signal.SIGTERM, 1), (signal.SIGTERM, 8), (signal.SIGINT, 4)):
            with self.subTest(signal=signum.name, parallel=parallel):
                folder, em, p = self.start(parallel)
                time.sleep(1.5)
                p.send_signal(signum)
                self.assertEqual(p.wait(timeout=60), 128 + signum)
                log = self.log(folder)
                self.assertTrue(log.endswith(
                    f"Запуск остановлен по сигналу {signum.name}: новые сотрудники не начаты, "
                    "начатые доведены до конца\n"), log[-300:])
                # Every account Jira holds, and every membership, was logged.
                users = em.state()["users"]
                self.assertGreater(len(users), 0)
                self.assertLess(len(users), 200, "the run was to stop early")
                for login in users:
                    self.assertIn(f"Создаём пользователя {login}\n", log)
                    self.assertIn(f"Пользователь {login} успешно добавлен в группу "
                                  "confluence-users\n", log)
                # Those under way finished; nobody started after them.
                created = [r for r in em.requests if r.method == "POST" and
                           r.path == "/rest/api/2/user"]
                self.assertEqual(len(created), len(users))
                self.assertIn("Количество отключенных сотрудников - 0", log)

    def test_second_signal_ends_at_once(self):
        folder, em, p = self.start(1)
        # Every answer takes long: the first signal waits for one.
        em.latency = 3
        time.sleep(1)
        p.send_signal(signal.SIGTERM)
        time.sleep(0.3)
        start = time.monotonic()
        p.send_signal(signal.SIGTERM)
        self.assertEqual(p.wait(timeout=60), 128 + signal.SIGTERM)
        self.assertLess(time.monotonic() - start, 2)


if __name__ == "__main__":
    unittest.main()
