"""Every account a person has, and every letter once, in a reconciling run
against the emulator and a real mail server, over several mornings as HR
and administrators change things between them. Each case runs with
parallel 1 and 8 and ends the same way; the dry run before the real one
says what it will do.

A later morning is played as in test_state: the state file's dates move
back, and the staff file is written as of the new morning."""
import datetime
import json
import os
import unittest

from support import (GONE, HEADER, IT, SECRET_TOKEN, WORK, row, run_binary, shift_dates,
                     start_jira, temp_dir, today, write_letter)
from mail_server import MailServer, free_port

STATE = "jira-staff-sync.state"
ALL = ["it-members", "confluence-users"]


def on(day, run_day):
    """Calendar day `day` as the staff file of the run on `run_day` shows it."""
    return (today() + datetime.timedelta(days=day - run_day)).isoformat()


def errors(run):
    return [line for line in run.log_lines("error.log") if line.startswith("[")]


def plan_lines(run):
    return [line.split("]", 2)[2] for line in run.log_lines() if "План: " in line]


class AccountsTest(unittest.TestCase):
    def start(self, parallel, extra="", users=""):
        """extra: settings at the top level; users: under processUsers."""
        self.dir = temp_dir(self)
        self.em = start_jira(self)
        self.mail = MailServer().start()
        self.addCleanup(self.mail.stop)
        write_letter(self.dir)
        self.parallel = parallel
        self.extra = extra
        self.users = users
        self.settings()

    def settings(self, smtp_port=None):
        with open(os.path.join(self.dir, "config.yaml"), "w", encoding="utf-8") as f:
            f.write(f"host: {self.em.url}\ntoken: {SECRET_TOKEN}\ndataFile: staff.csv\n"
                    "errorExitCode: 2\njiraRetries: 0\nreconcile: true\ncatchUpDays: 7\n"
                    f"parallel: {self.parallel}\nletterDays: 14\n"
                    # A file of one or two people loses them all in a day.
                    "minStaffShare: 0\n"
                    "processUsers:\n  defaultGroups: confluence-users\n" + self.users +
                    "sendEmail:\n  from: helpdesk@example.com\n  smtpHost: 127.0.0.1\n"
                    f"  smtpPort: {smtp_port or self.mail.port}\n  sendEmailToNew: true\n"
                    "  emailFile: letter.htm\n  imagesFolder: img\n" + self.extra)

    def mail_down(self):
        self.settings(smtp_port=free_port())

    def staff(self, rows):
        with open(os.path.join(self.dir, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + "".join(rows))

    def plan_and_run(self):
        """The dry run, which must change nothing, then the real run."""
        before = len(self.em.changing_requests())
        plan = run_binary(["process-users", "-c", "config.yaml", "--dry-run"], self.dir)
        self.assertEqual(len(self.em.changing_requests()), before, plan.log())
        return plan, run_binary(["process-users", "-c", "config.yaml"], self.dir)

    def next_morning(self, days=1):
        path = os.path.join(self.dir, STATE)
        with open(path, encoding="utf-8") as f:
            data = shift_dates(json.load(f), -days)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(data, f)

    def changes(self, since=0):
        return [f"{r.method} {r.path} {r.body.decode('utf-8')}".strip()
                for r in self.em.changing_requests()[since:]]

    def letters(self):
        with open(os.path.join(self.dir, STATE), encoding="utf-8") as f:
            return [(l["login"], l["email"]) for l in json.load(f)["letters"]]

    def each_parallel(self, case):
        for parallel in (1, 8):
            with self.subTest(parallel=parallel):
                case(parallel)

    def test_corrected_login_then_dismissed_switches_the_old_account_off(self):
        def case(parallel):
            self.start(parallel)
            self.em.add_user("u021.s1401", "u021.s1401@example.com", "Сидоров Иван",
                             groups=ALL)
            self.staff([row("Сидоров", "Иван", "u021.s1401x", "u021.s1401@example.com", WORK,
                            on(-1, 0), "", IT)])
            plan, run = self.plan_and_run()
            refused = ("Адрес u021.s1401@example.com в Jira уже у учётной записи u021.s1401: "
                       "учётная запись u021.s1401x не создана, письмо не отправлено; "
                       "переименуйте учётную запись u021.s1401 в Jira в u021.s1401x или "
                       "исправьте логин в файле сотрудников")
            self.assertIn("План: u021.s1401x: ошибка: " + refused, plan_lines(plan))
            self.assertEqual((run.status, errors(run)), (2, ["[USERS][Ошибка]" + refused]))
            # The same error the next morning: it stays open until resolved.
            self.next_morning()
            self.staff([row("Сидоров", "Иван", "u021.s1401x", "u021.s1401@example.com", WORK,
                            on(-1, 1), "", IT)])
            _, run = self.plan_and_run()
            self.assertEqual(errors(run), ["[USERS][Ошибка]" + refused])
            self.assertEqual(self.changes(), [])

            # Dismissed: the account with the person's e-mail goes off, under its own login.
            self.next_morning()
            self.staff([row("Сидоров", "Иван", "u021.s1401x", "u021.s1401@example.com", GONE,
                            on(-1, 2), on(1, 2), IT)])
            plan, run = self.plan_and_run()
            self.assertIn("План: u021.s1401x: отключить учётные записи u021.s1401",
                          plan_lines(plan))
            self.assertEqual(run.status, 0, run.log("error.log"))
            self.assertEqual(errors(run), [])
            self.assertEqual(self.changes(),
                             ['PUT /rest/api/2/user?username=u021.s1401 {"active":false}'])
            self.assertFalse(self.em.state()["users"]["u021.s1401"]["active"])
            self.assertIn("[USERS][Инфо]Количество отключенных сотрудников - 1",
                          run.log_lines())
        self.each_parallel(case)

    def test_dismissed_while_a_letter_is_owed(self):
        def case(parallel):
            self.start(parallel)
            self.mail_down()
            self.staff([row("Новый", "Первый", "n.one", "n.one@example.com", WORK, on(0, 0), "",
                            IT)])
            _, run = self.plan_and_run()
            self.assertEqual(run.status, 1, run.log())
            self.assertEqual(self.letters(), [("n.one", "n.one@example.com")])

            # The next day the person is dismissed; the mail server is back.
            self.settings()
            self.next_morning()
            self.staff([row("Новый", "Первый", "n.one", "n.one@example.com", GONE, on(0, 1),
                            on(0, 1), IT)])
            plan, run = self.plan_and_run()
            dropped = ("Письмо для n.one (n.one@example.com) больше не положено: "
                       "сотрудник уволен")
            self.assertIn("План: n.one: отключить учётную запись", plan_lines(plan))
            self.assertIn(f"План: n.one: ничего не менять ({dropped})", plan_lines(plan))
            self.assertEqual(run.status, 0, run.log("error.log"))
            self.assertIn("[USERS][Инфо]" + dropped, run.log_lines())
            self.assertFalse(self.em.state()["users"]["n.one"]["active"])
            self.assertEqual(self.letters(), [])
            # Once the person has left the window, still no letter.
            self.next_morning(9)
            self.staff([row("Новый", "Первый", "n.one", "n.one@example.com", GONE, on(0, 10),
                            on(0, 10), IT)])
            _, run = self.plan_and_run()
            self.assertEqual(run.status, 0, run.log("error.log"))
            self.assertEqual(self.mail.messages, [])
        self.each_parallel(case)

    def test_collision_while_a_letter_is_owed_is_given_up_after_letter_days(self):
        def case(parallel):
            self.start(parallel)
            self.mail_down()
            self.staff([row("Иванова", "Нина", "n.ivanova", "n.ivanova@example.com", WORK,
                            on(0, 0), "", IT)])
            _, run = self.plan_and_run()
            self.assertEqual(self.letters(), [("n.ivanova", "n.ivanova@example.com")])

            # HR corrects the e-mail: the account is no longer the person's.
            self.settings()
            taken = ("Логин n.ivanova в Jira занят учётной записью с адресом "
                     "n.ivanova@example.com, а не nina.ivanova@example.com: учётная запись "
                     "не изменена; выясните, чья это учётная запись, и исправьте адрес в Jira "
                     "или в файле сотрудников")
            for morning in (1, 2):
                self.next_morning()
                self.staff([row("Иванова", "Нина", "n.ivanova", "nina.ivanova@example.com",
                                WORK, on(0, morning), "", IT)])
                plan, run = self.plan_and_run()
                self.assertIn("План: n.ivanova: ошибка: " + taken, plan_lines(plan))
                self.assertIn("План: n.ivanova: ничего не менять (Письмо для n.ivanova "
                              "(n.ivanova@example.com) ждёт учётной записи)", plan_lines(plan))
                self.assertEqual(errors(run), ["[USERS][Ошибка]" + taken])
                self.assertEqual(len(self.letters()), 1)

            # Past letterDays the letter is given up, though the error is still open.
            self.next_morning(13)
            self.staff([row("Иванова", "Нина", "n.ivanova", "nina.ivanova@example.com", WORK,
                            on(0, 15), "", IT)])
            given_up = ("Приветственное письмо для n.ivanova (n.ivanova@example.com) не "
                        "отправлено за 15 дн.: больше не пытаемся, отправьте его вручную")
            plan, run = self.plan_and_run()
            self.assertIn("План: n.ivanova: ошибка: " + given_up, plan_lines(plan))
            self.assertIn("[USERS][Ошибка]" + given_up, errors(run))
            self.assertIn("[USERS][Ошибка]" + taken, errors(run))
            self.assertEqual(self.letters(), [])
            self.assertEqual(self.mail.messages, [])
        self.each_parallel(case)

    def test_no_second_letter_to_an_address_after_a_login_correction(self):
        def case(parallel):
            self.start(parallel)
            self.staff([row("Петров", "Пётр", "p.petrov", "p.petrov@example.com", WORK,
                            on(0, 0), "", IT)])
            _, run = self.plan_and_run()
            self.assertEqual(run.status, 0, run.log("error.log"))
            self.assertEqual(len(self.mail.messages), 1)

            # HR corrects the login; the administrator then moves the old
            # account out of the way by hand, so the new login gets its own.
            self.next_morning()
            self.em.users["p.petrov"]["emailAddress"] = "old.p.petrov@example.com"
            self.em.touched()
            self.staff([row("Петров", "Пётр", "p.petrov2", "p.petrov@example.com", WORK,
                            on(-1, 1), "", IT)])
            plan, run = self.plan_and_run()
            self.assertIn("План: p.petrov2: создать учётную запись, добавить в группы "
                          "it-members, confluence-users", plan_lines(plan))
            self.assertEqual(run.status, 0, run.log("error.log"))
            self.assertIn("p.petrov2", self.em.state()["users"])
            self.assertEqual(len(self.mail.messages), 1)
            self.assertEqual(self.letters(), [])
        self.each_parallel(case)

    def test_surname_change(self):
        for update_names in (False, True):
            def case(parallel):
                self.start(parallel, "updateNames: true\n" if update_names else "")
                self.em.add_user("a.lee", "a.lee@example.com", "Ли Анна", groups=ALL)
                self.staff([row("Ким", "Анна", "a.lee", "a.lee@example.com", WORK, on(-1, 0),
                                "", IT)])
                plan, run = self.plan_and_run()
                self.assertEqual(run.status, 0, run.log("error.log"))
                if not update_names:
                    self.assertIn("План: a.lee: ничего не менять (учётная запись в порядке)",
                                  plan_lines(plan))
                    self.assertEqual(self.changes(), [])
                    self.assertEqual(self.em.state()["users"]["a.lee"]["displayName"], "Ли Анна")
                    return
                self.assertIn("План: a.lee: изменить имя на Ким Анна", plan_lines(plan))
                self.assertEqual(self.changes(), ['PUT /rest/api/2/user?username=a.lee '
                                                  '{"displayName":"Ким Анна"}'])
                user = self.em.state()["users"]["a.lee"]
                self.assertEqual((user["displayName"], user["emailAddress"], user["active"]),
                                 ("Ким Анна", "a.lee@example.com", True))
                self.assertIn("[USER][Инфо]Меняем имя пользователя a.lee на Ким Анна",
                              run.log_lines())
                # In step now: nothing more.
                _, again = self.plan_and_run()
                self.assertEqual(len(self.changes()), 1)
                self.assertEqual(again.status, 0)
            with self.subTest(update_names=update_names):
                self.each_parallel(case)

    def test_full_reconciliation_finds_every_account_in_the_member_lists(self):
        def case(parallel):
            self.start(parallel, users="  createAll: true\n  disableAll: true\n")
            # An account made by hand for the same person, long ago.
            self.em.add_user("d.gone", "d.gone@example.com", "Ушедший Дмитрий", groups=ALL)
            self.em.add_user("dgone", "D.Gone@example.com", "Ушедший Дмитрий",
                             groups=["confluence-users"])
            self.staff([row("Ушедший", "Дмитрий", "d.gone", "d.gone@example.com", GONE,
                            "2019-01-01", "2020-01-01", IT)])
            plan, run = self.plan_and_run()
            self.assertIn("План: d.gone: отключить учётные записи d.gone, dgone", plan_lines(plan))
            self.assertEqual(run.status, 0, run.log("error.log"))
            self.assertEqual(sorted(self.changes()), [
                'PUT /rest/api/2/user?username=d.gone {"active":false}',
                'PUT /rest/api/2/user?username=dgone {"active":false}'])
            # The plan took both from the lists; only the real run's look
            # right before the switch-offs searched by e-mail.
            self.assertEqual(sum("/user/search" in r.path for r in self.em.requests), 1)
        self.each_parallel(case)

    def test_dismissed_email_on_a_colleagues_account(self):
        def case(parallel):
            self.start(parallel)
            # The colleague's account was given the leaver's address by mistake.
            self.em.add_user("k.colleague", "d.gone@example.com", "Коллега Ксения", groups=ALL)
            self.staff([
                row("Коллега", "Ксения", "k.colleague", "k.colleague@example.com", WORK,
                    "2020-01-01", "", IT),
                row("Ушедший", "Дмитрий", "d.gone", "d.gone@example.com", GONE, "2019-01-01",
                    on(-1, 0), IT),
            ])
            plan, run = self.plan_and_run()
            held = ("Учётная запись k.colleague с адресом d.gone@example.com уволенного d.gone "
                    "принадлежит работающему сотруднику k.colleague: её не отключаем; "
                    "выясните, чей это адрес, и исправьте его в Jira или в файле сотрудников")
            self.assertIn("План: d.gone: ошибка: " + held, plan_lines(plan))
            self.assertEqual((run.status, errors(run)), (2, ["[USERS][Ошибка]" + held]))
            self.assertEqual(self.changes(), [])
            self.assertTrue(self.em.state()["users"]["k.colleague"]["active"])
        self.each_parallel(case)


if __name__ == "__main__":
    unittest.main()
