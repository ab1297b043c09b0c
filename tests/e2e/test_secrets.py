"""The Jira token and the mail password never leave where they belong. Every
scenario of the Jira, mail and fault suites runs again here with the same
distinctive secrets, and all they left behind is searched: the console, both
log files and the fatal report of every run, every request that reached a
server other than the token's origin, and the dialogue with a mail server
that offered no TLS. The secrets may appear only in the Authorization header
sent to Jira's own address, and in an AUTH exchange over TLS or with this
machine."""
import base64
import binascii
import io
import os
import re
import unittest

import support
import jira_emulator
import test_jira_e2e
import test_jira_faults
import test_mail_e2e
from scripted_smtp import ScriptedSmtp
from support import (HEADER, IT, SECRET_PASSWORD, SECRET_TOKEN, WORK, day, row, run_binary,
                     temp_dir)
from jira_emulator import JiraEmulator

SECRETS = [SECRET_TOKEN.encode(), SECRET_PASSWORD.encode()]


def hidden_in(data):
    """Whether a secret stands in `data`, as it is or in base64 (as SMTP
    authentication would carry it)."""
    if any(s in data for s in SECRETS):
        return True
    for token in re.findall(rb"[A-Za-z0-9+/=]{12,}", data):
        try:
            decoded = base64.b64decode(token + b"=" * (-len(token) % 4))
        except (binascii.Error, ValueError):
            continue
        if any(s in decoded for s in SECRETS):
            return True
    return False


class SecretScanTest(unittest.TestCase):
    def test_secrets_stay_where_they_belong(self):
        support.RECORDING = []
        self.addCleanup(setattr, support, "RECORDING", None)
        del jira_emulator.INSTANCES[:]

        loader = unittest.TestLoader()
        suite = unittest.TestSuite(loader.loadTestsFromModule(m)
                                   for m in (test_jira_e2e, test_mail_e2e, test_jira_faults))
        result = unittest.TextTestRunner(stream=io.StringIO(), verbosity=0).run(suite)
        self.assertTrue(result.wasSuccessful(), result.failures + result.errors)
        dialogue = self.mail_without_tls()

        runs = support.RECORDING
        self.assertGreater(len(runs), 30)
        for run in runs:
            for text in run["texts"]:
                self.assertFalse(hidden_in(text), (run["args"], text[-500:]))

        origins = {run["host"].rstrip("/") for run in runs if run["host"]}
        checked = 0
        for em in jira_emulator.INSTANCES:
            own = em.url in origins
            for r in em.requests:
                checked += 1
                wire = r.path.encode() + r.body + b"".join(
                    (n + ": " + v).encode() for n, v in r.headers
                    if not (own and n.lower() == "authorization"))
                self.assertFalse(hidden_in(wire), (em.url, r))
        self.assertGreater(checked, 100)
        self.assertTrue(dialogue)
        for line in dialogue:
            self.assertFalse(hidden_in(line.encode()), line)

    def mail_without_tls(self):
        """A run against a mail server on another name than this machine's,
        offering no TLS: the password must not cross the line."""
        folder = temp_dir(self)
        jira = JiraEmulator(token=SECRET_TOKEN, groups=["it-members", "confluence-users"]).start()
        self.addCleanup(jira.stop)
        server = ScriptedSmtp(answers={"EHLO": "250-mx\r\n250 AUTH PLAIN LOGIN CRAM-MD5"},
                              host="127.0.0.2").start()
        self.addCleanup(server.stop)
        with open(os.path.join(folder, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + row("Петров", "Пётр", "p.petrov", "p@example.com", WORK, day(), "",
                                 IT))
        with open(os.path.join(folder, "letter.htm"), "w", encoding="utf-8") as f:
            f.write("<p>Привет</p>\n")
        os.makedirs(os.path.join(folder, "img"))
        for name in ("welcome", "quote", "tovald", "telegram", "sign", "footer"):
            with open(os.path.join(folder, "img", name + ".png"), "wb") as f:
                f.write(b"png")
        with open(os.path.join(folder, "settings.yaml"), "w", encoding="utf-8") as f:
            f.write(f"dataFile: staff.csv\nhost: {jira.url}\ntoken: {SECRET_TOKEN}\n"
                    "processUsers:\n  defaultGroups: confluence-users\n"
                    "sendEmail:\n  sendEmailToNew: true\n  emailFile: letter.htm\n"
                    "  imagesFolder: img\n  from: hd@example.com\n"
                    f"  password: {SECRET_PASSWORD}\n  smtpHost: 127.0.0.2\n"
                    f"  smtpPort: {server.port}\n  subject: Привет\n")
        run = run_binary(["process-users", "-c", "settings.yaml"], folder)
        self.assertEqual(run.status, 0, run.err)
        # CRAM-MD5 proves the password without sending it.
        self.assertIn("AUTH CRAM-MD5", server.lines)
        return server.lines


if __name__ == "__main__":
    unittest.main()
