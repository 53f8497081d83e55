#!/usr/bin/python3
"""Test CAs and a static HTTPS site served by nginx on loopback, for tests, the local mirror
and the download benchmark.

Usage:
  tls_site.py certs DIR [--dns NAME]... [--days N] [--label TEXT]
      Makes a new CA and a server certificate it signed, for localhost, 127.0.0.1, ::1 and the
      extra DNS names, in DIR: ca.pem (give it to clients, e.g. as the deployment's "caFile"),
      ca.key, server.pem, server.key. Every call makes a new, unrelated CA with a name of its
      own, so one can stand for an unknown issuer.
  tls_site.py serve --root ROOT --state DIR --cert PEM --key PEM [--limit-rate RATE
                    [--limit-rate-under PREFIX]] [--json-under PREFIX]... [--no-access-log]
      Writes DIR/nginx.conf for ROOT over HTTPS on a free loopback port, starts nginx, prints
      "PORT <n>" once it accepts connections, and stops it when standard input ends (or on
      SIGTERM/SIGINT). Exits 1 with nginx's errors on stderr when it would not start.

The site serves files with byte ranges (206, Content-Range), sendfile, keep-alive connections
(30 s), and logs one line per finished request to DIR/access.log (ACCESS_LOG_FORMAT below):
    METHOD TARGET STATUS BODY_BYTES_SENT "RANGE"
TARGET is the request target as sent (with any query); RANGE is the Range header, "-" when none.
nginx writes a request's line after its last byte went out, also when the client went away.
--limit-rate caps every connection (nginx limit_rate, "10m") for the whole site or only below
PREFIX; --json-under serves files below PREFIX as application/json whatever their name.

As a module: make_certificates(folder, ...) and NginxSite(root, state, cert, key, ...).start().
Standard library only; needs /usr/sbin/nginx and openssl.
"""
import argparse
import os
import signal
import socket
import subprocess
import sys
import time

NGINX = "/usr/sbin/nginx"
ACCESS_LOG_FORMAT = '$request_method $request_uri $status $body_bytes_sent "$http_range"'


class Certificates:
    def __init__(self, folder):
        self.ca_cert = os.path.join(folder, "ca.pem")
        self.ca_key = os.path.join(folder, "ca.key")
        self.server_cert = os.path.join(folder, "server.pem")
        self.server_key = os.path.join(folder, "server.key")


def _openssl(*args):
    result = subprocess.run(["openssl", *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (args[0], result.stderr.strip()))


def make_certificates(folder, dns_names=(), days=2, label="test"):
    """A new CA and a server certificate it signed, in `folder`; returns their Certificates."""
    os.makedirs(folder, exist_ok=True)
    out = Certificates(folder)
    csr = os.path.join(folder, "server.csr")
    ext = os.path.join(folder, "server.ext")
    san = ",".join(["DNS:localhost", "IP:127.0.0.1", "IP:::1"] + ["DNS:" + n for n in dns_names])
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=%s\n" % san)
    # Each CA gets a name of its own: a client that meets a certificate issued by another CA of
    # the same name would report a bad signature instead of an unknown issuer.
    ca_name = "tocata %s CA %s" % (label, os.urandom(8).hex())
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    _openssl("req", "-x509", *ec, "-keyout", out.ca_key, "-out", out.ca_cert, "-days", str(days),
             "-subj", "/CN=" + ca_name[:64], "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    _openssl("req", *ec, "-keyout", out.server_key, "-out", csr, "-subj", "/CN=localhost")
    _openssl("x509", "-req", "-in", csr, "-CA", out.ca_cert, "-CAkey", out.ca_key, "-CAcreateserial",
             "-out", out.server_cert, "-days", str(days), "-extfile", ext)
    return out


def free_port():
    """A loopback port that was free a moment ago; nginx may still lose it to another process."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def nginx_config(state, root, port, cert, key, limit_rate="", limit_rate_under="", json_under=(),
                 access_log=True):
    temp = os.path.join(state, "temp")
    locations = ["    location %s { default_type application/json; }" % p for p in json_under]
    if limit_rate and limit_rate_under:
        locations.append("    location %s { limit_rate %s; }" % (limit_rate_under, limit_rate))
    locations.append("    location / { }")
    return "\n".join([
        "daemon off;",
        "master_process off;",
        "worker_processes 1;",
        "pid %s/nginx.pid;" % state,
        "error_log %s/error.log warn;" % state,
        "events { worker_connections 256; }",
        "http {",
        "  types { application/octet-stream bin; application/json json txt; image/png png;"
        " application/zip zip; }",
        "  default_type application/octet-stream;",
        "  log_format bytes '%s';" % ACCESS_LOG_FORMAT,
        ("  access_log %s/access.log bytes;" % state) if access_log else "  access_log off;",
        "  client_body_temp_path {t}/body; proxy_temp_path {t}/proxy; fastcgi_temp_path {t}/fastcgi;"
        " uwsgi_temp_path {t}/uwsgi; scgi_temp_path {t}/scgi;".format(t=temp),
        "  sendfile on;",
        "  keepalive_timeout 30;",
        "  server {",
        "    listen 127.0.0.1:%d ssl;" % port,
        "    ssl_certificate %s;" % cert,
        "    ssl_certificate_key %s;" % key,
        "    root %s;" % root,
        ("    limit_rate %s;" % limit_rate) if limit_rate and not limit_rate_under else "",
        *locations,
        "  }",
        "}",
        ""])


def _accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


class NginxSite:
    """nginx serving `root` over HTTPS on a loopback port picked at start; files in `state`."""

    def __init__(self, root, state, cert, key, limit_rate="", limit_rate_under="", json_under=(),
                 access_log=True):
        self.root, self.state = os.path.abspath(root), os.path.abspath(state)
        self.cert, self.key = os.path.abspath(cert), os.path.abspath(key)
        self.options = dict(limit_rate=limit_rate, limit_rate_under=limit_rate_under,
                            json_under=tuple(json_under), access_log=access_log)
        self.access_log = os.path.join(self.state, "access.log")
        self.error_log = os.path.join(self.state, "error.log")
        self.port = 0
        self.process = None

    def start(self, attempts=5, seconds=10):
        """Starts nginx; returns its port, or raises RuntimeError with nginx's errors."""
        os.makedirs(os.path.join(self.state, "temp"), exist_ok=True)
        conf = os.path.join(self.state, "nginx.conf")
        for _ in range(attempts):
            port = free_port()
            with open(conf, "w") as f:
                f.write(nginx_config(self.state, self.root, port, self.cert, self.key, **self.options))
            process = subprocess.Popen([NGINX, "-p", self.state, "-e", self.error_log, "-c", conf],
                                       stdin=subprocess.DEVNULL)
            self.process = process  # so that stop() ends it also while it starts
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline and process.poll() is None and not _accepts(port):
                time.sleep(0.02)
            if process.poll() is None and _accepts(port):
                self.port = port
                return port
            # Exited (most likely the port was taken meanwhile) or never listened: try another.
            self.stop()
        try:
            with open(self.error_log) as f:
                errors = f.read().strip()
        except OSError:
            errors = "(no error log)"
        raise RuntimeError("nginx would not start: " + errors)

    def stop(self):
        if self.process is not None:
            _end(self.process)
            self.process = None


def _end(process):
    if process.poll() is None:
        process.terminate()
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    certs = commands.add_parser("certs", help="make a CA and a server certificate in DIR")
    certs.add_argument("dir")
    certs.add_argument("--dns", action="append", default=[], help="an extra DNS name for the server")
    certs.add_argument("--days", type=int, default=2)
    certs.add_argument("--label", default="test", help="word in the CA's name")
    serve = commands.add_parser("serve", help="serve ROOT over HTTPS until standard input ends")
    serve.add_argument("--root", required=True)
    serve.add_argument("--state", required=True, help="folder for nginx's config, logs and temp files")
    serve.add_argument("--cert", required=True)
    serve.add_argument("--key", required=True)
    serve.add_argument("--limit-rate", default="", help='nginx limit_rate per connection, e.g. "10m"')
    serve.add_argument("--limit-rate-under", default="", help="apply --limit-rate only below this path")
    serve.add_argument("--json-under", action="append", default=[], help="serve files below this path as JSON")
    serve.add_argument("--no-access-log", action="store_true")
    args = parser.parse_args(argv)

    if args.command == "certs":
        try:
            make_certificates(args.dir, args.dns, args.days, args.label)
        except RuntimeError as e:
            sys.exit(str(e))
        return

    site = NginxSite(args.root, args.state, args.cert, args.key, args.limit_rate, args.limit_rate_under,
                     args.json_under, not args.no_access_log)

    def stop_on_signal(*_):
        site.stop()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop_on_signal)
    signal.signal(signal.SIGINT, stop_on_signal)
    try:
        port = site.start()
    except RuntimeError as e:
        sys.exit(str(e))
    try:
        print("PORT %d" % port, flush=True)
        sys.stdin.read()  # until the parent closes our input (or goes away)
    finally:
        site.stop()


if __name__ == "__main__":
    main()
