#!/usr/bin/env python3
"""A raw client of the run proxy for the proxy tests.

  tunnel_client.py PORT PASSWORD HOST CAFILE [MODE]

Opens a tunnel with CONNECT HOST:443 (authenticated as tmbl:PASSWORD), completes TLS against
CAFILE, writes standard input into the tunnel as it is and prints what comes back until the
proxy closes: first a line "TUNNEL <status line>", then "TLS <alpn or ->" or "TLS-FAILED", then
the raw bytes. MODE "together" sends the client hello in the same write as the CONNECT head;
"no-sni" leaves the server name out; "gate:PATH" creates the file PATH once "first-part" has
come back (the echo server's /gate holds the rest of its answer until then); "hang-up", with a
small receive window, reads 64 KiB of the answer, then sends its FIN and resets the connection
while the rest is still on the proxy's side, and prints "HUNG-UP".
"""

import base64
import socket
import ssl
import struct
import sys


def main():
    port, password, host, cafile = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    mode = sys.argv[5] if len(sys.argv) > 5 else ""
    request = sys.stdin.buffer.read()
    out = sys.stdout.buffer
    if mode == "hang-up":
        # Set before the connect, so that the window the proxy sees stays small.
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        sock.settimeout(10)
        sock.connect(("127.0.0.1", int(port)))
    else:
        sock = socket.create_connection(("127.0.0.1", int(port)), timeout=10)
    credentials = base64.b64encode(("tmbl:" + password).encode()).decode()
    head = ("CONNECT %s:443 HTTP/1.1\r\nHost: %s:443\r\nProxy-Authorization: Basic %s\r\n\r\n"
            % (host, host, credentials)).encode()

    context = ssl.create_default_context(cafile=cafile)
    context.set_alpn_protocols(["http/1.1"])
    if mode == "no-sni":
        context.check_hostname = False
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing,
                           server_hostname=None if mode == "no-sni" else host)

    def try_handshake():
        try:
            tls.do_handshake()
            return True
        except ssl.SSLWantReadError:
            return False

    try_handshake()
    hello = outgoing.read()
    sock.sendall(head + hello if mode == "together" else head)
    reply = b""
    while b"\r\n\r\n" not in reply:
        chunk = sock.recv(65536)
        if not chunk:
            break
        reply += chunk
    status, _, rest = reply.partition(b"\r\n\r\n")
    out.write(b"TUNNEL " + status.split(b"\r\n")[0] + b"\n")
    if not status.startswith(b"HTTP/1.1 200"):
        out.write(reply)
        return
    if mode != "together":
        sock.sendall(hello)
    incoming.write(rest)
    try:
        while not try_handshake():
            pending = outgoing.read()
            if pending:
                sock.sendall(pending)
            chunk = sock.recv(65536)
            if not chunk:
                raise ssl.SSLError("closed during the handshake")
            incoming.write(chunk)
        sock.sendall(outgoing.read())
    except (ssl.SSLError, OSError):
        out.write(b"TLS-FAILED\n")
        return
    out.write(b"TLS " + (tls.selected_alpn_protocol() or "-").encode() + b"\n")
    tls.write(request)
    sock.sendall(outgoing.read())
    gate = mode[len("gate:"):] if mode.startswith("gate:") else None
    seen = b""
    received = 0
    while True:
        try:
            data = tls.read(65536)
            if not data:
                break
            out.write(data)
            received += len(data)
            if mode == "hang-up" and received >= 65536:
                # The FIN first: the proxy's socket is then half closed when the reset comes.
                sock.shutdown(socket.SHUT_WR)
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                sock.close()
                out.write(b"\nHUNG-UP\n")
                return
            if gate:
                seen += data
                if b"first-part" in seen:
                    open(gate, "w").close()
                    gate = None
            continue
        except ssl.SSLWantReadError:
            pass
        except (ssl.SSLZeroReturnError, ssl.SSLError):
            break
        pending = outgoing.read()
        if pending:
            sock.sendall(pending)
        try:
            chunk = sock.recv(65536)
        except OSError:
            break
        if not chunk:
            break
        incoming.write(chunk)


if __name__ == "__main__":
    main()
