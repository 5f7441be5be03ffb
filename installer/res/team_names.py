#!/usr/bin/env python3
"""The names and the version a team's installer and release take from its
settings: the patch's version (from the installer's title, or
OMBRIX_PATCH_VERSION), the version record's file version, the release's name.
One reading for the configure step, the installer it builds (which carries the
version as a resource instead of reading its own title), the release script
and the guide. The installer reads the game's ver text by the same rule
(installer/transaction/VersionText.cpp); installer/tests/version_table.txt holds both
readings to the same cases.

    team_names.py version TITLE [PATCH_VERSION]   the patch's version, or nothing
    team_names.py file-version TITLE [VALUE [PATCH_VERSION]]
                                                  VALUE, or the one the version gives
    team_names.py stem TITLE [RELEASE_NAME [PATCH_VERSION]]
                                                  the release's name without -demo
    team_names.py header TITLE_FILE PATCH_VERSION_FILE HEADER
                                                  writes the header that gives the
                                                  installer its version resource and
                                                  prints the version (files in UTF-8;
                                                  "-": no OMBRIX_PATCH_VERSION)

"stem" exits 1 with a message when RELEASE_NAME is not a safe file name.
Standard library only.
"""

import re
import sys

# How teams write a version: "v1.1", "V1.1", "Ver1.2", "Ver.1.2", "版本1.1",
# "版本：1.1", "1.1版" (but not "中文版" alone, nor "1.1版本"). The last one
# counts: a title may name an older release before the new one ("beta v0.9,
# now v2.0"). Spaces and digits are spelled out, as the installer's reading
# of the same rule spells them, rather than left to what \s and \d match.
_NUMBER = r"[0-9]+(?:\.[0-9]+)*"
_SPACE = "[ \t\u3000]"
_VERSION = re.compile(r"(?:[vV](?:[eE][rR])?\.?|版本[ \t\u3000:：]*)(%s)|(%s)%s*版(?!本)"
                      % (_NUMBER, _NUMBER, _SPACE))
# A game's ver text names its version on its last line, often bare ("1.0",
# "1.1 修正版").
_LEADING_NUMBER = re.compile(_NUMBER)
# What OMBRIX_PATCH_VERSION holds.
_PATCH_VERSION = re.compile(_NUMBER + r"\Z")

# A release name goes into file names and zip entries as it is: letters,
# digits, ".", "-", "_", and neither "." nor "-" first (no hidden file, no "..",
# nothing an option).
_SAFE_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]*\Z")
# What a version record holds: up to four numbers, each fitting 16 bits.
_FILE_VERSION = re.compile(r"[0-9]{1,5}(?:\.[0-9]{1,5}){0,3}\Z")

DEFAULT_STEM = "sarneth-tools"


def title_version(title):
    """The digits and dots of the last version the text names, or ""."""
    found = ""
    for match in _VERSION.finditer(title):
        found = match.group(1) or match.group(2)
    return found


def ver_text_version(text):
    """The version a game's ver text carries: on its last line that is not
    blank, the one title_version finds, else the number the line begins with;
    "" when neither."""
    lines = [line.strip(" \t\u3000") for line in re.split(r"\r\n|\r|\n", text)]
    lines = [line for line in lines if line]
    if not lines:
        return ""
    found = title_version(lines[-1])
    if found:
        return found
    match = _LEADING_NUMBER.match(lines[-1])
    return match.group(0) if match else ""


def patch_version(title, given=""):
    """The version the installer carries and is compared by: OMBRIX_PATCH_VERSION
    when given, else the title's; "" when neither names one."""
    return given or title_version(title)


def patch_version_problem(value):
    """Why value cannot be OMBRIX_PATCH_VERSION, in English and Chinese, or None."""
    if _PATCH_VERSION.match(value):
        return None
    return ("is not a version: numbers joined by dots, e.g. 1.1; fix: set(OMBRIX_PATCH_VERSION "
            "1.1) / 不是版本号：应为用点隔开的数字，例如 set(OMBRIX_PATCH_VERSION 1.1)")


def compare(a, b):
    """Dotted numbers compared number by number, a missing number counting as
    0: negative, zero or positive as a is older, the same or newer than b."""
    x = [int(p) for p in a.split(".") if p]
    y = [int(p) for p in b.split(".") if p]
    width = max(len(x), len(y))
    x, y = x + [0] * (width - len(x)), y + [0] * (width - len(y))
    return (x > y) - (x < y)


def file_version_problem(value):
    """Why value cannot be a version record's number, in English and Chinese, or None."""
    if not _FILE_VERSION.match(value) or any(int(p) > 65535 for p in value.split(".")):
        return ("is not a file version: up to four numbers from 0 to 65535 joined by dots; fix: "
                "set(OMBRIX_FILE_VERSION 1.1.0.1), or leave it empty for the one the patch's "
                "version gives / 不是文件版本：应为最多四个 0～65535 的数，用点隔开，例如 "
                "set(OMBRIX_FILE_VERSION 1.1.0.1)；也可以留空，由补丁的版本号生成")
    return None


def file_version(title, value="", given=""):
    """The four numbers of the version record: the value given, or the patch's
    version filled up with zeros to three numbers and a build number of 1, as
    the default title's v1.0 has always given 1.0.0.1; 1.0.0.1 without one."""
    version = value or patch_version(title, given) or "1.0"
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


def stem(title, name="", given=""):
    if name:
        return name
    version = patch_version(title, given)
    return DEFAULT_STEM + ("-v" + version if version else "")


def header_text(version):
    # The version is digits and dots (the configure step refuses anything
    # else), so it needs no escaping in the resource script.
    return ("// Written by the build from the setting OMBRIX_TITLE (or OMBRIX_PATCH_VERSION);\n"
            "// set those instead.\n"
            "#pragma once\n\n"
            "#define OMBRIX_PATCH_VERSION_STRING \"%s\"\n" % version)


def write_header(title_file, version_file, header):
    """Writes the header when its text changes, so that an unchanged version
    rebuilds nothing; returns the version."""
    def read(path):
        with open(path, "rb") as f:
            return f.read().decode("utf-8")
    version = patch_version(read(title_file), read(version_file) if version_file != "-" else "")
    if not _PATCH_VERSION.match(version):
        raise SystemExit("team_names: no patch version in the title or OMBRIX_PATCH_VERSION: %r"
                         % version)
    text = header_text(version)
    try:
        with open(header, "r", encoding="utf-8", newline="") as f:
            if f.read() == text:
                return version
    except FileNotFoundError:
        pass
    with open(header, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return version


def main(argv):
    if len(argv) < 2:
        raise SystemExit(__doc__)
    command, title = argv[0], argv[1]
    rest = argv[2:] + ["", ""]
    if command == "version":
        print(patch_version(title, rest[0]))
    elif command == "file-version":
        print(".".join(str(n) for n in file_version(title, rest[0], rest[1])))
    elif command == "stem":
        value = rest[0]
        problem = release_name_problem(value) if value else None
        if problem:
            print("release: OMBRIX_RELEASE_NAME '%s' %s" % (value, problem), file=sys.stderr)
            return 1
        print(stem(title, value, rest[1]))
    elif command == "header" and len(argv) == 4:
        print(write_header(argv[1], argv[2], argv[3]))
    else:
        raise SystemExit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
