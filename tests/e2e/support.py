"""Helpers for the end-to-end tests: the binary, staff files, run logs."""
import datetime
import glob
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "peers"))

BINARY = os.environ.get("JSS_BINARY", "")
HEADER = "Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;Офис_минус_1_GUID\n"
IT = "D18B78BF-2CFB-40C8-BD6A-3BE47A765794"   # it-members
HR = "909EC8C0-D456-444D-A108-DC797AD08633"   # hr-members
WORK, GONE = "Работает", "Не работает"
# The secrets every scenario uses: distinctive, so that a scan of all the
# suite's traffic and output finds any place they leak to.
SECRET_TOKEN = "jss-token-7Xq93vPfL2"
SECRET_PASSWORD = "jss-pass-Wk84zQe1"
# When a list, every run of the binary is added to it (see test_secrets).
RECORDING = None


def today(env=None):
    """Today's date as the binary run with `env` (added to this process's
    environment) sees it: the same clock, a faked one included, and the same
    time zone."""
    if not env or "TZ" not in env:
        return datetime.date.today()
    out = subprocess.run(["date", "+%Y-%m-%d"], env={**os.environ, **env}, check=True,
                         capture_output=True, text=True).stdout.strip()
    return datetime.date.fromisoformat(out)


def day(offset=0, env=None):
    """The date `offset` days from today, as the binary run with `env` sees
    it (see today)."""
    return (today(env) + datetime.timedelta(days=offset)).isoformat()


def row(surname, name, login, email, status, hired="", dismissed="", guid=IT):
    return f"{surname};{name};{login};{email};{status};{hired};{dismissed};{guid}\n"


class Run:
    def __init__(self, status, out, err, folder, max_rss_kb=0, seconds=0.0):
        self.status, self.out, self.err, self.folder = status, out, err, folder
        self.max_rss_kb, self.seconds = max_rss_kb, seconds

    def log(self, name="output.log"):
        # A full disk may have cut the last line short.
        with open(os.path.join(self.folder, name), encoding="utf-8", errors="replace") as f:
            return f.read()

    def log_lines(self, name="output.log"):
        """Record lines without time stamps."""
        return [re.sub(r"^(\[[^\]]*\]\[[^\]]*\])\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ", r"\1", line)
                for line in self.log(name).splitlines()]

    @property
    def console(self):
        """Standard output after the start-up notice."""
        return self.out.split("error.log", 1)[1]


# The second in which the last run in each working folder ended.
_LAST_END = {}


def own_second(cwd):
    """A run's log folder is named after the second in which it starts; a
    run in a folder where another ended in the same second waits for the
    next second, so that each run reads its own records."""
    while int(time.time()) <= _LAST_END.get(os.path.realpath(cwd), -1):
        time.sleep(0.02)


def ended(cwd):
    """A run in `cwd` ended now (see own_second)."""
    _LAST_END[os.path.realpath(cwd)] = int(time.time())


def run_binary(args, cwd, env=None, timeout=120, wrapper=()):
    """wrapper: a command that runs the binary (strace and its options)."""
    own_second(cwd)
    environment = dict(os.environ)
    for name in ("HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy", "SSL_CERT_FILE",
                 "SSL_CERT_DIR"):
        environment.pop(name, None)
    env = dict(env or {})
    if "ASAN_OPTIONS" in env and environment.get("ASAN_OPTIONS"):
        # Added to what the suite runs with (scripts/at_evening.sh's own).
        env["ASAN_OPTIONS"] = environment["ASAN_OPTIONS"] + ":" + env["ASAN_OPTIONS"]
    environment.update(env)
    before = set(glob.glob(os.path.join(cwd, "logs", "*", "*")))
    start = time.monotonic()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.Popen([*wrapper, BINARY, *args], cwd=cwd, env=environment, stdout=out, stderr=err,
                             stdin=subprocess.DEVNULL)
        # wait4 rather than wait, for the child's peak memory.
        deadline = start + timeout
        while True:
            pid, status, usage = os.wait4(p.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                p.kill()
                pid, status, usage = os.wait4(p.pid, 0)
                raise subprocess.TimeoutExpired(args, timeout)
            time.sleep(0.005)
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read(), err.read()
    ended(cwd)
    after = set(glob.glob(os.path.join(cwd, "logs", "*", "*")))
    new = sorted(after - before) or sorted(after)
    if RECORDING is not None:
        RECORDING.append(_recorded(args, cwd, stdout, stderr, new[-1] if new else None))
    return Run(p.returncode, stdout.decode("utf-8", "replace"), stderr.decode("utf-8", "replace"),
               new[-1] if new else None, usage.ru_maxrss, time.monotonic() - start)


def _recorded(args, cwd, stdout, stderr, folder):
    """What a run showed and wrote, and the Jira address it was given."""
    logs = []
    for name in ("output.log", "error.log"):
        path = os.path.join(folder, name) if folder else ""
        if path and os.path.exists(path):
            with open(path, "rb") as f:
                logs.append(f.read())
        else:
            logs.append(b"")
    host = None
    for i, arg in enumerate(args):
        if arg in ("-j", "--host") and i + 1 < len(args):
            host = args[i + 1]
        if arg in ("-c", "--config-file") and i + 1 < len(args):
            with open(os.path.join(cwd, args[i + 1]), encoding="utf-8") as f:
                m = re.search(r'^host: "?([^"\n]*)"?$', f.read(), re.M)
                host = m.group(1) if m else host
    return {"args": args, "host": host, "texts": [stdout, stderr, *logs]}


def temp_dir(test):
    d = tempfile.TemporaryDirectory(prefix="jss-e2e-")
    test.addCleanup(d.cleanup)
    return d.name


def write_letter(folder):
    """A welcome letter and its six pictures in `folder`, as the settings
    name them: letter.htm and img/."""
    with open(os.path.join(folder, "letter.htm"), "w", encoding="utf-8") as f:
        f.write("<p>Привет</p>\n")
    os.makedirs(os.path.join(folder, "img"), exist_ok=True)
    for name in ("welcome", "quote", "tovald", "telegram", "sign", "footer"):
        with open(os.path.join(folder, "img", name + ".png"), "wb") as f:
            f.write(b"png")


def shift_dates(value, days):
    """Every YYYY-MM-DD text in a decoded JSON value moved by `days`: a state
    file as a later morning finds it."""
    if isinstance(value, dict):
        return {k: shift_dates(v, days) for k, v in value.items()}
    if isinstance(value, list):
        return [shift_dates(v, days) for v in value]
    if isinstance(value, str) and len(value) == 10 and value[4] == "-" and value[7] == "-":
        try:
            day = datetime.date.fromisoformat(value)
        except ValueError:
            return value
        return (day + datetime.timedelta(days=days)).isoformat()
    return value


# The groups of a Jira that a reconciling run manages, with Jira Software's.
MANAGED_GROUPS = ["it-members", "hr-members", "confluence-users", "jira-software-users"]


def start_jira(test, groups=MANAGED_GROUPS):
    """The emulator with `groups`, putting new Jira Software users into its
    group as Jira does, stopped when `test` ends."""
    from jira_emulator import JiraEmulator
    em = JiraEmulator(token=SECRET_TOKEN, groups=groups,
                      application_groups={"jira-software": "jira-software-users"}).start()
    test.addCleanup(em.stop)
    return em

