"""The real binary against the Jira emulator: accounts, groups and
deactivations on the server, the requests on the wire, and every kind of
refusal in the run log."""
import json
import os
import unittest

from support import GONE, HEADER, HR, IT, SECRET_TOKEN, WORK, day, row, run_binary, temp_dir
from jira_emulator import JiraEmulator
from tls_files import make_tls_files

GROUPS = ["it-members", "hr-members", "confluence-users", "jira-users"]
TOKEN = SECRET_TOKEN


class JiraRunTest(unittest.TestCase):
    def setUp(self):
        self.dir = temp_dir(self)

    def emulator(self, **kw):
        kw.setdefault("token", TOKEN)
        kw.setdefault("groups", GROUPS)
        em = JiraEmulator(**kw).start()
        self.addCleanup(em.stop)
        return em

    def staff(self, *rows):
        with open(os.path.join(self.dir, "staff.csv"), "w", encoding="utf-8") as f:
            f.write(HEADER + "".join(rows))

    def run_tool(self, host, *extra, env=None, token=TOKEN):
        return run_binary(["process-users", "-f", "staff.csv", "-j", host, "-t", token, *extra],
                          self.dir, env)

    def test_newcomers_and_dismissals(self):
        em = self.emulator(prefix="/jira")
        em.users["k.old"] = {"name": "k.old", "emailAddress": "k.old@example.com",
                             "displayName": "Старов Кирилл", "active": True}
        self.staff(
            row("Иванова", "Анна", "a.ivanova", "a.ivanova@example.com", WORK, day(), "", IT),
            row("Ли", "Бо & <Ко>", "li bo", "", WORK, day(), "", HR),
            row("Старов", "Кирилл", "k.old", "k.old@example.com", GONE, "2019-01-01", day(-1), HR),
            row("Пропал", "Без", "ghost", "ghost@example.com", GONE, "2019-01-01", day(-1), IT),
            row("Прошлый", "Давний", "long.gone", "l@example.com", GONE, "2019-01-01", day(-9), IT))
        # Host with and without a trailing "/" reaches the same addresses.
        run = self.run_tool(em.url + "/", "--default-groups", "confluence-users,jira-users")
        self.assertEqual(run.status, 0, run.err)

        users = em.state()["users"]
        self.assertEqual(users["a.ivanova"]["displayName"], "Иванова Анна")
        self.assertEqual(users["a.ivanova"]["applicationKeys"], ["jira-software"])
        self.assertEqual(users["a.ivanova"]["notification"], "true")
        self.assertTrue(users["a.ivanova"]["active"])
        self.assertNotIn("emailAddress", users["li bo"])
        self.assertFalse(users["k.old"]["active"])
        groups = em.state()["groups"]
        self.assertEqual(groups["it-members"], ["a.ivanova"])
        self.assertEqual(groups["hr-members"], ["li bo"])
        self.assertEqual(groups["confluence-users"], ["a.ivanova", "li bo"])
        self.assertEqual(groups["jira-users"], ["a.ivanova", "li bo"])

        requests = em.requests
        self.assertEqual([f"{r.method} {r.path}" for r in requests], [
            "POST /jira/rest/api/2/user",
            "POST /jira/rest/api/2/group/user?groupname=it-members",
            "POST /jira/rest/api/2/group/user?groupname=confluence-users",
            "POST /jira/rest/api/2/group/user?groupname=jira-users",
            "POST /jira/rest/api/2/user",
            "POST /jira/rest/api/2/group/user?groupname=hr-members",
            "POST /jira/rest/api/2/group/user?groupname=confluence-users",
            "POST /jira/rest/api/2/group/user?groupname=jira-users",
            "PUT /jira/rest/api/2/user?username=k.old",
            "PUT /jira/rest/api/2/user?username=ghost",
        ])
        self.assertEqual(requests[4].body,
                         '{"name":"li bo","notification":"true","displayName":"Ли Бо \\u0026 '
                         '\\u003cКо\\u003e","active":true,"applicationKeys":["jira-software"]}\n'
                         .encode())
        self.assertEqual(requests[8].body,
                         '{"name":"k.old","emailAddress":"k.old@example.com","displayName":'
                         '"Старов Кирилл","active":false}\n'.encode())
        self.assertEqual(requests[5].body, b'{"name":"li bo"}\n')
        for r in requests:
            self.assertEqual(r.header("Authorization"), f"Bearer {TOKEN}")
            self.assertEqual(r.header("Content-Type"), "application/json")
            self.assertEqual(r.header("Content-Length"), str(len(r.body)))
            self.assertIsNone(r.header("Transfer-Encoding"))
        # One connection for the whole run.
        self.assertEqual(em.connections, 1)

        base = em.url + "/"
        lines = run.log_lines()
        start = lines.index("[USER][Инфо]Создаём пользователя a.ivanova")
        self.assertEqual(lines[start:start + 8], [
            "[USER][Инфо]Создаём пользователя a.ivanova",
            f"[USER][Инфо]Инициилизируем подключение к сайту {base}",
            f"[USER][Инфо]Соединение с сайтом {base} инициализировано",
            f"[USER][Инфо]Формирование POST запроc по адресу {base}//rest/api/2/user",
            f"[USER][Инфо]Отправка POST запроc по адресу {base}//rest/api/2/user",
            "[GROUP][Инфо]Добавляем пользователя a.ivanova в группу it-members",
            f"[GROUP][Инфо]Соединение с сайтом {base} инициализировано",
            "[GROUP][Инфо]Пользователь a.ivanova успешно добавлен в группу it-members",
        ])
        self.assertIn("[GROUP][Инфо]Добавляем пользователя a.ivanova в группы "
                      "confluence-users,jira-users", lines)
        self.assertIn(f"[USER][Инфо]Формирование PUT запроc по адресу {base}/rest/api/2/user?"
                      "username=k.old", lines)
        # The unknown user: the console shows Jira's answer, the log the error.
        self.assertIn('{"errorMessages": ["The user named \'ghost\' does not exist"], "errors": {}}\n',
                      run.console)
        self.assertIn(f"[USERS][Ошибка]ошибка обработки PUT запроса по адресу {base}//rest/api/2/"
                      "user?username=ghost", lines)
        self.assertIn("Ошибка: request failed. Please analyze the request body for more details. "
                      "Status code: 404", lines)
        self.assertIn("[USERS][Инфо]Количество отключенных сотрудников - 1", lines)
        self.assertIn("[USERS][Инфо]Количество сотрудников c ошибками - 1", lines)

    def test_refusals_are_logged_with_the_servers_explanation(self):
        em = self.emulator()
        em.users["dup"] = {"name": "dup", "active": True}
        em.script("POST", "/rest/api/2/group/user?groupname=proxied", "respond", status=502,
                  content_type="text/html", body="<h1>Bad gateway</h1>")
        em.script("POST", "/rest/api/2/group/user?groupname=odd", "respond", status=400,
                  content_type="application/json", body="{not json")
        em.script("POST", "/rest/api/2/group/user?groupname=fields", "respond", status=400,
                  content_type="application/json;charset=UTF-8",
                  body='{"errorMessages":[],"errors":{"groupname":"too long"}}')
        em.script("POST", "/rest/api/2/group/user?groupname=empty", "respond", status=204,
                  content_type=None, body="")
        self.staff(row("Дубль", "Дмитрий", "dup", "dup@example.com", WORK, day(), "", IT))
        for groups, expected in [
            ("missing-group", "Specified group does not exist.: request failed. Please analyze "
                              "the request body for more details. Status code: 404"),
            ("proxied", "502 Bad Gateway: <h1>Bad gateway</h1>: request failed. Please analyze "
                        "the request body for more details. Status code: 502"),
            ("fields", "groupname - too long: request failed. Please analyze the request body for "
                       "more details. Status code: 400"),
            ("empty", "204 No Content: : EOF"),
        ]:
            with self.subTest(groups):
                run = self.run_tool(em.url, "--default-groups", groups)
                self.assertEqual(run.status, 0)
                errors = run.log("error.log")
                self.assertIn("ошибка обработки POST запроса по адресу " + em.url +
                              "//rest/api/2/user\nОшибка: request failed. Please analyze the "
                              "request body for more details. Status code: 400\n", errors)
                self.assertIn(f"ошибка добавления пользователя dup в группу {groups}\nОшибка: "
                              f"{expected}\n", errors)
        run = self.run_tool(em.url, "--default-groups", "odd")
        self.assertIn("ошибка добавления пользователя dup в группу odd\nОшибка: request failed. "
                      "Please analyze the request body for more details. Status code: 400: could "
                      "not parse JSON: ", run.log("error.log"))

    def test_first_refusal_stops_the_group_list(self):
        em = self.emulator()
        self.staff(row("Петров", "Пётр", "p.petrov", "p@example.com", WORK, day(), "", IT))
        run = self.run_tool(em.url, "--default-groups", "confluence-users, jira-users,hr-members")
        self.assertEqual(em.state()["groups"]["confluence-users"], ["p.petrov"])
        self.assertEqual([r.path for r in em.requests][-2:], [
            "/rest/api/2/group/user?groupname=confluence-users",
            "/rest/api/2/group/user?groupname=%20jira-users"])
        self.assertIn("ошибка добавления пользователя p.petrov в группу  jira-users\nОшибка: "
                      "Specified group does not exist.: request failed.", run.log("error.log"))

    def test_wrong_token_and_bad_host(self):
        em = self.emulator()
        self.staff(row("Петров", "Пётр", "p.petrov", "p@example.com", WORK, day(), "", IT))
        run = self.run_tool(em.url, token="")
        self.assertEqual(em.requests[0].header("Authorization"), "Bearer")
        self.assertIn("Status code: 401", run.log("error.log"))
        run = self.run_tool("https://jira example.com")
        self.assertIn('ошибка инициализации подключения к сайту https://jira example.com\n'
                      'Ошибка: parse "https://jira example.com/": invalid character " " in host '
                      'name', run.log("error.log"))
        run = self.run_tool("jira.example.com")
        self.assertIn('ошибка обработки POST запроса по адресу jira.example.com//rest/api/2/user\n'
                      'Ошибка: Post "/jira.example.com/rest/api/2/user": unsupported protocol '
                      'scheme ""', run.log("error.log"))
        run = self.run_tool(em.url, token="bad\ntoken")
        self.assertIn('Ошибка: Post "' + em.url + '/rest/api/2/user": net/http: invalid header '
                      'field value for "Authorization"', run.log("error.log"))
        self.assertNotIn("bad\ntoken", run.out)

    def test_redirects_keep_the_token_at_home(self):
        home, elsewhere = self.emulator(), self.emulator()
        self.staff(row("Петров", "Пётр", "p.petrov", "p@example.com", WORK, day(), "", IT))
        home.script("POST", "/rest/api/2/user", "redirect", times=1, status=307,
                    location="/rest/api/2/user")
        home.script("POST", "/rest/api/2/group/user*", "redirect", status=308,
                    location=elsewhere.url + "/rest/api/2/group/user?groupname=it-members")
        run = self.run_tool(home.url, "--default-groups", "")
        self.assertEqual(run.status, 0)
        # Same origin: the token goes along; the body is sent again.
        self.assertEqual([r.header("Authorization") for r in home.requests[:2]],
                         [f"Bearer {TOKEN}"] * 2)
        self.assertEqual(home.requests[1].body, home.requests[0].body)
        self.assertIn("p.petrov", home.state()["users"])
        # Another origin gets the request without the token, and refuses it.
        self.assertTrue(elsewhere.requests)
        for r in elsewhere.requests:
            self.assertIsNone(r.header("Authorization"))
        self.assertIn("Status code: 401", run.log("error.log"))

    def test_redirect_loop_stops_after_ten(self):
        em = self.emulator()
        self.staff(row("Петров", "Пётр", "p.petrov", "p@example.com", WORK, day(), "", IT))
        em.script("POST", "/rest/api/2/user", "redirect", status=307, location="/rest/api/2/user")
        run = self.run_tool(em.url)
        self.assertEqual(len([r for r in em.requests if r.path == "/rest/api/2/user"]), 10)
        self.assertIn(f'Ошибка: Post "{em.url}/rest/api/2/user": stopped after 10 redirects',
                      run.log("error.log"))

    def test_connection_closed_without_answer(self):
        em = self.emulator()
        self.staff(row("Петров", "Пётр", "p.petrov", "p@example.com", WORK, day(), "", IT))
        em.script("POST", "/rest/api/2/user", "close", times=1)
        run = self.run_tool(em.url)
        self.assertEqual(run.status, 0)
        errors = run.log("error.log")
        self.assertIn(f'ошибка обработки POST запроса по адресу {em.url}//rest/api/2/user\nОшибка: '
                      f'Post "{em.url}/rest/api/2/user": ', errors)
        # The group steps still run, and fail since the account is missing.
        self.assertIn("Specified user does not exist.", errors)
        self.assertEqual(len(em.requests), 3)

    def test_a_request_that_may_have_reached_the_server_is_sent_once(self):
        # The connection is reused for the group step; the server reads the
        # request and hangs up without answering.
        em = self.emulator()
        self.staff(row("Петров", "Пётр", "p.petrov", "p@example.com", WORK, day(), "", IT))
        em.script("POST", "/rest/api/2/group/user?groupname=it-members", "close", times=1)
        run = self.run_tool(em.url)
        self.assertEqual(run.status, 0)
        paths = [r.path for r in em.requests]
        self.assertEqual(paths.count("/rest/api/2/group/user?groupname=it-members"), 1)
        self.assertEqual(em.requests[1].connection, em.requests[0].connection)
        self.assertIn(f"ошибка добавления пользователя p.petrov в группу it-members\nОшибка: No "
                      f'response returned: Post "{em.url}/rest/api/2/group/user?groupname='
                      f'it-members": the server closed the connection without answering; the '
                      f"request is not sent again, as the server may have acted on it\n",
                      run.log("error.log"))
        # The next step goes on, on a new connection.
        self.assertEqual(em.state()["groups"]["confluence-users"], ["p.petrov"])

    def test_answers_whose_body_breaks_off(self):
        cut = "transfer closed with {} bytes remaining to read"
        em = self.emulator()
        em.groups["confluence-users"] = ["p.petrov"]
        self.staff(row("Петров", "Пётр", "p.petrov", "p@example.com", WORK, day(), "", IT),
                   row("Пропал", "Без", "ghost", "g@example.com", GONE, "2019-01-01", day(-1), IT))
        # 201 on creation: the body is not read, so the creation succeeded.
        em.script("POST", "/rest/api/2/user", "cut", keep=5)
        # 400 with Jira's JSON explanation on a group addition.
        em.script("POST", "/rest/api/2/group/user?groupname=confluence-users", "cut", keep=10)
        # 404 on the update: what arrived is shown, the break is not hidden.
        em.script("PUT", "/rest/api/2/user?username=ghost", "cut", keep=12)
        run = self.run_tool(em.url)
        self.assertEqual(run.status, 0)
        self.assertIn("p.petrov", em.state()["users"])
        errors = run.log("error.log")
        self.assertNotIn("ошибка обработки POST", errors)
        explanation = json.dumps({"errorMessages": [
            "Cannot add user. 'p.petrov' already exists in 'confluence-users'"], "errors": {}})
        self.assertIn("ошибка добавления пользователя p.petrov в группу confluence-users\nОшибка: "
                      "request failed. Please analyze the request body for more details. Status "
                      "code: 400: " + cut.format(len(explanation) - 10) + "\n", errors)
        self.assertIn(f"ошибка обработки PUT запроса по адресу {em.url}//rest/api/2/user?"
                      "username=ghost\nОшибка: request failed. Please analyze the request body "
                      "for more details. Status code: 404\n", errors)
        self.assertIn('\n{"errorMessa\n', run.console)

    def test_rate_limited_creation_is_waited_out(self):
        em = self.emulator()
        self.staff(row("Петров", "Пётр", "p.petrov", "p@example.com", WORK, day(), "", IT))
        em.script("POST", "/rest/api/2/user", "respond", times=2, status=429,
                  content_type="text/plain", body="slow down", headers=[("Retry-After", "1")])
        run = self.run_tool(em.url)
        self.assertEqual(run.status, 0)
        self.assertIn("p.petrov", em.state()["users"])
        self.assertEqual(run.log("error.log"), "")
        waits = [line for line in run.log_lines() if "просит повторить" in line]
        self.assertEqual(waits, [
            "[USER][Инфо]Сервер Jira просит повторить запрос через 1 с (код ответа 429), "
            "повтор 1 из 3",
            "[USER][Инфо]Сервер Jira просит повторить запрос через 1 с (код ответа 429), "
            "повтор 2 из 3"])
        self.assertEqual([r.path for r in em.requests].count("/rest/api/2/user"), 3)

    def test_https_with_one_handshake_and_untrusted_certificate(self):
        ca, cert, key = make_tls_files(temp_dir(self))
        em = self.emulator(tls=(cert, key))
        self.staff(row("Иванова", "Анна", "a.ivanova", "a@example.com", WORK, day(), "", IT),
                   row("Петров", "Пётр", "p.petrov", "p@example.com", WORK, day(), "", HR),
                   row("Старов", "Кирилл", "a.ivanova", "a@example.com", GONE, "", day(-1), HR))
        run = self.run_tool(em.url, env={"SSL_CERT_FILE": ca})
        self.assertEqual(run.status, 0, run.err)
        self.assertEqual(len(em.requests), 7)
        self.assertEqual(em.connections, 1)
        self.assertNotIn("[Ошибка]", run.log())

        untrusted = self.emulator(tls=(cert, key))
        run = self.run_tool(untrusted.url)
        self.assertEqual(untrusted.requests, [])
        self.assertIn(f'Ошибка: Post "{untrusted.url}/rest/api/2/user": ', run.log("error.log"))
        self.assertIn("certificate", run.log("error.log"))


if __name__ == "__main__":
    unittest.main()
