#!/usr/bin/env python3
"""Writes the header that gives the installer window its title.

    make_title_header.py TITLE_FILE HEADER

TITLE_FILE holds the title in UTF-8 (the build writes the setting OMBRIX_TITLE
into it as it is). The header defines OMBRIX_WINDOW_TITLE as a wide string
literal. Every character beyond ASCII is written as a universal character name
and quotes and backslashes are escaped, so any title compiles to exactly its
UTF-16 text whatever the compiler takes the source's encoding to be. The header
is rewritten only when its text changes: an unchanged title rebuilds nothing.
"""

import sys


def literal(title):
    out = []
    for c in title:
        code = ord(c)
        if c in '"\\':
            out.append("\\" + c)
        elif 0x20 <= code < 0x7F:
            out.append(c)
        elif code < 0x80:
            # The configure step refuses control characters before this runs.
            raise SystemExit("make_title_header: control character U+%04X in the title" % code)
        elif code <= 0xFFFF:
            out.append("\\u%04X" % code)
        else:
            out.append("\\U%08X" % code)
    return 'L"%s"' % "".join(out)


def main(argv):
    if len(argv) != 3:
        raise SystemExit(__doc__)
    with open(argv[1], "rb") as f:
        title = f.read().decode("utf-8")
    text = ("// Written by the build from the setting OMBRIX_TITLE; set that instead.\n"
            "#pragma once\n\n"
            "#define OMBRIX_WINDOW_TITLE %s\n" % literal(title))
    try:
        with open(argv[2], "r", encoding="utf-8", newline="") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(argv[2], "w", encoding="utf-8", newline="") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv)
