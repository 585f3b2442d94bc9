#!/usr/bin/env python3
# Local HTTPS server for the signed-fetch tests: serves files of a folder and a few hostile
# endpoints. Binds 127.0.0.1 on a free port and prints "PORT <n>" once it listens.
import http.server
import os
import ssl
import sys
import time

root, cert, key = sys.argv[1], sys.argv[2], sys.argv[3]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        pass

    def send_body(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        try:
            if path.startswith("/status/"):
                status = int(path.rsplit("/", 1)[1])
                self.send_body(status, b"" if status in (204, 304) else b"status body")
            elif path == "/endless":
                # No length and no end: only the client's cap stops it.
                self.send_response(200)
                self.end_headers()
                chunk = b"x" * 65536
                while True:
                    self.wfile.write(chunk)
            elif path == "/huge-length":
                self.send_response(200)
                self.send_header("Content-Length", "999999999999")
                self.end_headers()
                self.wfile.write(b"{}")
                time.sleep(5)
            elif path == "/truncated":
                # Promises more than it sends, then hangs up.
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(b'{"version":6,"url":')
                self.wfile.flush()
                self.connection.shutdown(2)
            elif path == "/slow":
                self.send_response(200)
                self.send_header("Content-Length", "100")
                self.end_headers()
                self.wfile.write(b"{")
                self.wfile.flush()
                time.sleep(30)
            elif path.startswith("/redirect-http/"):
                target = path[len("/redirect-http"):]
                self.send_body(302, b"", [("Location", "http://127.0.0.1:%d%s" % (self.server.server_port, target))])
            elif path.startswith("/redirect-https/"):
                target = path[len("/redirect-https"):]
                self.send_body(302, b"", [("Location", "https://127.0.0.1:%d%s" % (self.server.server_port, target))])
            else:
                name = os.path.normpath(path.lstrip("/"))
                full = os.path.join(root, name)
                if name.startswith("..") or not os.path.isfile(full):
                    self.send_body(404, b"not found")
                    return
                with open(full, "rb") as f:
                    self.send_body(200, f.read())
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT %d" % server.server_port, flush=True)
server.serve_forever()
