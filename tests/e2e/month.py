#!/usr/bin/env python3
"""A seeded simulation of many mornings: the real binary against the Jira
emulator and a real mail server, with random hires, dismissals, rehires,
department corrections, logins in other letter case, hand edits in Jira,
and random faults (the mail server down, Jira refusing, lost answers, runs
killed, mornings missed, second runs). After every run it checks:

- nobody's account is changed for somebody else, and a switch sends only the
  active flag;
- no address gets a second welcome letter;
- every change in the emulator's journal has its record in that run's log;
- after a morning without faults: the run ends without errors, everyone is
  in step with the staff file, and every account the run made has had its
  letter (unless a run died while handing it over, which it then reports).

usage: month.py SEED MORNINGS   (JSS_BINARY names the binary)
Prints the figures and the violations; exits 1 if there was any."""
import datetime
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from support import (BINARY, GONE, HEADER, HR, IT, SECRET_TOKEN, WORK, row,  # noqa: E402
                     run_binary, shift_dates, write_letter)
from jira_emulator import JiraEmulator  # noqa: E402
from mail_server import MailServer, free_port  # noqa: E402

GROUPS = {IT: "it-members", HR: "hr-members"}
DEFAULTS = ["confluence-users", "jira-software-users"]
STATE = "jira-staff-sync.state"


class Person:
    def __init__(self, n, day, guid):
        self.login = f"p{n:04d}.user"
        self.email = f"p{n:04d}@example.com"
        self.surname, self.name = f"Фамилия{n}", f"Имя{n}"
        # Employment records: [status, hired day, dismissed day, guid, login as written]
        self.records = [[WORK, day, None, guid, self.login]]

    def deciding(self, today):
        """The record in effect that decides, as the tool must read it."""
        best = None
        for i, (status, hired, dismissed, guid, _) in enumerate(self.records):
            day = hired if status == WORK else dismissed
            if day > today - (0 if status == WORK else 1):
                continue
            if best is None or day >= best[0]:
                best = (day, i)
        return None if best is None else self.records[best[1]]




class Simulation:
    def __init__(self, seed, mornings):
        self.rng = random.Random(seed)
        self.mornings = mornings
        self.dir = tempfile.mkdtemp(prefix="jss-month-")
        self.em = JiraEmulator(token=SECRET_TOKEN, groups=list(GROUPS.values()) + DEFAULTS,
                               application_groups={"jira-software": "jira-software-users"}).start()
        self.mail = MailServer().start()
        self.people = []
        self.violations = []
        self.figures = {"runs": 0, "killed": 0, "missed": 0, "clean mornings": 0, "letters": 0,
                        "accounts": 0, "switched off": 0, "faults": 0}
        self.interrupted_letters = set()  # logins the tool reported as maybe sent
        write_letter(self.dir)

    # The world.

    def date(self, day, today):
        return (datetime.date.today() + datetime.timedelta(days=day - today)).isoformat()

    def write_staff(self, today):
        rows = []
        for p in self.people:
            for status, hired, dismissed, guid, written in p.records:
                rows.append(row(p.surname, p.name, written, p.email, status,
                                self.date(hired, today),
                                "" if dismissed is None else self.date(dismissed, today), guid))
        self.rng.shuffle(rows)
        with open(os.path.join(self.dir, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + "".join(rows))

    def settings(self, parallel, smtp_port):
        with open(os.path.join(self.dir, "config.yaml"), "w", encoding="utf-8") as f:
            f.write(f"host: {self.em.url}\ntoken: {SECRET_TOKEN}\ndataFile: staff.csv\n"
                    f"errorExitCode: 2\njiraRetries: 0\nreconcile: true\ncatchUpDays: 7\n"
                    f"parallel: {parallel}\nmoveDepartments: true\nreactivateRehired: true\n"
                    # A staff list of a few dozen loses a fifth in a day by chance.
                    "minStaffShare: 0\n"
                    f"processUsers:\n  defaultGroups: {','.join(DEFAULTS)}\n"
                    "sendEmail:\n  from: helpdesk@example.com\n  smtpHost: 127.0.0.1\n"
                    f"  smtpPort: {smtp_port}\n  sendEmailToNew: true\n"
                    "  emailFile: letter.htm\n  imagesFolder: img\n")

    def events(self, today):
        rng = self.rng
        for _ in range(rng.randint(0, 3)):
            p = Person(len(self.people), today - rng.choice([0, 0, 0, 1, 2]),
                       rng.choice([IT, HR]))
            if rng.random() < 0.15:
                p.records[0][4] = p.login.upper()  # the export's letter case
            self.people.append(p)
        at_work = [p for p in self.people
                   if (d := p.deciding(today)) is not None and d[0] == WORK]
        for p in rng.sample(at_work, min(len(at_work), rng.randint(0, 2))):
            # Dismissed yesterday: the record is updated, as personnel systems do.
            last = p.records[-1]
            if last[1] < today - 1:
                last[0], last[2] = GONE, today - 1
        gone = [p for p in self.people if (d := p.deciding(today)) is not None and d[0] == GONE]
        if gone and rng.random() < 0.2:
            p = rng.choice(gone)
            if p.records[-1][2] < today:
                p.records.append([WORK, today, None, rng.choice([IT, HR]), p.login])
        recent = [p for p in at_work if p.records[-1][0] == WORK and p.records[-1][1] >= today - 3]
        if recent and rng.random() < 0.15:
            # HR corrects the department of a recent hire.
            p = rng.choice(recent)
            p.records[-1][3] = HR if p.records[-1][3] == IT else IT
        # Hand edits in Jira: a name changed by an administrator.
        with self.em.lock:
            names = [n for n, u in self.em.users.items() if u.get("active")]
        if names and rng.random() < 0.3:
            with self.em.lock:
                self.em.users[rng.choice(names)]["displayName"] = "Исправлено вручную"

    # Faults of one morning.

    def faults(self):
        rng = self.rng
        chosen = {"mail_down": rng.random() < 0.2, "jira_refuses": rng.random() < 0.15,
                  "lost_answer": rng.random() < 0.15, "kill": rng.random() < 0.1}
        if chosen["jira_refuses"]:
            method = rng.choice(["GET", "POST", "PUT"])
            self.em.script(method, None, "respond", times=rng.randint(1, 3), status=503,
                           content_type="text/html", body=b"<html>maintenance</html>")
        if chosen["lost_answer"]:
            self.em.script("POST", "/rest/api/2/user", "apply_then_close", times=1)
        return chosen

    # One run and its checks.

    def run_once(self, today, fault, parallel):
        self.settings(1 if fault["kill"] else parallel,
                      free_port() if fault["mail_down"] else self.mail.port)
        before_requests = len(self.em.requests)
        before_mail = len(self.mail.messages)
        self.figures["runs"] += 1
        if fault["kill"]:
            self.figures["killed"] += 1
            env = dict(os.environ)
            env.pop("SSL_CERT_FILE", None)
            logs_before = set(os.listdir(os.path.join(self.dir, "logs"))
                              if os.path.isdir(os.path.join(self.dir, "logs")) else [])
            p = subprocess.Popen([BINARY, "process-users", "-c", "config.yaml"], cwd=self.dir,
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(self.rng.uniform(0.05, 1.0))
            p.send_signal(signal.SIGKILL)
            p.wait()
            time.sleep(1.05)  # the next run gets a log folder of its own
            del logs_before
            log_text = self.newest_log()
            status = None
        else:
            run = run_binary(["process-users", "-c", "config.yaml"], self.dir, timeout=300)
            status = run.status
            log_text = run.log() if run.folder else ""
        requests = self.em.requests[before_requests:]
        letters = self.mail.messages[before_mail:]
        self.check_run(today, requests, letters, log_text)
        for line in log_text.splitlines():
            if "передавалось почтовому серверу, когда запуск прервался" in line:
                self.interrupted_letters.add(
                    line.split("Приветственное письмо для ")[1].split()[0].lower())
        return status, log_text

    def newest_log(self):
        folders = []
        for day in os.listdir(os.path.join(self.dir, "logs")):
            for t in os.listdir(os.path.join(self.dir, "logs", day)):
                folders.append(os.path.join(self.dir, "logs", day, t))
        if not folders:
            return ""
        newest = max(folders, key=os.path.getmtime)
        path = os.path.join(newest, "output.log")
        return open(path, encoding="utf-8").read() if os.path.exists(path) else ""

    def person(self, login):
        if not login:
            return None
        for p in self.people:
            if p.login.lower() == login.lower():
                return p
        return None

    def violation(self, text):
        self.violations.append(text)

    def check_run(self, today, requests, letters, log_text):
        import urllib.parse
        for r in requests:
            if r.method == "GET":
                continue
            parsed = urllib.parse.urlsplit(r.path)
            query = urllib.parse.parse_qs(parsed.query)
            body = json.loads(r.body) if r.body else {}
            if r.method == "POST" and parsed.path == "/rest/api/2/user":
                p = self.person(body.get("name", ""))
                if p is None or body.get("emailAddress", "").lower() != p.email:
                    self.violation(f"day {today}: account made for nobody or with another "
                                   f"address: {body}")
                if f"Создаём пользователя {body.get('name')}" not in log_text:
                    self.violation(f"day {today}: creation of {body.get('name')} not in the log")
            elif r.method == "PUT":
                login = query.get("username", [""])[0]
                if set(body) != {"active"}:
                    self.violation(f"day {today}: PUT of {login} sends more than the flag: {body}")
                p = self.person(login)
                d = p.deciding(today) if p else None
                want = None if d is None else d[0] == WORK
                if p is None or body.get("active") != want:
                    self.violation(f"day {today}: {login} switched to {body.get('active')} "
                                   f"against the staff file")
                word = "Включаем" if body.get("active") else "Отключаем"
                if f"{word} пользователя {login}" not in log_text:
                    self.violation(f"day {today}: switch of {login} not in the log")
            elif r.method in ("POST", "DELETE") and parsed.path == "/rest/api/2/group/user":
                group = query.get("groupname", [""])[0]
                login = (body.get("name", "") if r.method == "POST"
                         else query.get("username", [""])[0])
                if not login:
                    continue  # a request cut off by a kill: it changed nothing
                p = self.person(login)
                d = p.deciding(today) if p else None
                if d is None or d[0] != WORK:
                    self.violation(f"day {today}: membership of {login} in {group} changed, who "
                                   f"is not at work")
                word = (f"Добавляем пользователя {login} в группу {group}" if r.method == "POST"
                        else f"Удаляем пользователя {login} из группы {group}")
                if word not in log_text:
                    self.violation(f"day {today}: {r.method} {group} of {login} not in the log")
        counts = {}
        for m in self.mail.messages:
            for address in m[1]:
                counts[address] = counts.get(address, 0) + 1
        for address, n in counts.items():
            if n > 1:
                self.violation(f"day {today}: {n} letters to {address}")
        self.figures["letters"] = sum(counts.values())
        del letters

    def check_in_step(self, today, status, log_text):
        # A letter handed over when a run was killed is reported, never resent.
        if status != 0 and not (status == 2 and "когда запуск прервался" in log_text):
            self.violation(f"day {today}: a morning without faults ended with {status}")
        users = self.em.state()["users"]
        groups = self.em.state()["groups"]
        lowered = {n.lower(): n for n in users}
        for p in self.people:
            d = p.deciding(today)
            if d is None:
                continue
            name = lowered.get(p.login.lower())
            if d[0] == WORK:
                if name is None or not users[name]["active"]:
                    self.violation(f"day {today}: {p.login} at work without an active account")
                    continue
                dept = GROUPS[d[3]]
                for g in [dept] + DEFAULTS:
                    if name not in groups[g]:
                        self.violation(f"day {today}: {p.login} not in {g}")
                other = [g for g in GROUPS.values() if g != dept and name in groups[g]]
                if other:
                    self.violation(f"day {today}: {p.login} still in {other}")
                sent = sum(1 for m in self.mail.messages if p.email in m[1])
                made_by_tool = any(r.method == "POST" and r.path == "/rest/api/2/user" and
                                   json.loads(r.body).get("name", "").lower() == p.login.lower()
                                   for r in self.em.requests)
                if made_by_tool and sent != 1 and p.login.lower() not in self.interrupted_letters:
                    self.violation(f"day {today}: {p.login}'s account made, {sent} letters")
            elif name is not None and users[name]["active"]:
                self.violation(f"day {today}: {p.login} dismissed, account still active")

    def shift_state(self, days):
        path = os.path.join(self.dir, STATE)
        if not os.path.exists(path):
            return
        with open(path, encoding="utf-8") as f:
            data = shift_dates(json.load(f), -days)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(data, f)

    def run(self):
        start = time.monotonic()
        for today in range(self.mornings):
            if today:
                self.shift_state(1)
            self.events(today)
            self.write_staff(today)
            if today and self.rng.random() < 0.1:
                self.figures["missed"] += 1
                continue
            fault = self.faults()
            clean = not any(fault.values())
            if not clean:
                self.figures["faults"] += 1
            parallel = self.rng.choice([1, 4])
            status, log_text = self.run_once(today, fault, parallel)
            self.em.rules.clear()
            if clean:
                self.figures["clean mornings"] += 1
                self.check_in_step(today, status, log_text)
            elif self.rng.random() < 0.5:
                # A second run the same morning, after the fault has passed.
                status, log_text = self.run_once(
                    today, {"mail_down": False, "jira_refuses": False, "lost_answer": False,
                            "kill": False}, parallel)
                self.check_in_step(today, status, log_text)
        self.figures["accounts"] = len(self.em.state()["users"])
        self.figures["switched off"] = sum(1 for u in self.em.state()["users"].values()
                                           if not u["active"])
        self.figures["seconds"] = round(time.monotonic() - start, 1)
        self.em.stop()
        self.mail.stop()
        if not self.violations:
            shutil.rmtree(self.dir, ignore_errors=True)
        else:
            self.figures["kept"] = self.dir
        return self.violations


def main():
    if len(sys.argv) != 3:
        print(__doc__.split("\n\n")[-1].splitlines()[0], file=sys.stderr)
        return 2
    seed, mornings = int(sys.argv[1]), int(sys.argv[2])
    sim = Simulation(seed, mornings)
    violations = sim.run()
    print(f"seed {seed}, {mornings} mornings: " +
          ", ".join(f"{k} {v}" for k, v in sim.figures.items()))
    for v in violations[:50]:
        print("VIOLATION", v)
    print(f"violations: {len(violations)}")
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
