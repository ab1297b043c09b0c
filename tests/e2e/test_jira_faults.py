"""A Jira server that fails in every way a network and a server can: the
run goes on with the right error record for the employee, ends within its
limits, keeps its log complete and its memory bounded."""
import os
import unittest

from support import SECRET_TOKEN, HEADER, IT, WORK, day, row, run_binary, temp_dir
from h2_goaway import GoawayServer
from jira_emulator import JiraEmulator
from tls_files import make_tls_files

TOKEN = SECRET_TOKEN
GROUP = "/rest/api/2/group/user?groupname=it-members"
STATUS = "request failed. Please analyze the request body for more details. Status code: "
CLOSED = ": http: read on closed response body"
# A run of one newcomer against a fault takes well under this.
SECONDS = 30
# The answer body is capped at 16 MiB. Reading and parsing that much costs a
# few times as much (about 140 MiB at the peak in a release build, more under
# AddressSanitizer); a client without the cap would hold the whole 1 GB.
MAX_RSS_KB = 512 * 1024


class JiraFaultsTest(unittest.TestCase):
    def run_tool(self, host, failed_steps=1, env=None):
        # A folder of its own for each run: two runs in one second would
        # share a log folder.
        folder = temp_dir(self)
        with open(os.path.join(folder, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + row("Петров", "Пётр", "p.petrov", "p@example.com", WORK, day(), "",
                                 IT))
        run = run_binary(["process-users", "-f", "staff.csv", "-j", host, "-t", TOKEN,
                          "--default-groups", "confluence-users"], folder, env)
        self.assertEqual(run.status, 0, run.err)
        self.assertLess(run.seconds, SECONDS)
        log = run.log()
        # Complete: every record whole, down to the last list.
        staff = "{it-members Петров Пётр Пётр p.petrov p@example.com true}"
        self.assertTrue(log.endswith("Список сотрудников с ошибками:\n[" +
                                     " ".join([staff] * failed_steps) + "]\n"), log[-300:])
        return run

    def test_faults_of_an_http1_server(self):
        # (name, method, path, action, options, the error's text after "Ошибка: ")
        rows = [
            ("reset right after the request", "POST", GROUP, "reset", {},
             'No response returned: Post "{url}' + GROUP + '": '),
            ("close in the middle of the headers", "POST", GROUP, "half_headers", {},
             'No response returned: Post "{url}' + GROUP + '": '),
            ("close in the middle of the body", "POST", GROUP, "cut", {"keep": 3},
             "transfer closed with "),
            ("a 1 GB body", "POST", GROUP, "huge", {},
             "answer body larger than 16777216 bytes" + CLOSED),
            ("a gzip body that inflates to 10 GB", "POST", GROUP, "gzip_bomb", {},
             "answer body larger than 16777216 bytes" + CLOSED),
            ("invalid chunked encoding", "POST", GROUP, "bad_chunks", {}, ""),
            ("16 MiB of nested arrays", "POST", GROUP, "respond",
             {"status": 201, "content_type": "application/json", "body": b"[" * (16 << 20)},
             "JSON answer nested deeper than 128 levels" + CLOSED),
            ("16 MiB of empty objects", "POST", GROUP, "respond",
             {"status": 201, "content_type": "application/json",
              "body": b"[" + b"{}," * ((16 << 20) // 3 - 1) + b"{}]"},
             "JSON answer with more than 100000 values" + CLOSED),
            ("a 5xx with an HTML body", "POST", GROUP, "respond",
             {"status": 503, "content_type": "text/html", "body": "<h1>Maintenance</h1>"},
             "503 Service Unavailable: <h1>Maintenance</h1>: " + STATUS + "503"),
            ("a redirect loop", "POST", GROUP, "redirect", {"location": GROUP, "status": 307},
             'No response returned: Post "{url}' + GROUP + '": stopped after 10 redirects'),
        ]
        for name, method, path, action, options, expected in rows:
            with self.subTest(name):
                em = JiraEmulator(token=TOKEN, groups=["it-members", "confluence-users"]).start()
                self.addCleanup(em.stop)
                em.script(method, path, action, **options)
                run = self.run_tool(em.url)
                errors = run.log("error.log")
                prefix = ("[USERS][Ошибка]", "ошибка добавления пользователя p.petrov в группу "
                          "it-members\nОшибка: " + expected.format(url=em.url))
                self.assertIn(prefix[1], errors)
                self.assertEqual(errors.count(prefix[0]), 1, errors)
                # The account was created, the other group still joined.
                self.assertIn("p.petrov", em.state()["users"])
                self.assertEqual(em.state()["groups"]["confluence-users"], ["p.petrov"])
                self.assertEqual([r.path for r in em.requests].count(GROUP),
                                 10 if action == "redirect" else 1)
                self.assertLess(run.max_rss_kb, MAX_RSS_KB)
                if action in ("huge", "gzip_bomb") or name.startswith("16 MiB"):
                    print(f"\n{name}: peak memory {run.max_rss_kb // 1024} MiB, "
                          f"{run.seconds:.2f} s")

    def test_http2_goaway_during_a_request(self):
        ca, cert, key = make_tls_files(temp_dir(self))
        server = GoawayServer((cert, key)).start()
        self.addCleanup(server.stop)
        run = self.run_tool(server.url, failed_steps=3, env={"SSL_CERT_FILE": ca})
        errors = run.log("error.log")
        self.assertIn(f"ошибка обработки POST запроса по адресу {server.url}//rest/api/2/user\n"
                      f'Ошибка: Post "{server.url}/rest/api/2/user": ', errors)
        self.assertIn("ошибка добавления пользователя p.petrov в группу it-members\nОшибка: No "
                      f'response returned: Post "{server.url}{GROUP}": ', errors)
        self.assertEqual(server.requests, 3)  # each request once, none repeated


if __name__ == "__main__":
    unittest.main()
