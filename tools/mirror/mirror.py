#!/usr/bin/python3
"""Local mirror: the update services of a Tocata deployment on loopback, with a demo release.

Usage: mirror.py --state DIR [--setup-program PATH] [--game-bytes N] [--limit-rate RATE]
                 [--damaged-package crc|cut]

Makes a CA and a server certificate, a demo release (the platform's setup program, a game
package "tocata/Editor.exe" zipped, an icon, the release documents, the game configuration and
the map answer for map 12345), starts nginx (every document and file, with byte ranges) and the
scriptable test server (the HTTP-DNS service) and the analytics collector on free loopback
ports, and writes
DIR/deployment.json (point TOCATA_DEPLOYMENT at it) and DIR/mirror.json (ports, addresses,
files). With --damaged-package the game package is damaged after it is made and the release
documents carry the damaged file's MD5 and size, so it downloads and verifies but cannot be
unpacked: "crc" changes one byte of a stored entry (its CRC no longer matches), "cut" ends the
file halfway through its data. Prints "READY" once both serve; stops them when its standard input closes or it gets
SIGTERM/SIGINT. Standard library only; needs /usr/sbin/nginx and /usr/bin/openssl.
"""
import argparse
import hashlib
import json
import os
import shutil
import signal
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
MAP_ID = 12345
PLATFORM_VERSION = "2.6.0.1"
GAME_VERSION = "2.0"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_certificates(folder):
    os.makedirs(folder, exist_ok=True)
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "server.ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("openssl", "req", "-x509", *ec, "-keyout", ca_key, "-out", ca, "-days", "30",
        "-subj", "/CN=tocata local mirror CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("openssl", "req", *ec, "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
        "-out", cert, "-days", "30", "-extfile", ext)
    return ca, cert, key


def file_facts(path):
    md5 = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            md5.update(block)
    return md5.hexdigest(), os.path.getsize(path)


def png_icon(size=32):
    """A small opaque PNG: a filled square in the demo's colour."""
    row = b"\x00" + bytes([40, 120, 200, 255]) * size
    raw = row * size

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def make_game_package(path, extra_bytes, compression=zipfile.ZIP_DEFLATED):
    """A zip holding one top folder "tocata" with "Editor.exe" and some data files."""
    editor = ("#!/bin/sh\n# Demo editor: records how it was started.\n"
              "printf '%s\\n' \"$(basename \"$0\") $*\" >> \"$(dirname \"$0\")/launch.log\"\n")
    with zipfile.ZipFile(path, "w", compression=compression, allowZip64=True) as z:
        info = zipfile.ZipInfo("tocata/Editor.exe")
        info.external_attr = 0o755 << 16
        z.writestr(info, editor)
        z.writestr("tocata/readme.txt", "Tocata demo game package %s\n" % GAME_VERSION)
        if extra_bytes > 0:
            # Incompressible content, so the package's size is what was asked for.
            chunk = 1 << 20
            with z.open(zipfile.ZipInfo("tocata/data/content.bin"), "w", force_zip64=extra_bytes > (1 << 31)) as out:
                left, seed = extra_bytes, 0
                while left > 0:
                    block = hashlib.sha256(str(seed).encode()).digest() * (chunk // 32)
                    out.write(block[:min(chunk, left)])
                    left -= min(chunk, left)
                    seed += 1


def damage_package(path, how):
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if how == "cut":
        data = data[:len(data) // 2]
    else:
        at = data.index(b"Tocata demo game package")
        data[at] ^= 0x20
    with open(path, "wb") as f:
        f.write(data)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "wb" if isinstance(data, bytes) else "w"
    with open(path, mode) as f:
        f.write(data)


def build_release(state, setup_program, game_bytes, damaged=""):
    www = os.path.join(state, "www")
    shutil.rmtree(www, ignore_errors=True)
    files = os.path.join(www, "files")
    os.makedirs(files)
    setup_name = "TocataSetup-%s.exe" % PLATFORM_VERSION
    shutil.copyfile(setup_program, os.path.join(files, setup_name))
    os.chmod(os.path.join(files, setup_name), 0o644)  # the installer sets the execute bit itself
    game_name = "game_demo_release_%s.zip" % GAME_VERSION
    # A package to be damaged keeps its entries stored, so a changed byte is plain data.
    make_game_package(os.path.join(files, game_name), game_bytes,
                      zipfile.ZIP_STORED if damaged == "crc" else zipfile.ZIP_DEFLATED)
    if damaged:
        damage_package(os.path.join(files, game_name), damaged)
    write(os.path.join(files, "icon.png"), png_icon())
    write(os.path.join(files, "cover.png"), png_icon(64))
    return www, setup_name, game_name


def write_documents(www, root, setup_name, game_name):
    setup_md5, setup_size = file_facts(os.path.join(www, "files", setup_name))
    game_md5, game_size = file_facts(os.path.join(www, "files", game_name))
    platform_doc = {"version": PLATFORM_VERSION, "platform": root + "/files/" + setup_name,
                    "md5": setup_md5, "size": setup_size}
    game_entry = {"game_url": root + "/files/" + game_name, "md5": game_md5,
                  "big_version": GAME_VERSION, "size": game_size}
    game_config = {GAME_VERSION: game_entry}
    map_answer = {"status": 200, "data": {
        "gameEngineVersion": GAME_VERSION, "mapId": MAP_ID, "mapName": "Demo Valley",
        "logo": root + "/files/icon.png", "imageUrl": root + "/files/cover.png",
        "q9Map": False, "independent": False}}
    # Every environment's document paths, so any flavour's build finds its release.
    platform_paths = ["/4/pf/ver/latest_platform_installer.json"] + [
        "/pl/platform_latest_installer_%s.txt" % n for n in ("uat", "q9uat", "match", "upna_prod", "upna_uat", "prod", "edu")]
    game_paths = ["/pl/up1_patchlist_%s" % n for n in ("uat", "prodna", "uatna", "prod", "edu", "prodkx7", "tocata")] + ["/pl/up1_patchlist"]
    for p in platform_paths:
        write(www + p, json.dumps(platform_doc))
    for p in game_paths:
        write(www + p, json.dumps(game_config))
    write(www + "/message/v1/installer/background", json.dumps(map_answer))
    write(www + "/api/qxms/map/search_by_file_name", json.dumps({"data": {
        "gamePlayId": str(MAP_ID), "downloadName": "Demo Valley", "gameIcon": root + "/files/icon.png",
        "logo": root + "/files/cover.png"}}))
    return {"platform": platform_doc, "game": game_entry, "map": map_answer}


def nginx_config(state, www, port, cert, key, limit_rate):
    d = os.path.join(state, "nginx")
    os.makedirs(os.path.join(d, "temp"), exist_ok=True)
    conf = os.path.join(d, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""daemon off;
master_process off;
worker_processes 1;
pid {d}/nginx.pid;
error_log {d}/error.log warn;
events {{ worker_connections 256; }}
http {{
  types {{ application/json json txt; image/png png; application/zip zip; }}
  default_type application/octet-stream;
  log_format bytes '$request_method $request_uri $status $body_bytes_sent "$http_range"';
  access_log {d}/access.log bytes;
  client_body_temp_path {d}/temp/body; proxy_temp_path {d}/temp/proxy;
  fastcgi_temp_path {d}/temp/fastcgi; uwsgi_temp_path {d}/temp/uwsgi; scgi_temp_path {d}/temp/scgi;
  sendfile on;
  server {{
    listen 127.0.0.1:{port} ssl;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    root {www};
    {limit}
    location /pl/ {{ default_type application/json; }}
    location /message/ {{ default_type application/json; }}
    location /api/ {{ default_type application/json; }}
    location / {{ }}
  }}
}}
""".format(d=d, port=port, cert=cert, key=key, www=www,
           limit=("location /files/ { limit_rate %s; }" % limit_rate) if limit_rate else ""))
    return d, conf


def wait_for_port(port, process, seconds=10):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if process.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--state", required=True, help="folder for the mirror's files")
    parser.add_argument("--setup-program", default=os.path.join(HERE, "..", "..", "build", "bin", "demo-setup"))
    parser.add_argument("--game-bytes", type=int, default=4 << 20, help="size of the game package's data")
    parser.add_argument("--limit-rate", default="", help="nginx limit_rate per connection for the files, e.g. 20m")
    parser.add_argument("--damaged-package", choices=["crc", "cut"], default="",
                        help="serve a game package that verifies but cannot be unpacked")
    args = parser.parse_args()

    state = os.path.abspath(args.state)
    os.makedirs(state, exist_ok=True)
    ca, cert, key = make_certificates(os.path.join(state, "certs"))
    www, setup_name, game_name = build_release(state, args.setup_program, args.game_bytes, args.damaged_package)

    children = []

    def stop_all(*_):
        for child in children:
            if child.poll() is None:
                child.terminate()
        for child in children:
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()

    for attempt in range(5):
        port = free_port()
        root = "https://127.0.0.1:%d" % port
        release = write_documents(www, root, setup_name, game_name)
        d, conf = nginx_config(state, www, port, cert, key, args.limit_rate)
        nginx = subprocess.Popen(["/usr/sbin/nginx", "-p", d, "-e", os.path.join(d, "error.log"), "-c", conf],
                                 stdin=subprocess.DEVNULL)
        if wait_for_port(port, nginx):
            children.append(nginx)
            break
        if nginx.poll() is None:
            nginx.kill()
    else:
        sys.exit("mirror: nginx would not start; see " + os.path.join(state, "nginx", "error.log"))

    token = "mirror-token"
    routes = {"/v2/": {"httpdns": {"hosts": {}, "token": token}}}
    routes_file = os.path.join(state, "httpdns-routes.json")
    write(routes_file, json.dumps(routes))
    dns = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "testserver", "testserver.py"),
                            "--cert", cert, "--key", key, "--routes", routes_file],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    line = dns.stdout.readline().split()
    if len(line) != 2 or line[0] != "PORT":
        stop_all()
        sys.exit("mirror: the HTTP-DNS service would not start")
    children.append(dns)
    threading.Thread(target=lambda: [None for _ in dns.stdout], daemon=True).start()
    dns_port = int(line[1])

    # The analytics collector, with the built-in key of the deployment settings.
    key = json.load(open(os.path.join(HERE, "..", "..", "source", "core", "deployment_default.json")))["analyticsKey"]
    collector = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "collector", "collector.py"), "--key", key],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    line = collector.stdout.readline().split()
    if len(line) != 2 or line[0] != "PORT":
        stop_all()
        sys.exit("mirror: the analytics collector would not start")
    children.append(collector)
    threading.Thread(target=lambda: [None for _ in collector.stdout], daemon=True).start()
    collector_port = int(line[1])

    hosts = ["updateHost", "educationUpdateHost", "overseasReleaseHost", "overseasUpdateHost", "releaseFileHost",
             "secondReleaseFileHost", "secondUpdateHost", "overseasPatchHost", "testMapHost", "mapHost",
             "overseasMapHost", "overseasTestMapHost", "q9MapHost", "educationMapHost", "messageServiceHost",
             "gamePackageHostA", "gamePackageHostB", "refererSite"]
    deployment = {h: root for h in hosts}
    deployment.update({"httpDnsServer": "127.0.0.1:%d" % dns_port, "httpDnsToken": token,
                       "httpDnsServerList": root + "/hdserver", "caFile": ca,
                       "analyticsHost": "127.0.0.1", "analyticsPort": collector_port})
    write(os.path.join(state, "deployment.json"), json.dumps(deployment, indent=2))
    info = {"root": root, "port": port, "httpDnsPort": dns_port, "collectorPort": collector_port, "caFile": ca, "www": www,
            "accessLog": os.path.join(d, "access.log"), "setupName": setup_name, "gameName": game_name,
            "mapId": MAP_ID, "release": release, "deployment": os.path.join(state, "deployment.json")}
    write(os.path.join(state, "mirror.json"), json.dumps(info, indent=2))

    signal.signal(signal.SIGTERM, lambda *_: (stop_all(), sys.exit(0)))
    signal.signal(signal.SIGINT, lambda *_: (stop_all(), sys.exit(0)))
    print("READY", flush=True)
    try:
        # Serve until the parent closes our standard input (or a signal arrives).
        if not sys.stdin.isatty():
            sys.stdin.read()
        else:
            signal.pause()
    finally:
        stop_all()


if __name__ == "__main__":
    main()
