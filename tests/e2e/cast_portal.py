#!/usr/bin/env python3
"""A portal's film server for the casting tests: it gives a film only to a request with the page's
Referer and ticket cookie, as portals that guard their streams do, answers HEAD and byte ranges,
and logs every request (method, path, status, range, user agent) as one line of JSON.

  cast_portal.py ROOT HOST PORT REFERER COOKIE LOG

Paths: /films/... from ROOT, guarded; /open/... the same files unguarded; /once/... the same
files, guarded, but only for the first request each (an address that expires after first use).
"""
import json
import os
import re
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

root, host, port, referer, cookie, log_path = sys.argv[1:7]
log_lock = threading.Lock()
used_once = set()

TYPES = {".m3u8": "application/vnd.apple.mpegurl", ".ts": "video/mp2t", ".mp4": "video/mp4",
         ".flv": "video/x-flv", ".key": "application/octet-stream"}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, status):
        entry = {"method": self.command, "path": self.path, "status": status,
                 "range": self.headers.get("Range"), "agent": self.headers.get("User-Agent"),
                 "referer": self.headers.get("Referer"), "cookie": self.headers.get("Cookie"),
                 "peer": self.client_address[0]}
        with log_lock, open(log_path, "a") as log:
            log.write(json.dumps(entry) + "\n")

    def refuse(self, status):
        self.record(status)
        body = b"no"
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def serve(self):
        path = self.path.split("?", 1)[0]
        match = re.match(r"^/(films|open|once)/(.+)$", path)
        if not match or ".." in match.group(2):
            return self.refuse(404)
        kind, name = match.groups()
        if kind != "open":
            sent_cookie = self.headers.get("Cookie") or ""
            if not (self.headers.get("Referer") or "").startswith(referer) or cookie not in sent_cookie.split("; "):
                return self.refuse(403)
        if kind == "once":
            with log_lock:
                expired = name in used_once
                used_once.add(name)
            if expired:
                return self.refuse(403)
        file = os.path.join(root, name)
        if not os.path.isfile(file):
            return self.refuse(404)
        size = os.path.getsize(file)
        start, end, status = 0, size - 1, 200
        wanted = self.headers.get("Range")
        if wanted:
            m = re.match(r"^bytes=(\d*)-(\d*)$", wanted.strip())
            if not m or (not m.group(1) and not m.group(2)):
                return self.refuse(416)
            if m.group(1):
                start = int(m.group(1))
                end = min(int(m.group(2)), size - 1) if m.group(2) else size - 1
            else:
                start = max(0, size - int(m.group(2)))
            if start >= size or start > end:
                self.record(416)
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            status = 206
        self.record(status)
        self.send_response(status)
        self.send_header("Content-Type", TYPES.get(os.path.splitext(file)[1], "application/octet-stream"))
        self.send_header("Content-Length", str(end - start + 1))
        self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        if self.command == "HEAD":
            return
        with open(file, "rb") as f:
            f.seek(start)
            left = end - start + 1
            try:
                while left > 0:
                    chunk = f.read(min(65536, left))
                    if not chunk:
                        break
                    self.wfile.write(chunk)
                    left -= len(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass

    do_GET = serve
    do_HEAD = serve


ThreadingHTTPServer.daemon_threads = True
server = ThreadingHTTPServer((host, int(port)), Handler)
print("serving", flush=True)
server.serve_forever()
