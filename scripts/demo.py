#!/usr/bin/env python3
"""The whole daily job on this machine: a Jira emulator over HTTPS and a real
SMTP server, a staff file dated from today, a settings file with the welcome
e-mail on, then `jira-staff-sync process-users -c <settings>` for real.

usage: demo.py BINARY FOLDER   (everything is written below FOLDER)
"""
import datetime
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "peers"))

from jira_emulator import JiraEmulator  # noqa: E402
from mail_server import MailServer  # noqa: E402
from tls_files import make_tls_files  # noqa: E402

TOKEN = "demo-token"
HEADER = "Фамилия;Имя;AD_UserID;Email;СтатусРабота;ДатаПриёма;ДатаУвольнения;Офис_минус_1_GUID\n"
PICTURES = [("welcome.png", (38, 99, 170)), ("quote.png", (240, 170, 40)),
            ("tovald.png", (90, 160, 90)), ("telegram.png", (40, 160, 220)),
            ("sign.png", (120, 80, 160)), ("footer.png", (60, 60, 70))]


def department_table():
    with open(os.path.join(ROOT, "src", "config", "maping.cc"), encoding="utf-8") as f:
        return dict(re.findall(r'\{"([0-9A-F-]{36})", "([a-z0-9-]+)"\}', f.read()))


def png(width, height, color):
    """A small picture of our own: a colour band with a lighter stripe."""
    r, g, b = color
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            light = 60 if (x // 12 + y // 12) % 2 == 0 and height // 3 < y < 2 * height // 3 else 0
            rows += bytes((min(255, r + light), min(255, g + light), min(255, b + light)))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def staff_rows(guids):
    today = datetime.date.today()
    day = lambda n: (today + datetime.timedelta(days=n)).isoformat()
    it, hr, sales, pmo = (guids[g] for g in ("it-members", "hr-members", "sales-members",
                                             "pmo-members"))
    unknown = "0F0F0F0F-1111-2222-3333-444455556666"
    work, gone = "Работает", "Не работает"
    rows = [
        # Newcomers of today.
        ("Иванова", "Анна", "a.ivanova", "a.ivanova@example.com", work, day(0), "", it),
        ("Смирнов", "Дмитрий", "d.smirnov", "d.smirnov@example.com", work, day(0), "", hr),
        ("Кузнецова", "Мария", "m.kuznetsova", "m.kuznetsova@example.com", work, day(0), "", sales),
        ("Попов", "Артём", "a.popov", "a.popov@example.com", work, day(0), "", pmo),
        ("Лебедева", "Ольга", "o.lebedeva", "o.lebedeva@example.com", work, day(0), "", it),
        # Newcomers whose department is not in the table: the error list.
        ("Новиков", "Кирилл", "k.novikov", "k.novikov@example.com", work, day(0), "", unknown),
        ("Фёдорова", "Елена", "e.fedorova", "e.fedorova@example.com", work, day(0), "", ""),
        # No e-mail: skipped altogether.
        ("Морозов", "Павел", "p.morozov", "n/a", work, day(0), "", it),
        ("Волкова", "Ирина", "i.volkova", "n/a", gone, day(-400), day(-1), hr),
        # Dismissed yesterday: deactivated.
        ("Алексеев", "Сергей", "s.alekseev", "s.alekseev@example.com", gone, day(-900), day(-1), it),
        ("Егорова", "Татьяна", "t.egorova", "t.egorova@example.com", gone, day(-700), day(-1), hr),
        ("Павлов", "Максим", "m.pavlov", "m.pavlov@example.com", gone, day(-300), day(-1), sales),
        # Dismissed yesterday, but Jira has no such account: an error.
        ("Козлов", "Денис", "d.kozlov", "d.kozlov@example.com", gone, day(-200), day(-1), pmo),
        # Dismissed earlier: listed, left alone.
        ("Степанов", "Игорь", "i.stepanov", "i.stepanov@example.com", gone, day(-2000), day(-30), it),
        ("Николаева", "Юлия", "yu.nikolaeva", "yu.nikolaeva@example.com", gone, day(-1500), day(-2), hr),
        ("Орлов", "Роман", "r.orlov", "r.orlov@example.com", gone, day(-1200), day(0), it),
        # Other statuses: in no list.
        ("Зайцева", "Алина", "a.zaitseva", "a.zaitseva@example.com", "Декрет", day(-800), "", hr),
    ]
    # Staff at work since earlier.
    names = [("Соколов", "Андрей"), ("Михайлова", "Светлана"), ("Васильев", "Никита"),
             ("Семёнова", "Дарья"), ("Голубев", "Антон"), ("Виноградова", "Вера"),
             ("Богданов", "Глеб"), ("Воробьёва", "Ксения"), ("Фролов", "Лев"),
             ("Белова", "Полина"), ("Медведев", "Тимур"), ("Жукова", "Ева")]
    for i, (surname, name) in enumerate(names):
        login = f"staff{i + 1:02d}"
        rows.append((surname, name, login, f"{login}@example.com", work, day(-100 - 37 * i), "",
                     [it, hr, sales, pmo][i % 4]))
    return rows


def main():
    binary, folder = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(folder, exist_ok=True)
    for sub in ("tls", "mail", "data"):
        shutil.rmtree(os.path.join(folder, sub), ignore_errors=True)
    images = os.path.join(folder, "data", "email", "images")
    os.makedirs(images)
    os.makedirs(os.path.join(folder, "tls"))
    os.makedirs(os.path.join(folder, "mail"))

    ca, cert, key = make_tls_files(os.path.join(folder, "tls"))
    for name, color in PICTURES:
        size = (64, 64) if name in ("tovald.png", "telegram.png") else (640, 80)
        with open(os.path.join(images, name), "wb") as f:
            f.write(png(*size, color))
    shutil.copy(os.path.join(ROOT, "examples", "letter.htm"),
                os.path.join(folder, "data", "email", "draft.htm"))

    table = department_table()
    guids = {}
    for guid, group in table.items():
        guids.setdefault(group, guid)
    rows = staff_rows(guids)
    with open(os.path.join(folder, "data", "users.csv"), "w", encoding="utf-8") as f:
        f.write(HEADER + "".join(";".join(r) + "\n" for r in rows))

    jira = JiraEmulator(token=TOKEN, groups=sorted(set(table.values())) + ["confluence-users"],
                        tls=(cert, key)).start()
    # Accounts that exist before the run: the staff at work and those dismissed
    # with their accounts still active.
    for surname, name, login, mail, status, *_ in rows:
        if login.startswith("staff") or (status == "Не работает" and login != "d.kozlov"):
            jira.users[login] = {"name": login, "emailAddress": mail,
                                 "displayName": f"{surname} {name}", "active": True}
    before = json.loads(json.dumps(jira.users))
    mail_server = MailServer(os.path.join(folder, "mail")).start()

    with open(os.path.join(folder, "config.yaml"), "w", encoding="utf-8") as f:
        f.write(f"""dataFile: ./data/users.csv
host: {jira.url}
token: {TOKEN}
processUsers:
  defaultGroups: confluence-users
sendEmail:
  sendEmailToNew: true
  emailFile: ./data/email/draft.htm
  imagesFolder: ./data/email/images
  from: "Служба поддержки <helpdesk@example.com>"
  subject: "Привет, %Username%!"
  smtpHost: 127.0.0.1
  smtpPort: {mail_server.port}
""")

    print(f"Jira emulator: {jira.url} (HTTPS, CA {ca}); mail server: 127.0.0.1:{mail_server.port}")
    print(f"$ cd {folder} && jira-staff-sync process-users -c config.yaml\n", flush=True)
    env = dict(os.environ, SSL_CERT_FILE=ca)
    for name in ("HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy"):
        env.pop(name, None)
    logs_before = set(os.listdir(os.path.join(folder, "logs"))) if os.path.isdir(
        os.path.join(folder, "logs")) else set()
    run = subprocess.run([binary, "process-users", "-c", "config.yaml"], cwd=folder, env=env,
                         stdin=subprocess.DEVNULL)
    print()
    mail_server.stop()
    state = jira.state()
    jira.stop()

    created = sorted(u for u in state["users"] if u not in before)
    deactivated = sorted(u for u, v in state["users"].items()
                         if u in before and before[u]["active"] and not v["active"])
    print(f"Exit status: {run.returncode}")
    print(f"Accounts created on Jira ({len(created)}):")
    for login in created:
        groups = [g for g, members in state["groups"].items() if login in members]
        print(f"  {login:14} {state['users'][login]['displayName']}: {', '.join(groups)}")
    print(f"Accounts deactivated ({len(deactivated)}): {', '.join(deactivated)}")
    print(f"Welcome e-mails received ({len(mail_server.messages)}): {os.path.join(folder, 'mail')}")
    for sender, recipients, data, _, _ in mail_server.messages:
        print(f"  to {', '.join(recipients)} ({len(data)} bytes)")
    log_dirs = sorted(os.path.join(folder, "logs", d, t)
                      for d in os.listdir(os.path.join(folder, "logs"))
                      for t in os.listdir(os.path.join(folder, "logs", d)))
    print(f"Run log: {log_dirs[-1] if log_dirs else '(none)'}")
    with open(os.path.join(folder, "result.json"), "w", encoding="utf-8") as f:
        json.dump({"status": run.returncode, "created": created, "deactivated": deactivated,
                   "groups": state["groups"], "messages": len(mail_server.messages),
                   "recipients": [m[1] for m in mail_server.messages]}, f, ensure_ascii=False,
                  indent=1)
    return run.returncode


if __name__ == "__main__":
    sys.exit(main())
