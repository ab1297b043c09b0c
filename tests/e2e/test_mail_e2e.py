"""The welcome e-mail end to end: the real binary, the Jira emulator and a
real SMTP server; the received message read back with Python's MIME parser."""
import email
import email.header
import email.policy
import email.utils
import os
import re
import unittest

from support import (HEADER, IT, SECRET_PASSWORD, SECRET_TOKEN, WORK, day, row, run_binary,
                     temp_dir)
from jira_emulator import JiraEmulator
from mail_server import MailServer
from scripted_smtp import ScriptedSmtp
from tls_files import make_tls_files

PICTURES = ["welcome.png", "quote.png", "tovald.png", "telegram.png", "sign.png", "footer.png"]
LETTER = ('<html><body><p>Здравствуйте!</p><img src="cid:welcome.png">\n'
          '.Точка в начале строки\n<a href="cid:footer.png">подвал</a>'
          '<img src="cid:footer.png"></body></html>\n')


def png(seed):
    # Not a real picture: arbitrary bytes, every value included, to show that
    # nothing is changed on the way.
    return bytes((seed * 7 + i) % 256 for i in range(3000 + seed * 100))


class MailRunTest(unittest.TestCase):
    def setUp(self):
        self.dir = temp_dir(self)
        self.jira = JiraEmulator(token=SECRET_TOKEN, groups=["it-members", "confluence-users"]).start()
        self.addCleanup(self.jira.stop)
        os.makedirs(os.path.join(self.dir, "img"))
        for i, name in enumerate(PICTURES):
            with open(os.path.join(self.dir, "img", name), "wb") as f:
                f.write(png(i))
        with open(os.path.join(self.dir, "letter.htm"), "w", encoding="utf-8") as f:
            f.write(LETTER)
        with open(os.path.join(self.dir, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + row("Иванова", "Анна", "a.ivanova", "a.ivanova@example.com", WORK,
                                 day(), "", IT)
                    + row("Петров", "Пётр", "p.petrov", "p.petrov@example.com", WORK, day(), "", IT))

    def settings(self, port, **extra):
        values = {"dataFile": "staff.csv", "host": self.jira.url, "token": SECRET_TOKEN,
                  "processUsers": {"defaultGroups": "confluence-users"},
                  "sendEmail": {"sendEmailToNew": True, "emailFile": "letter.htm",
                                "imagesFolder": "img", "from": "Служба поддержки <hd@example.com>",
                                "subject": "Привет, %Username%!", "smtpHost": "127.0.0.1",
                                "smtpPort": port}}
        values["sendEmail"].update(extra)
        lines = []
        for key, value in values.items():
            if isinstance(value, dict):
                lines.append(f"{key}:")
                lines += [f"  {k}: {self.scalar(v)}" for k, v in value.items()]
            else:
                lines.append(f"{key}: {self.scalar(value)}")
        with open(os.path.join(self.dir, "settings.yaml"), "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")

    @staticmethod
    def scalar(v):
        if isinstance(v, bool):
            return "true" if v else "false"
        if isinstance(v, int):
            return str(v)
        return '"' + v.replace("\\", "\\\\").replace('"', '\\"') + '"'

    def mail_server(self, **kw):
        server = MailServer(**kw).start()
        self.addCleanup(server.stop)
        return server

    def test_each_newcomer_receives_the_letter_with_its_pictures(self):
        mail = self.mail_server()
        self.settings(mail.port)
        run = run_binary(["process-users", "-c", "settings.yaml"], self.dir)
        self.assertEqual(run.status, 0, run.out + run.err)
        self.assertEqual(len(mail.messages), 2)
        sender, recipients, data, _, _ = mail.messages[0]
        self.assertEqual(sender, "hd@example.com")
        self.assertEqual(recipients, ["a.ivanova@example.com"])

        message = email.message_from_bytes(data, policy=email.policy.default)
        self.assertEqual(message["Subject"], "Привет, Анна!")
        # The display name is split into encoded words of at most 75
        # characters. Python 3.11's header parser puts a blank between
        # adjacent encoded words of a phrase, which RFC 2047 (section 6.2)
        # says to ignore, so the name is decoded by the RFC's own rules.
        raw_from = email.message_from_bytes(data)["From"]
        name, address = email.utils.parseaddr(raw_from)
        self.assertEqual(str(email.header.make_header(email.header.decode_header(name))),
                         "Служба поддержки")
        self.assertEqual(address, "hd@example.com")
        for word in re.findall(r"=\?[^?]*\?Q\?[^?]*\?=", raw_from):
            self.assertLessEqual(len(word), 75)
        head = data.split(b"\r\n\r\n", 1)[0].decode()
        for line in head.split("\r\n"):
            self.assertLessEqual(len(line), 76, line)
        self.assertEqual(message["To"].addresses[0].addr_spec, "a.ivanova@example.com")
        self.assertIsNone(message["Message-ID"])
        self.assertEqual(message.get_content_type(), "multipart/related")
        self.assertRegex(message.get_boundary(), r"^[0-9a-f]{60}$")
        parts = list(message.iter_parts())
        self.assertEqual(len(parts), 7)
        self.assertEqual(parts[0].get_content_type(), "text/html")
        html = parts[0].get_content()
        ids = {}
        for part, name in zip(parts[1:], PICTURES):
            self.assertEqual(part.get_content_type(), "image/png")
            self.assertEqual(part.get_filename(), name)
            self.assertEqual(part.get_content_disposition(), "inline")
            self.assertEqual(part.get_content(), png(PICTURES.index(name)))
            ids[name] = part["Content-ID"].strip("<>")
        # welcome first, footer second by the letter, then the rest in order.
        self.assertEqual([ids[n].split(".")[2] for n in PICTURES],
                         ["1@mail", "3@mail", "4@mail", "5@mail", "6@mail", "2@mail"])
        # Line breaks travel as CR LF.
        self.assertEqual(html.replace("\r\n", "\n"), LETTER.replace("cid:welcome.png", "cid:" + ids["welcome.png"])
                         .replace("cid:footer.png", "cid:" + ids["footer.png"]))
        for ref in re.findall(r'(?:src|href)="cid:([^"]+)"', html):
            self.assertIn(ref, ids.values())
        second = email.message_from_bytes(mail.messages[1][2], policy=email.policy.default)
        self.assertEqual(second["Subject"], "Привет, Пётр!")
        self.assertNotEqual(second.get_boundary(), message.get_boundary())

    def test_starttls_and_authentication(self):
        ca, cert, key = make_tls_files(temp_dir(self))
        mail = self.mail_server(tls=(cert, key), users={"hd@example.com": SECRET_PASSWORD})
        self.settings(mail.port, **{"from": "hd@example.com", "password": SECRET_PASSWORD})
        run = run_binary(["process-users", "-c", "settings.yaml"], self.dir,
                         env={"SSL_CERT_FILE": ca})
        self.assertEqual(run.status, 0, run.out + run.err)
        self.assertEqual(len(mail.messages), 2)
        self.assertTrue(mail.messages[0][3])  # received over TLS
        self.assertTrue(mail.messages[0][4])  # authenticated
        self.assertEqual(mail.keeper.logins[0], ("PLAIN", "hd@example.com", True))

        # An untrusted certificate ends the run before any password is sent.
        self.jira.users.clear()  # so that the accounts are created, and mailed, again
        run = run_binary(["process-users", "-c", "settings.yaml"], self.dir)
        self.assertEqual(run.status, 1)
        self.assertRegex(run.err, r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d Не удалось создать почтовый "
                                  r"клиент: Mail Error on STARTTLS: certificate verification "
                                  r"failed: ")
        self.assertEqual(len(mail.messages), 2)
        self.assertEqual(len(mail.keeper.logins), 2)  # no new login attempt

    def test_server_that_hangs_up_over_tls_ends_the_run_with_its_reply(self):
        # The client's QUIT then meets a closed connection: a failed write,
        # never a signal that kills the process without its report.
        ca, cert, key = make_tls_files(temp_dir(self))
        server = ScriptedSmtp({"MAIL": "421 4.3.2 closing<close>"}, tls=(cert, key)).start()
        self.addCleanup(server.stop)
        self.settings(server.port, **{"from": "hd@example.com"})
        run = run_binary(["process-users", "-c", "settings.yaml"], self.dir,
                         env={"SSL_CERT_FILE": ca})
        self.assertEqual(run.status, 1, run.err)
        self.assertRegex(run.err, r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d failed to send email: "
                                  r"421 4\.3\.2 closing\n$")
        self.assertEqual(server.lines[-1], "MAIL FROM:<hd@example.com>")

    def test_missing_letter_is_logged_and_the_run_goes_on(self):
        mail = self.mail_server()
        self.settings(mail.port, emailFile="absent.htm")
        run = run_binary(["process-users", "-c", "settings.yaml"], self.dir)
        self.assertEqual(run.status, 0)
        self.assertEqual(mail.messages, [])
        self.assertIn("[USERS][Ошибка]", run.log("error.log"))
        self.assertIn("open absent.htm: no such file or directory", run.log("error.log"))
        self.assertEqual(self.jira.state()["groups"]["it-members"], ["a.ivanova", "p.petrov"])

    def test_missing_picture_ends_the_run(self):
        mail = self.mail_server()
        os.remove(os.path.join(self.dir, "img", "sign.png"))
        self.settings(mail.port)
        run = run_binary(["process-users", "-c", "settings.yaml"], self.dir)
        self.assertEqual(run.status, 1)
        self.assertRegex(run.err, r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d failed to send email: Mail "
                                  r"Error: Failed to add file with following error: open "
                                  r"img/sign.png: no such file or directory\n$")
        self.assertEqual(mail.messages, [])
        # Nothing after the fatal report: no group step, no summary.
        self.assertEqual(self.jira.state()["groups"]["it-members"], [])
        self.assertNotIn("Количество", run.out)


if __name__ == "__main__":
    unittest.main()
