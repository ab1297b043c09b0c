#!/usr/bin/env python3
"""A real SMTP server on this machine (aiosmtpd) that keeps every message it
receives, in memory and as .eml files in a folder.

Used in process by the tests (MailServer) and as a separate process by the
demonstration (python3 mail_server.py --help). Needs Debian's python3-aiosmtpd.
"""
import argparse
import os
import socket
import ssl

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

from standalone import serve_until_signal


def free_port(host="127.0.0.1"):
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


class _Keeper:
    def __init__(self, folder, refuse=()):
        self.folder = folder
        self.refuse = set(refuse)
        self.messages = []  # (envelope sender, recipients, bytes, was TLS, authenticated)
        self.logins = []

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refuse:
            return "550 5.1.1 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        data = envelope.original_content or envelope.content
        tls = session.ssl is not None
        self.messages.append((envelope.mail_from, list(envelope.rcpt_tos), data, tls,
                              session.authenticated))
        if self.folder:
            path = os.path.join(self.folder, f"message-{len(self.messages):04d}.eml")
            with open(path, "wb") as f:
                f.write(data)
        return "250 Message accepted for delivery"


class MailServer:
    """tls: (certfile, keyfile) to offer STARTTLS (required before AUTH);
    users: {login: password} to require authentication."""

    def __init__(self, folder=None, tls=None, users=None, host="127.0.0.1", refuse=()):
        """refuse: recipient addresses answered 550."""
        self.keeper = _Keeper(folder, refuse)
        self.port = free_port(host)
        kwargs = {}
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            kwargs.update(tls_context=context, require_starttls=True)
        if users is not None:
            def authenticate(server, session, envelope, mechanism, auth_data):
                ok = (isinstance(auth_data, LoginPassword) and
                      users.get(auth_data.login.decode()) == auth_data.password.decode())
                self.keeper.logins.append((mechanism, auth_data.login.decode(), ok))
                return AuthResult(success=ok)
            kwargs.update(authenticator=authenticate, auth_require_tls=bool(tls),
                          auth_required=True)
        self.controller = Controller(self.keeper, hostname=host, port=self.port,
                                     server_hostname="mail.test", **kwargs)

    @property
    def messages(self):
        return self.keeper.messages

    def start(self):
        self.controller.start()
        return self

    def stop(self):
        self.controller.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--folder", required=True, help="where to keep the received messages")
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    server = MailServer(args.folder).start()
    serve_until_signal(server)


if __name__ == "__main__":
    main()
