#!/usr/bin/env python3
"""A loopback HTTP server for the real-browser test: serves two pages that
embed the test pictures and logs every request (time, client, host, path,
status) as one JSON line to the log file, so the test can tell who fetched
what and how often.

usage: picture_server.py FOLDER LOGFILE PORTFILE
FOLDER holds the pictures; the server picks a free port on 127.0.0.1 and
writes it to PORTFILE once it listens.
"""
import gzip
import http.server
import json
import os
import sys
import time

folder, log_path, port_path = sys.argv[1:4]
log = open(log_path, "a", buffering=1)

TYPES = {".jpg": "image/jpeg", ".png": "image/png", ".gif": "image/gif", ".svg": "image/svg+xml"}


def page(port, title):
    # Every picture of the test; shared.png is embedded by both pages, which
    # the browsers load as two top-level sites (127.0.0.1 and localhost).
    pictures = ["photo.jpg", "logo.png", "anim.gif", "thumb.jpg?w=120&h=80", "missing.jpg",
                "drawing.svg", "big.jpg", "shared.png"]
    images = "\n".join(f'<img src="http://127.0.0.1:{port}/{name}">' for name in pictures)
    return f"<!doctype html><html><head><title>{title}</title></head><body>{images}</body></html>".encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, headers):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
        log.write(json.dumps({"time": time.time(), "host": self.headers.get("Host", ""), "path": self.path,
                              "status": status, "agent": self.headers.get("User-Agent", "")}) + "\n")

    def do_GET(self):
        port = self.server.server_address[1]
        path, _, query = self.path.partition("?")
        cacheable = [("Cache-Control", "public, max-age=31536000"),
                     ("Last-Modified", "Tue, 01 Dec 2026 10:00:00 GMT")]
        if path in ("/index.html", "/other.html"):
            return self.reply(200, page(port, path), [("Content-Type", "text/html"), ("Cache-Control", "no-cache")])
        if path == "/missing.jpg":
            return self.reply(404, b"<html>no such picture</html>", [("Content-Type", "text/html")] + cacheable)
        name = os.path.basename(path)
        file = os.path.join(folder, name)
        if not name or not os.path.isfile(file):
            return self.reply(404, b"not found", [("Content-Type", "text/plain")])
        body = open(file, "rb").read()
        headers = [("Content-Type", TYPES.get(os.path.splitext(name)[1], "application/octet-stream"))] + cacheable
        if name.endswith(".svg"):
            body = gzip.compress(body, mtime=0)
            headers.append(("Content-Encoding", "gzip"))
        self.reply(200, body, headers)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_path + ".tmp", "w") as out:
    out.write(str(server.server_address[1]))
os.rename(port_path + ".tmp", port_path)
server.serve_forever()
