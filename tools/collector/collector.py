#!/usr/bin/python3
"""The analytics collector for tests: a real HTTP server on loopback that takes the SDK's uploads.

It checks each upload in the form the SDK sends it (the request line, the User-Agent header, the six headers
in their order and exact form), decrypts the body (AES-128-ECB, PKCS#7), checks the gzip member
(the exact 10-byte header, one member, CRC and length) and splits the UTF-8 text into records.
It answers {"code":200} as "application/json", or fails in the way it was told.

Usage: collector.py --key HEX [--port-file PATH] [--port N] [--mode MODE]
  The listening port (chosen at run time unless --port is given) is printed on stdout as
  "PORT <n>" and written to --port-file when given.

Control (plain GETs on the same port):
  /_mode?set=MODE   the answer to the next uploads; MODE is one of
      ok           200, "application/json", {"code":200}
      status500    500 with the expected body
      charset      200, "application/json; charset=utf-8"
      contenttype  200, "text/plain"
      space        200, "application/json", '{ "code":200}'
      longbody     200, "application/json", {"code":200} followed by 1100 spaces
      hang         reads the upload and answers nothing until the client gives up
      close        reads the upload and closes the connection without an answer
      trickle      sends the answer's body one byte every 200 ms for 30 s (an upload that
                   goes on past every time-out)
  /_uploads         every upload so far, as a JSON array (oldest first)
  /_reset           forgets the uploads
An upload that breaks the format is answered 400 whatever the mode, and its problems are listed.
"""
import argparse
import json
import os
import re
import socketserver
import threading
import time
import zlib
from urllib.parse import parse_qs, urlsplit

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

GZIP_HEADER = bytes([0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0B])
MODES = {"ok", "status500", "charset", "contenttype", "space", "longbody", "hang", "close", "trickle"}
EXPECTED_HEADERS = [  # name, exact-line pattern; in this order
    ("x-upload-time", re.compile(r"x-upload-time: (-?\d+)")),
    ("Content-Type", re.compile(r"Content-Type: application/x-gzip")),
    ("Content-Encoding", re.compile(r"Content-Encoding: gzip")),
    ("Content-Length", re.compile(r"Content-Length:(\d+)")),
    ("SDK-Ver", re.compile(r"SDK-Ver:(\d+\.\d+\.\d+\.\d+)")),
    ("Hashed-APPKEY", re.compile(r"Hashed-APPKEY:([0-9A-F]{40})")),
]

state_lock = threading.Lock()
state = {"mode": "ok", "uploads": []}


def decode_body(key, body, problems):
    """The decrypted, unpadded, gunzipped text, or None."""
    if len(body) == 0 or len(body) % 16:
        problems.append("body length %d is not a positive multiple of 16" % len(body))
        return None
    decryptor = Cipher(algorithms.AES(key), modes.ECB()).decryptor()
    plain = decryptor.update(body) + decryptor.finalize()
    pad = plain[-1]
    if pad < 1 or pad > 16 or plain[-pad:] != bytes([pad]) * pad:
        problems.append("bad PKCS#7 padding")
        return None
    member = plain[:-pad]
    if member[:10] != GZIP_HEADER:
        problems.append("gzip header is %s" % member[:10].hex())
        return None
    inflater = zlib.decompressobj(16 + zlib.MAX_WBITS)
    try:
        raw = inflater.decompress(member) + inflater.flush()
    except zlib.error as error:
        problems.append("gzip member does not inflate: %s" % error)
        return None
    if not inflater.eof or inflater.unused_data:
        problems.append("not exactly one complete gzip member")
        return None
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        problems.append("text is not UTF-8")
        return None


class Handler(socketserver.StreamRequestHandler):
    def read_head(self):
        lines = []
        while True:
            line = self.rfile.readline(65537)
            if not line:
                return None
            if line in (b"\r\n", b"\n"):
                return lines
            lines.append(line.rstrip(b"\r\n").decode("latin-1"))

    def answer(self, status, content_type, body):
        reason = {200: "OK", 400: "Bad Request", 404: "Not Found", 500: "Internal Server Error"}.get(status, "X")
        head = "HTTP/1.1 %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % (
            status, reason, content_type, len(body))
        self.wfile.write(head.encode("latin-1") + body)
        self.wfile.flush()

    def handle(self):
        head = self.read_head()
        if not head:
            return
        request_line, header_lines = head[0], head[1:]
        parts = request_line.split(" ")
        if len(parts) != 3:
            return self.answer(400, "text/plain", b"bad request line")
        method, target, _ = parts
        url = urlsplit(target)
        if method == "GET" and url.path.startswith("/_"):
            return self.control(url)
        if url.path != "/receiver":
            return self.answer(404, "text/plain", b"not found")
        self.upload(request_line, header_lines)

    def control(self, url):
        query = parse_qs(url.query)
        with state_lock:
            if url.path == "/_mode":
                mode = query.get("set", [""])[0]
                if mode not in MODES:
                    return self.answer(400, "text/plain", b"unknown mode")
                state["mode"] = mode
                body = b"{}"
            elif url.path == "/_uploads":
                body = json.dumps(state["uploads"]).encode()
            elif url.path == "/_reset":
                state["uploads"].clear()
                body = b"{}"
            else:
                return self.answer(404, "text/plain", b"not found")
        self.answer(200, "application/json", body)

    def upload(self, request_line, header_lines):
        problems = []
        record = {"requestLine": request_line, "headers": header_lines}
        if request_line != "POST /receiver HTTP/1.1":
            problems.append("request line is %r" % request_line)
        if "User-Agent: User-Agent" not in header_lines:
            problems.append("no 'User-Agent: User-Agent' line")
        position = -1
        for name, pattern in EXPECTED_HEADERS:
            found = [i for i, line in enumerate(header_lines) if line.lower().startswith(name.lower() + ":")]
            if len(found) != 1:
                problems.append("%d '%s' lines" % (len(found), name))
                continue
            line = header_lines[found[0]]
            match = pattern.fullmatch(line)
            if not match:
                problems.append("header line %r is not in the exact form" % line)
            elif match.groups():
                record[name] = match.group(1)
            if found[0] < position:
                problems.append("'%s' is out of order" % name)
            position = found[0]
        length = int(record.get("Content-Length", "0"))
        body = self.rfile.read(length) if length > 0 else b""
        if len(body) != length:
            problems.append("body shorter than Content-Length")
        record["bodyLength"] = len(body)
        record["bodyHex"] = body.hex()
        text = decode_body(KEY, body, problems) if not problems else None
        record["text"] = text
        record["records"] = text.split("\n")[:-1] if text is not None else []
        if text is not None:
            if not text.endswith("\n"):
                problems.append("text does not end with a line feed")
            for line in record["records"]:
                try:
                    json.loads(line)
                except ValueError:
                    problems.append("record is not JSON: %r" % line[:80])
        record["problems"] = problems
        with state_lock:
            mode = state["mode"] if not problems else "rejected"
            record["mode"] = mode
            state["uploads"].append(record)
        if problems:
            return self.answer(400, "application/json", b'{"code":400}')
        if mode == "ok":
            self.answer(200, "application/json", b'{"code":200}')
        elif mode == "status500":
            self.answer(500, "application/json", b'{"code":200}')
        elif mode == "charset":
            self.answer(200, "application/json; charset=utf-8", b'{"code":200}')
        elif mode == "contenttype":
            self.answer(200, "text/plain", b'{"code":200}')
        elif mode == "space":
            self.answer(200, "application/json", b'{ "code":200}')
        elif mode == "longbody":
            self.answer(200, "application/json", b'{"code":200}' + b" " * 1100)
        elif mode == "hang":
            self.wait_for_client_to_leave(30)
        elif mode == "close":
            pass
        elif mode == "trickle":
            try:
                self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 150\r\n\r\n")
                self.wfile.flush()
                for _ in range(150):
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass

    def wait_for_client_to_leave(self, seconds):
        self.connection.settimeout(seconds)
        try:
            self.connection.recv(1)
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global KEY
    parser = argparse.ArgumentParser(description="analytics collector for tests")
    parser.add_argument("--key", required=True, help="AES-128 key, 32 hex digits")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--mode", default="ok", choices=sorted(MODES))
    args = parser.parse_args()
    KEY = bytes.fromhex(args.key)
    if len(KEY) != 16:
        parser.error("the key must be 32 hex digits")
    state["mode"] = args.mode
    server = Server((args.host, args.port), Handler)
    port = server.server_address[1]
    if args.port_file:
        temporary = args.port_file + ".tmp"
        with open(temporary, "w") as out:
            out.write("%d\n" % port)
        os.replace(temporary, args.port_file)
    print("PORT %d" % port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


KEY = b""
if __name__ == "__main__":
    main()
