#!/usr/bin/env python3
"""A seeded simulation of many mornings: the real binary against the Jira
emulator and a real mail server, with random hires, dismissals, rehires,
department corrections, unknown departments, logins in other letter case,
hand edits in Jira, and random faults (the mail server down, Jira refusing,
lost answers, runs killed, a full disk, mornings missed, second runs); the guards
tripping (too many switch-offs, a cut or old staff file, a day let
through), full reconciliations through member lists whose pages do not add
up, and accounts edited by hand between a run's read and its change.

Before every real run a dry run on the same state gives the plan. After
every run it checks:

- the plan names exactly the changes the run then makes, as the emulator's
  journal shows them (only some of them when a fault cut the run short),
  and ends with the same exit status; a person whose account was edited
  between the read and the change is decided again, and the log says so;
- nobody's account is changed for somebody else, and a switch sends only the
  active flag;
- no address gets a second welcome letter;
- every change in the emulator's journal has its record in that run's log
  (or, once the disk is full, on standard output, and the run ends with
  the fatal report);
- after a morning without faults: everyone is in step with the staff file
  (but newcomers of unknown departments, who get no account), and every
  account the run made has had its letter (unless a run died while handing
  it over, which it then reports).

usage: month.py SEED MORNINGS   (JSS_BINARY names the binary)
Prints the figures and the violations; exits 1 if there was any."""
import datetime
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from support import (BINARY, GONE, HEADER, HR, IT, SECRET_TOKEN, WORK, ended,  # noqa: E402
                     own_second, row,
                     run_binary, shift_dates, write_letter)
from support import today as clock_today  # noqa: E402
from jira_emulator import JiraEmulator  # noqa: E402
from mail_server import MailServer, free_port  # noqa: E402

GROUPS = {IT: "it-members", HR: "hr-members"}
UNKNOWN = "00000000-0000-0000-0000-0000000000AA"  # no department of the table
DEFAULTS = ["confluence-users", "jira-software-users"]
STATE = "jira-staff-sync.state"
KEEP_SENT_DAYS = 120  # the state's memory of letters sent


class Person:
    def __init__(self, n, day, guid):
        self.login = f"p{n:04d}.user"
        self.email = f"p{n:04d}@example.com"
        self.emails = {self.email}  # every address the staff file gave
        # HR corrected the e-mail after the account was made: the login's
        # account carries the old one, an error every run until an
        # administrator gives it the new one.
        self.email_corrected = False
        self.surname, self.name = f"Фамилия{n}", f"Имя{n}"
        # Employment records: [status, hired day, dismissed day, guid, login as written]
        self.records = [[WORK, day, None, guid, self.login]]
        # Hired into a department the table lacks: may never get an account
        # by a daily run once the window has passed.
        self.ever_unknown = guid == UNKNOWN
        # HR corrected the login: the account made under the old one carries
        # the e-mail, and the new login gets none while it does.
        self.corrected = False
        # An administrator gave the old account another e-mail: the new login
        # gets an account of its own.
        self.old_account_moved = False

    @property
    def full_name(self):
        return f"{self.surname} {self.name}"

    def logins(self):
        return {self.login.lower()} | {r[4].lower() for r in self.records}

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
        # The working folder on a file system of its own, when that can be
        # mounted (root), so that a morning can find the disk full.
        # The log folder has one of its own: the state, written before each
        # change, would otherwise always find the disk full first.
        self.tmpfs = []
        if os.geteuid() == 0:
            for folder, size in ((self.dir, "256m"), (os.path.join(self.dir, "logs"), "64m")):
                os.makedirs(folder, exist_ok=True)
                if subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", folder],
                                  capture_output=True).returncode != 0:
                    break
                self.tmpfs.append(folder)
        self.em = JiraEmulator(token=SECRET_TOKEN, groups=list(GROUPS.values()) + DEFAULTS,
                               application_groups={"jira-software": "jira-software-users"}).start()
        self.mail = MailServer().start()
        self.people = []
        self.violations = []
        self.figures = {"runs": 0, "plans": 0, "killed": 0, "missed": 0, "clean mornings": 0,
                        "letters": 0, "accounts": 0, "switched off": 0, "faults": 0,
                        "guards tripped": 0, "files refused": 0, "list faults": 0,
                        "decided again": 0, "plan differences": 0, "renamed": 0,
                        "switched off by e-mail": 0, "letters dropped": 0,
                        "letters given up": 0, "logins corrected": 0, "e-mails corrected": 0,
                        "disk full": 0}
        # A page of a member list holds five: groups of a few dozen page
        # like a company's.
        self.em.page_size = 5
        self.letter_days = {}  # address -> the days letters went to it
        self.interrupted_letters = set()  # logins the tool reported as maybe sent
        self.forgone_letters = set()  # logins whose letter was dropped or given up
        # Logins whose account an administrator gave another e-mail: no
        # longer the person's, and never touched again.
        self.foreign = set()
        write_letter(self.dir)

    # The world.

    def date(self, day, today):
        return (clock_today() + datetime.timedelta(days=day - today)).isoformat()

    def write_staff(self, today, cut=False):
        """cut: an export that lost half of the people."""
        rows = []
        for p in (self.people[::2] if cut else self.people):
            for status, hired, dismissed, guid, written in p.records:
                rows.append(row(p.surname, p.name, written, p.email, status,
                                self.date(hired, today),
                                "" if dismissed is None else self.date(dismissed, today), guid))
        self.rng.shuffle(rows)
        with open(os.path.join(self.dir, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + "".join(rows))

    def settings(self, parallel, smtp_port, guards):
        full = "  createAll: true\n  disableAll: true\n" if guards.get("full") else ""
        with open(os.path.join(self.dir, "config.yaml"), "w", encoding="utf-8") as f:
            f.write(f"host: {self.em.url}\ntoken: {SECRET_TOKEN}\ndataFile: staff.csv\n"
                    f"errorExitCode: 2\njiraRetries: 0\nreconcile: true\ncatchUpDays: 7\n"
                    f"parallel: {parallel}\nmoveDepartments: true\nreactivateRehired: true\n"
                    "updateNames: true\nsummaryFile: summary.json\n"
                    # A staff list of a few dozen loses a fifth in a day by chance.
                    f"minStaffShare: {0.8 if guards.get('cut') else 0}\n"
                    f"maxSwitchOffs: {1 if guards.get('max') else 0}\n"
                    + ("staffFileMaxAgeHours: 36\n" if guards.get("old") else "")
                    + (f"allowMassChangesOn: {self.date(guards['today'], guards['today'])}\n"
                       if guards.get("allow") else "")
                    + f"processUsers:\n  defaultGroups: {','.join(DEFAULTS)}\n" + full +
                    "sendEmail:\n  from: helpdesk@example.com\n  smtpHost: 127.0.0.1\n"
                    f"  smtpPort: {smtp_port}\n  sendEmailToNew: true\n"
                    "  emailFile: letter.htm\n  imagesFolder: img\n")

    def events(self, today):
        rng = self.rng
        for _ in range(rng.randint(0, 3)):
            p = Person(len(self.people), today - rng.choice([0, 0, 0, 1, 2]),
                       rng.choice([IT, HR] * 6 + [UNKNOWN]))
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
        # Those whose leaving tests the most: a letter still owed, or a
        # login HR corrected after the account was made.
        owed = self.owed_logins()
        picked = [p for p in at_work if p.records[-1][0] == WORK and
                  (p.logins() & owed or p.corrected) and p.records[-1][1] < today - 1]
        if picked and rng.random() < 0.3:
            last = rng.choice(picked).records[-1]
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
        if recent and rng.random() < 0.2:
            # HR corrects the login of a recent hire; the e-mail stays.
            p = rng.choice(recent)
            if not p.corrected:
                p.corrected = True
                self.figures["logins corrected"] += 1
                p.records[-1][4] = p.login + "x"
        with self.em.lock:
            lowered = {n.lower(): n for n in self.em.users}
        stuck = [p for p in self.people if p.corrected and not p.old_account_moved and
                 p.login.lower() in lowered]
        if stuck and rng.random() < 0.3:
            # The administrator moves the old account out of the way: its
            # e-mail changed by hand, so the new login gets its own.
            p = rng.choice(stuck)
            p.old_account_moved = True
            self.foreign.add(p.login.lower())
            with self.em.lock:
                self.em.users[lowered[p.login.lower()]]["emailAddress"] = f"old.{p.email}"
            self.em.touched()
        if recent and rng.random() < 0.1:
            # HR corrects the e-mail, most often of one whose letter is owed.
            owing = [p for p in recent if p.logins() & owed]
            p = rng.choice(owing if owing and rng.random() < 0.7 else recent)
            if not p.email_corrected and not p.corrected:
                p.email_corrected = True
                p.email = p.email.replace("@", ".hr@")
                p.emails.add(p.email)
                self.figures["e-mails corrected"] += 1
        with self.em.lock:
            lowered = {n.lower(): n for n in self.em.users}
        mended = [p for p in self.people if p.email_corrected and p.login.lower() in lowered
                  and (d := p.deciding(today)) is not None and d[0] == WORK]
        if mended and rng.random() < 0.1:
            # The administrator gives the account the address HR wrote.
            p = rng.choice(mended)
            with self.em.lock:
                self.em.users[lowered[p.login.lower()]]["emailAddress"] = p.email
            self.em.touched()
        unknown = [p for p in self.people if p.records[-1][3] == UNKNOWN]
        if unknown and rng.random() < 0.3:
            # HR puts a newcomer of an unknown department into a real one.
            rng.choice(unknown).records[-1][3] = rng.choice([IT, HR])
        if at_work and rng.random() < 0.1:
            # A marriage: the staff file's surname changes.
            p = rng.choice(at_work)
            p.surname += "-Новая"
        # Hand edits in Jira: a name changed by an administrator.
        with self.em.lock:
            names = [n for n, u in self.em.users.items() if u.get("active")]
        if names and rng.random() < 0.3:
            with self.em.lock:
                self.em.users[rng.choice(names)]["displayName"] = "Исправлено вручную"
            self.em.touched()

    # Faults of one morning.

    def faults(self):
        """The faults of a run, put into the emulator after its plan."""
        rng = self.rng
        chosen = {"mail_down": rng.random() < 0.2, "jira_refuses": rng.random() < 0.15,
                  "lost_answer": rng.random() < 0.15, "kill": rng.random() < 0.1}
        chosen["disk_full"] = len(self.tmpfs) == 2 and not chosen["kill"] and rng.random() < 0.1
        return chosen

    def fill_disk(self):
        """Leaves a few kilobytes free: the run's records fill it from one of
        its first few dozen on."""
        left = self.rng.randint(1, 12) * 4096
        folder = self.rng.choice(self.tmpfs)
        st = os.statvfs(folder)
        path = os.path.join(folder, "filler")
        with open(path, "wb") as f:
            f.write(b"\0" * max(0, st.f_bavail * st.f_frsize - left))
        return path

    def apply_faults(self, chosen):
        rng = self.rng
        if chosen["jira_refuses"]:
            method = rng.choice(["GET", "POST", "PUT"])
            self.em.script(method, None, "respond", times=rng.randint(1, 3), status=503,
                           content_type="text/html", body=b"<html>maintenance</html>")
        if chosen["lost_answer"]:
            self.em.script("POST", "/rest/api/2/user", "apply_then_close", times=1)

    def guards(self, today):
        """What judges the morning: the guards, a full reconciliation, and
        member lists whose pages do not add up. Planned, not faults."""
        rng = self.rng
        chosen = {"today": today, "max": rng.random() < 0.15, "allow": rng.random() < 0.1,
                  "cut": today > 3 and rng.random() < 0.05, "old": rng.random() < 0.05,
                  "full": rng.random() < 0.3}
        if chosen["full"] and rng.random() < 0.5:
            chosen["list_fault"] = rng.choice(["repeat", "empty", "total", "500"])
        return chosen

    def prepare_lists(self, guards):
        self.em.page_faults.clear()
        fault = guards.get("list_fault")
        if fault == "500":
            self.em.script("GET", "/rest/api/2/group/member?groupname=it-members&"
                           "includeInactiveUsers=true&startAt=5*", "respond", times=1,
                           status=500, content_type="text/html", body=b"<html>oops</html>")
        elif fault:
            self.em.page_faults["it-members"] = fault

    # One run and its checks.

    def plan(self, today, guards, parallel):
        """The dry run's plan, its exit status and its requests."""
        self.settings(parallel, self.mail.port, guards)
        self.prepare_lists(guards)
        before = len(self.em.requests)
        summary = os.path.join(self.dir, "summary.json")
        if os.path.exists(summary):
            os.remove(summary)
        run = run_binary(["process-users", "-c", "config.yaml", "--dry-run"], self.dir,
                         timeout=300)
        self.figures["plans"] += 1
        requests = self.em.requests[before:]
        if any(r.method != "GET" for r in requests):
            self.violation(f"day {today}: the plan changed something: {requests}")
        plan = None
        if os.path.exists(summary):
            with open(summary, encoding="utf-8") as f:
                plan = json.load(f).get("plan", [])
        return run.status, plan, requests

    def hand_edit(self, plan, plan_requests):
        """An administrator's hand on an account the run will take something
        from, right before the run reads it again."""
        targets = [e for e in plan or [] if not e["held"] and
                   (e["action"] == "switchOff" or e["leave"])]
        if not targets or self.rng.random() > 0.3:
            return None
        entry = self.rng.choice(targets)
        login = entry["login"]
        # The account edited is one the run takes from: a dismissal's may be
        # another with the person's e-mail (the login may have none).
        target = self.rng.choice(entry["switchOff"]) if entry["switchOff"] else login
        read = f"/rest/api/2/user?username={urllib.parse.quote(login)}&"
        nth = sum(1 for r in plan_requests if r.path.startswith(read)) + 1
        # Each changes what the run must do: for a dismissal the groups do
        # not, nor does switching off an account that is off.
        kinds = {"switchOff": ["switched off", "e-mail"], "switchOn": ["groups", "e-mail"]}
        kind = self.rng.choice(kinds.get(entry["action"], ["switched off", "groups", "e-mail"]))

        def edit(em):
            name = em._name(target)
            if name is None:
                return
            if kind == "switched off":
                em.users[name]["active"] = False
            elif kind == "groups":
                for g in GROUPS.values():
                    if name in em.groups[g]:
                        em.groups[g].remove(name)
            else:
                em.users[name]["emailAddress"] = "somebody.else@example.com"
                self.foreign.add(target.lower())
            em._members = {}
        self.em.before("GET", read + "*", nth, edit)
        return login

    def run_once(self, today, fault, parallel, guards):
        plan_status, plan, plan_requests = self.plan(today, guards, parallel)
        self.prepare_lists(guards)
        self.apply_faults(fault)
        edited = self.hand_edit(plan, plan_requests) if not fault["kill"] else None
        self.settings(1 if fault["kill"] else parallel,
                      free_port() if fault["mail_down"] else self.mail.port, guards)
        before_requests = len(self.em.requests)
        before_mail = len(self.mail.messages)
        self.figures["runs"] += 1
        if fault["kill"]:
            self.figures["killed"] += 1
            env = dict(os.environ)
            env.pop("SSL_CERT_FILE", None)
            own_second(self.dir)
            p = subprocess.Popen([BINARY, "process-users", "-c", "config.yaml"], cwd=self.dir,
                                 env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(self.rng.uniform(0.05, 1.0))
            p.send_signal(signal.SIGKILL)
            p.wait()
            ended(self.dir)
            log_text = self.newest_log()
            status = None
        else:
            filler = self.fill_disk() if fault["disk_full"] else None
            run = run_binary(["process-users", "-c", "config.yaml"], self.dir, timeout=300)
            status = run.status
            log_text = run.log() if run.folder and os.path.exists(
                os.path.join(run.folder, "output.log")) else ""
            if filler:
                os.unlink(filler)
                self.figures["disk full"] += 1
                # Once output.log is full, the records go on on standard
                # output only, and the run ends with the fatal report.
                in_file_only = log_text
                log_text += run.out
                # A record or a state that could not be written stops the
                # run (a summary that could not is an error of the run).
                if "запуск остановлен" in run.err + run.out and status != 1:
                    self.violation(f"day {today}: the run stopped on a full disk, and ended "
                                   f"with {status}: {run.err[-300:]}")
        self.em.hooks.clear()
        # A run that stopped (a kill, a refused file, a full disk) may not
        # have reached the letters it owed.
        if status in (0, 2):
            self.check_letters_owed(today)
        requests = self.em.requests[before_requests:]
        letters = self.mail.messages[before_mail:]
        self.check_run(today, requests, letters, log_text)
        if fault["disk_full"] and status is not None:
            # Every change before the record that failed has its record in
            # output.log; after it, none but those of the people already
            # under way, whose records wait in memory for the one before
            # them: the pool's window, 16 a worker.
            mark = len(self.violations)
            self.check_run(today, requests, letters, in_file_only)
            unfiled = [v for v in self.violations[mark:] if "not in the log" in v]
            del self.violations[mark:]
            people = {m.group(1).lower() for v in unfiled
                      if (m := re.search(r" of (\S+) not in the log", v))}
            halted = "запуск остановлен" in run.err + run.out
            window = 1 if parallel == 1 else 16 * parallel
            if len(people) > (window if halted else 0):
                self.violation(f"day {today}: changes of {len(people)} people without their "
                               f"record in output.log on a full disk: {unfiled[:3]}")
        cut_short = (fault["jira_refuses"] or fault["lost_answer"] or fault["kill"] or
                     fault["disk_full"])
        self.check_plan(today, plan_status, plan, status, requests, log_text, cut_short,
                        any(fault.values()), edited)
        for c in self.journal_changes(requests):
            if c[1] == "name":
                self.figures["renamed"] += 1
            elif c[0] == "PUT" and c[3] is False and (p := self.person(c[2])) and \
                    (d := p.deciding(today)) and c[2] != d[4].lower():
                self.figures["switched off by e-mail"] += 1
        for line in log_text.splitlines():
            if "передавалось почтовому серверу, когда запуск прервался" in line:
                self.interrupted_letters.add(
                    line.split("Приветственное письмо для ")[1].split()[0].lower())
            if "больше не положено" in line and "уже отправлялось" not in line:
                # Dropped for good: the person left, or the account went off.
                self.forgone_letters.add(line.split("Письмо для ")[1].split()[0].lower())
                self.figures["letters dropped"] += 1
            if "не отправлено за" in line:
                self.figures["letters given up"] += 1
                self.forgone_letters.add(
                    line.split("Приветственное письмо для ")[1].split()[0].lower())
        return status, log_text, plan_status, plan

    @staticmethod
    def planned_changes(plan, again=()):
        """The changes a plan names, as (method, what, login, detail), but
        those of people decided again."""
        out = []
        for e in plan:
            login = e["login"].lower()
            if login in again:
                continue
            if e["action"] == "create":
                out.append(("POST", "user", login, ""))
            if not e["held"]:
                out += [("PUT", "user", other.lower(), False) for other in e["switchOff"]]
            if e["action"] == "switchOn":
                out.append(("PUT", "user", login, True))
            if e["rename"]:
                out.append(("PUT", "name", login, e["rename"]))
            out += [("POST", "group", login, g) for g in e["join"]]
            if not e["held"]:
                out += [("DELETE", "group", login, g) for g in e["leave"]]
        return out

    @staticmethod
    def journal_changes(requests):
        out = []
        for r in requests:
            if r.method == "GET":
                continue
            parsed = urllib.parse.urlsplit(r.path)
            query = urllib.parse.parse_qs(parsed.query)
            try:
                body = json.loads(r.body) if r.body else {}
            except ValueError:
                body = {}
            if r.method == "POST" and parsed.path == "/rest/api/2/user":
                out.append(("POST", "user", body.get("name", "").lower(), ""))
            elif r.method == "PUT" and "displayName" in body:
                out.append(("PUT", "name", query.get("username", [""])[0].lower(),
                            body["displayName"]))
            elif r.method == "PUT":
                out.append(("PUT", "user", query.get("username", [""])[0].lower(),
                            body.get("active")))
            elif r.method == "POST":
                out.append(("POST", "group", body.get("name", "").lower(),
                            query.get("groupname", [""])[0]))
            elif r.method == "DELETE":
                out.append(("DELETE", "group", query.get("username", [""])[0].lower(),
                            query.get("groupname", [""])[0]))
        return out

    def check_plan(self, today, plan_status, plan, status, requests, log_text, faulted,
                   any_fault, edited):
        """The plan is the run: the same changes, the same exit status."""
        if "не сходится" in log_text:
            self.figures["list faults"] += 1
        if plan_status == 1 and plan is None:
            # A refused staff file: the real run refuses it alike.
            self.figures["files refused"] += 1
            if status not in (1, None) or self.journal_changes(requests):
                self.violation(f"day {today}: the plan refused the file, the run ended {status} "
                               f"with {self.journal_changes(requests)}")
            return
        if plan is None:
            self.violation(f"day {today}: the plan left no summary (status {plan_status})")
            return
        if any(e["held"] for e in plan):
            self.figures["guards tripped"] += 1
        again = {line.split("Учётная запись ")[1].split()[0].lower()
                 for line in log_text.splitlines() if "изменилась в Jira после чтения" in line}
        self.figures["decided again"] += len(again)
        if edited and edited.lower() not in again and not faulted:
            self.violation(f"day {today}: {edited} was edited before its change, and the run did "
                           "not decide again")
        # Switch-offs as a set: two dismissed people of one e-mail may both
        # plan one account, which goes off once (and is tried once each when
        # Jira refuses); every other change as many times as planned.
        def switch_off(c):
            return c[0] == "PUT" and c[1] == "user" and c[3] is False
        all_planned = self.planned_changes(plan, again)
        all_done = [c for c in self.journal_changes(requests) if c[2]]
        planned = [c for c in all_planned if c[2] not in again and not switch_off(c)]
        done = [c for c in all_done if c[2] not in again and not switch_off(c)]
        rest = list(planned)
        extra = []
        for c in done:
            if c in rest:
                rest.remove(c)
            else:
                extra.append(c)
        offs_planned = {c for c in all_planned if switch_off(c)}
        offs_done = {c for c in all_done if switch_off(c)}
        extra += [c for c in offs_done - offs_planned if c[2] not in again]
        rest += list(offs_planned - offs_done)
        if extra or (rest and not faulted):
            self.figures["plan differences"] += 1
            self.violation(f"day {today}: the plan and the run differ: done but not planned "
                           f"{extra}, planned but not done {rest}")
        if not any_fault and not edited and status != plan_status:
            self.violation(f"day {today}: the plan ended {plan_status}, the run {status}")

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
        """The person whose login (the first, or one HR wrote since) it is."""
        if not login:
            return None
        for p in self.people:
            if login.lower() in p.logins():
                return p
        return None

    def violation(self, text):
        self.violations.append(text)

    def check_run(self, today, requests, letters, log_text):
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
            elif r.method == "PUT" and set(body) == {"displayName"}:
                # A name kept in step: the staff file's, for the person's own account.
                login = query.get("username", [""])[0]
                p = self.person(login)
                if p is None or body["displayName"] != p.full_name:
                    self.violation(f"day {today}: {login} renamed to {body} against the file")
                if f"Меняем имя пользователя {login}" not in log_text:
                    self.violation(f"day {today}: renaming of {login} not in the log")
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
        # Letters sent are remembered for KEEP_SENT_DAYS: within them no
        # address gets a second one, whatever the login.
        for m in letters:
            for address in m[1]:
                days = self.letter_days.setdefault(address.lower(), [])
                if days and today - days[-1] <= KEEP_SENT_DAYS:
                    self.violation(f"day {today}: a second letter to {address} (the first on "
                                   f"day {days[-1]})")
                days.append(today)
        self.figures["letters"] = sum(len(d) for d in self.letter_days.values())

    def check_in_step(self, today, plan):
        """After a morning without faults: every error the plan foresaw has
        its cause here, no dismissed person has an account on, and everyone
        else is in step."""
        explained = self.foreign | self.interrupted_letters
        users = self.em.state()["users"]
        lowered = {n.lower(): n for n in users}

        def email_stuck(p):
            name = lowered.get(p.login.lower())
            return (p.email_corrected and name is not None and
                    users[name].get("emailAddress", "").lower() != p.email)
        stuck = {login for p in self.people
                 if (p.corrected and not p.old_account_moved) or email_stuck(p)
                 for login in p.logins()}
        for e in plan or []:
            p = self.person(e["login"])
            d = p.deciding(today) if p else None
            # One person under two logins, one of them at work: the
            # accounts with the e-mail are the worker's, an error every run.
            rehired_as_another = p is not None and len(p.logins()) > 1 and all(
                "работающему сотруднику" in t or "у работающего сотрудника" in t
                for t in e["errors"])
            if e["errors"] and not (e["login"].lower() in explained | stuck or e["held"] or
                                    rehired_as_another or
                                    (d is not None and d[3] == UNKNOWN) or
                                    any("не отправлено за" in t for t in e["errors"])):
                self.violation(f"day {today}: an error nobody caused: {e}")
        groups = self.em.state()["groups"]
        # A morning in step looks only at the people it plans for.
        planned = {e["login"].lower() for e in plan or []}
        for p in self.people:
            d = p.deciding(today)
            if d is None:
                continue
            if d[0] == GONE:
                # Every account with the person's e-mail, whatever its login.
                on = [n for n, u in users.items()
                      if u.get("active") and u.get("emailAddress", "").lower() == p.email]
                if on:
                    self.violation(f"day {today}: {p.login} dismissed, still on: {on}")
                continue
            want = d[4].lower()  # the login as the staff file writes it now
            # An account given another e-mail by hand is nobody's now; a
            # corrected login whose old account keeps the e-mail is an error
            # every run, reported above.
            if want in self.foreign or (p.corrected and not p.old_account_moved) or \
                    email_stuck(p):
                continue
            self.check_at_work(today, p, d, lowered.get(want), users, groups, want in planned)

    def check_at_work(self, today, p, d, name, users, groups, planned):
        if d[3] == UNKNOWN or (p.ever_unknown and name is None):
            return
        if name is None or not users[name]["active"]:
            self.violation(f"day {today}: {p.login} at work without an active account")
            return
        dept = GROUPS[d[3]]
        for g in [dept] + DEFAULTS:
            if name not in groups[g]:
                self.violation(f"day {today}: {name} not in {g}")
        other = [g for g in GROUPS.values() if g != dept and name in groups[g]]
        if other:
            self.violation(f"day {today}: {name} still in {other}")
        if planned and users[name].get("displayName") != p.full_name:
            self.violation(f"day {today}: {name} named {users[name].get('displayName')!r}, "
                           f"the staff file says {p.full_name!r}")
        sent = sum(1 for m in self.mail.messages if p.emails & set(m[1]))
        made_by_tool = any(r.method == "POST" and r.path == "/rest/api/2/user" and
                           json.loads(r.body).get("name", "").lower() in p.logins()
                           for r in self.em.requests)
        forgone = self.interrupted_letters | self.forgone_letters
        # Two to one address are caught with every run; a person whose
        # e-mail HR corrected may have had one at each address.
        if made_by_tool and sent == 0 and not (p.logins() & forgone):
            self.violation(f"day {today}: {p.login}'s account made, {sent} letters")

    def owed_logins(self):
        path = os.path.join(self.dir, STATE)
        if not os.path.exists(path):
            return set()
        with open(path, encoding="utf-8") as f:
            return {letter["login"].lower() for letter in json.load(f)["letters"]}

    def check_letters_owed(self, today):
        """No letter stays owed longer than letterDays (14)."""
        path = os.path.join(self.dir, STATE)
        if not os.path.exists(path):
            return
        with open(path, encoding="utf-8") as f:
            letters = json.load(f)["letters"]
        for letter in letters:
            owed = (clock_today() - datetime.date.fromisoformat(letter["since"])).days
            if owed > 14:
                self.violation(f"day {today}: a letter owed {owed} days: {letter}")

    def shift_state(self, days):
        path = os.path.join(self.dir, STATE)
        if not os.path.exists(path):
            return
        with open(path, encoding="utf-8") as f:
            data = shift_dates(json.load(f), -days)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(data, f)

    def run(self):
        try:
            return self.mornings_run()
        finally:
            # Whatever ends the simulation, nothing of it stays mounted.
            self.em.stop()
            self.mail.stop()
            if self.violations:
                kept = tempfile.mkdtemp(prefix="jss-month-kept-")
                shutil.copytree(self.dir, kept, dirs_exist_ok=True)
                self.figures["kept"] = kept
            for folder in reversed(self.tmpfs):
                subprocess.run(["umount", "-l", folder], capture_output=True)
            shutil.rmtree(self.dir, ignore_errors=True)

    def mornings_run(self):
        start = time.monotonic()
        for today in range(self.mornings):
            if today:
                self.shift_state(1)
            self.events(today)
            guards = self.guards(today)
            self.write_staff(today, cut=guards["cut"])
            if guards["old"]:
                old = time.time() - 40 * 3600
                os.utime(os.path.join(self.dir, "staff.csv"), (old, old))
            if today and self.rng.random() < 0.1:
                self.figures["missed"] += 1
                continue
            fault = self.faults()
            clean = not any(fault.values())
            if not clean:
                self.figures["faults"] += 1
            parallel = self.rng.choice([1, 4])
            _, _, plan_status, plan = self.run_once(today, fault, parallel, guards)
            self.em.rules.clear()
            # A morning the guards held back, or a cut file, is not in step.
            judged = (plan_status == 1 or guards["cut"] or
                      any(e["held"] for e in plan or []))
            if clean:
                self.figures["clean mornings"] += 1
                if not judged:
                    self.check_in_step(today, plan)
            elif self.rng.random() < 0.5:
                # A second run the same morning, after the fault has passed.
                _, _, plan_status, plan = self.run_once(
                    today, {"mail_down": False, "jira_refuses": False, "lost_answer": False,
                            "kill": False, "disk_full": False}, parallel, guards)
                self.em.rules.clear()
                if not (plan_status == 1 or guards["cut"] or any(e["held"] for e in plan or [])):
                    self.check_in_step(today, plan)
        self.figures["accounts"] = len(self.em.state()["users"])
        self.figures["switched off"] = sum(1 for u in self.em.state()["users"].values()
                                           if not u["active"])
        self.figures["seconds"] = round(time.monotonic() - start, 1)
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
