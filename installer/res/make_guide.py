#!/usr/bin/env python3
"""Writes the players' guides of a team's release from the build's facts.

    make_guide.py ombrix GUIDE OUT --title-file FILE [--team-file FILE]
                  [--patch-version V] [--button-text-file FILE]
                  --readme PATH --version-text PATH --archive PATH
    make_guide.py player GUIDE OUT [--button-text-file FILE]
    make_guide.py signed GUIDE OUT --signer-file FILE

"ombrix": GUIDE is docs/Ombrix-guide-zh-CN.txt, written for the project's own
demonstration build. The copy in OUT names the team's installer instead: its
title where the window's title is described, the team and the patch's version
(team_names.py) in a section of its own at the top with the three files the
installer writes and their sizes, the archive's size where free disk space is
discussed, and the words the team's button shows (--button-text-file, the
setting OMBRIX_BUTTON_TEXT; else the drawn button's, make_artwork.py) wherever
the guide tells players to click it.

"player": GUIDE is docs/player-guide.txt; OUT tells players to click the
button by the words the team's button shows, as "ombrix" does.

"signed": GUIDE is one of the guides that say their program is unsigned
(Ombrix's Chinese guide, Tavrel's Chinese or Japanese guide, as they are or as
"ombrix" wrote them); OUT says instead that the program carries the signature
of the signer named in --signer-file (the certificate's subject, see
scripts/release.sh).

Each passage replaced has to be found word for word; the script fails when the
guide was reworded, rather than leave another team's name or an untrue word
in a release. The team's name is --team-file's text (OMBRIX_ART_TEAM), else
the 【...】 of the title. Files are UTF-8.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_artwork  # noqa: E402
import team_names  # noqa: E402

TITLE_PASSAGE = """\
4. 出现安装程序窗口。标题栏显示补丁名称（本版本为
   “【Velloran汉化组】Sarneth 简体中文补丁v1.0 安装程序”，其他汉化组发布的
   版本可能不同）。点击图片中的“安装补丁”按钮。
"""
SIZE_PASSAGE = "本版本约 20 MB"
# The words of the drawn button, where the guide tells players to click it.
BUTTON_WORDS = "“%s”" % make_artwork.BUTTON_CAPTION
# What the window draws itself when a button picture cannot be shown: its own
# words, whatever the team's picture says.
FALLBACK_PASSAGE = "按钮画成带“安装补丁”字样的灰色方块"
# Where the English guide tells players to click the button (%s: its words).
PLAYER_BUTTON_PASSAGES = (
    ('Click the button 安装补丁 ("install patch") in the picture.',
     "Click the button %s in the picture."),
    ("click 安装补丁 again", "click %s again"),
)

def chinese_signature_passages(program):
    """What a Chinese guide says of the program's missing signature, and what
    a signed release says instead."""
    return ("""\
%s 没有数字签名，Windows 8 及以上版本可能显示“Windows 已保护你的
电脑”。确认校验值一致后，可点击“更多信息”→“仍要运行”。
""" % program, """\
本版本的 %s 带有 %%s 的数字签名，可以在文件的“属性”→“数字签名”中
查看。证书较新时，Windows 8 及以上版本仍可能显示“Windows 已保护你的
电脑”。确认校验值一致后，可点击“更多信息”→“仍要运行”。
""" % program)


# The passages that say a program is unsigned, and what a signed release says
# instead (%s: the signer).
SIGNATURE_PASSAGES = (
    chinese_signature_passages("Ombrix.exe"),
    chinese_signature_passages("Tavrel.exe"),
    ("""\
Tavrel.exe にはデジタル署名がないため、Windows 8 以降では「Windows によって
PC が保護されました」と表示されることがあります。ハッシュ値を確かめたうえで
「詳細情報」→「実行」を選んでください。
""", """\
このリリースの Tavrel.exe には %s のデジタル署名があり、ファイルの
「プロパティ」→「デジタル署名」で確かめられます。証明書が新しいうちは、
Windows 8 以降でも「Windows によって PC が保護されました」と表示されることが
あります。ハッシュ値を確かめたうえで「詳細情報」→「実行」を選んでください。
"""),
)
INTRO_END = "不会在别处留下设置或记录。\n"


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-8")


def megabytes(size):
    if size < 1000000:
        return "不到 1 MB"
    return "约 %d MB" % round(size / 1000000)


def team_name(title, given):
    if given:
        return given
    match = re.search(r"【([^】]+)】", title)
    return match.group(1) if match else ""


def replaced(guide, replacements):
    for old, new in replacements:
        if guide.count(old) != 1:
            raise SystemExit("make_guide: the guide no longer holds this passage once; "
                             "update make_guide.py with it:\n" + old)
        guide = guide.replace(old, new)
    return guide


def guide_for(guide, title, team, files, version="", button=make_artwork.BUTTON_CAPTION):
    """files: (name in the game folder, size in bytes), the archive second."""
    archive_size = files[1][1]
    lines = ["", "", "本版本", "------", "", "    补丁：%s" % title]
    if team:
        lines.append("    发布：%s" % team)
    if version:
        lines.append("    版本：%s" % version)
    lines.append("    安装程序写入游戏目录的文件：")
    width = max(len(name.encode("gbk")) for name, _ in files)
    for name, size in files:
        pad = " " * (width - len(name.encode("gbk")))
        lines.append("        %s%s   %s 字节%s" % (name, pad, format(size, ","),
                                                  "（%s）" % megabytes(size) if size >= 1000000 else ""))
    block = "\n".join(lines) + "\n"
    guide = replaced(guide, (
        (INTRO_END, INTRO_END + block),
        (TITLE_PASSAGE, "4. 出现安装程序窗口。标题栏显示补丁名称\n   “%s”。\n"
                        "   点击图片中的“安装补丁”按钮。\n" % title),
        (SIZE_PASSAGE, "本版本%s" % megabytes(archive_size)),
    ))
    # The button's words wherever the guide tells players to click it; the
    # window's own stand-in keeps its words.
    if guide.count(FALLBACK_PASSAGE) != 1 or guide.count(BUTTON_WORDS) < 2:
        raise SystemExit("make_guide: the guide no longer names the button as %s, or its "
                         "stand-in as %s; update make_guide.py" % (BUTTON_WORDS, FALLBACK_PASSAGE))
    mark = "\0"
    guide = guide.replace(FALLBACK_PASSAGE, mark)
    guide = guide.replace(BUTTON_WORDS, "“%s”" % button)
    return guide.replace(mark, FALLBACK_PASSAGE)


def player_guide_for(guide, button=make_artwork.BUTTON_CAPTION):
    """The English guide, telling players to click the team's button by its
    words."""
    if button == make_artwork.BUTTON_CAPTION:
        return guide
    return replaced(guide, [(old, new % button) for old, new in PLAYER_BUTTON_PASSAGES])


def signed_guide(guide, signer):
    """The guide with its passage on the missing signature replaced by the
    signer's."""
    found = [(old, new) for old, new in SIGNATURE_PASSAGES if old in guide]
    if len(found) != 1:
        raise SystemExit("make_guide: the guide holds %d of the passages on a missing "
                         "signature, expected one; update make_guide.py" % len(found))
    old, new = found[0]
    return replaced(guide, ((old, new % signer),))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    ombrix = commands.add_parser("ombrix", help="the team's Ombrix guide")
    player = commands.add_parser("player", help="the team's English players' guide")
    signed = commands.add_parser("signed", help="a guide of a signed release")
    for command in (ombrix, player, signed):
        command.add_argument("guide")
        command.add_argument("out")
    for command in (ombrix, player):
        command.add_argument("--button-text-file",
                             help="the setting OMBRIX_BUTTON_TEXT (empty: the drawn button's words)")
    ombrix.add_argument("--title-file", required=True)
    ombrix.add_argument("--team-file")
    ombrix.add_argument("--patch-version", default="",
                        help="the setting OMBRIX_PATCH_VERSION (empty: the title's version)")
    for option in ("--readme", "--version-text", "--archive"):
        ombrix.add_argument(option, required=True)
    signed.add_argument("--signer-file", required=True)
    args = parser.parse_args(argv)
    guide = read_text(args.guide).replace("\r\n", "\n")
    if guide.startswith("\ufeff"):
        guide = guide[1:]
    button = ""
    if args.command != "signed" and args.button_text_file:
        button = read_text(args.button_text_file)
    if args.command == "signed":
        text = signed_guide(guide, read_text(args.signer_file).strip())
    elif args.command == "player":
        text = player_guide_for(guide, button or make_artwork.BUTTON_CAPTION)
    else:
        title = read_text(args.title_file)
        team = team_name(title, read_text(args.team_file) if args.team_file else "")
        files = [("汉化说明.txt", os.path.getsize(args.readme)),
                 ("patch.xp3", os.path.getsize(args.archive)),
                 ("ver", os.path.getsize(args.version_text))]
        text = guide_for(guide, title, team, files,
                         team_names.patch_version(title, args.patch_version),
                         button or make_artwork.BUTTON_CAPTION)
    with open(args.out, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
