#!/usr/bin/python3
"""Checks the resource set built into Ombrix.

    check_ombrix_resources.py EXE --resource-header PATH --readme PATH
        --version-text PATH --archive PATH --background PATH --button-normal PATH
        --button-hover PATH --manifest PATH --icon PATH --title-file PATH
        [--company T] [--product T] [--description T] [--copyright T]
        [--file-version N.N.N.N] [--patch-version N.N]

Reads the executable's resources with pefile and checks that exactly the
installer's resources are there, under the ids of the resource header, each in
its one language, and what each holds. What the build was given is compared
byte for byte with the files themselves: the three pictures, the three payload
files, the manifest and the icon's image. What the installer's form fixes is
compared with its stated values: the dialog template's fields, the empty layout
record, the icon's sizes (16, 24, 32, 48 and 256 pixels) and depth, the manifest's two settings, the version
record (a team's texts and version where given, the installer's own or
placeholders where not), the patch's version the installer compares an
installed patch's with (--patch-version, else the installer's own 1.0). The window title is not a resource: the program's data has to hold it
as a wide, NUL-terminated string, as given in the UTF-8 file of --title-file.
Then asks wrestool (icoutils) for its list, so that a tool other than pefile
reads the same resources. Prints one line per check and exits 1 if any failed.
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_exe import (CheckFailed, Report, parse_version_node, resources,  # noqa: E402
                       text, translations, version_number)

RT_ICON, RT_DIALOG, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 5, 14, 16, 24
CHINESE_SIMPLIFIED = 0x0804
ENGLISH_US = 0x0409

# The icon's images, by size: 48 first (image id 1), then the others.
ICON_SIZES = (48, 16, 24, 32, 256)
ICON_IMAGES = tuple((RT_ICON, n) for n in range(1, len(ICON_SIZES) + 1))
VERSION = (RT_VERSION, 1)
MANIFEST = (RT_MANIFEST, 1)


def read_resource_ids(path):
    """{name: id} of the #define lines of the installer's resource header, the
    numbers the program is compiled with."""
    ids = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            match = re.match(r"#define\s+([A-Z_]+)\s+(\d+)\s*$", line)
            if match:
                ids[match.group(1)] = int(match.group(2))
    return ids


class Keys:
    """The installer's resources as (type, name) keys, their ids from the header."""

    def __init__(self, ids):
        self.readme = ("DATA", ids["IDR_README"])
        self.version_text = ("DATA", ids["IDR_VERSION_TEXT"])
        self.patch_archive = ("DATA", ids["IDR_PATCH_ARCHIVE"])
        self.background = ("PNG", ids["IDB_BACKGROUND"])
        self.button_hover = ("PNG", ids["IDB_BUTTON_HOVER"])
        self.button_normal = ("PNG", ids["IDB_BUTTON_NORMAL"])
        self.dialog = (RT_DIALOG, ids["IDD_INSTALLER"])
        self.layout = ("AFX_DIALOG_LAYOUT", ids["IDD_INSTALLER"])
        self.icon_group = (RT_GROUP_ICON, ids["IDR_MAINFRAME"])
        self.payload_check = ("PAYLOAD_CHECK", ids["IDR_PAYLOAD_CHECK"])
        self.patch_version = ("PATCH_VERSION", ids["IDR_PATCH_VERSION"])

    def languages(self):
        """Every resource the executable carries, and its one language. The
        program asks for none by language, so a second language of any of them
        would make the system's choice depend on the user's settings."""
        chinese = (self.readme, self.version_text, self.patch_archive, self.background,
                   self.button_hover, self.button_normal, self.dialog, self.layout,
                   self.icon_group, *ICON_IMAGES, VERSION, self.payload_check,
                   self.patch_version)
        languages = {key: CHINESE_SIMPLIFIED for key in chinese}
        languages[MANIFEST] = ENGLISH_US
        return languages

WS_EX_APPWINDOW = 0x00040000
# WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS
DIALOG_STYLE = 0x90C800C8
DIALOG_FIELDS = {
    "dlgVer": 1, "signature": 0xFFFF, "helpID": 0,
    "exStyle": WS_EX_APPWINDOW, "style": DIALOG_STYLE, "cDlgItems": 0,
    "x": 0, "y": 0, "cx": 512, "cy": 344,
    "menu": "", "windowClass": "", "title": "",
    "pointsize": 9, "weight": 0, "italic": 0, "charset": 1, "typeface": "MS Shell Dlg",
}
DIALOG_SIZE = 64

# Below 256 pixels a bitmap: header, BGRA rows, mask rows of whole 32-bit words.
def icon_bitmap_bytes(size):
    return 40 + size * size * 4 + ((size + 31) // 32) * 4 * size


ICON_GROUP_BYTES = 6 + 14 * len(ICON_SIZES)

BACKGROUND_SIZE = (1024, 768)
BUTTON_SIZE = (500, 300)

VERSION_NUMBER = "1.0.0.1"
# The version of the installer's own title, "…补丁v1.0 安装程序".
PATCH_VERSION = "1.0"
VOS_NT_WINDOWS32 = 0x00040004
VFT_APP = 1
VERSION_STRING_TABLE = "080404B0"
VERSION_STRINGS = {
    "FileDescription": "Ombrix",
    "FileVersion": VERSION_NUMBER,
    "InternalName": "Ombrix.exe",
    "OriginalFilename": "Ombrix.exe",
    "ProductVersion": VERSION_NUMBER,
}
# Template placeholders: there, but naming no company or product of this build.
PLACEHOLDER_STRINGS = ("CompanyName", "ProductName", "LegalCopyright")
NAMES_OF_THIS_BUILD = ("ombrix", "velloran", "sarneth", "kelvara")
VERSION_TRANSLATION = (CHINESE_SIMPLIFIED, 0x04B0)
# A team's settings of the record, and the key each one fills.
VERSION_OPTIONS = (("--company", "CompanyName"), ("--product", "ProductName"),
                   ("--description", "FileDescription"), ("--copyright", "LegalCopyright"),
                   ("--file-version", "FileVersion"))

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
WINDOWS_SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
# The whole element tree of the manifest, namespaces included: the loader
# ignores an element in a namespace it does not expect, so a wrong one would
# quietly drop the setting.
_ASSEMBLY = "{%s}assembly" % ASM_V1
_EXECUTION_LEVEL = (_ASSEMBLY, "{%s}trustInfo" % ASM_V3, "{%s}security" % ASM_V3,
                    "{%s}requestedPrivileges" % ASM_V3, "{%s}requestedExecutionLevel" % ASM_V3)
_DPI_AWARE = (_ASSEMBLY, "{%s}application" % ASM_V3, "{%s}windowsSettings" % ASM_V3,
              "{%s}dpiAware" % WINDOWS_SETTINGS_2005)
MANIFEST_ELEMENTS = {chain[:n] for chain in (_EXECUTION_LEVEL, _DPI_AWARE)
                     for n in range(1, len(chain) + 1)}
UTF8_BOM = b"\xef\xbb\xbf"


def describe(key):
    rtype, name = key
    return "%s %s" % ('"%s"' % rtype if isinstance(rtype, str) else "type %d" % rtype, name)


def only(res, key):
    """The bytes of a resource that the inventory found in one language."""
    versions = res.get(key)
    if not versions or len(versions) != 1:
        raise CheckFailed("%s is missing or not in exactly one language" % describe(key))
    return versions[0][1]


def mismatches(found, expected):
    def show(value):  # style bits and the like read best in hex
        return "0x%08X" % value if isinstance(value, int) and value >= 0x10000 else repr(value)
    return ["%s is %s, expected %s" % (k, show(found.get(k)), show(v))
            for k, v in expected.items() if found.get(k) != v]


# ---- inventory ----------------------------------------------------------------

def check_inventory(res, keys):
    languages_wanted = keys.languages()
    problems = []
    for key, language in languages_wanted.items():
        languages = [lang for lang, _ in res.get(key, [])]
        if languages != [language]:
            problems.append("%s in languages %s, expected only 0x%04x" % (
                describe(key), ["0x%04x" % l for l in languages] or "none", language))
    for key in sorted(set(res) - set(languages_wanted), key=str):
        problems.append("unexpected resource %s" % describe(key))
    if problems:
        raise CheckFailed("; ".join(problems))
    return "%d resources, each in its one language" % len(languages_wanted)


# ---- dialog template and layout -------------------------------------------------

def read_sz_or_ord(data, pos):
    """A name field of a dialog template: empty, an ordinal or a string."""
    first, = struct.unpack_from("<H", data, pos)
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, pos + 2)[0], pos + 4
    end = pos
    while data[end:end + 2] != b"\0\0":
        end += 2
        if end >= len(data):
            raise CheckFailed("unterminated text at offset %d" % pos)
    return data[pos:end].decode("utf-16-le"), end + 2


def decode_dialog(data):
    names = ("dlgVer", "signature", "helpID", "exStyle", "style", "cDlgItems", "x", "y", "cx", "cy")
    fields = dict(zip(names, struct.unpack_from("<HHIIIHhhhh", data)))
    pos = 26
    for name in ("menu", "windowClass", "title"):
        fields[name], pos = read_sz_or_ord(data, pos)
    fields["pointsize"], fields["weight"], fields["italic"], fields["charset"] = (
        struct.unpack_from("<HHBB", data, pos))
    fields["typeface"], pos = read_sz_or_ord(data, pos + 6)
    return fields, pos


def check_dialog(res, key):
    data = only(res, key)
    if len(data) != DIALOG_SIZE:
        raise CheckFailed("template is %d bytes, expected %d" % (len(data), DIALOG_SIZE))
    fields, end = decode_dialog(data)
    problems = mismatches(fields, DIALOG_FIELDS)
    if end != len(data):
        problems.append("%d bytes after the typeface (controls?)" % (len(data) - end))
    if problems:
        raise CheckFailed("; ".join(problems))
    return "extended template, style 0x%08X, exStyle 0x%08X, %dx%d, no controls, %d pt %s" % (
        DIALOG_STYLE, WS_EX_APPWINDOW, DIALOG_FIELDS["cx"], DIALOG_FIELDS["cy"],
        DIALOG_FIELDS["pointsize"], DIALOG_FIELDS["typeface"])


def check_layout(res, key):
    data = only(res, key)
    if data != b"\0\0":
        raise CheckFailed("layout record is %s, expected the one word 0" % data.hex(" "))
    return "one word 0: no dynamic layout"


# ---- icon -----------------------------------------------------------------------

def icon_file_images(path):
    """The directory entries (all but the offset) and the image bytes of an
    .ico file."""
    with open(path, "rb") as f:
        data = f.read()
    reserved, kind, count = struct.unpack_from("<HHH", data)
    if (reserved, kind) != (0, 1):
        raise CheckFailed("%s: not an icon file" % path)
    images = []
    for n in range(count):
        entry = data[6 + 16 * n:6 + 16 * n + 12]
        size, offset = struct.unpack_from("<II", data, 6 + 16 * n + 8)
        images.append((entry, data[offset:offset + size]))
    return images


def check_bitmap_image(image, size):
    if len(image) != icon_bitmap_bytes(size):
        raise CheckFailed("%d-pixel image is %d bytes, expected %d" % (
            size, len(image), icon_bitmap_bytes(size)))
    bitmap = struct.unpack_from("<IiiHHI", image)
    if bitmap != (40, size, 2 * size, 1, 32, 0):
        raise CheckFailed("%d-pixel image header (size, width, height with mask, planes, bits, "
                          "compression) is %s" % (size, bitmap))
    pixels = image[40:40 + size * size * 4]
    alpha = pixels[3::4]
    # All-zero alpha makes the system fall back to the mask; all 255 is no alpha.
    if not any(alpha) or all(a == 255 for a in alpha):
        raise CheckFailed("the %d-pixel image's alpha channel is unused" % size)
    mask = image[40 + len(pixels):]
    row = len(mask) // size
    for i, a in enumerate(alpha):
        y, x = divmod(i, size)
        if a == 0 and not mask[y * row + x // 8] & (0x80 >> x % 8):
            raise CheckFailed("pixel (%d, %d) from the bottom of the %d-pixel image is "
                              "transparent but not masked" % (x, y, size))


def check_png_image(image, size):
    if image[:8] != b"\x89PNG\r\n\x1a\n" or image[12:16] != b"IHDR":
        raise CheckFailed("the %d-pixel image is not a PNG" % size)
    header = struct.unpack_from(">IIBBBBB", image, 16)
    if header != (size, size, 8, 6, 0, 0, 0):
        raise CheckFailed("the %d-pixel PNG's header (width, height, bit depth, colour type, "
                          "compression, filter, interlace) is %s" % (size, header))


def check_icon(res, key, icon_path):
    group = only(res, key)
    if len(group) != ICON_GROUP_BYTES:
        raise CheckFailed("icon group is %d bytes, expected %d" % (len(group), ICON_GROUP_BYTES))
    header = struct.unpack_from("<HHH", group)
    if header != (0, 1, len(ICON_SIZES)):
        raise CheckFailed("group header (reserved, type, count) is %s, expected (0, 1, %d)"
                          % (header, len(ICON_SIZES)))
    names = ("width", "height", "colours", "reserved", "planes", "bits", "bytes", "id")
    file_images = icon_file_images(icon_path)
    if len(file_images) != len(ICON_SIZES):
        raise CheckFailed("%s holds %d images, expected %d" % (icon_path, len(file_images),
                                                              len(ICON_SIZES)))
    for n, (size, image_key) in enumerate(zip(ICON_SIZES, ICON_IMAGES)):
        raw = group[6 + 14 * n:6 + 14 * (n + 1)]
        entry = dict(zip(names, struct.unpack("<BBBBHHIH", raw)))
        image = only(res, image_key)
        # A width or height of 256 is written as 0.
        problems = mismatches(entry, {"width": size % 256, "height": size % 256, "colours": 0,
                                      "reserved": 0, "planes": 1, "bits": 32,
                                      "bytes": len(image), "id": image_key[1]})
        if problems:
            raise CheckFailed("group entry %d: %s" % (n, "; ".join(problems)))
        if size >= 256:
            check_png_image(image, size)
        else:
            check_bitmap_image(image, size)
        file_entry, file_image = file_images[n]
        if raw[:12] != file_entry or image != file_image:
            raise CheckFailed("the %d-pixel image is not the one of %s" % (size, icon_path))
    return "%s pixels, 32 bpp with alpha (the bitmaps with their masks, %d as PNG), the images " \
           "of %s; group %d bytes" % (", ".join(map(str, ICON_SIZES)), ICON_SIZES[-1], icon_path,
                                      ICON_GROUP_BYTES)


# ---- manifest -------------------------------------------------------------------

def element_paths(element, above=()):
    path = above + (element.tag,)
    yield path, element
    for child in element:
        yield from element_paths(child, path)


def check_manifest(res, path):
    data = only(res, MANIFEST)
    with open(path, "rb") as f:
        if data != f.read():
            raise CheckFailed("not the same bytes as %s" % path)
    if not data.startswith(UTF8_BOM):
        raise CheckFailed("no UTF-8 byte-order mark")
    root = ET.fromstring(data[len(UTF8_BOM):])
    found = list(element_paths(root))
    paths = [p for p, _ in found]
    problems = []
    extra = sorted({p[-1] for p in paths if p not in MANIFEST_ELEMENTS})
    if extra:
        problems.append("unexpected elements " + ", ".join(extra))
    missing = sorted({p[-1] for p in MANIFEST_ELEMENTS if p not in paths})
    if missing:
        problems.append("missing elements " + ", ".join(missing))
    repeated = sorted({p[-1] for p in paths if paths.count(p) > 1})
    if repeated:
        problems.append("repeated elements " + ", ".join(repeated))
    if root.get("manifestVersion") != "1.0":
        problems.append("manifestVersion %r" % root.get("manifestVersion"))
    for path, element in found:
        tag = path[-1].rsplit("}", 1)[-1]
        if tag == "requestedExecutionLevel" and element.attrib != {"level": "asInvoker",
                                                                   "uiAccess": "false"}:
            problems.append("execution level %s, expected asInvoker, uiAccess false"
                            % element.attrib)
        if tag == "dpiAware" and (element.text or "").strip() != "true":
            problems.append("dpiAware is %r" % element.text)
    if problems:
        raise CheckFailed("; ".join(problems))
    return ("same as %s: UTF-8 with BOM; asInvoker, uiAccess false; dpiAware true; "
            "nothing else" % (path,))


# ---- version record -------------------------------------------------------------

def check_version(res, given):
    """given: the version record settings the build was given, by the record's
    key; a missing one must hold the installer's own text or a placeholder."""
    number = given.get("FileVersion", VERSION_NUMBER)
    (key, fixed, _, children), _ = parse_version_node(only(res, VERSION), 0)
    if key != "VS_VERSION_INFO" or len(fixed) != 52:
        raise CheckFailed("not a version record")
    names = ("signature", "strucVersion", "fileMS", "fileLS", "productMS", "productLS",
             "flagsMask", "flags", "os", "type", "subtype", "dateMS", "dateLS")
    f = dict(zip(names, struct.unpack_from("<13I", fixed)))
    found = {"signature": f["signature"], "file": version_number(f["fileMS"], f["fileLS"]),
             "product": version_number(f["productMS"], f["productLS"]),
             "flagsMask": f["flagsMask"], "flags": f["flags"], "os": f["os"], "type": f["type"],
             "subtype": f["subtype"], "date": (f["dateMS"], f["dateLS"])}
    problems = mismatches(found, {
        "signature": 0xFEEF04BD, "file": number, "product": number,
        "flagsMask": 0x3F, "flags": 0, "os": VOS_NT_WINDOWS32, "type": VFT_APP,
        "subtype": 0, "date": (0, 0)})

    blocks = {k: kids for k, _, _, kids in children}
    if sorted(blocks) != ["StringFileInfo", "VarFileInfo"]:
        problems.append("blocks %s" % sorted(blocks))
    tables = blocks.get("StringFileInfo", [])
    if [k.upper() for k, _, _, _ in tables] != [VERSION_STRING_TABLE]:
        problems.append("string tables %s, expected only %s" % (
            [k for k, _, _, _ in tables], VERSION_STRING_TABLE))
    strings = {k: text(v) for _, _, _, entries in tables for k, v, _, _ in entries}
    expected_keys = set(VERSION_STRINGS) | set(PLACEHOLDER_STRINGS)
    if set(strings) != expected_keys:
        problems.append("string keys %s, expected %s" % (sorted(strings), sorted(expected_keys)))
    expected_strings = dict(VERSION_STRINGS, ProductVersion=number, **given)
    problems += mismatches(strings, expected_strings)
    for name in PLACEHOLDER_STRINGS:
        if name in given:
            continue
        value = strings.get(name, "")
        if not value or any(n in value.lower() for n in NAMES_OF_THIS_BUILD):
            problems.append("%s is %r, expected placeholder text" % (name, value))

    pairs = translations(blocks)
    if pairs != [VERSION_TRANSLATION]:
        problems.append("translations %s, expected 0x%04x/0x%04x" % (
            ["0x%04x/0x%04x" % p for p in pairs], *VERSION_TRANSLATION))
    if problems:
        raise CheckFailed("; ".join(problems))
    return "%s, VOS_NT_WINDOWS32, VFT_APP, table %s, translation 0x%04x/0x%04x%s" % (
        number, VERSION_STRING_TABLE, *VERSION_TRANSLATION,
        "".join(", %s %r" % item for item in sorted(given.items())))


def check_patch_version(res, key, version):
    data = only(res, key)
    if data != version.encode("ascii"):
        raise CheckFailed("holds %r, expected %r (digits and dots, no NUL)" % (data, version))
    return "%r" % version


# ---- pictures and payload -------------------------------------------------------

def check_png(res, key, size, path):
    data = only(res, key)
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[8:16] != b"\x00\x00\x00\x0dIHDR":
        raise CheckFailed("does not begin with a PNG signature and header")
    if zlib.crc32(data[12:29]) != struct.unpack_from(">I", data, 29)[0]:
        raise CheckFailed("PNG header fails its checksum")
    names = ("width", "height", "bit depth", "colour type", "compression", "filter", "interlace")
    header = dict(zip(names, struct.unpack_from(">IIBBBBB", data, 16)))
    width, height = size
    # Colour type 6: RGBA, which the window's drawing needs for its alpha.
    problems = mismatches(header, {"width": width, "height": height, "bit depth": 8,
                                   "colour type": 6, "compression": 0, "filter": 0,
                                   "interlace": 0})
    if problems:
        raise CheckFailed("; ".join(problems))
    with open(path, "rb") as f:
        if data != f.read():
            raise CheckFailed("%dx%d RGBA, but not the same bytes as %s" % (width, height, path))
    return "%dx%d RGBA, 8 bits, not interlaced, same as %s" % (width, height, path)


def first_difference(a, b):
    common = min(len(a), len(b))
    step = 1 << 16  # the archive is large: find the block first, then the byte
    for start in range(0, common, step):
        end = min(start + step, common)
        if a[start:end] != b[start:end]:
            return next(i for i in range(start, end) if a[i] != b[i])
    return common


def check_payload(res, key, path):
    data = only(res, key)
    with open(path, "rb") as f:
        expected = f.read()
    if data != expected:
        at = first_difference(data, expected)
        raise CheckFailed("differs from %s at byte %d (%d bytes carried, file has %d)" % (
            path, at, len(data), len(expected)))
    return "%d bytes, same as %s" % (len(data), path)


def check_payload_record(res, key, payloads):
    """The checksum record holds, for each payload, its id, zlib's CRC-32 and its
    size, computed here afresh from the files the build was given."""
    data = only(res, key)
    expected = b""
    for (_, ident), path in payloads:
        with open(path, "rb") as f:
            content = f.read()
        expected += struct.pack("<IIQ", ident, zlib.crc32(content) & 0xFFFFFFFF, len(content))
    if data != expected:
        raise CheckFailed("records %s, the payload gives %s" % (data.hex(), expected.hex()))
    return "%d records match the payload" % (len(data) // 16)


def check_title(pe, path):
    with open(path, "rb") as f:
        title = f.read().decode("utf-8")
    wanted = title.encode("utf-16-le") + b"\0\0"
    for section in pe.sections:
        data = section.get_data()
        at = data.find(wanted)
        # A wide string starts on an even offset; an odd find is two halves of
        # other characters.
        while at >= 0 and at % 2:
            at = data.find(wanted, at + 1)
        if at >= 0:
            name = section.Name.rstrip(b"\0").decode("ascii", "replace")
            return "%r as a wide string in %s" % (title, name)
    raise CheckFailed("no wide, NUL-terminated %r in the executable" % title)


# ---- a second reader --------------------------------------------------------------

def wrestool_listing(path):
    """{(type, name, language): size} from `wrestool -l`, types and names as
    numbers or text."""
    out = subprocess.run(["wrestool", "-l", path], check=True, capture_output=True,
                         text=True).stdout
    def fields(words):
        return dict(word.lstrip("-").split("=", 1) for word in words.split() if "=" in word)

    def key(value):
        value = value.strip("'")
        return int(value) if value.isdigit() else value.upper()

    listing = {}
    for line in out.splitlines():
        # --type=3 --name=1 --language=2052 [type=icon offset=0x... size=9640]
        selection, _, details = line.partition("[")
        where, about = fields(selection), fields(details.rstrip("]"))
        listing[(key(where["type"]), key(where["name"]), int(where["language"]))] = int(
            about["size"])
    return listing


def check_wrestool(res, path):
    ours = {(t, n, lang): len(data) for (t, n), versions in res.items() for lang, data in versions}
    theirs = wrestool_listing(path)
    if theirs != ours:
        only_ours = sorted(set(ours.items()) - set(theirs.items()), key=str)
        only_theirs = sorted(set(theirs.items()) - set(ours.items()), key=str)
        raise CheckFailed("pefile alone sees %s; wrestool alone sees %s" % (only_ours, only_theirs))
    return "wrestool lists the same %d resources with the same sizes" % len(theirs)


# ---- driver -----------------------------------------------------------------------

def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("exe")
    parser.add_argument("--resource-header", required=True, help="the installer's resource.h")
    parser.add_argument("--readme", required=True, help="the readme the build was given")
    parser.add_argument("--version-text", required=True, help="the version text the build was given")
    parser.add_argument("--archive", required=True, help="the patch archive the build was given")
    parser.add_argument("--background", required=True, help="the background picture built in")
    parser.add_argument("--button-normal", required=True, help="the button picture built in")
    parser.add_argument("--button-hover", required=True, help="the hover picture built in")
    parser.add_argument("--manifest", required=True, help="the manifest file built in")
    parser.add_argument("--icon", required=True, help="the icon file built in")
    parser.add_argument("--title-file", required=True, help="the window title, UTF-8")
    for option, key in VERSION_OPTIONS:
        parser.add_argument(option, help="the version record's %s the build was given" % key)
    parser.add_argument("--patch-version", default=PATCH_VERSION,
                        help="the patch's version the build was given (default %(default)s)")
    args = parser.parse_args(argv)
    given = {key: getattr(args, option[2:].replace("-", "_")) for option, key in VERSION_OPTIONS
             if getattr(args, option[2:].replace("-", "_")) is not None}

    report = Report()
    try:
        keys = Keys(read_resource_ids(args.resource_header))
    except (OSError, KeyError) as e:
        report.fail("resource header", "cannot read the ids from %s: %s" % (
            args.resource_header, e))
        return 1
    try:
        pe = pefile.PE(args.exe, fast_load=True)
        res = resources(pe)
    except (OSError, pefile.PEFormatError) as e:
        report.fail("resources", "cannot read %s: %s" % (args.exe, e))
        return 1
    report.run("inventory", check_inventory, res, keys)
    report.run("dialog %d" % keys.dialog[1], check_dialog, res, keys.dialog)
    report.run("dialog layout %d" % keys.layout[1], check_layout, res, keys.layout)
    report.run("icon %d" % keys.icon_group[1], check_icon, res, keys.icon_group, args.icon)
    report.run("manifest", check_manifest, res, args.manifest)
    report.run("version", check_version, res, given)
    report.run("patch version", check_patch_version, res, keys.patch_version, args.patch_version)
    for key, size, path in ((keys.background, BACKGROUND_SIZE, args.background),
                            (keys.button_hover, BUTTON_SIZE, args.button_hover),
                            (keys.button_normal, BUTTON_SIZE, args.button_normal)):
        report.run("PNG %d" % key[1], check_png, res, key, size, path)
    payloads = ((keys.readme, args.readme), (keys.version_text, args.version_text),
                (keys.patch_archive, args.archive))
    for key, path in payloads:
        report.run("DATA %d" % key[1], check_payload, res, key, path)
    report.run("payload check", check_payload_record, res, keys.payload_check, payloads)
    report.run("title", check_title, pe, args.title_file)
    report.run("wrestool", check_wrestool, res, args.exe)
    return 1 if report.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
