#!/usr/bin/python3
"""Local mirror: the update services of a Tocata deployment on loopback, with a demo release.

Usage: mirror.py --state DIR [--setup-program PATH] [--game-bytes N] [--limit-rate RATE]
                 [--damaged-package crc|cut] [--editor-program PATH]

Makes a CA and a server certificate, a demo release (the platform's setup program, a game
package "tocata/Editor.exe" zipped, an icon, the release documents, the game configuration and
the map answer for map 12345), starts nginx (every document and file, with byte ranges; the CA
and the site come from tools/testserver/tls_site.py, as for the tests and the benchmark) and
the scriptable test server (the HTTP-DNS service) and the analytics collector on free loopback
ports, and writes DIR/deployment.json (point TOCATA_DEPLOYMENT at it) and DIR/mirror.json
(ports, addresses, files). With --damaged-package the game package is damaged after it is made and the release
documents carry the damaged file's MD5 and size, so it downloads and verifies but cannot be
unpacked: "crc" changes one byte of a stored entry (its CRC no longer matches), "cut" ends the
file halfway through its data. Prints "READY" once both serve; stops them when its standard input closes or it gets
SIGTERM/SIGINT. --editor-program puts that program into the game package as "Editor.exe" in
place of the demo editor script (the tests' Windows stand-in). Standard library only; needs nginx and openssl (through tools/testserver/tls_site.py).
"""
import argparse
import hashlib
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import threading
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "testserver"))
import tls_site  # noqa: E402  (the CA and nginx site shared with the tests and the benchmark)

MAP_ID = 12345
PLATFORM_VERSION = "2.6.0.1"
GAME_VERSION = "2.0"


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


def make_game_package(path, extra_bytes, compression=zipfile.ZIP_DEFLATED, editor_program=""):
    """A zip holding one top folder "tocata" with "Editor.exe" and some data files."""
    editor = ("#!/bin/sh\n# Demo editor: records how it was started.\n"
              "printf '%s\\n' \"$(basename \"$0\") $*\" >> \"$(dirname \"$0\")/launch.log\"\n")
    if editor_program:
        with open(editor_program, "rb") as f:
            editor = f.read()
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


def build_release(state, setup_program, game_bytes, damaged="", editor_program=""):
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
                      zipfile.ZIP_STORED if damaged == "crc" else zipfile.ZIP_DEFLATED, editor_program)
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--state", required=True, help="folder for the mirror's files")
    parser.add_argument("--setup-program", default=os.path.join(HERE, "..", "..", "build", "bin", "demo-setup"))
    parser.add_argument("--game-bytes", type=int, default=4 << 20, help="size of the game package's data")
    parser.add_argument("--limit-rate", default="", help="nginx limit_rate per connection for the files, e.g. 20m")
    parser.add_argument("--damaged-package", choices=["crc", "cut"], default="",
                        help="serve a game package that verifies but cannot be unpacked")
    parser.add_argument("--editor-program", default="", help="the game package's Editor.exe instead of the demo script")
    args = parser.parse_args()

    state = os.path.abspath(args.state)
    os.makedirs(state, exist_ok=True)
    certs = tls_site.make_certificates(os.path.join(state, "certs"), days=30, label="local mirror")
    ca, cert, key = certs.ca_cert, certs.server_cert, certs.server_key
    www, setup_name, game_name = build_release(state, args.setup_program, args.game_bytes, args.damaged_package,
                                            args.editor_program)

    # The rate cap holds for the files only; the documents below /pl/, /message/ and /api/ are
    # JSON whatever their names. nginx reads each file when asked, so the documents naming its
    # address are written once it listens.
    site = tls_site.NginxSite(www, os.path.join(state, "nginx"), cert, key, limit_rate=args.limit_rate, limit_rate_under="/files/",
                              json_under=("/pl/", "/message/", "/api/"))
    children = []

    def stop_all(*_):
        site.stop()
        for child in children:
            if child.poll() is None:
                child.terminate()
        for child in children:
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()

    try:
        port = site.start()
    except RuntimeError as e:
        sys.exit("mirror: %s (see %s)" % (e, site.error_log))
    root = "https://127.0.0.1:%d" % port
    release = write_documents(www, root, setup_name, game_name)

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
    info = {"root": root, "port": port, "httpDnsPort": dns_port, "collectorPort": collector_port, "caFile": ca,
            "serverCert": cert, "serverKey": certs.server_key, "www": www,
            "accessLog": site.access_log, "setupName": setup_name, "gameName": game_name,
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
