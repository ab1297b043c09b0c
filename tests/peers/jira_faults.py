"""What a broken network or server does to an answer, for the Jira
emulator's scripted faults: each takes the request handler and writes (or
withholds) the answer itself."""
import socket
import struct
import zlib


def _reset(handler):
    """A TCP reset right after the request."""
    handler.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    handler.request.close()


def _half_headers(handler):
    """The status line and part of a header, then the connection closes."""
    handler.wfile.write(b"HTTP/1.1 201 Created\r\nContent-Ty")
    handler.wfile.flush()
    handler.request.shutdown(socket.SHUT_RDWR)


def _stream(handler, headers, chunks):
    """Headers, then body chunks for as long as the client takes them."""
    handler.wfile.write(headers)
    try:
        for chunk in chunks:
            handler.wfile.write(chunk)
    except OSError:
        pass  # the client gave up, as it should


def _huge(handler, size=1 << 30, status=201):
    """A JSON answer of `size` bytes (1 GB), one long text, made on the fly."""
    head = (f"HTTP/1.1 {status} Created\r\nContent-Type: application/json\r\n"
            f"Content-Length: {size}\r\n\r\n").encode()
    block = b"x" * 65536
    _stream(handler, head + b'{"a":"', (block for _ in range(size // len(block))))


def _gzip_bomb(handler, size=10 << 30, status=201):
    """A gzip body that inflates to `size` bytes (10 GB) of zeros."""
    head = (f"HTTP/1.1 {status} Created\r\nContent-Type: application/json\r\n"
            f"Content-Encoding: gzip\r\nConnection: close\r\n\r\n").encode()

    def chunks():
        z = zlib.compressobj(9, zlib.DEFLATED, 31)
        zeros = bytes(1 << 20)
        for _ in range(size >> 20):
            out = z.compress(zeros)
            if out:
                yield out
        yield z.flush()
    _stream(handler, head, chunks())


def _bad_chunks(handler, status=201):
    """Chunked encoding whose chunk size is not a number."""
    handler.wfile.write(f"HTTP/1.1 {status} Created\r\nContent-Type: application/json\r\n"
                        "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n".encode())
    handler.wfile.flush()
    handler.request.shutdown(socket.SHUT_RDWR)


FAULTS = {"reset": _reset, "half_headers": _half_headers, "huge": _huge,
          "gzip_bomb": _gzip_bomb, "bad_chunks": _bad_chunks}
