"""Running a test peer as a separate process: it tells its port on standard
output, serves until SIGTERM or SIGINT, then stops."""
import signal
import threading


def serve_until_signal(server):
    """`server` is started and has .port and .stop()."""
    print(server.port, flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    stop.wait()
    server.stop()
