#!/usr/bin/python3
"""append_payload.py PROGRAM PAYLOAD OUT: writes OUT as PROGRAM followed by PAYLOAD, its size
(8 bytes, little-endian) and the tag "TOCATAPL", which windows-setup.exe reads back."""
import os
import struct
import sys

program, payload, out = sys.argv[1:4]
with open(program, "rb") as f:
    data = f.read()
with open(payload, "rb") as f:
    extra = f.read()
with open(out + ".part", "wb") as f:
    f.write(data + extra + struct.pack("<Q", len(extra)) + b"TOCATAPL")
os.replace(out + ".part", out)
