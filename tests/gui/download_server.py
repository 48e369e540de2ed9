#!/usr/bin/env python3
"""Pages that start downloads in every way a page can, and files to download, on 127.0.0.1.

Prints the port first. Every page asks for /ready once it is drawn. Each request line goes to the log file named by the first argument; a
second argument is the port to listen on (a free one by default).
  /                the whole page is a link to a long download
  /click?to=URL    the whole page is a link to URL, for the user's click
  /blank?to=URL    the whole page is a link to URL in a new window
  /script?to=URL   the page sends itself to URL on its own
  /frame?to=URL    a frame on the page loads URL
  /inpage?to=URL   the whole page is a link within it (#top); once loaded, a script makes a frame
                   that loads URL
  /anchor?to=URL   a script clicks a download link to URL
  /print           the page asks to be printed
  /file/NAME?size=N     N bytes saved as NAME (an attachment)
  /redirect?to=URL&wait=S    a redirect to URL, after S seconds (none by default)
  /plain/NAME?size=N    N bytes as application/zip, not marked as an attachment
  /broken/NAME          promises 200000 bytes, sends 1000 and closes
  /slow/NAME?size=N     N bytes (default 50 MB) at 64 KB every 50 ms
"""
import html
import json
import http.server
import socketserver
import sys
import time
import urllib.parse

LOG = open(sys.argv[1], "a")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def page(self, body):
        # Once laid out and drawn, the page asks for /ready: a click can land on it from then on.
        data = ("<!DOCTYPE html><meta charset='utf-8'><title>downloads</title>"
                "<style>html,body{margin:0;height:100%} a#go{display:block;height:100%}</style>"
                + body + "<script>addEventListener('load', () => requestAnimationFrame(() => "
                "requestAnimationFrame(() => fetch('/ready'))));</script>").encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(data)

    def attachment(self, name, size):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        quoted = urllib.parse.quote(name)
        self.send_header("Content-Disposition", "attachment; filename*=UTF-8''" + quoted)
        self.send_header("Content-Length", str(size))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()

    def do_GET(self):
        LOG.write("GET %s\n" % self.path)
        LOG.flush()
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        to = html.escape(query.get("to", ""), quote=True)
        name = urllib.parse.unquote(url.path.rsplit("/", 1)[-1])
        size = int(query.get("size", "0") or 0)
        if url.path == "/":
            self.page("<a id='go' href='/slow/film.srt'>download</a>")
        elif url.path == "/click":
            self.page("<a id='go' href='%s'>download</a>" % to)
        elif url.path == "/blank":
            self.page("<a id='go' target='_blank' href='%s'>download</a>" % to)
        elif url.path == "/script":
            self.page("<script>setTimeout(() => { location.href = '%s'; }, 100);</script>" % to)
        elif url.path == "/frame":
            self.page("<iframe src='%s'></iframe>" % to)
        elif url.path == "/inpage":
            self.page("<a id='go' href='#top'>top</a><script>window.addEventListener('load', () => "
                      "setTimeout(() => { const f = document.createElement('iframe'); f.src = %s; "
                      "document.body.appendChild(f); }, 100));</script>"
                      % json.dumps(query.get("to", "")).replace("<", "\\u003c"))
        elif url.path == "/anchor":
            self.page("<a id='a' download href='%s'>a</a><script>setTimeout(() => "
                      "document.getElementById('a').click(), 100);</script>" % to)
        elif url.path == "/print":
            self.page("<p>print</p><script>window.print(); fetch('/printed');</script>")
        elif url.path.startswith("/file/"):
            self.attachment(name, size)
            self.wfile.write(bytes(i % 251 for i in range(size)))
        elif url.path.startswith("/plain/"):
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            self.send_header("Content-Length", str(size))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(bytes(i % 251 for i in range(size)))
        elif url.path == "/redirect":
            time.sleep(float(query.get("wait", "0") or 0))
            self.send_response(302)
            self.send_header("Location", urllib.parse.quote(query.get("to", "/"), safe="/?=&:%"))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path.startswith("/broken/"):
            self.attachment(name, 200000)
            self.wfile.write(b"x" * 1000)
            self.wfile.flush()
            self.close_connection = True
        elif url.path.startswith("/slow/"):
            size = size or 50 * 1024 * 1024
            self.attachment(name, size)
            sent = 0
            try:
                while sent < size:
                    chunk = min(65536, size - sent)
                    self.wfile.write(bytes((sent + i) % 251 for i in range(chunk)))
                    self.wfile.flush()
                    sent += chunk
                    time.sleep(0.05)
            except OSError:
                LOG.write("CLOSED %s\n" % self.path)
                LOG.flush()
        else:
            self.send_response(204)
            self.send_header("Content-Length", "0")
            self.end_headers()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that drops a refused or cancelled download is what the tests are about.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


server = Server(("127.0.0.1", int(sys.argv[2]) if len(sys.argv) > 2 else 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
