"""A mail server whose answers a test scripts, with STARTTLS: for faults a
real server does not make on demand (a reply followed by a hang-up over
TLS). Standard library only."""
import socket
import ssl
import threading


class ScriptedSmtp:
    """answers: {command prefix: reply}; a reply ending in "<close>" is sent
    and the connection closed. tls: (certfile, keyfile) to offer STARTTLS."""

    def __init__(self, answers=None, tls=None, host="127.0.0.1"):
        self.answers = answers or {}
        self.lines = []
        self.context = None
        if tls:
            self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.context.load_cert_chain(*tls)
        self.sock = socket.create_server((host, 0))
        self.last = None
        self.port = self.sock.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self.sock.close()

    def _answer(self, line):
        last, self.last = self.last, line
        if last and last.startswith("AUTH "):
            return "235 2.7.0 accepted"  # the answer to any challenge
        for prefix, reply in self.answers.items():
            if line.startswith(prefix):
                return reply
        if line.startswith("AUTH CRAM-MD5"):
            return "334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"
        if line.startswith("EHLO"):
            return "250-mx\r\n250 STARTTLS" if self.context else "250 mx"
        return {"STARTTLS": "220 go ahead", "DATA": "354 go on", "QUIT": "221 bye"}.get(
            line, "250 ok")

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                try:
                    self._converse(conn)
                except OSError:
                    pass  # the client hung up

    def _converse(self, conn):
        conn.sendall(b"220 mx\r\n")
        reader = conn.makefile("rb")
        while True:
            raw = reader.readline()
            if not raw:
                return
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            self.lines.append(line)
            reply = self._answer(line)
            close = reply.endswith("<close>")
            reply = reply.removesuffix("<close>")
            conn.sendall(reply.encode() + b"\r\n")
            if close:
                conn.shutdown(socket.SHUT_RDWR)
                return
            if line == "STARTTLS" and self.context:
                conn = self.context.wrap_socket(conn, server_side=True)
                reader = conn.makefile("rb")
