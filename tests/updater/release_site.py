#!/usr/bin/env python3
"""The updater tests' peers: a release web site over HTTPS and a maker of release archives.

  release_site.py serve DIR    serves DIR/site over HTTPS with DIR/server.pem and DIR/server.key
                               on a free loopback port, written to DIR/port once listening; each
                               request path is appended to DIR/requests.log. For a path P,
                               P.status (a number) answers that status (with P's bytes as body
                               when P exists, and Location for 3xx), P.length a Content-Length
                               other than the body's.
  release_site.py release      reads a JSON spec on stdin and writes a ZIP archive with zipfile:
                               {"out", "seed" (hex Ed25519 seed), "context" (text),
                                "entries": [{"name", "text" | "b64", "mode", "kind":
                                "file" | "dir" | "symlink", "signed_text"}], "sign": bool}
                               When signing, the file list of the "Tamberlyn/" files is signed and
                               stored as "Tamberlyn/release.sig".
"""

import base64
import hashlib
import http.server
import json
import os
import ssl
import stat
import sys
import zipfile


def entry_bytes(entry, key="text"):
    if key in entry:
        return entry[key].encode("utf-8")
    if key == "text" and "b64" in entry:
        return base64.b64decode(entry["b64"])
    return None


def make_release(spec):
    from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

    entries = spec["entries"]
    infos = []
    lines = []
    for e in entries:
        kind = e.get("kind", "file")
        mode = e.get("mode", 0o644)
        data = entry_bytes(e) or b""
        info = zipfile.ZipInfo(e["name"], date_time=(2026, 1, 2, 3, 4, 6))
        info.compress_type = zipfile.ZIP_STORED
        if kind == "dir":
            info.external_attr = ((stat.S_IFDIR | mode) << 16) | 0x10
        elif kind == "symlink":
            info.external_attr = (stat.S_IFLNK | 0o777) << 16
        else:
            info.external_attr = (stat.S_IFREG | mode) << 16
        infos.append((info, data))
        name = e["name"]
        if kind == "file" and name.startswith("Tamberlyn/") and name != "Tamberlyn/release.sig":
            signed = entry_bytes(e, "signed_text")
            digest = hashlib.sha256(signed if signed is not None else data).hexdigest()
            lines.append((name[len("Tamberlyn/"):].encode(), "%04o %s " % (mode & 0o7777, digest)))
    if spec.get("sign", True):
        lines.sort(key=lambda pair: pair[0])
        listing = b"".join(prefix.encode() + rel + b"\n" for rel, prefix in lines)
        key = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(spec["seed"]))
        signature = key.sign(spec["context"].encode("utf-8") + listing)
        info = zipfile.ZipInfo("Tamberlyn/release.sig", date_time=(2026, 1, 2, 3, 4, 6))
        info.external_attr = (stat.S_IFREG | 0o644) << 16
        infos.append((info, base64.b64encode(signature)))
    with zipfile.ZipFile(spec["out"], "w", zipfile.ZIP_STORED) as z:
        for info, data in infos:
            z.writestr(info, data)


class SiteHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        folder = self.server.folder
        with open(os.path.join(folder, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        local = os.path.join(folder, "site", self.path.lstrip("/"))
        body = b""
        if os.path.isfile(local):
            with open(local, "rb") as f:
                body = f.read()
        status = 200 if os.path.isfile(local) else 404
        if os.path.isfile(local + ".status"):
            with open(local + ".status") as f:
                status = int(f.read().strip())
        length = len(body)
        if os.path.isfile(local + ".length"):
            with open(local + ".length") as f:
                length = int(f.read().strip())
        self.send_response(status)
        if 300 <= status < 400:
            self.send_header("Location", "https://localhost/elsewhere")
        if status == 204:
            self.end_headers()
            return
        self.send_header("Content-Length", str(length))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass
        if length != len(body):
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
    elif sys.argv[1] == "release":
        make_release(json.load(sys.stdin))
    else:
        sys.exit(2)
