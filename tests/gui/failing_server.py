"""Loopback servers that fail in the ways a portal can, for the unreachable-portal test.

failing_server.py MODE PORT LOG: listens on 127.0.0.1:PORT (0: any free port), prints the port,
and appends each request line to LOG. MODE is one of
  page    answers every request with a small page titled "back again"
  hang    takes the connection and never answers
  reset   starts a page and resets the connection in the middle of it
  status  /503 answers 503 with a page of its own, /502 answers 502 with nothing in it
"""
import socket
import struct
import sys
import threading
import time

mode, port, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(16)
print(listener.getsockname()[1], flush=True)


def answer(connection):
    try:
        request = b""
        while b"\r\n\r\n" not in request:
            chunk = connection.recv(4096)
            if not chunk:
                return
            request += chunk
        line = request.split(b"\r\n", 1)[0].decode("latin-1")
        with open(log, "a") as out:
            out.write(line + "\n")
        path = line.split(" ")[1] if " " in line else "/"
        if mode == "hang":
            time.sleep(3600)
        elif mode == "reset":
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 100000\r\n\r\n"
                               b"<!DOCTYPE html><title>half</title><p>" + b"x" * 4000)
            time.sleep(0.3)
            # A zero linger makes the close a reset.
            connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        elif mode == "status" and path == "/502":
            connection.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        elif mode == "status":
            body = b"<!DOCTYPE html><title>server says 503</title><p>maintenance</p>"
            connection.sendall(b"HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/html\r\n"
                               b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
        else:
            body = b"<!DOCTYPE html><title>back again</title><p>the portal</p>"
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nCache-Control: no-store\r\n"
                               b"Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
    finally:
        connection.close()


while True:
    client, _ = listener.accept()
    threading.Thread(target=answer, args=(client,), daemon=True).start()
