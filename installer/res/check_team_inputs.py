#!/usr/bin/env python3
"""Checks the files and texts a build of the installer is given, before anything
is built from them.

    check_team_inputs.py [--readme PATH] [--warn-no-bom] [--version-text PATH]
                         [--archive PATH] [--background PATH]
                         [--button-normal PATH] [--button-hover PATH]
                         [--text SETTING=PATH ...]

Each option names one input; only the ones given are checked. --text names a
text setting (the window title, the artwork's texts) and a file that holds its
value: a file, because a title may hold quotes, semicolons or anything else a
command line would mangle. OMBRIX_FILE_VERSION, given or derived from the
title, has to fit a version record.

Prints one line per finding, "error: SETTING: PATH: what is wrong" or
"warning: ...", and exits 1 if there was an error. The build's configure step
runs this and stops on an error, so a damaged or misencoded payload never
reaches an installer. Standard library only: it runs on the host's Python.
"""

import argparse
import os
import shlex
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_artwork  # noqa: E402
import team_names  # noqa: E402

XP3_SIGNATURE = bytes.fromhex("58 50 33 0D 0A 20 0A 1A 8B 67 01")
UTF8_BOM = b"\xef\xbb\xbf"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
BACKGROUND_SIZE = (1024, 768)
BUTTON_SIZE = (500, 300)
# What the window's drawing is given: 8 bits per channel, colour type 6 (RGBA),
# the one compression and filter method, no interlacing.
PNG_FORM = {"bit depth": 8, "colour type": 6, "compression": 0, "filter": 0, "interlace": 0}
# The game reads its version file as these three lines.
VERSION_LINES = ("the game's title", "the maker's brand", "the version")


class Findings:
    """One line per finding: what is wrong, how to put it right (a command
    where one does it), and the same in Chinese for teams that read little
    English."""

    def __init__(self):
        self.errors = 0

    @staticmethod
    def line(kind, setting, path, what, fix, zh):
        text = "%s: %s: %s: %s" % (kind, setting, path, what)
        if fix:
            # OLD and NEW: the file itself, and a new file beside it to give
            # the setting once it is right.
            root, ext = os.path.splitext(path)
            text += "; fix: %s" % fix.replace("OLD", shlex.quote(path)).replace(
                "NEW", shlex.quote(root + "-fixed" + ext))
        if zh:
            text += " / %s" % zh
        return text

    def error(self, setting, path, what, fix=None, zh=None):
        self.errors += 1
        print(self.line("error", setting, path, what, fix, zh))

    def warning(self, setting, path, what, fix=None, zh=None):
        print(self.line("warning", setting, path, what, fix, zh))


def read(findings, setting, path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        findings.error(setting, path, "cannot be read (%s)" % (e.strerror or e),
                       zh="无法读取该文件（路径写错了，或文件不存在）")
        return None


def utf8_problem(data):
    """Where and why data is not UTF-8, or None."""
    try:
        data.decode("utf-8")
        return None
    except UnicodeDecodeError as e:
        return "byte 0x%02X at offset %d is not UTF-8 (%s)" % (data[e.start], e.start, e.reason)


# ---- payload -------------------------------------------------------------------

def read_head(findings, setting, path, size):
    """The first `size` bytes of a file, or None after saying why not: an
    archive may be more than a gigabyte, and its signature is all there is to
    check."""
    try:
        with open(path, "rb") as f:
            return f.read(size)
    except OSError as e:
        findings.error(setting, path, "cannot be read (%s)" % (e.strerror or e),
                       zh="无法读取该文件（路径写错了，或文件不存在）")
        return None


def check_archive(findings, path, setting="OMBRIX_PATCH_ARCHIVE"):
    data = read_head(findings, setting, path, len(XP3_SIGNATURE))
    if data is None:
        return
    if not data:
        findings.error(setting, path, "is empty; expected an XP3 archive",
                       zh="文件是空的，应当是 XP3 封包（patch.xp3）")
    elif not data.startswith(XP3_SIGNATURE):
        findings.error(setting, path, "does not begin with the XP3 signature %s (begins with %s)"
                       % (XP3_SIGNATURE.hex(" ").upper(), data[:len(XP3_SIGNATURE)].hex(" ").upper()),
                       zh="不是 XP3 封包：请指定打包好的 patch.xp3")


def check_readme(findings, path, warn_no_bom, setting="OMBRIX_README"):
    data = read(findings, setting, path)
    if data is None:
        return
    problem = utf8_problem(data)
    if problem:
        findings.error(setting, path, "is not UTF-8 text: %s; save it as UTF-8" % problem,
                       fix="iconv -f GBK -t UTF-8 OLD > NEW",
                       zh="不是 UTF-8 文本：请另存为 UTF-8（记事本“另存为”→编码选 UTF-8）")
    elif warn_no_bom and not data.startswith(UTF8_BOM):
        findings.warning(setting, path, "has no UTF-8 byte-order mark: Windows' Notepad shows it "
                         "right, Wine's Notepad shows it garbled",
                         fix="printf '\\357\\273\\277' | cat - OLD > NEW",
                         zh="没有 UTF-8 字节顺序标记（BOM）：Windows 记事本能正确显示，Wine 的记事本"
                            "会显示乱码；可用记事本另存为“UTF-8 with BOM”")


def check_version_text(findings, path, setting="OMBRIX_VERSION_TEXT"):
    data = read(findings, setting, path)
    if data is None:
        return
    if data.startswith(UTF8_BOM):
        findings.error(setting, path, "begins with a UTF-8 byte-order mark; expected code page 936 "
                       "(GBK) without one", fix="tail -c +4 OLD | iconv -f UTF-8 -t GBK > NEW",
                       zh="以 UTF-8 的 BOM 开头；ver 应当是 GBK（代码页 936）编码、不带 BOM")
        return
    # Chinese text in UTF-8 often also decodes as GBK, as other characters;
    # non-ASCII bytes that form valid UTF-8 are almost never meant as GBK.
    if any(b >= 0x80 for b in data) and utf8_problem(data) is None:
        findings.error(setting, path, "is UTF-8, not code page 936; save it as GBK (code page 936)",
                       fix="iconv -f UTF-8 -t GBK OLD > NEW",
                       zh="是 UTF-8 编码，不是 GBK；请另存为 GBK（代码页 936）")
        return
    try:
        text = data.decode("cp936")
    except UnicodeDecodeError as e:
        findings.error(setting, path, "is not code page 936 (GBK) text: byte 0x%02X at offset %d"
                       % (data[e.start], e.start), zh="不是 GBK（代码页 936）文本")
        return
    expected = "three lines (%s), each ended by CR LF" % ", ".join(VERSION_LINES)
    lines = text.split("\r\n")
    if lines[-1] != "":
        findings.error(setting, path, "does not end with CR LF; expected %s" % expected,
                       fix="sed 's/\\r*$/\\r/' OLD > NEW",
                       zh="行尾不是 CR LF（Windows 换行）；应为三行，每行以 CR LF 结尾")
        return
    lines = lines[:-1]
    if len(lines) != len(VERSION_LINES):
        findings.error(setting, path, "has %d lines; expected %s" % (len(lines), expected),
                       zh="有 %d 行；应为三行：游戏名、厂商名、版本" % len(lines))
        return
    for number, (line, meaning) in enumerate(zip(lines, VERSION_LINES), 1):
        if not line.strip():
            findings.error(setting, path, "line %d (%s) is empty" % (number, meaning),
                           zh="第 %d 行是空的" % number)
        elif any(ord(c) < 0x20 or ord(c) == 0x7F for c in line):
            findings.error(setting, path, "line %d (%s) holds a control character (a lone CR or "
                           "LF?); expected %s" % (number, meaning, expected),
                           zh="第 %d 行含有控制字符（单独的 CR 或 LF？）" % number)


# The payload lies inside the executable's image, and the pictures, the dialog,
# the icon and the manifest come after it: the resource section keeps its
# entries sorted by type, "DATA" before "PNG" and the numbered types, and the
# resource compiler and the linker both lay the data out in that order,
# whatever the script's or the objects' order. A 32-bit process has to find one
# free stretch of its address space for the whole image, beside the system's
# DLLs: well below 2 GiB without large-address-awareness, and never 2 GiB or
# more. An image past 2 GiB also loses the resources after the payload where
# Wine reads the image instead of mapping it (the dialog comes up as a bare
# caption), and past 4 GiB the resource compiler wraps the sizes without a
# word. 1.5 GiB stays clear of all of these. docs/team-guide.md states it.
PAYLOAD_LIMIT = 1610612736


def check_payload_size(findings, payloads):
    """payloads: (setting, path) of the files the installer carries. Their
    sizes, from the file system: nothing is read."""
    sizes = []
    for setting, path in payloads:
        try:
            sizes.append((setting, path, os.stat(path).st_size))
        except OSError:
            pass  # named by the file's own check
    total = sum(size for _, _, size in sizes)
    if total > PAYLOAD_LIMIT:
        findings.error("payload", "%d bytes in all" % total,
                       "over the limit of %d bytes (1.5 GiB) for the readme, the version text and "
                       "the patch archive together (%s)" % (PAYLOAD_LIMIT, ", ".join(
                           "%s = %s: %d bytes" % item for item in sizes)),
                       zh="三个补丁文件合计 %d 字节，超过了一个安装程序能携带的上限 %d 字节"
                          "（1.5 GiB）" % (total, PAYLOAD_LIMIT))


# ---- pictures ------------------------------------------------------------------

def png_chunks(data):
    """The chunks of a PNG file as (type, data); ValueError on damage."""
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError("is not a PNG file (no PNG signature)")
    pos, chunks = len(PNG_SIGNATURE), []
    while pos < len(data):
        if pos + 12 > len(data):
            raise ValueError("is cut off in a chunk header at offset %d" % pos)
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            raise ValueError("is cut off in chunk %r" % kind.decode("latin-1"))
        crc, = struct.unpack_from(">I", data, pos + 8 + length)
        if zlib.crc32(kind + body) != crc:
            raise ValueError("chunk %r at offset %d fails its checksum" % (kind.decode("latin-1"), pos))
        chunks.append((kind, body))
        pos += 12 + length
        if kind == b"IEND":
            return chunks
    raise ValueError("has no IEND chunk (cut off?)")


def png_header(chunks):
    kind, body = chunks[0]
    if kind != b"IHDR" or len(body) != 13:
        raise ValueError("does not begin with an IHDR chunk")
    names = ("width", "height", "bit depth", "colour type", "compression", "filter", "interlace")
    return dict(zip(names, struct.unpack(">IIBBBBB", body)))


def png_rows(chunks, width, height):
    """The filtered rows, each its filter byte and width * 4 bytes."""
    try:
        raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    except zlib.error as e:
        raise ValueError("image data does not decompress (%s)" % e)
    stride = 1 + width * 4
    if len(raw) != stride * height:
        raise ValueError("image data is %d bytes, expected %d" % (len(raw), stride * height))
    rows = [raw[y * stride:(y + 1) * stride] for y in range(height)]
    for y, row in enumerate(rows):
        if row[0] > 4:
            raise ValueError("row %d has unknown filter type %d" % (y, row[0]))
    return rows


def unfiltered(rows, bpp=4):
    """The pixel rows of an 8-bit RGBA PNG with its row filters undone."""
    previous = bytearray(len(rows[0]) - 1)
    out = []
    for row in rows:
        kind, line = row[0], bytearray(row[1:])
        if kind == 1:
            for i in range(bpp, len(line)):
                line[i] = (line[i] + line[i - bpp]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(len(line)):
                left = line[i - bpp] if i >= bpp else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(len(line)):
                a = line[i - bpp] if i >= bpp else 0
                b = previous[i]
                c = previous[i - bpp] if i >= bpp else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        out.append(line)
        previous = line
    return out


def check_picture(findings, setting, path, size, want_alpha=False):
    """Checks one picture's form; returns its alpha channel if asked for and the
    picture is sound, else None."""
    data = read(findings, setting, path)
    if data is None:
        return None
    try:
        chunks = png_chunks(data)
        header = png_header(chunks)
    except ValueError as e:
        findings.error(setting, path, str(e), fix="convert OLD PNG32:NEW",
                       zh="不是完好的 PNG 文件：请重新导出为 PNG")
        return None
    expected = dict(PNG_FORM, width=size[0], height=size[1])
    wrong = ["%s %s (expected %s)" % (k, header[k], v) for k, v in expected.items() if header[k] != v]
    if wrong:
        findings.error(setting, path, "must be a %d x %d PNG, 8 bits per channel RGBA, not "
                       "interlaced; it has %s" % (size[0], size[1], ", ".join(wrong)),
                       fix="convert OLD -resize %dx%d! -depth 8 -interlace none PNG32:NEW"
                       % size, zh="必须是 %d × %d、每通道 8 位 RGBA、非隔行扫描的 PNG" % size)
        return None
    try:
        rows = png_rows(chunks, *size)
    except ValueError as e:
        findings.error(setting, path, str(e), fix="convert OLD PNG32:NEW",
                       zh="不是完好的 PNG 文件：请重新导出为 PNG")
        return None
    if not want_alpha:
        return None
    return b"".join(bytes(line[3::4]) for line in unfiltered(rows))


# The click region (installer/window/ButtonArt.cpp) is 200 x 150 pixels from the drawn
# button's corner, and the button is drawn at half its size: of the picture,
# columns 0 to 399 and rows 0 to 299 can be clicked.
CLICKABLE = (400, 300)


def check_buttons(findings, normal, hover, pair=False, warn_click_region=False):
    if pair and bool(normal) != bool(hover):
        given, missing = (("OMBRIX_BUTTON_NORMAL", "OMBRIX_BUTTON_HOVER") if normal
                          else ("OMBRIX_BUTTON_HOVER", "OMBRIX_BUTTON_NORMAL"))
        findings.error(missing, "not set", "%s is set without it: give both button pictures or "
                       "neither, or the other state shows the drawn button" % given,
                       zh="只设置了 %s：两张按钮图片要么都设置，要么都不设置，否则另一种状态会显示"
                          "默认按钮" % given)
    alphas = {}
    for setting, path in (("OMBRIX_BUTTON_NORMAL", normal), ("OMBRIX_BUTTON_HOVER", hover)):
        if path:
            alphas[setting] = check_picture(findings, setting, path, BUTTON_SIZE, want_alpha=True)
    # The window draws whichever is current into the same place, so one shape
    # must not show through the other: the alpha channels must be the same.
    for setting, alpha in alphas.items():
        if not warn_click_region or alpha is None:
            continue
        width, height = BUTTON_SIZE
        beyond = [i % width for i, a in enumerate(alpha)
                  if a and (i % width >= CLICKABLE[0] or i // width >= CLICKABLE[1])]
        if beyond:
            findings.warning(setting, normal if setting == "OMBRIX_BUTTON_NORMAL" else hover,
                             "visible pixels reach column %d, but only columns 0 to %d (rows 0 "
                             "to %d) of the picture lie in the click region: the part to the "
                             "right cannot be clicked" % (max(beyond), CLICKABLE[0] - 1,
                                                          CLICKABLE[1] - 1),
                             zh="按钮的可见部分延伸到第 %d 列，但只有第 0～%d 列在点击区域内，"
                                "右边的部分点不到" % (max(beyond), CLICKABLE[0] - 1))
    a, b = alphas.get("OMBRIX_BUTTON_NORMAL"), alphas.get("OMBRIX_BUTTON_HOVER")
    if a is not None and b is not None and a != b:
        at = next(i for i in range(len(a)) if a[i] != b[i])
        y, x = divmod(at, BUTTON_SIZE[0])
        findings.error("OMBRIX_BUTTON_HOVER", hover, "has another shape than OMBRIX_BUTTON_NORMAL "
                       "(%s): the two buttons need the same alpha channel; first difference at "
                       "pixel (%d, %d): alpha %d, normal has %d" % (normal, x, y, b[at], a[at]),
                       zh="两张按钮图片的形状（透明度通道）必须完全相同")


# ---- texts ---------------------------------------------------------------------

def check_text(findings, setting, path):
    """The value, if it is sound text, else None."""
    data = read(findings, setting, path)
    if data is None:
        return None
    # The value is named in the message, not the file that carried it here.
    problem = utf8_problem(data)
    if problem:
        findings.error(setting, "value %r" % data, "is not UTF-8: %s" % problem,
                       zh="不是 UTF-8 文本：请把设置文件另存为 UTF-8")
    elif not data.strip():
        findings.error(setting, "value %r" % data.decode("utf-8"), "is empty",
                       zh="是空的：请填写内容，或删除这一行以使用默认值")
    elif any(b < 0x20 or b == 0x7F for b in data):
        findings.error(setting, "value %r" % data.decode("utf-8"),
                       "holds a control character (line break, tab?)",
                       zh="含有控制字符（换行、制表符？）：请写成一行")
    else:
        return data.decode("utf-8")
    return None


def check_patch_version(findings, title, given):
    """The version the installer carries and compares an installed patch's
    with: the title's, or OMBRIX_PATCH_VERSION; the build needs one. Gives back
    OMBRIX_PATCH_VERSION if it is a version, else ""."""
    if given:
        problem = team_names.patch_version_problem(given)
        if problem:
            findings.error("OMBRIX_PATCH_VERSION", "value %r" % given, problem)
            return ""
    in_title = team_names.title_version(title)
    if given and in_title and team_names.compare(given, in_title) != 0:
        findings.error("OMBRIX_PATCH_VERSION", "value %r" % given,
                       "differs from the version %s in OMBRIX_TITLE %r, which players read; fix: "
                       "make them the same, or leave OMBRIX_PATCH_VERSION empty / 与标题中的版本号 "
                       "%s 不一致（玩家看到的是标题）：请改成一致，或删除 OMBRIX_PATCH_VERSION"
                       % (in_title, title, in_title))
    elif not given and not in_title:
        findings.error("OMBRIX_PATCH_VERSION", "not set",
                       "OMBRIX_TITLE %r holds no version (v1.1, V1.1, Ver1.1, 版本1.1, 1.1版), and "
                       "the installer needs one to tell an older installed patch from a newer; "
                       "fix: write the version into the title, or set(OMBRIX_PATCH_VERSION 1.1) "
                       "in the settings file / 标题中没有版本号（如 v1.1、Ver1.1、版本1.1、"
                       "1.1版），安装程序无法判断已安装的补丁是新是旧：请在标题中写上版本号，"
                       "或在设置文件中加上 set(OMBRIX_PATCH_VERSION 1.1)" % title)
    return given


def check_file_version(findings, title, value, given=""):
    """The version record's numbers: the team's value, or the patch's version."""
    if value:
        problem = team_names.file_version_problem(value)
        if problem:
            findings.error("OMBRIX_FILE_VERSION", "value %r" % value, problem)
        return
    version = team_names.patch_version(title, given)
    if version and team_names.file_version_problem(
            ".".join(str(n) for n in team_names.file_version(title, "", given))):
        findings.error("OMBRIX_PATCH_VERSION" if given else "OMBRIX_TITLE",
                       "value %r" % (given or title),
                       "its version %s does not fit a version record (up to four numbers from 0 "
                       "to 65535); fix: set(OMBRIX_FILE_VERSION 1.1.0.1) / 版本号 %s 放不进文件"
                       "版本（最多四个 0～65535 的数）：请另行设置文件版本，例如 "
                       "set(OMBRIX_FILE_VERSION 1.1.0.1)" % (version, version))


# What the drawn button says.
DRAWN_BUTTON_TEXT = make_artwork.BUTTON_CAPTION


def check_button_text(findings, text, own_buttons):
    """The players' guide tells players to click the button by its words: a
    team's own pictures need them said; the drawn button has its own."""
    if own_buttons and not text:
        findings.error("OMBRIX_BUTTON_TEXT", "not set",
                       "OMBRIX_BUTTON_NORMAL is the team's own picture, and the players' guide "
                       "names the button by what it reads; fix: set(OMBRIX_BUTTON_TEXT \"开始安装\") "
                       "with the words on your button / 使用了自己的按钮图片：玩家说明要写出按钮上"
                       "的文字，请用 set(OMBRIX_BUTTON_TEXT \"开始安装\") 写明按钮上的字")
    elif text and not own_buttons:
        findings.error("OMBRIX_BUTTON_TEXT", "value %r" % text,
                       "is for the team's own button pictures, and none are set: the drawn "
                       "button reads %s; fix: delete the line, or set OMBRIX_BUTTON_NORMAL and "
                       "OMBRIX_BUTTON_HOVER / 只用于汉化组自己的按钮图片；自动绘制的按钮上写的是"
                       "“%s”：请删除这一行，或设置自己的按钮图片" % (DRAWN_BUTTON_TEXT,
                                                          DRAWN_BUTTON_TEXT))


def check_signing(findings, cert, key):
    """The release script signs with these; a wrong file is better found now
    than after a build."""
    if not cert:
        findings.error("OMBRIX_SIGN_CERT", "not set", "OMBRIX_SIGN_KEY is set without a "
                       "certificate / 设置了 OMBRIX_SIGN_KEY 却没有设置证书 OMBRIX_SIGN_CERT")
        return
    data = read(findings, "OMBRIX_SIGN_CERT", cert)
    if data is None:
        return
    pkcs12 = cert.lower().endswith((".p12", ".pfx"))
    if not pkcs12 and b"-----BEGIN CERTIFICATE-----" not in data:
        findings.error("OMBRIX_SIGN_CERT", cert, "is neither a PEM certificate (-----BEGIN "
                       "CERTIFICATE-----) nor a PKCS#12 file named .p12 or .pfx / 不是 PEM 证书，"
                       "也不是扩展名为 .p12 或 .pfx 的 PKCS#12 文件")
    elif not pkcs12 and not key:
        findings.error("OMBRIX_SIGN_KEY", "not set", "a PEM certificate needs its PEM private key "
                       "/ PEM 证书需要用 OMBRIX_SIGN_KEY 指定私钥文件")
    if key:
        data = read(findings, "OMBRIX_SIGN_KEY", key)
        if data is not None and b"PRIVATE KEY-----" not in data:
            findings.error("OMBRIX_SIGN_KEY", key, "is not a PEM private key (-----BEGIN ... "
                           "PRIVATE KEY-----) / 不是 PEM 格式的私钥")


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--readme")
    parser.add_argument("--warn-no-bom", action="store_true",
                        help="warn when the readme has no UTF-8 byte-order mark")
    parser.add_argument("--version-text")
    parser.add_argument("--archive")
    parser.add_argument("--background")
    parser.add_argument("--button-normal")
    parser.add_argument("--button-hover")
    parser.add_argument("--text", action="append", default=[], metavar="SETTING=PATH")
    parser.add_argument("--pair-buttons", action="store_true",
                        help="refuse one button picture without the other")
    parser.add_argument("--warn-click-region", action="store_true",
                        help="warn when a button's visible pixels reach past the click region")
    parser.add_argument("--need-button-text", action="store_true",
                        help="refuse the team's own button pictures without OMBRIX_BUTTON_TEXT, "
                             "and OMBRIX_BUTTON_TEXT without them")
    parser.add_argument("--sign-cert")
    parser.add_argument("--sign-key")
    args = parser.parse_args(argv)

    findings = Findings()
    check_payload_size(findings, [(setting, path) for setting, path in (
        ("OMBRIX_README", args.readme), ("OMBRIX_VERSION_TEXT", args.version_text),
        ("OMBRIX_PATCH_ARCHIVE", args.archive)) if path])
    if args.archive:
        check_archive(findings, args.archive)
    if args.readme:
        check_readme(findings, args.readme, args.warn_no_bom)
    if args.version_text:
        check_version_text(findings, args.version_text)
    if args.background:
        check_picture(findings, "OMBRIX_BACKGROUND", args.background, BACKGROUND_SIZE)
    check_buttons(findings, args.button_normal, args.button_hover, args.pair_buttons,
                  args.warn_click_region)
    texts = {}
    for item in args.text:
        setting, _, path = item.partition("=")
        if setting == "OMBRIX_RELEASE_NAME":
            data = read(findings, setting, path)
            texts[setting] = data.decode("utf-8", "replace") if data is not None else None
            problem = texts[setting] and team_names.release_name_problem(texts[setting])
            if problem:
                findings.error(setting, "value %r" % texts[setting], problem)
        elif setting in ("OMBRIX_FILE_VERSION", "OMBRIX_PATCH_VERSION"):
            data = read(findings, setting, path)
            texts[setting] = data.decode("utf-8", "replace") if data is not None else None
        else:
            texts[setting] = check_text(findings, setting, path)
    title = texts.get("OMBRIX_TITLE")
    given = texts.get("OMBRIX_PATCH_VERSION") or ""
    if title is not None:
        given = check_patch_version(findings, title, given)
    if args.need_button_text:
        check_button_text(findings, texts.get("OMBRIX_BUTTON_TEXT"),
                          bool(args.button_normal or args.button_hover))
    if args.sign_cert or args.sign_key:
        check_signing(findings, args.sign_cert or "", args.sign_key or "")
    if title is not None or texts.get("OMBRIX_FILE_VERSION"):
        check_file_version(findings, title or "", texts.get("OMBRIX_FILE_VERSION") or "", given)
    return 1 if findings.errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
