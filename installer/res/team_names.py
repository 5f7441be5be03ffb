#!/usr/bin/env python3
"""The names a team's installer and release take from its settings: the version
in the installer's title, the version record's file version, the release's
name. One reading for the configure step, the release script and the guide.

    team_names.py version TITLE                the version in TITLE, or nothing
    team_names.py file-version TITLE [VALUE]   VALUE, or the one TITLE gives
    team_names.py stem TITLE [RELEASE_NAME]    the release's name without -demo

"stem" exits 1 with a message when RELEASE_NAME is not a safe file name.
Standard library only.
"""

import re
import sys

# How teams write a version into a title: "v1.1", "V1.1", "版本1.1",
# "1.1版" (but not "中文版" alone). The last one in the title counts: a title
# may name an older release before the new one ("beta v0.9, now v2.0").
_VERSION = re.compile(r"(?:[vV]|版本\s*)([0-9]+(?:\.[0-9]+)*)|([0-9]+(?:\.[0-9]+)*)\s*版(?!本)")

# A release name goes into file names and zip entries as it is: letters,
# digits, ".", "-", "_", and neither "." nor "-" first (no hidden file, no "..",
# nothing an option).
_SAFE_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*\Z")
# What a version record holds: up to four numbers, each fitting 16 bits.
_FILE_VERSION = re.compile(r"[0-9]{1,5}(?:\.[0-9]{1,5}){0,3}\Z")

DEFAULT_STEM = "sarneth-tools"


def title_version(title):
    """The digits and dots of the title's last version, or ""."""
    found = ""
    for match in _VERSION.finditer(title):
        found = match.group(1) or match.group(2)
    return found


def file_version_problem(value):
    """Why value cannot be a version record's number, or None."""
    if not _FILE_VERSION.match(value) or any(int(p) > 65535 for p in value.split(".")):
        return "is not a file version: up to four numbers from 0 to 65535 joined by dots, e.g. 1.1.0.1"
    return None


def file_version(title, value=""):
    """The four numbers of the version record: the value given, or the title's
    version filled up with zeros to three numbers and a build number of 1, as
    the default title's v1.0 has always given 1.0.0.1; 1.0.0.1 when the title
    has none."""
    version = value or title_version(title) or "1.0"
    parts = version.split(".")[:4]
    if not value and len(parts) < 4:
        parts = (parts + ["0", "0"])[:3] + ["1"]
    parts = (parts + ["0"] * 4)[:4]
    return [int(p) for p in parts]


def release_name_problem(name):
    """Why name cannot be a release's name, in English and Chinese, or None."""
    if _SAFE_NAME.match(name) and name.isascii():
        return None
    return ("is not a safe file name: use letters, digits, '.', '-' and '_', starting with a "
            "letter or digit, e.g. sarneth-chs-v1.1 / 不能用作文件名：只能用英文字母、数字、"
            "“.”“-”“_”，并以字母或数字开头，例如 sarneth-chs-v1.1")


def stem(title, name=""):
    if name:
        return name
    version = title_version(title)
    return DEFAULT_STEM + ("-v" + version if version else "")


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    command, title = argv[0], argv[1]
    value = argv[2] if len(argv) > 2 else ""
    if command == "version":
        print(title_version(title))
    elif command == "file-version":
        print(".".join(str(n) for n in file_version(title, value)))
    elif command == "stem":
        problem = release_name_problem(value) if value else None
        if problem:
            print("release: OMBRIX_RELEASE_NAME '%s' %s" % (value, problem), file=sys.stderr)
            return 1
        print(stem(title, value))
    else:
        raise SystemExit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
