#!/usr/bin/env python3
"""The tunnel tests' peers: a release download site over HTTPS, and a maker of release archives.

  tunnel_site.py serve DIR   serves DIR/site over HTTPS with DIR/server.pem and DIR/server.key on
                             a free loopback port, written to DIR/port once listening; each
                             request path is appended to DIR/requests.log. For a path P:
                             P.status answers that status, P.location adds a Location header,
                             P.length declares a Content-Length other than the body's, P.chunked
                             sends the body chunked (no length declared);
                             the answer waits while P.hold exists.
  tunnel_site.py zip         reads {"out", "entries": [{"name", "b64", "deflate"}]} on stdin and
                             writes the archive with zipfile, entries in the order given.
"""

import base64
import http.server
import json
import os
import ssl
import sys
import time
import zipfile


def make_zip(spec):
    with zipfile.ZipFile(spec["out"], "w") as z:
        for entry in spec["entries"]:
            info = zipfile.ZipInfo(entry["name"], date_time=(2026, 1, 2, 3, 4, 6))
            info.compress_type = zipfile.ZIP_DEFLATED if entry.get("deflate", True) else zipfile.ZIP_STORED
            info.external_attr = 0o100755 << 16
            z.writestr(info, base64.b64decode(entry["b64"]))


def read_option(local, suffix):
    path = local + suffix
    if not os.path.isfile(path):
        return None
    with open(path) as f:
        return f.read().strip()


class SiteHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        folder = self.server.folder
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        local = os.path.join(folder, "site", self.path.lstrip("/"))
        while os.path.exists(local + ".hold"):
            time.sleep(0.02)
        body = b""
        if os.path.isfile(local):
            with open(local, "rb") as f:
                body = f.read()
        status = int(read_option(local, ".status") or (200 if os.path.isfile(local) else 404))
        self.send_response(status)
        location = read_option(local, ".location")
        if location is not None:
            self.send_header("Location", location)
        if read_option(local, ".chunked") is not None:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            try:
                step = 1 << 16
                for at in range(0, len(body), step):
                    piece = body[at:at + step]
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
                self.wfile.write(b"0\r\n\r\n")
            except OSError:
                pass
            return
        length = read_option(local, ".length")
        self.send_header("Content-Length", length if length is not None else str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass
        if length is not None and int(length) != len(body):
            self.close_connection = True


def serve(folder):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), SiteHandler)
    server.folder = folder
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    port_file = os.path.join(folder, "port")
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    if sys.argv[1] == "serve":
        serve(sys.argv[2])
    elif sys.argv[1] == "zip":
        make_zip(json.load(sys.stdin))
    else:
        sys.exit(2)
