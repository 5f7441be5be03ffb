"""Small inputs for the tests of a team's own installer: PNG pictures written
here with zlib, so each test says exactly what its picture is."""

import struct
import zlib

XP3_SIGNATURE = bytes.fromhex("58 50 33 0D 0A 20 0A 1A 8B 67 01")


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(
        ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(width, height, pixel, colour_type=6, bit_depth=8, interlace=0):
    """A PNG whose pixel (x, y) is pixel(x, y), a tuple of channel values; every
    row filtered with filter type 1 (Sub) after the first, which is left
    unfiltered, so that a reader has to undo a filter."""
    channels = {0: 1, 2: 3, 6: 4}[colour_type]
    width_bytes = bit_depth // 8
    raw = bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            for value in pixel(x, y)[:channels]:
                row += value.to_bytes(width_bytes, "big")
        if y == 0:
            raw += b"\0" + row
        else:
            step = channels * width_bytes
            raw += b"\1" + bytes((row[i] - (row[i - step] if i >= step else 0)) & 0xFF
                                 for i in range(len(row)))
    header = struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def button(face, shape=(40, 30, 460, 270)):
    """A 500 x 300 button picture: a panel of colour face, transparent around."""
    left, top, right, bottom = shape

    def pixel(x, y):
        inside = left <= x < right and top <= y < bottom
        return face + (255,) if inside else (0, 0, 0, 0)
    return png(500, 300, pixel)


def background(colour=(40, 30, 90)):
    """A plain 1024 x 768 background, rows unfiltered (quick to write)."""
    row = b"\0" + bytes(colour + (255,)) * 1024
    header = struct.pack(">IIBBBBB", 1024, 768, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(row * 768, 9)) + chunk(b"IEND", b""))
