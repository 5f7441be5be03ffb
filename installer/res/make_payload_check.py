#!/usr/bin/env python3
"""Writes the installer's payload check: for each payload, in the order given,
its resource id, the CRC-32 (zlib's) of its bytes and its size, as three
little-endian fields (uint32 id, uint32 crc, uint64 size). The installer compares
its "DATA" resources with these before it writes anything, so that a damaged
download is refused instead of installed.

usage: make_payload_check.py OUT ID=FILE [ID=FILE ...]
"""
import os
import struct
import sys
import zlib


def crc_and_size(path):
    crc = 0
    size = 0
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 20)
            if not block:
                return crc & 0xFFFFFFFF, size
            crc = zlib.crc32(block, crc)
            size += len(block)


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    out, pairs = argv[0], argv[1:]
    records = b""
    for pair in pairs:
        ident, path = pair.split("=", 1)
        crc, size = crc_and_size(path)
        records += struct.pack("<IIQ", int(ident), crc, size)
    temporary = out + ".part"
    with open(temporary, "wb") as f:
        f.write(records)
    os.replace(temporary, out)


if __name__ == "__main__":
    main(sys.argv[1:])
