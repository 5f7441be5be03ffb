#!/usr/bin/env python3
"""Writes a stand-in for the translation patch archive.

    python3 make_sample_archive.py OUTPUT

The installer writes its archive out unchanged and never looks inside, so a
build without the translation team's archive carries this one: the archive
format's 11-byte signature, then filler of the real archive's size, the same
bytes on every run. It is not a usable archive; a release build points
OMBRIX_PATCH_ARCHIVE at the real one.
"""

import hashlib
import os
import sys

SIGNATURE = bytes.fromhex("58 50 33 0D 0A 20 0A 1A 8B 67 01")
SIZE = 19_811_712


def sample_archive():
    # An extendable-output hash gives any amount of fixed, incompressible filler
    # in one fast call; incompressible like the real data, so sizes and timings
    # of builds and installs come out as with a real archive.
    filler = hashlib.shake_256(b"Ombrix sample patch archive").digest(SIZE - len(SIGNATURE))
    return SIGNATURE + filler


def main(argv):
    if len(argv) != 2:
        sys.exit("usage: make_sample_archive.py OUTPUT")
    out = argv[1]
    # Written under a temporary name and renamed, so an interrupted run leaves
    # no short file that the build would take for finished.
    partial = out + ".partial"
    with open(partial, "wb") as f:
        f.write(sample_archive())
    os.replace(partial, out)


if __name__ == "__main__":
    main(sys.argv)
