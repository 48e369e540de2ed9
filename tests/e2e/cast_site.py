#!/usr/bin/env python3
"""The portal of the viewer's casting test: the demo server's files (pages, players, films) with
byte ranges, and under /guarded/ a film given only to a request with the page's Referer and its
ticket cookie, as portals that guard their streams do. Every request is logged as one JSON line.

  cast_site.py ROOT PORT COOKIE LOG
"""
import importlib.util
import json
import os
import sys
from http.server import ThreadingHTTPServer

root, port, cookie, log_path = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
found = importlib.util.spec_from_file_location(
    "serve", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "demo", "serve.py"))
serve = importlib.util.module_from_spec(found)
found.loader.exec_module(serve)
page = "http://127.0.0.1:%d/" % port


class Handler(serve.Handler):
    extensions_map = {**serve.Handler.extensions_map, ".flv": "video/x-flv"}

    def log_message(self, fmt, *args):
        pass

    def guarded(self):
        entry = {"method": self.command, "path": self.path, "referer": self.headers.get("Referer"),
                 "cookie": self.headers.get("Cookie"), "agent": self.headers.get("User-Agent")}
        allowed = not self.path.startswith("/guarded/") or (
            (self.headers.get("Referer") or "").startswith(page)
            and cookie in (self.headers.get("Cookie") or "").split("; "))
        entry["allowed"] = allowed
        with open(log_path, "a") as log:
            log.write(json.dumps(entry) + "\n")
        if not allowed:
            self.send_error(403)
        return allowed

    def do_GET(self):
        if self.guarded():
            super().do_GET()

    def do_HEAD(self):
        if self.guarded():
            super().do_HEAD()


os.chdir(root)
server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
server.daemon_threads = True
print("serving", flush=True)
server.serve_forever()
