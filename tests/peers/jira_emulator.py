#!/usr/bin/env python3
"""A local stand-in for a Jira Server REST API v2: the requests the tool
sends (create, read and update a user, add a member to a group), with Jira
Data Center's answers, over HTTP or HTTPS, with keep-alive.

Used in process by the tests (JiraEmulator) and as a separate process by the
demonstration (python3 jira_emulator.py --help). Standard library only.

Every request is recorded (method, path with query, headers, body bytes,
connection number); a test can also script the answer to a request: a
chosen status, content type and body, a redirect, a closed connection, or a
stall.
"""
import argparse
import json
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from jira_faults import FAULTS
from standalone import serve_until_signal
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

JSON_TYPE = "application/json;charset=UTF-8"


# Every emulator made in this process, for tests that look at all traffic.
INSTANCES = []


class Recorded:
    def __init__(self, method, path, headers, body, connection):
        self.method = method
        self.path = path
        self.headers = headers  # list of (name, value) as received
        self.body = body
        self.connection = connection

    def header(self, name):
        values = [v for n, v in self.headers if n.lower() == name.lower()]
        return values[0] if values else None

    def __repr__(self):
        return f"{self.method} {self.path} {self.body!r}"


class Rule:
    """A scripted answer for requests whose method and path (with query)
    match; `times` answers, then the rule is spent (None: for ever)."""

    def __init__(self, method, path, action, times=None, **kw):
        self.method, self.path, self.action, self.times, self.kw = method, path, action, times, kw

    def matches(self, method, path, body=b""):
        if "for_user" in self.kw:
            # Only the request about this user (by the body's "name").
            try:
                if json.loads(body.decode("utf-8")).get("name") != self.kw["for_user"]:
                    return False
            except ValueError:
                return False
        return (self.method in (None, method) and
                (self.path is None or path == self.path or
                 (self.path.endswith("*") and path.startswith(self.path[:-1]))))


class JiraEmulator:
    def __init__(self, token="token", groups=(), prefix="", tls=None, host="127.0.0.1",
                 latency_ms=0, application_groups=None):
        """tls: (certfile, keyfile) for HTTPS; latency_ms: each answer is
        delayed by this much, as a busy Jira's would be; application_groups:
        application key to the group that Jira DC puts a new account with
        access to that application into by itself."""
        self.application_groups = application_groups or {}
        self.token = token
        self.latency = latency_ms / 1000
        self.in_flight = 0
        self.max_in_flight = 0
        INSTANCES.append(self)
        self.prefix = prefix.rstrip("/")
        self.users = {}
        # As Jira before 8.3: a user update answers as if it had changed
        # "active", and keeps the flag.
        self.ignores_active = False
        self.groups = {g: [] for g in groups}
        self._members = {}
        # Group name to a fault of its member list's paging: "repeat" (every
        # page after the first repeats the one before), "empty" (every page
        # after the first is empty, isLast false), "total" (the total says
        # the first page is all).
        self.page_faults = {}
        # The most members a page holds, whatever the client asks: Jira DC's
        # 50, or fewer, so that small groups have many pages.
        self.page_size = 50
        # Jira Software's licence: "unlimited", a number of seats (an active
        # account with the application's access takes one, and an account
        # made when none is left gets no access), "forbidden" (403, a token
        # without the right) or None (404, a Jira without the resource).
        self.seats = "unlimited"
        self.hooks = []
        self.requests = []
        self.connections = 0
        self.rules = []
        self.lock = threading.Lock()
        self.scheme = "https" if tls else "http"
        emulator = self

        class Handler(_Handler):
            pass

        Handler.emulator = emulator
        self.server = _Server((host, 0), Handler)
        self.server.daemon_threads = True
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            self.server.socket = context.wrap_socket(self.server.socket, server_side=True,
                                                     do_handshake_on_connect=False)
        self.port = self.server.server_address[1]
        self.thread = None

    @property
    def url(self):
        return f"{self.scheme}://127.0.0.1:{self.port}{self.prefix}"

    def start(self):
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        return self

    def stop(self):
        self.server.shutdown()
        self.server.server_close()

    def script(self, method, path, action, times=None, **kw):
        """action: "respond" (status, content_type, body), "redirect"
        (location, status), "close" (after reading the request), "stall"
        (seconds), "cut" (the emulator's own answer with its body broken
        off after `keep` bytes), "apply_then_close" and "apply_then_stall"
        (seconds) (the request takes effect, its answer is lost), or one of
        FAULTS: what a broken network or server does to an answer."""
        with self.lock:
            self.rules.append(Rule(method, path, action, times, **kw))

    def warm_pages(self, page_size=50):
        """Makes every page of every member list (inactive members included)
        now, so that a benchmark measures the client, not the emulator's
        JSON."""
        for group in list(self.groups):
            total = len(self.groups[group])
            for start in range(0, max(total, 1), page_size):
                self.answer("GET", f"/rest/api/2/group/member?groupname={group}&"
                            f"includeInactiveUsers=true&startAt={start}&maxResults={page_size}",
                            {"Authorization": f"Bearer {self.token}"}, b"")

    def touched(self):
        """Accounts were edited in self.users directly: the member lists and
        pages made from them are made anew."""
        with self.lock:
            self._members = {}

    def before(self, method, path, nth, fn):
        """Calls fn(emulator) right before the nth request whose method and
        path (with query; a trailing "*" matches any rest) match is
        answered: an administrator's hand between two requests of a run."""
        with self.lock:
            self.hooks.append([Rule(method, path, None), nth, fn])

    def state(self):
        with self.lock:
            return {"users": json.loads(json.dumps(self.users)), "max_in_flight": self.max_in_flight,
                    "groups": {g: list(m) for g, m in self.groups.items()},
                    "connections": self.connections,
                    "requests": [{"method": r.method, "path": r.path, "headers": r.headers,
                                  "body": r.body.decode("utf-8", "replace"),
                                  "connection": r.connection} for r in self.requests]}

    def save(self, path):
        """Accounts and memberships to a file, so that another emulator can
        go on from them (runs on several days)."""
        with self.lock:
            data = {"users": self.users, "groups": self.groups}
            with open(path, "w", encoding="utf-8") as f:
                json.dump(data, f, ensure_ascii=False, indent=1)

    def load(self, path):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        with self.lock:
            self.users = data["users"]
            self.groups = data["groups"]
            self._members = {}
        return self

    def add_user(self, name, email, display="", active=True, groups=()):
        with self.lock:
            self._members = {}
            self.users[name] = {"name": name, "emailAddress": email, "displayName": display,
                                "active": active, "applicationKeys": ["jira-software"]}
            for g in groups:
                self.groups.setdefault(g, [])
                if name not in self.groups[g]:
                    self.groups[g].append(name)

    def changing_requests(self):
        """The requests that may change something (every one but GET)."""
        with self.lock:
            return [r for r in self.requests if r.method != "GET"]

    # The Jira side.

    def _name(self, name):
        """The stored login that `name` means: Jira finds logins without
        letter case."""
        if name in self.users:
            return name
        lowered = name.lower()
        return next((n for n in self.users if n.lower() == lowered), None)

    def _user_json(self, user):
        base = f"{self.url}/rest/api/2/user?username={urllib.parse.quote(user['name'])}"
        return {"self": base, "key": user["name"], "name": user["name"],
                "emailAddress": user.get("emailAddress", ""),
                "displayName": user.get("displayName", ""), "active": user.get("active", True),
                "timeZone": "Europe/Moscow", "locale": "ru_RU"}

    def _seats_used(self):
        group = self.application_groups.get("jira-software", "jira-software-users")
        return sum(1 for n in self.groups.get(group, ())
                   if self.users.get(n, {}).get("active", True))

    def _seats_left(self):
        return max(0, self.seats - self._seats_used())

    def answer(self, method, path, headers, body):
        """Returns (status, content_type, body bytes)."""
        def error(status, messages=(), errors=None):
            return status, JSON_TYPE, json.dumps(
                {"errorMessages": list(messages), "errors": errors or {}}).encode()

        if headers.get("Authorization") != f"Bearer {self.token}":
            return error(401, ["You are not authenticated. Authentication required to perform "
                               "this operation."])
        parsed = urllib.parse.urlsplit(path)
        route = parsed.path
        if self.prefix:
            if not route.startswith(self.prefix + "/"):
                return 404, "text/html;charset=UTF-8", b"<html><body>Not Found</body></html>"
            route = route[len(self.prefix):]
        query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
        try:
            data = json.loads(body.decode("utf-8")) if body else {}
        except ValueError:
            return error(400, ["Unrecognized token: the body is not JSON."])

        with self.lock:
            if method != "GET":
                self._members = {}  # a change may touch any member list
            if method == "POST" and route == "/rest/api/2/user":
                name = data.get("name", "")
                if not name:
                    return error(400, [], {"username": "You must specify a username."})
                if self._name(name) is not None:
                    return error(400, [], {"username": "A user with that username already exists."})
                user = {k: data[k] for k in ("name", "emailAddress", "displayName") if k in data}
                user["active"] = data.get("active", True)
                user["applicationKeys"] = data.get("applicationKeys", [])
                user["notification"] = data.get("notification")
                # No seat left: the account is made, without the access.
                no_seat = isinstance(self.seats, int) and self._seats_left() <= 0
                self.users[name] = user
                for key in user["applicationKeys"]:
                    if no_seat and key == "jira-software":
                        continue
                    group = self.application_groups.get(key)
                    if group in self.groups and name not in self.groups[group]:
                        self.groups[group].append(name)
                return 201, JSON_TYPE, json.dumps(self._user_json(user)).encode()
            if method == "GET" and route == "/rest/api/2/user/search":
                # Jira DC matches the beginning of the login, of the e-mail
                # address or of a word of the name, letter case aside;
                # switched-off accounts only when asked.
                wanted = query.get("username", [""])[0].lower()
                inactive = query.get("includeInactive", ["false"])[0] == "true"
                most = min(int(query.get("maxResults", ["50"])[0]), 1000)

                def matches(u):
                    words = [u.get("name", ""), u.get("emailAddress", "")]
                    words += str(u.get("displayName", "")).split()
                    return any(str(w).lower().startswith(wanted) for w in words)
                found = [self._user_json(u) for n, u in sorted(self.users.items())
                         if (inactive or u.get("active", True)) and matches(u)]
                return 200, JSON_TYPE, json.dumps(found[:most]).encode()
            if method == "GET" and route == "/rest/api/2/applicationrole/jira-software":
                if self.seats is None:
                    return 404, "text/html;charset=UTF-8", b"<html><body>Not Found</body></html>"
                if self.seats == "forbidden":
                    return error(403, ["You do not have the permission to see the specified "
                                       "application role."])
                group = self.application_groups.get("jira-software", "jira-software-users")
                unlimited = self.seats == "unlimited"
                users = self._seats_used()
                return 200, JSON_TYPE, json.dumps({
                    "key": "jira-software", "groups": [group], "name": "Jira Software",
                    "defaultGroups": [group], "selectedByDefault": False, "defined": True,
                    "numberOfSeats": -1 if unlimited else self.seats,
                    "remainingSeats": -1 if unlimited else self._seats_left(),
                    "userCount": users, "userCountDescription": f"{users} users",
                    "hasUnlimitedSeats": unlimited, "platform": False}).encode()
            if method == "GET" and route == "/rest/api/2/group/member":
                # Jira DC's paging of a group's members.
                group = query.get("groupname", [""])[0]
                if group not in self.groups:
                    return error(404, [f"The group '{group}' does not exist."])
                inactive = query.get("includeInactiveUsers", ["false"])[0] == "true"
                start = int(query.get("startAt", ["0"])[0])
                most = min(int(query.get("maxResults", ["50"])[0]), self.page_size)
                # The member names of each group, and each page, made once
                # per state: a benchmark of 100,000 staff pages through them
                # 6,000 times, several groups side by side.
                key = (group, inactive, len(self.users), tuple(len(m) for m in
                                                               self.groups.values()))
                fault = self.page_faults.get(group)
                cached = self._members.get((key, start, most, fault))
                if cached is not None:
                    return 200, JSON_TYPE, cached
                names = self._members.get(key)
                if names is None:
                    names = [n for n in sorted(self.groups[group]) if n in self.users and
                             (inactive or self.users[n].get("active", True))]
                    self._members[key] = names
                shown = names[start:start + most]
                total, is_last = len(names), start + most >= len(names)
                if fault == "repeat" and start > 0:
                    shown = names[start - most:start]
                elif fault == "empty" and start > 0:
                    shown, is_last = [], False
                elif fault == "total":
                    total = len(names[:most])
                page = [self._user_json(self.users[n]) for n in shown]
                answer = json.dumps({
                    "self": f"{self.url}/rest/api/2/group/member?groupname={group}",
                    "maxResults": most, "startAt": start, "total": total,
                    "isLast": is_last, "values": page}).encode()
                self._members[(key, start, most, fault)] = answer
                return 200, JSON_TYPE, answer
            if method == "GET" and route == "/rest/api/2/user":
                name = self._name(query.get("username", [""])[0])
                if name is None:
                    name = query.get("username", [""])[0]
                    return error(404, [f"The user named '{name}' does not exist"])
                answer = self._user_json(self.users[name])
                if "groups" in query.get("expand", [""])[0].split(","):
                    mine = sorted(g for g, members in self.groups.items() if name in members)
                    answer["groups"] = {"size": len(mine), "items": [
                        {"name": g, "self": f"{self.url}/rest/api/2/group?groupname={g}"}
                        for g in mine]}
                return 200, JSON_TYPE, json.dumps(answer).encode()
            if method == "PUT" and route == "/rest/api/2/user":
                name = self._name(query.get("username", [""])[0])
                if name is None:
                    name = query.get("username", [""])[0]
                    return error(404, [f"The user named '{name}' does not exist"])
                user = self.users.pop(name)
                for k in ("name", "emailAddress", "displayName", "active"):
                    if k in data and not (k == "active" and self.ignores_active):
                        user[k] = data[k]
                if user["name"] != name:
                    for members in self.groups.values():
                        if name in members:
                            members[members.index(name)] = user["name"]
                self.users[user["name"]] = user
                return 200, JSON_TYPE, json.dumps(self._user_json(user)).encode()
            if method == "POST" and route == "/rest/api/2/group/user":
                group = query.get("groupname", [""])[0]
                if group not in self.groups:
                    return error(404, ["Specified group does not exist."])
                name = self._name(data.get("name", ""))
                if name is None:
                    return error(404, ["Specified user does not exist."])
                if name in self.groups[group]:
                    return error(400, [f"Cannot add user. '{name}' already exists in '{group}'"])
                self.groups[group].append(name)
                return 201, JSON_TYPE, json.dumps(
                    {"name": group, "self": f"{self.url}/rest/api/2/group?groupname={group}",
                     "users": {"size": len(self.groups[group]), "items": []}}).encode()
            if method == "DELETE" and route == "/rest/api/2/group/user":
                group = query.get("groupname", [""])[0]
                if group not in self.groups:
                    return error(404, ["Specified group does not exist."])
                name = self._name(query.get("username", [""])[0])
                if name is None:
                    return error(404, ["Specified user does not exist."])
                if name not in self.groups[group]:
                    return error(400, [f"Cannot remove user. '{name}' is not a member of "
                                       f"'{group}'"])
                self.groups[group].remove(name)
                return 200, JSON_TYPE, b""
        return 404, "text/html;charset=UTF-8", b"<html><body>Not Found</body></html>"



class _Server(ThreadingHTTPServer):
    # A client that opens its connections side by side: with the standard
    # backlog of 5, the rest of them wait a second for their SYN's retry.
    request_queue_size = 128

    def handle_error(self, request, client_address):
        # A client that refuses the certificate or hangs up is part of the
        # tests, not an error of the emulator.
        pass


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive
    emulator = None

    def log_message(self, *args):
        pass

    def setup(self):
        if isinstance(self.request, ssl.SSLSocket):
            self.request.do_handshake()
        # Answers go out whole and at once: without this, a header write and a
        # body write meet the client's delayed acknowledgement on every request.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        super().setup()
        with self.emulator.lock:
            self.emulator.connections += 1
            self.connection_number = self.emulator.connections

    def _handle(self):
        em = self.emulator
        with em.lock:
            em.in_flight += 1
            em.max_in_flight = max(em.max_in_flight, em.in_flight)
        try:
            self._answer()
        finally:
            with em.lock:
                em.in_flight -= 1

    def _answer(self):
        em = self.emulator
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        # The answer takes `latency` from the request's arrival, its own
        # making included, as a server's answer time would.
        arrived = time.monotonic()
        due = []
        with em.lock:
            for hook in em.hooks:
                if hook[0].matches(self.command, self.path):
                    hook[1] -= 1
                    if hook[1] == 0:
                        due.append(hook[2])
        for fn in due:
            fn(em)
        with em.lock:
            em.requests.append(Recorded(self.command, self.path, list(self.headers.items()), body,
                                        self.connection_number))
            rule = next((r for r in em.rules if r.matches(self.command, self.path, body)), None)
            if rule and rule.times is not None:
                rule.times -= 1
                if rule.times == 0:
                    em.rules.remove(rule)
        if rule and rule.action == "close":
            self.close_connection = True
            self.request.shutdown(socket.SHUT_RDWR)
            return
        if rule and rule.action in FAULTS:
            FAULTS[rule.action](self, **{k: v for k, v in rule.kw.items() if k != "for_user"})
            self.close_connection = True
            return
        if rule and rule.action == "stall":
            time.sleep(rule.kw.get("seconds", 3600))
            self.close_connection = True
            return
        if rule and rule.action == "redirect":
            self._send(rule.kw.get("status", 307), "text/plain", b"",
                       [("Location", rule.kw["location"])])
            return
        if rule and rule.action == "respond":
            self._send(rule.kw["status"], rule.kw.get("content_type"),
                       rule.kw.get("body", b""), rule.kw.get("headers", []))
            return
        status, content_type, answer = em.answer(self.command, self.path, self.headers, body)
        if em.latency:
            time.sleep(max(0.0, em.latency - (time.monotonic() - arrived)))
        if rule and rule.action == "apply_then_close":
            # The change is made, and its answer lost on the way.
            self.close_connection = True
            self.request.shutdown(socket.SHUT_RDWR)
            return
        if rule and rule.action == "apply_then_stall":
            # The change is made; the answer never comes (the client is
            # killed meanwhile, or gives up).
            time.sleep(rule.kw.get("seconds", 3600))
            self.close_connection = True
            return
        if rule and rule.action == "cut":
            # Jira's own answer, its body broken off after `keep` bytes.
            self._send(status, content_type, answer, cut=rule.kw.get("keep", 5))
            self.close_connection = True
            return
        self._send(status, content_type, answer)

    def _send(self, status, content_type, body, headers=(), cut=None):
        if isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self._headers_buffer.append(b"\r\n" + (body if cut is None else body[:cut]))
        self.wfile.write(b"".join(self._headers_buffer))
        self._headers_buffer = []

    do_GET = do_POST = do_PUT = do_DELETE = _handle


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--token", default="token")
    parser.add_argument("--groups", default="", help="comma-separated group names")
    parser.add_argument("--prefix", default="")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--state-file", help="where to write the final state as JSON on exit")
    parser.add_argument("--load", help="accounts and groups to start from (a file of save())")
    parser.add_argument("--latency", type=int, default=0, metavar="MS",
                        help="delay each answer by MS milliseconds")
    parser.add_argument("--warm", action="store_true",
                        help="make every member list page before serving")
    parser.add_argument("--no-member-lists", action="store_true",
                        help="refuse the group member lists (403), as without the right")
    args = parser.parse_args()
    tls = (args.cert, args.key) if args.cert else None
    emulator = JiraEmulator(args.token, [g for g in args.groups.split(",") if g], args.prefix,
                            tls, latency_ms=args.latency)
    if args.load:
        emulator.load(args.load)
    if args.warm:
        emulator.warm_pages()
    if args.no_member_lists:
        emulator.script("GET", "/rest/api/2/group/member*", "respond", status=403,
                        content_type="application/json",
                        body=b'{"errorMessages":["no permission"],"errors":{}}')
    emulator.start()
    serve_until_signal(emulator)
    if args.state_file:
        with open(args.state_file, "w", encoding="utf-8") as f:
            json.dump(emulator.state(), f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
