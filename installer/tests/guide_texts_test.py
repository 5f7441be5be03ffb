#!/usr/bin/env python3
"""The players' guide quotes every box of the installer word for word.

    guide_texts_test.py PRINTER GUIDE

PRINTER is installer_print_box_texts, built from the installer's own texts: it
prints each box's caption and text, with the varying parts as the guide writes
them. The guide has to hold each box as 【caption】 followed by its text, line
breaks and indentation aside, each TEXT (a message quoted without caption) as
it is, and each NAME in quotes (“...”). Tavrel's guide is held to
savetool_print_messages the same way. A box the guide
does not quote, or quotes only in part, is named with its text, so that a new
box gets its place in the guide and a changed one its new wording. Prints one
line per box and exits 1 if any is missing.
"""

import re
import subprocess
import sys


def squeezed(text):
    return re.sub(r"\s+", "", text)


def main(argv):
    if len(argv) != 2:
        raise SystemExit(__doc__)
    printer, guide_path = argv
    records = subprocess.run([printer], check=True, capture_output=True).stdout.decode("utf-8")
    with open(guide_path, encoding="utf-8-sig") as f:
        guide = squeezed(f.read())
    failures = 0
    for line in records.splitlines():
        kind, *fields = line.split("\t")
        if kind == "BOX":
            caption, text = fields
            lines = text.split("\\n")
            needle = squeezed("【%s】%s" % (caption, "".join(lines)))
            if needle in guide:
                print("ok:   【%s】 %s" % (caption, lines[0]))
                continue
            failures += 1
            quoted = 0
            while quoted < len(lines) and squeezed(
                    "【%s】%s" % (caption, "".join(lines[:quoted + 1]))) in guide:
                quoted += 1
            what = ("quotes only %d of its lines" % quoted if quoted
                    else "does not quote it")
            print("FAIL: %s: the guide %s; the box says:\n      【%s】 %s" % (
                guide_path, what, caption, "\n          ".join(lines)))
        elif kind == "TEXT":
            text, = fields
            if squeezed(text) in guide:
                print("ok:   %s" % text)
            else:
                failures += 1
                print("FAIL: %s: the guide does not quote this message: %s" % (guide_path, text))
        elif kind == "NAME":
            name, = fields
            if squeezed("“%s”" % name) in guide:
                print("ok:   “%s”" % name)
            else:
                failures += 1
                print("FAIL: %s: the guide does not name “%s”" % (guide_path, name))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
