#!/usr/bin/env python3
"""Writes the seed archives of fuzz_unzip_package into tools/fuzz/corpus/fuzz_unzip_package/.

One small zip per structure a game package may have: stored and deflated entries, ZIP64
records, data descriptors, traditional PKWARE encryption (needs the `zip` program), links that
stay inside and links that escape, a name in code page 936 without the UTF-8 mark, and one
archive with a byte altered after its checksum was taken. Run it again after changing it; the
encrypted seed differs on every run (its header holds random bytes), the others do not.
"""
import io
import os
import shutil
import stat
import subprocess
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "fuzz_unzip_package")
WHEN = (2024, 1, 2, 3, 4, 6)


def info(name, mode=0o100644, method=zipfile.ZIP_STORED):
    item = zipfile.ZipInfo(name, WHEN)
    item.create_system = 3  # Unix, so the mode bits are read
    item.external_attr = mode << 16
    item.compress_type = method
    return item


def archive(entries, method=zipfile.ZIP_STORED, zip64=False):
    """entries: (name, content, mode); a mode of 0 means a plain file."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for name, content, mode in entries:
            item = info(name, mode or (0o040755 if name.endswith("/") else 0o100644), method)
            with z.open(item, "w", force_zip64=zip64) as f:
                f.write(content)
    return buffer.getvalue()


class Unseekable(io.RawIOBase):
    """A stream zipfile cannot seek in, so it writes data descriptors after each entry."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def with_descriptors():
    sink = Unseekable()
    with zipfile.ZipFile(sink, "w") as z:
        for name, content in (("tocata/a.txt", b"alpha " * 8), ("tocata/b.txt", b"beta")):
            with z.open(info(name, method=zipfile.ZIP_DEFLATED), "w") as f:
                f.write(content)
    return bytes(sink.data)


def legacy_name():
    # zipfile marks every non-ASCII name as UTF-8, so an ASCII stand-in of the same length is
    # swapped for the code page 936 bytes of the name in both headers afterwards.
    data = archive([("tocata/", b"", 0), ("tocata/XXXX.txt", b"map", 0)])
    return data.replace(b"XXXX", "地图".encode("cp936"))


def flipped():
    data = bytearray(archive([("tocata/a.txt", b"checksummed content", 0)]))
    data[data.index(b"checksummed")] ^= 0x01
    return bytes(data)


def encrypted():
    if shutil.which("zip") is None:
        print("zip is not installed: no encrypted seed")
        return None
    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(work, "tocata")
        os.mkdir(folder)
        with open(os.path.join(folder, "secret.txt"), "wb") as f:
            f.write(b"locked content")
        stamp = 1704164646
        os.utime(os.path.join(folder, "secret.txt"), (stamp, stamp))
        os.utime(folder, (stamp, stamp))
        target = os.path.join(work, "out.zip")
        subprocess.run(["zip", "-q", "-X", "-r", "-P", "password", target, "tocata"], cwd=work, check=True)
        with open(target, "rb") as f:
            return f.read()


def main():
    os.makedirs(OUT, exist_ok=True)
    link = stat.S_IFLNK | 0o777
    seeds = {
        "stored.zip": archive([("tocata/", b"", 0), ("tocata/a.txt", b"stored text", 0)]),
        "deflated.zip": archive([("tocata/a.txt", b"deflated " * 16, 0), ("tocata/sub/b.txt", b"b", 0)],
                                zipfile.ZIP_DEFLATED),
        "zip64.zip": archive([("tocata/a.txt", b"zip64 records", 0)], zipfile.ZIP_DEFLATED, zip64=True),
        "descriptors.zip": with_descriptors(),
        "link_inside.zip": archive([("tocata/a.txt", b"a", 0), ("tocata/sub/up", b"../a.txt", link)]),
        "link_escaping.zip": archive([("tocata/config", b"/tmp/x", link), ("tocata/sub/up", b"../../..", link),
                                      ("tocata", b"/tmp", link)]),
        "legacy_name.zip": legacy_name(),
        "flipped_byte.zip": flipped(),
        "encrypted.zip": encrypted(),
    }
    for name, data in seeds.items():
        if data is None:
            continue
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
