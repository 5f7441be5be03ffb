#!/usr/bin/env python3
"""Writes the header that gives the installer's version record its texts and
numbers.

    make_version_header.py HEADER TITLE_FILE SETTING=FILE...

Each FILE holds a setting's value in UTF-8 (the build writes them as they are):
OMBRIX_COMPANY, OMBRIX_PRODUCT, OMBRIX_DESCRIPTION, OMBRIX_COPYRIGHT and
OMBRIX_FILE_VERSION (empty: derived from the patch's version, the title's or
OMBRIX_PATCH_VERSION, see team_names.py). The header defines them as strings of the resource script and
the file version as the four numbers FILEVERSION takes. Rewritten only when its
text changes. Prints the file version it wrote.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import team_names  # noqa: E402


def rc_string(text):
    # The resource script is read as UTF-8 (#pragma code_page(65001)); in its
    # strings a quote is written twice and a backslash escapes.
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '""')


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8")


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    header, title = argv[0], read(argv[1])
    values = {}
    for item in argv[2:]:
        setting, _, path = item.partition("=")
        values[setting] = read(path)
    numbers = team_names.file_version(title, values.get("OMBRIX_FILE_VERSION", ""),
                                      values.get("OMBRIX_PATCH_VERSION", ""))
    dotted = ".".join(str(n) for n in numbers)
    lines = ["// Written by the build from the settings OMBRIX_COMPANY, OMBRIX_PRODUCT,",
             "// OMBRIX_DESCRIPTION, OMBRIX_COPYRIGHT, OMBRIX_FILE_VERSION; set those instead.",
             "#pragma once", "",
             "#define OMBRIX_VERSION_NUMBERS %s" % ",".join(str(n) for n in numbers),
             "#define OMBRIX_VERSION_STRING %s" % rc_string(dotted)]
    for setting in ("OMBRIX_COMPANY", "OMBRIX_PRODUCT", "OMBRIX_DESCRIPTION", "OMBRIX_COPYRIGHT"):
        lines.append("#define %s_STRING %s" % (setting, rc_string(values[setting])))
    text = "\n".join(lines) + "\n"
    print(dotted)
    try:
        with open(header, "r", encoding="utf-8", newline="") as f:
            if f.read() == text:
                return 0
    except FileNotFoundError:
        pass
    with open(header, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
