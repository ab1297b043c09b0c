"""Helpers for the end-to-end tests: the binary, staff files, run logs."""
import datetime
import glob
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "peers"))

BINARY = os.environ.get("JSS_BINARY", "")
HEADER = "Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;Офис_минус_1_GUID\n"
IT = "D18B78BF-2CFB-40C8-BD6A-3BE47A765794"   # it-members
HR = "909EC8C0-D456-444D-A108-DC797AD08633"   # hr-members
WORK, GONE = "Работает", "Не работает"


def day(offset=0):
    return (datetime.date.today() + datetime.timedelta(days=offset)).isoformat()


def row(surname, name, login, email, status, hired="", dismissed="", guid=IT):
    return f"{surname};{name};{login};{email};{status};{hired};{dismissed};{guid}\n"


class Run:
    def __init__(self, status, out, err, folder):
        self.status, self.out, self.err, self.folder = status, out, err, folder

    def log(self, name="output.log"):
        with open(os.path.join(self.folder, name), encoding="utf-8") as f:
            return f.read()

    def log_lines(self, name="output.log"):
        """Record lines without time stamps."""
        return [re.sub(r"^(\[[^\]]*\]\[[^\]]*\])\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ", r"\1", line)
                for line in self.log(name).splitlines()]

    @property
    def console(self):
        """Standard output after the start-up notice."""
        return self.out.split("error.log", 1)[1]


def run_binary(args, cwd, env=None, timeout=120):
    environment = dict(os.environ)
    for name in ("HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy", "SSL_CERT_FILE",
                 "SSL_CERT_DIR"):
        environment.pop(name, None)
    environment.update(env or {})
    before = set(glob.glob(os.path.join(cwd, "logs", "*", "*")))
    p = subprocess.run([BINARY, *args], cwd=cwd, env=environment, capture_output=True,
                       timeout=timeout, stdin=subprocess.DEVNULL)
    after = set(glob.glob(os.path.join(cwd, "logs", "*", "*")))
    new = sorted(after - before) or sorted(after)
    return Run(p.returncode, p.stdout.decode("utf-8", "replace"),
               p.stderr.decode("utf-8", "replace"), new[-1] if new else None)


def temp_dir(test):
    d = tempfile.TemporaryDirectory(prefix="jss-e2e-")
    test.addCleanup(d.cleanup)
    return d.name
