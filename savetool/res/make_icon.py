#!/usr/bin/env python3
"""Writes Tavrel.ico: a folder with a floppy disk in front of it.

One 32x32 image in the fixed 16-colour palette (4 bits per pixel) with an AND
mask for the transparent pixels. The picture lives below as text so that it can
be edited by eye; the output is the same bytes on every run, so the committed
icon can always be checked against this script.

    python3 make_icon.py [OUTPUT]      (default: Tavrel.ico beside this script)
"""

import os
import struct
import sys

# The fixed 16-colour palette (as red, green, blue), in its usual index order.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]

# Palette index of each letter; '.' is transparent.
INK = {
    "K": 0,   # black outline
    "O": 3,   # dark yellow: back of the folder
    "Y": 11,  # yellow: front of the folder
    "B": 4,   # dark blue: disk body
    "S": 7,   # light grey: shutter, lines on the label
    "D": 8,   # dark grey: opening in the shutter
    "W": 15,  # white: label
}

PICTURE = [
    "................................",
    "................................",
    "................................",
    "..KKKKKKKK......................",
    ".KOOOOOOOOK.....................",
    ".KOOOOOOOOOKKKKKKKKKKKKKKKKK....",
    ".KOOOOOOOOOOOOOOOOOOOOOOOOOK....",
    ".KOOOOOOOOOOOOOOOOOOOOOOOOOK....",
    ".KOKKKKKKKKKKKKKKKKKKKKKKKKKK...",
    ".KOKYYYYYYYYYYYYYYYYYYYYYYYYK...",
    ".KOKYYYYYYYYYYYYYYYYYYYYYYYYK...",
    ".KOKYYYYYYYYYYYYYYYYYYYYYYYYK...",
    ".KOKYYYYYYYYYYYYYYYYYYYYYYYYK...",
    ".KOKYYYYYYYYYKKKKKKKKKKKKKKKK...",
    ".KOKYYYYYYYYYKBBBSSSSSSSSSBBBK..",
    ".KOKYYYYYYYYYKBBBSSSSSDDSSBBBK..",
    ".KOKYYYYYYYYYKBBBSSSSSDDSSBBBK..",
    ".KOKYYYYYYYYYKBBBSSSSSDDSSBBBK..",
    ".KOKYYYYYYYYYKBBBSSSSSSSSSBBBK..",
    ".KOKYYYYYYYYYKBBBBBBBBBBBBBBBK..",
    ".KOKYYYYYYYYYKBBBBBBBBBBBBBBBK..",
    ".KOKYYYYYYYYYKBBWWWWWWWWWWWBBK..",
    ".KOKYYYYYYYYYKBBWWWWWWWWWWWBBK..",
    ".KOKYYYYYYYYYKBBWSSSSSSSSSWBBK..",
    ".KOKYYYYYYYYYKBBWWWWWWWWWWWBBK..",
    ".KOKYYYYYYYYYKBBWSSSSSSSSSWBBK..",
    ".KOKYYYYYYYYYKBBWWWWWWWWWWWBBK..",
    ".KKKKKKKKKKKKKBBWSSSSSSSSSWBBK..",
    ".............KBBWWWWWWWWWWWBBK..",
    ".............KBBWWWWWWWWWWWBBK..",
    ".............KKKKKKKKKKKKKKKKK..",
    "................................",
]

SIZE = 32
BITS = 4


def image_bytes(picture):
    """The icon image: header, palette, colour bits, then the AND mask."""
    if len(picture) != SIZE or any(len(row) != SIZE for row in picture):
        raise ValueError("the picture must be %d x %d" % (SIZE, SIZE))

    colour = bytearray()
    mask = bytearray()
    # Both bitmaps run bottom-up; a 32-pixel row is already a multiple of 4 bytes
    # in either depth, so no row needs padding.
    for row in reversed(picture):
        indices = [INK.get(ch, 0) for ch in row]  # transparent pixels stay black
        for left, right in zip(indices[0::2], indices[1::2]):
            colour.append(left << 4 | right)
        bits = 0
        for ch in row:
            bits = bits << 1 | (ch == ".")
        mask += bits.to_bytes(SIZE // 8, "big")

    header = struct.pack(
        "<IiiHHIIiiII",
        40,                       # header size
        SIZE, SIZE * 2,           # the height counts colour bits and mask together
        1, BITS,
        0,                        # uncompressed
        len(colour) + len(mask),
        0, 0,
        len(PALETTE), 0,
    )
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(colour) + bytes(mask)


def icon_file(picture):
    image = image_bytes(picture)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack(
        "<BBBBHHII",
        SIZE, SIZE, len(PALETTE), 0,
        1, BITS,
        len(image), len(directory) + 16,
    )
    return directory + entry + image


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out = argv[1] if len(argv) > 1 else os.path.join(here, "Tavrel.ico")
    with open(out, "wb") as f:
        f.write(icon_file(PICTURE))


if __name__ == "__main__":
    main(sys.argv)
