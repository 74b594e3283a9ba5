#!/usr/bin/env python3
"""A small HTTPS server for the send tests.

  https_echo_server.py certs DIR NAME...   writes DIR/ca.pem, DIR/server.pem, DIR/server.key
                                            (a fresh CA and a leaf for the names)
  https_echo_server.py serve DIR ADDR[,ADDR...] PORT
                                            serves on every address with the same port (0: any
                                            free one), writes the port to DIR/port once
                                            listening, and logs each request as one JSON line to
                                            DIR/requests.jsonl

Paths: /echo (the request as JSON, content type from the X-Type header or application/json,
gzip-compressed when the request accepts gzip),
/status/N, /bytes/N (N bytes of "a"), /tail/TEXT ("a" up to TEXT ending at byte 1,048,576, then
1,000 bytes of "b"), /utf8-straddle, /sleep/MS, /redirect, /close (reads the request and closes
without an answer), /gzip,
/repeat/N (the request body repeated to N bytes; in chunks of 1000 bytes without a length when
the request has an X-Chunked header), /gate/NAME (a chunk "first-part", then, once the file
DIR/NAME exists, a chunk "second-part"; "gate-timed-out" instead after 20 s).
"""

import datetime
import gzip
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time


def make_certs(folder, names):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    now = datetime.datetime.now(datetime.timezone.utc)
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "send test CA")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(days=1))
          .not_valid_after(now + datetime.timedelta(days=2))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False),
                         critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    leaf = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, names[0])]))
            .issuer_name(ca_name).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=2))
            .add_extension(x509.SubjectAlternativeName([x509.DNSName(n) for n in names]),
                           critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .sign(ca_key, hashes.SHA256()))
    pem = serialization.Encoding.PEM
    with open(os.path.join(folder, "ca.pem"), "wb") as f:
        f.write(ca.public_bytes(pem))
    with open(os.path.join(folder, "server.pem"), "wb") as f:
        f.write(leaf.public_bytes(pem))
    with open(os.path.join(folder, "server.key"), "wb") as f:
        f.write(key.private_bytes(pem, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))


LOG_LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    folder = "."

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="text/plain", extra=()):
        self.send_response(status)
        if content_type is not None:
            self.send_header("Content-Type", content_type)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_chunks(self, pieces, head=True, end=True):
        if head:
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
        for piece in pieces:
            self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        if end:
            self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = {
            "method": self.command,
            "target": self.path,
            "version": self.request_version,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", "replace"),
        }
        with LOG_LOCK, open(os.path.join(self.folder, "requests.jsonl"), "a") as f:
            f.write(json.dumps(record) + "\n")
        path = self.path.split("?")[0]
        if path.startswith("/echo"):
            content_type = self.headers.get("X-Type") or "application/json"
            echoed = json.dumps(record).encode()
            # Compressed when asked, as a real server would.
            if "gzip" in (self.headers.get("Accept-Encoding") or ""):
                self.answer(200, gzip.compress(echoed), content_type,
                            extra=[("Content-Encoding", "gzip")])
            else:
                self.answer(200, echoed, content_type)
        elif path.startswith("/status/"):
            self.answer(int(path.split("/")[2]), b"status body")
        elif path.startswith("/bytes/"):
            self.answer(200, b"a" * int(path.split("/")[2]))
        elif path.startswith("/tail/"):
            text = path[len("/tail/"):].encode()
            self.answer(200, b"a" * (1048576 - len(text)) + text + b"b" * 1000)
        elif path == "/utf8-straddle":
            self.answer(200, b"a" * 262143 + "\u00e9".encode() + b"b" * 10)
        elif path.startswith("/sleep/"):
            time.sleep(int(path.split("/")[2]) / 1000)
            self.answer(200, b"late")
        elif path == "/redirect":
            self.answer(302, b"", extra=[("Location", "https://elsewhere.test/")])
        elif path == "/gzip":
            self.answer(200, b"\x1f\x8b\x08\x00", extra=[("Content-Encoding", "gzip")])
        elif path.startswith("/repeat/"):
            n = int(path.split("/")[2])
            data = (body * (n // max(1, len(body)) + 1))[:n] if body else b"a" * n
            if self.headers.get("X-Chunked"):
                self.send_chunks([data[i:i + 1000] for i in range(0, len(data), 1000)])
            else:
                self.answer(200, data)
        elif path.startswith("/gate/"):
            gate = os.path.join(self.folder, path.split("/")[2])
            self.send_chunks([b"first-part"], end=False)
            deadline = time.monotonic() + 20
            while not os.path.exists(gate) and time.monotonic() < deadline:
                time.sleep(0.01)
            self.send_chunks([b"second-part" if os.path.exists(gate) else b"gate-timed-out"],
                             head=False)
        elif path == "/close":
            self.close_connection = True
            self.connection.close()
        else:
            self.answer(404, b"no such path")

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def serve(folder, addresses, port):
    Handler.folder = folder
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    servers = []
    for address in addresses:
        server = Server((address, port), Handler)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        port = server.server_address[1]
        servers.append(server)
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    with open(os.path.join(folder, "port.tmp"), "w") as f:
        f.write(str(port))
    os.rename(os.path.join(folder, "port.tmp"), os.path.join(folder, "port"))
    servers[0].serve_forever()


if __name__ == "__main__":
    if sys.argv[1] == "certs":
        make_certs(sys.argv[2], sys.argv[3:])
    else:
        serve(sys.argv[2], sys.argv[3].split(","), int(sys.argv[4]))
