#!/usr/bin/python3
"""Scriptable HTTPS server for tests: documents, files with ranges, faults and HTTP-DNS answers.

Usage: testserver.py --cert PEM --key PEM [--routes FILE] [--host 127.0.0.1] [--port 0]
                     [--plain] [--control-stdin]

Prints "PORT <n>" on stdout once it listens. With --control-stdin it then reads one JSON command
per line on stdin and answers one JSON line on stdout; end of input stops the server. The same
commands are reachable over HTTP under /_control/ (see README.md next to this file).
Standard library only.
"""
import argparse
import base64
import json
import os
import random
import socket
import ssl
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

CHUNK = 16384


class State:
    def __init__(self, routes):
        self.lock = threading.Lock()
        self.routes = dict(routes)
        self.counts = {}       # path without query -> requests
        self.targets = {}      # full request target -> requests
        self.route_hits = {}   # route key -> requests (the ordinal used by fail_requests/drop_requests)
        self.log = []          # one record per request
        self.stalled = 0       # answers pausing in a stall at this moment

    def command(self, cmd):
        name = cmd.get("cmd")
        with self.lock:
            if name == "set_routes":
                if not cmd.get("merge"):
                    self.routes = {}
                self.routes.update(cmd.get("routes", {}))
                return {"ok": True}
            if name == "reset":
                self.routes = dict(cmd.get("routes", {}))
                self.counts, self.targets, self.route_hits, self.log = {}, {}, {}, []
                self.stalled = 0
                return {"ok": True}
            if name == "counts":
                return {"ok": True, "counts": dict(self.counts), "targets": dict(self.targets),
                        "stalled": self.stalled}
            if name == "requests":
                return {"ok": True, "requests": list(self.log)}
            if name == "stop":
                return {"ok": True, "stopping": True}
        return {"ok": False, "error": "unknown command %r" % name}

    def arrive(self, method, target, headers):
        path = urlsplit(target).path
        with self.lock:
            key = target if target in self.routes else path
            route = self.routes.get(key)
            self.counts[path] = self.counts.get(path, 0) + 1
            self.targets[target] = self.targets.get(target, 0) + 1
            ordinal = 0
            if route is not None:
                ordinal = self.route_hits.get(key, 0) + 1
                self.route_hits[key] = ordinal
            self.log.append({"method": method, "target": target, "path": path,
                             "headers": {k: v for k, v in headers.items()}})
            return route, ordinal

    def stalling(self, delta):
        with self.lock:
            self.stalled += delta


def plan_fault(faults, ordinal):
    """The fault the route's `ordinal`-th request meets, or None. The same seed and ordinal always
    give the same fault, whatever order parallel requests arrive in."""
    if ordinal > int(faults.get("requests", 1 << 30)):
        return None
    rng = random.Random("%s/%d" % (faults.get("seed", 0), ordinal))
    if rng.random() >= float(faults.get("probability", 0.5)):
        return None
    kind = rng.choice(faults.get("kinds", ["reset", "stall", "status", "drip"]))
    return {"kind": kind, "fraction": rng.random(), "status": rng.choice(faults.get("statuses", [500, 502, 503]))}


def parse_range(header, size):
    """(start, end) inclusive, "unsatisfiable", or None for "send everything"."""
    if not header or not header.startswith("bytes=") or "," in header:
        return None
    wanted = header[len("bytes="):].strip()
    first, _, last = wanted.partition("-")
    try:
        if first == "":
            n = int(last)
            if n <= 0:
                return "unsatisfiable"
            return (max(0, size - n), size - 1) if size > 0 else "unsatisfiable"
        start = int(first)
        end = int(last) if last else size - 1
    except ValueError:
        return None
    if start >= size or end < start:
        return "unsatisfiable"
    return (start, min(end, size - 1))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "tocata-testserver"
    sys_version = ""

    def log_message(self, fmt, *args):  # quiet: tests read the request log instead
        pass

    def do_GET(self):
        self.answer(head=False)

    def do_HEAD(self):
        self.answer(head=True)

    def do_POST(self):
        if self.path.startswith("/_control/"):
            return self.control()
        self.answer(head=False)

    # -- control over HTTP ------------------------------------------------------------------
    def control(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        what = urlsplit(self.path).path[len("/_control/"):]
        try:
            payload = json.loads(body) if body else {}
        except ValueError:
            payload = {}
        cmd = {"routes": {"cmd": "set_routes"}, "reset": {"cmd": "reset"},
               "counts": {"cmd": "counts"}, "requests": {"cmd": "requests"}}.get(what, {"cmd": what})
        cmd.update(payload if isinstance(payload, dict) else {})
        self.send_bytes(200, {"Content-Type": "application/json"},
                        json.dumps(self.server.state.command(cmd)).encode(), False)

    # -- answers ----------------------------------------------------------------------------
    def answer(self, head):
        if self.path.startswith("/_control/"):
            return self.control()
        route, ordinal = self.server.state.arrive(self.command, self.path, self.headers)
        if route is None:
            return self.send_bytes(404, {"Content-Type": "text/html"},
                                   b"<html><body>404 no route</body></html>", head)
        time.sleep(float(route.get("delay", 0)))

        for name, value in route.get("require_headers", {}).items():
            if self.headers.get(name) != value:
                return self.send_bytes(403, {"Content-Type": "text/plain"}, b"forbidden", head)
        if ordinal in route.get("fail_requests", []):
            return self.send_bytes(int(route.get("fail_status", 500)), {"Content-Type": "text/plain"},
                                   b"scripted failure", head)
        fault = plan_fault(route["faults"], ordinal) if "faults" in route else None
        if fault is not None and fault["kind"] == "status":
            return self.send_bytes(fault["status"], {"Content-Type": "text/plain"}, b"scripted failure", head)
        if fault is not None:
            route = dict(route, _fault=fault)
        if "redirect" in route:
            headers = {"Location": route["redirect"]}
            headers.update(route.get("headers", {}))
            return self.send_bytes(int(route.get("status", 302)), headers,
                                   route.get("body", "").encode(), head)
        if "httpdns" in route:
            return self.answer_httpdns(route["httpdns"], head)

        body = self.route_body(route)
        status = int(route.get("status", 200))
        headers = dict(route.get("headers", {}))
        range_header = self.headers.get("Range")
        if range_header and route.get("range_404"):
            return self.send_bytes(404, {"Content-Type": "text/html"},
                                   b"<html><body>404 Not Found</body></html>", head)
        start, end = 0, len(body) - 1
        if range_header and status == 200 and not route.get("ignore_ranges"):
            wanted = parse_range(range_header, len(body))
            if wanted == "unsatisfiable":
                return self.send_bytes(416, {"Content-Range": "bytes */%d" % len(body)}, b"", head)
            if wanted is not None:
                start, end = wanted
                status = 206
                headers["Content-Range"] = "bytes %d-%d/%d" % (start, end, len(body))
        if status == 200 and "Accept-Ranges" not in headers and not route.get("ignore_ranges"):
            headers["Accept-Ranges"] = "bytes"
        self.send_body(status, headers, body, start, end + 1, head, route, ordinal)

    def route_body(self, route):
        if "file" in route:
            with open(route["file"], "rb") as f:
                return f.read()
        if "json" in route:
            return json.dumps(route["json"]).encode()
        if "body_base64" in route:
            return base64.b64decode(route["body_base64"])
        return route.get("body", "").encode("utf-8", "surrogateescape")

    def answer_httpdns(self, service, head):
        for header, key in (("AUTH-TOKEN", "token"), ("AUTH-PROJECT", "project")):
            if key in service and self.headers.get(header) != service[key]:
                return self.send_bytes(403, {"Content-Type": "text/plain"}, b"bad credentials", head)
        domain = parse_qs(urlsplit(self.path).query).get("domain", [""])[0]
        raw = service.get("raw", {})
        if domain in raw:
            return self.send_bytes(200, {"Content-Type": "application/json"}, raw[domain].encode(), head)
        answer = {"domain": domain, "addrs": service.get("hosts", {}).get(domain, []),
                  "ttl": service.get("ttl", 60)}
        self.send_bytes(200, {"Content-Type": "application/json"}, json.dumps(answer).encode(), head)

    def send_bytes(self, status, headers, body, head):
        self.send_body(status, headers, body, 0, len(body), head, {}, 0)

    def send_body(self, status, headers, body, start, stop, head, route, ordinal):
        no_length = route.get("no_content_length", False)
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        if no_length:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(stop - start))
        self.end_headers()
        if head:
            return
        drop_after = route.get("drop_after_bytes")
        drop_requests = route.get("drop_requests")
        if drop_after is not None and drop_requests is not None and ordinal > int(drop_requests):
            drop_after = None
        stall_after = route.get("stall_after_bytes")
        stall_seconds = float(route.get("stall_seconds", 3600))
        rate = float(route.get("rate_bytes_per_second", 0))
        chunk = max(1, int(route.get("chunk_bytes", CHUNK)))
        drip_after = None
        fault = route.get("_fault")
        if fault is not None:
            # A planned fault strikes at its fraction of this answer's body.
            at = int(fault["fraction"] * (stop - start))
            faults = route["faults"]
            if fault["kind"] == "reset":
                drop_after = at
            elif fault["kind"] == "stall":
                stall_after, stall_seconds = at, float(faults.get("stall_seconds", 2))
            elif fault["kind"] == "drip":
                drip_after = at
        sent = 0
        position = start
        while position < stop:
            if stall_after is not None and sent == int(stall_after):
                self.pause(stall_seconds)  # a stall before the first byte
                stall_after = None
            if drip_after is not None and sent == drip_after:
                position = self.drip(body, position, stop, route["faults"])
                sent = position - start
                drip_after = None
                continue
            limit = stop
            if drop_after is not None:
                limit = min(limit, start + int(drop_after))
            if stall_after is not None and sent < int(stall_after):
                limit = min(limit, start + int(stall_after))
            if drip_after is not None:
                limit = min(limit, start + drip_after)
            chunk_stop = min(limit, position + chunk)
            if chunk_stop > position:
                self.wfile.write(body[position:chunk_stop])
                sent += chunk_stop - position
                if rate > 0:
                    self.wfile.flush()
                    time.sleep((chunk_stop - position) / rate)
                position = chunk_stop
            if drop_after is not None and sent >= int(drop_after):
                return self.reset_connection()
            if stall_after is not None and sent == int(stall_after):
                self.pause(stall_seconds)
                stall_after = None
        self.wfile.flush()
        if route.get("endless"):
            self.send_endless(chunk, rate)

    def pause(self, seconds):
        """A stall: nothing is sent for a while (counted while it lasts)."""
        self.wfile.flush()
        self.server.state.stalling(1)
        try:
            time.sleep(seconds)
        finally:
            self.server.state.stalling(-1)

    def drip(self, body, position, stop, faults):
        """Sends a few bytes at a time, slowly, for a while; returns where the body goes on."""
        rate = float(faults.get("drip_bytes_per_second", 256))
        step = max(1, int(rate / 8))
        until = time.monotonic() + float(faults.get("drip_seconds", 3))
        while position < stop and time.monotonic() < until:
            end = min(stop, position + step)
            self.wfile.write(body[position:end])
            self.wfile.flush()
            position = end
            time.sleep(step / rate)
        return position

    def send_endless(self, chunk, rate):
        """Goes on sending filler bytes after the body until the client goes away."""
        filler = b"\xee" * chunk
        while True:
            self.wfile.write(filler)
            self.wfile.flush()
            if rate > 0:
                time.sleep(chunk / rate)

    def reset_connection(self):
        """Sends a TCP reset instead of finishing the body."""
        self.wfile.flush()
        self.close_connection = True
        try:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            raw = self.connection
            if isinstance(raw, ssl.SSLSocket):
                raw = socket.socket(fileno=raw.detach())
            raw.close()
        except OSError:
            pass
        self.server.dropped.add(threading.get_ident())

    def finish(self):
        if threading.get_ident() in self.server.dropped:
            self.server.dropped.discard(threading.get_ident())
            return
        try:
            super().finish()
        except OSError:
            pass

    def handle(self):
        try:
            super().handle()
        except (OSError, ValueError):
            pass  # the client went away or the connection was dropped on purpose


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, state, context):
        self.state = state
        self.context = context
        self.dropped = set()
        family = socket.AF_INET6 if ":" in address[0] else socket.AF_INET
        self.address_family = family
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        if self.context is not None:
            request.settimeout(30)
            try:
                request = self.context.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                request.close()  # e.g. a client that does not trust our CA
                return
            request.settimeout(None)
        self.RequestHandlerClass(request, client_address, self)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--routes", help="JSON file with the initial route table")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--plain", action="store_true", help="plain HTTP instead of HTTPS")
    parser.add_argument("--control-stdin", action="store_true")
    args = parser.parse_args()

    routes = {}
    if args.routes:
        with open(args.routes, encoding="utf-8") as f:
            routes = json.load(f)
    context = None
    if not args.plain:
        if not args.cert or not args.key:
            parser.error("--cert and --key are needed unless --plain is given")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
    server = Server((args.host, args.port), State(routes), context)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    print("PORT %d" % server.server_address[1], flush=True)

    if not args.control_stdin:
        try:
            thread.join()
        except KeyboardInterrupt:
            pass
        return
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        try:
            reply = server.state.command(json.loads(line))
        except ValueError as error:
            reply = {"ok": False, "error": str(error)}
        print(json.dumps(reply), flush=True)
        if reply.get("stopping"):
            break
    server.shutdown()
    os._exit(0)  # handler threads may be sleeping in a scripted stall


if __name__ == "__main__":
    main()
