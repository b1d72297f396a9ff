#!/usr/bin/env python3
"""Feed server for the follower tests: serves the files of a directory over
HTTP with ETag and Last-Modified and answers conditional requests with 304.

    feed_server.py DIR [CERT KEY]

Prints "PORT n" once it listens; with CERT and KEY it speaks HTTPS. A request for /a/b?format=f serves the file
DIR/a_b (or DIR/a_b.f when it exists). A file DIR/<name>.mode changes how
<name> is served: "hang" (never answers), "reset" (closes the connection
without an answer), "500", "garbage" (a cut-off body), "noetag" (only
Last-Modified), "redirect URL". Every request is logged to DIR/requests.log as
"<path> <status> <query>".
"""
import email.utils
import hashlib
import http.server
import os
import socket
import ssl
import struct
import sys
import time
import urllib.parse

ROOT = sys.argv[1]


def log(path, status, query):
    with open(os.path.join(ROOT, "requests.log"), "a") as f:
        f.write("%s %d %s\n" % (path, status, query or "-"))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        name = url.path.strip("/").replace("/", "_")
        params = urllib.parse.parse_qs(url.query)
        path = os.path.join(ROOT, name)
        if "format" in params and os.path.exists(path + "." + params["format"][0]):
            path += "." + params["format"][0]
        mode = ""
        try:
            with open(path + ".mode") as f:
                mode = f.read().strip()
        except OSError:
            pass
        if mode == "hang":
            log(name, 0, url.query)
            time.sleep(3600)
            return
        if mode == "reset":
            log(name, 0, url.query)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
            return
        if mode.startswith("redirect "):
            log(name, 302, url.query)
            self.answer(302, headers=[("Location", mode[len("redirect "):])])
            return
        if mode == "500":
            log(name, 500, url.query)
            self.answer(500, b"broken\n")
            return
        try:
            with open(path, "rb") as f:
                body = f.read()
            mtime = os.stat(path).st_mtime
        except OSError:
            log(name, 404, url.query)
            self.answer(404, b"not found\n")
            return
        if mode == "garbage":
            body = body[: len(body) // 2] + b"\x00\xff garbage"
        etag = '"%s"' % hashlib.sha1(body).hexdigest()
        modified = email.utils.formatdate(mtime, usegmt=True)
        headers = [("Last-Modified", modified)]
        if mode != "noetag":
            headers.append(("ETag", etag))
        inm = self.headers.get("If-None-Match")
        ims = self.headers.get("If-Modified-Since")
        fresh = False
        if inm is not None and mode != "noetag":
            fresh = inm == etag
        elif ims is not None:
            try:
                fresh = int(mtime) <= email.utils.parsedate_to_datetime(ims).timestamp()
            except (TypeError, ValueError):
                fresh = False
        if fresh:
            log(name, 304, url.query)
            self.answer(304, headers=headers)
            return
        if not body:
            log(name, 204, url.query)
            self.answer(204, headers=headers)
            return
        log(name, 200, url.query)
        self.answer(200, body, headers)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) > 3:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
