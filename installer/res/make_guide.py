#!/usr/bin/env python3
"""Writes the Chinese players' guide of a team's release from the team's
settings.

    make_guide.py GUIDE OUT --title-file FILE [--team-file FILE]
                  --readme PATH --version-text PATH --archive PATH

GUIDE is docs/Ombrix-guide-zh-CN.txt, written for the project's own
demonstration build. The copy in OUT names the team's installer instead: its
title where the window's title is described, the team and the version in a
section of its own at the top with the three files the installer writes and
their sizes, the archive's size where free disk space is discussed, and with
--signed that the installer carries the team's signature. Each
passage replaced has to be found word for word; the script fails when the guide
was reworded, rather than leave another team's name in a release. The team's
name is --team-file's text (OMBRIX_ART_TEAM), else the 【...】 of the title.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import team_names  # noqa: E402

TITLE_PASSAGE = """\
4. 出现安装程序窗口。标题栏显示补丁名称（本版本为
   “【Velloran汉化组】Sarneth 简体中文补丁v1.0 安装程序”，其他汉化组发布的
   版本可能不同）。点击图片中的“安装补丁”按钮。
"""
SIZE_PASSAGE = "本版本约 20 MB"
UNSIGNED_PASSAGE = """\
Ombrix.exe 没有数字签名，Windows 8 及以上版本可能显示“Windows 已保护你的
电脑”。确认校验值一致后，可点击“更多信息”→“仍要运行”。
"""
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


def guide_for(guide, title, team, files, signed=False):
    """files: (name in the game folder, size in bytes), the archive second."""
    version = team_names.title_version(title)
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
    replacements = (
        (INTRO_END, INTRO_END + block),
        (TITLE_PASSAGE, "4. 出现安装程序窗口。标题栏显示补丁名称\n   “%s”。\n"
                        "   点击图片中的“安装补丁”按钮。\n" % title),
        (SIZE_PASSAGE, "本版本%s" % megabytes(archive_size)),
    )
    if signed:
        replacements += ((UNSIGNED_PASSAGE,
                          "本版本的 Ombrix.exe 带有%s的数字签名，可以在文件的“属性”→“数字签名”中\n"
                          "查看。证书较新时，Windows 8 及以上版本仍可能显示“Windows 已保护你的\n"
                          "电脑”。确认校验值一致后，可点击“更多信息”→“仍要运行”。\n"
                          % (" %s " % team if team else "汉化组")),)
    for old, new in replacements:
        if guide.count(old) != 1:
            raise SystemExit("make_guide: the guide no longer holds this passage once; "
                             "update make_guide.py with it:\n" + old)
        guide = guide.replace(old, new)
    return guide


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("guide")
    parser.add_argument("out")
    parser.add_argument("--title-file", required=True)
    parser.add_argument("--team-file")
    parser.add_argument("--signed", action="store_true",
                        help="the release signs Ombrix.exe: the guide says so")
    for option in ("--readme", "--version-text", "--archive"):
        parser.add_argument(option, required=True)
    args = parser.parse_args(argv)
    title = read_text(args.title_file)
    team = team_name(title, read_text(args.team_file) if args.team_file else "")
    files = [("汉化说明.txt", os.path.getsize(args.readme)),
             ("patch.xp3", os.path.getsize(args.archive)),
             ("ver", os.path.getsize(args.version_text))]
    text = guide_for(read_text(args.guide).replace("\r\n", "\n"), title, team, files, args.signed)
    with open(args.out, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
