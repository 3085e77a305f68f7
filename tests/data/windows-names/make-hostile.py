#!/usr/bin/env python3
"""Writes hostile.lzh: stored (-lh0-) level-0 entries whose names Windows reads as something
else than a file in the folder: devices, a stream, trailing dots and spaces, a drive, a share,
forbidden characters, names that differ only in case, and one that climbs out."""
import struct
import sys

NAMES = [
    "NUL.txt", "COM1.log", "aux.c", "CONIN$", "trail. ", "dots...", "ab:c.txt", "C:rel.txt",
    "\\\\server\\share\\x", "q<u>o\"t|e?*", "lpt9\\in.txt", "Case\\ReadMe.txt",
    "CASE\\README.TXT", "..\\escape.txt",
]


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def entry(name, data):
    raw = name.encode("latin-1")
    body = b"-lh0-" + struct.pack("<IIIBBB", len(data), len(data), 0x58A15400, 0x20, 0, len(raw))
    body += raw + struct.pack("<H", crc16(data))
    return bytes([len(body), sum(body) & 0xFF]) + body + data


out = b"".join(entry(n, (n + "\n").encode("latin-1")) for n in NAMES) + b"\0"
with open(sys.argv[1] if len(sys.argv) > 1 else "hostile.lzh", "wb") as f:
    f.write(out)
