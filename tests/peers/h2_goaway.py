"""An HTTP/2 server over TLS that answers every request with GOAWAY and
hangs up: a server shutting down while a request is under way. Needs
Debian's python3-h2."""
import socket
import ssl
import threading

import h2.config
import h2.connection
import h2.events


class GoawayServer:
    def __init__(self, tls):
        """tls: (certfile, keyfile)."""
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(*tls)
        self.context.set_alpn_protocols(["h2"])
        self.sock = socket.create_server(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.requests = 0
        self.thread = threading.Thread(target=self._serve, daemon=True)

    @property
    def url(self):
        return f"https://127.0.0.1:{self.port}"

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self.sock.close()

    def _serve(self):
        while True:
            try:
                raw, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._converse, args=(raw,), daemon=True).start()

    def _converse(self, raw):
        try:
            conn = self.context.wrap_socket(raw, server_side=True)
        except (ssl.SSLError, OSError):
            return
        with conn:
            h2c = h2.connection.H2Connection(h2.config.H2Configuration(client_side=False))
            h2c.initiate_connection()
            conn.sendall(h2c.data_to_send())
            while True:
                try:
                    data = conn.recv(65536)
                except OSError:
                    return
                if not data:
                    return
                for event in h2c.receive_data(data):
                    if isinstance(event, h2.events.RequestReceived):
                        self.requests += 1
                        # Going away before this stream: the request was not
                        # processed, and the connection ends.
                        h2c.close_connection(error_code=0, last_stream_id=0)
                        conn.sendall(h2c.data_to_send())
                        return
                pending = h2c.data_to_send()
                if pending:
                    conn.sendall(pending)
