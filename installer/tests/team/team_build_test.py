#!/usr/bin/python3
"""A translation team's own installer, built and checked against the team's
inputs.

    team_build_test.py --source DIR --scratch DIR --cmake CMAKE --generator G
                       --toolchain FILE [--emulator COMMAND...]

Writes a team folder (settings file, readme, version text, archive, two button
pictures) into the scratch folder, configures and builds Ombrix from it with
the given toolchain, and checks the executable with check_ombrix_resources.py:
every picture and payload byte for byte, and the team's title as the window
title's text. The expected background is drawn here by make_artwork.py from the
team's name, on its own. Then checks what the release script reads from the
cache, makes the team's release from this build, signed with a certificate
made here (release_checks): its guides name the signer from the
certificate's subject, the words on the team's button and the version. With
--emulator (the lane's Wine runner) the released installer, titled "…1.3版…",
installs with /S over an installed 1.2 (silent_checks). Last, checks that a
setting dropped from the file goes back to its default.
Runs on /usr/bin/python3, which has pefile.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixture  # noqa: E402

# Quotes, a backslash, a semicolon and a character beyond the 16-bit range: each
# one breaks a title that is pasted into C++, CMake or a command line unescaped.
# The version written as Chinese teams write it: "1.3版".
TITLE = '【Testwerk汉化组】"Sarneth"; 简体中文补丁1.3版 \\ 安装程序 🌙'
PATCH_VERSION = "1.3"
TEAM_NAME = "Testwerk 汉化组"
RELEASE_NAME = "sarneth-testwerk-v1.3"
# What the team's own buttons read, for the guide.
BUTTON_TEXT = "开始安装"
# The certificate's subject names the signer, neither the team's art nor its
# company.
SIGNER = "Testwerk 签名证书"
BUILT_IN_TITLE = "【Velloran汉化组】Sarneth 简体中文补丁v1.0 安装程序"

SETTINGS = """\
# A team's settings: paths are relative to this file.
set(OMBRIX_TITLE "{title}")
set(OMBRIX_RELEASE_NAME {release})
set(OMBRIX_ART_TEAM "{team}")
set(OMBRIX_README readme.txt)
set(OMBRIX_VERSION_TEXT ver)
set(OMBRIX_PATCH_ARCHIVE patch.xp3)
set(OMBRIX_BUTTON_NORMAL button_normal.png)
set(OMBRIX_BUTTON_HOVER button_hover.png)
set(OMBRIX_BUTTON_TEXT "{button}")
set(OMBRIX_COMPANY "{team}")
set(OMBRIX_PRODUCT "{product}")
set(OMBRIX_DESCRIPTION "Sarneth 简体中文补丁安装程序")
set(OMBRIX_COPYRIGHT "{copyright}")
set(OMBRIX_SIGN_CERT cert.pem)
set(OMBRIX_SIGN_KEY key.pem)
"""
# The version record's texts, with a quote and a backslash each: the resource
# script has its own escapes. No OMBRIX_FILE_VERSION: the title's 1.3版 gives it.
PRODUCT = 'Sarneth "简体中文补丁"'
COPYRIGHT = "© 2026 Testwerk \\ 汉化组"
FILE_VERSION = "1.3.0.1"
# The signing key's password: from the environment only, never in a file.
SIGN_PASSWORD = "Testwerk-secret-4711"
ARCHIVE = fixture.XP3_SIGNATURE + b"\0" * 8 + "Testwerk 的补丁".encode("utf-8")


def cmake_quoted(text):
    return text.replace("\\", "\\\\").replace('"', '\\"')


def settings_text():
    return SETTINGS.format(title=cmake_quoted(TITLE), release=RELEASE_NAME,
                           team=cmake_quoted(TEAM_NAME), product=cmake_quoted(PRODUCT),
                           copyright=cmake_quoted(COPYRIGHT), button=BUTTON_TEXT)


def run(args, **kwargs):
    print("+ " + " ".join(args), flush=True)
    subprocess.run(args, check=True, **kwargs)


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            match = re.match(r"%s:\w+=(.*)$" % re.escape(name), line.rstrip("\n"))
            if match:
                return match.group(1)
    return None


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def release_checks(args, team, build, check):
    """The team's release: made by the release script from this build, signed
    with a certificate made here; its guide names this team's installer."""
    dist = os.path.join(args.scratch, "dist")
    cert = os.path.join(team, "cert.pem")
    env = dict(os.environ, OMBRIX_SIGN_PASSWORD=SIGN_PASSWORD, SOURCE_DATE_EPOCH="1700000000")
    run(["bash", os.path.join(args.source, "scripts/release.sh"), "--build", build, "--out", dist],
        env=env)
    for name, entries in ((RELEASE_NAME, ("Ombrix-guide-zh-CN.txt", "Ombrix.exe", "SHA256SUMS",
                                          "Tavrel", "Tavrel-guide-ja.txt",
                                          "Tavrel-guide-zh-CN.txt", "Tavrel.exe",
                                          "player-guide.txt")),
                          (RELEASE_NAME + "-installer", ("Ombrix-guide-zh-CN.txt", "Ombrix.exe",
                                                         "SHA256SUMS"))):
        unpacked = os.path.join(args.scratch, "unpacked", name)
        if os.path.isdir(unpacked):
            shutil.rmtree(unpacked)
        os.makedirs(unpacked)
        run(["unzip", "-q", os.path.join(dist, name + ".zip"), "-d", unpacked])
        folder = os.path.join(unpacked, name)
        check(sorted(os.listdir(folder)) == sorted(entries), "%s.zip holds %s" % (name, entries))
        check(subprocess.run(["sha256sum", "--quiet", "--strict", "-c", "SHA256SUMS"],
                             cwd=folder).returncode == 0,
              "%s: sha256sum -c passes on the signed files" % name)
        for exe in ("Ombrix.exe", "Tavrel.exe"):
            if exe not in entries:
                continue
            verify = subprocess.run(["osslsigncode", "verify", "-CAfile", cert,
                                     "-in", os.path.join(folder, exe)],
                                    capture_output=True, text=True)
            check(verify.returncode == 0 and "Succeeded" in verify.stdout,
                  "%s/%s: osslsigncode verify accepts its signature" % (name, exe))
        with open(os.path.join(folder, "Ombrix-guide-zh-CN.txt"), encoding="utf-8-sig") as f:
            guide = f.read()
        size = format(len(ARCHIVE), ",")
        for what, text in (("title", TITLE), ("team", TEAM_NAME),
                           ("version", "版本：%s" % PATCH_VERSION),
                           ("archive's size", "patch.xp3      %s 字节" % size),
                           ("button's words", "点击图片中的“%s”按钮" % BUTTON_TEXT),
                           ("signer", "Ombrix.exe 带有 %s 的数字签名" % SIGNER)):
            check(text in guide, "%s/Ombrix-guide-zh-CN.txt names the %s: %s" % (name, what, text))
        check("Velloran" not in guide and "20 MB" not in guide,
              "%s/Ombrix-guide-zh-CN.txt names no other team and no other size" % name)
        check(guide.count("“安装补丁”") == 1,
              "%s/Ombrix-guide-zh-CN.txt names the button by the team's words, the window's "
              "stand-in alone by its own" % name)
        if "player-guide.txt" in entries:
            with open(os.path.join(folder, "player-guide.txt"), encoding="utf-8-sig") as f:
                text = f.read()
            check("Click the button %s in the picture." % BUTTON_TEXT in text
                  and "安装补丁" not in text,
                  "%s/player-guide.txt names the button by the team's words" % name)
        # Every guide that speaks of the programs' signature says it is there.
        signed = {"Ombrix-guide-zh-CN.txt": "Ombrix.exe 带有 %s 的数字签名" % SIGNER,
                  "Tavrel-guide-zh-CN.txt": "Tavrel.exe 带有 %s 的数字签名" % SIGNER,
                  "Tavrel-guide-ja.txt": "Tavrel.exe には %s のデジタル署名があり" % SIGNER}
        for text_name, said in signed.items():
            if text_name not in entries:
                continue
            with open(os.path.join(folder, text_name), encoding="utf-8-sig") as f:
                text = f.read()
            check(said in text and "没有数字签名" not in text and "署名がない" not in text,
                  "%s/%s says the program is signed by %s" % (name, text_name, SIGNER))
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        check(SIGN_PASSWORD not in f.read(), "the password is nowhere in the build's cache")


# How an installation of this kit records the patch it installed: the backup
# folder's manifest (docs/developer-guide.md), here of an installed 1.2 that
# replaced the game's ver and added the other two files.
BACKUP = "汉化补丁备份"
OLDER_MANIFEST = ("Ombrix backup manifest 1\r\npatch\t1.2\t【Testwerk汉化组】Sarneth 简体中文补丁"
                  "1.2版 安装程序\r\nkept\tver\r\nadded\t汉化说明.txt\r\nadded\tpatch.xp3\r\n"
                  "end\r\n")
GAME_VER = "Sarneth\r\nKelvara\r\n1.1 修正版\r\n".encode("cp936")


def silent_checks(args, team, dist, check):
    """The released installer, "…1.3版…", over a game folder with 1.2 of the
    same team installed: /S installs it and exits 0."""
    game = os.path.join(args.scratch, "game")
    if os.path.isdir(game):
        shutil.rmtree(game)
    os.makedirs(os.path.join(game, BACKUP))
    files = {"brevanto.exe": b"MZ game", "ver": "Sarneth\r\nKelvara\r\n1.2 汉化\r\n".encode("cp936"),
             "patch.xp3": fixture.XP3_SIGNATURE + b"1.2", "汉化说明.txt": "1.2".encode("utf-8"),
             os.path.join(BACKUP, "ver"): GAME_VER,
             os.path.join(BACKUP, "备份清单.txt"): OLDER_MANIFEST.encode("utf-8")}
    for name, data in files.items():
        write(os.path.join(game, name), data)
    shutil.copy(os.path.join(dist, RELEASE_NAME + "-installer", "Ombrix.exe"), game)
    print("+ " + " ".join(args.emulator + ["Ombrix.exe", "/S", "/LOG=ombrix.log"]), flush=True)
    code = subprocess.run(args.emulator + [os.path.join(game, "Ombrix.exe"), "/S",
                                           "/LOG=ombrix.log"], cwd=game).returncode
    check(code == 0, "Ombrix.exe /S over an installed 1.2 exits 0 (exit code %d)" % code)
    with open(os.path.join(game, "patch.xp3"), "rb") as f:
        check(f.read() == ARCHIVE, "the game folder holds the team's 1.3 archive")
    with open(os.path.join(game, BACKUP, "备份清单.txt"), "rb") as f:
        manifest = f.read().decode("utf-8")
    check("\r\npatch\t%s\t" % PATCH_VERSION in manifest and "\r\nkept\tver\r\n" in manifest,
          "the backup records the patch as %s and still keeps the game's own ver" % PATCH_VERSION)
    with open(os.path.join(game, BACKUP, "ver"), "rb") as f:
        check(f.read() == GAME_VER, "the game's own ver is still the one kept")


def main(argv):
    parser = argparse.ArgumentParser()
    for option in ("--source", "--scratch", "--cmake", "--generator", "--toolchain"):
        parser.add_argument(option, required=True)
    parser.add_argument("--emulator", nargs="+", default=[],
                        help="the lane's Wine runner: runs the released installer with /S")
    args = parser.parse_args(argv)
    team = os.path.join(args.scratch, "team")
    build = os.path.join(args.scratch, "build")
    art = os.path.join(args.scratch, "expected_art")
    for folder in (team, art):
        os.makedirs(folder, exist_ok=True)

    files = {
        "readme.txt": "\ufeff感谢各位玩家对 Testwerk 汉化组的支持！\r\n\r\n严禁收费转载。".encode("utf-8"),
        "ver": "Sarneth\r\nKelvara\r\n1.1 修正版\r\n".encode("cp936"),
        "patch.xp3": ARCHIVE,
        "button_normal.png": fixture.button((230, 220, 200)),
        "button_hover.png": fixture.button((250, 200, 120)),
    }
    for name, data in files.items():
        write(os.path.join(team, name), data)
    # A self-signed code-signing certificate, its key under the password.
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-days", "2", "-utf8",
         "-subj", "/CN=%s/O=Testwerk" % SIGNER,
         "-keyout", os.path.join(team, "key.pem"), "-out", os.path.join(team, "cert.pem"),
         "-passout", "env:OMBRIX_SIGN_PASSWORD"],
        env=dict(os.environ, OMBRIX_SIGN_PASSWORD=SIGN_PASSWORD), stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    settings = os.path.join(team, "team.cmake")
    with open(settings, "w", encoding="utf-8") as f:
        f.write(settings_text())
    title_file = os.path.join(args.scratch, "title.txt")
    write(title_file, TITLE.encode("utf-8"))

    run([args.cmake, "-S", args.source, "-B", build, "-G", args.generator,
         "-DCMAKE_TOOLCHAIN_FILE=" + args.toolchain, "-DCMAKE_BUILD_TYPE=Release",
         "-DOMBRIX_TEAM_CONFIG=" + settings])
    run([args.cmake, "--build", build, "--target", "Ombrix", "-j2"])
    run([sys.executable, os.path.join(args.source, "installer/res/make_artwork.py"),
         "--team", TEAM_NAME, art])

    exe = os.path.join(build, "bin", "Ombrix.exe")
    failures = subprocess.run(
        [sys.executable, os.path.join(args.source, "tests/exe/check_ombrix_resources.py"), exe,
         "--resource-header", os.path.join(args.source, "installer/res/resource.h"),
         "--manifest", os.path.join(args.source, "installer/res/Ombrix.manifest"),
         "--icon", os.path.join(args.source, "installer/res/Ombrix.ico"),
         "--readme", os.path.join(team, "readme.txt"), "--version-text", os.path.join(team, "ver"),
         "--archive", os.path.join(team, "patch.xp3"),
         "--background", os.path.join(art, "background.png"),
         "--button-normal", os.path.join(team, "button_normal.png"),
         "--button-hover", os.path.join(team, "button_hover.png"),
         "--title-file", title_file, "--company", TEAM_NAME, "--product", PRODUCT,
         "--description", "Sarneth 简体中文补丁安装程序", "--copyright", COPYRIGHT,
         "--file-version", FILE_VERSION, "--patch-version", PATCH_VERSION]).returncode

    def check(ok, what):
        nonlocal failures
        print("%s %s" % ("PASS" if ok else "FAIL", what))
        failures += not ok

    with open(exe, "rb") as f:
        content = f.read()
    check(BUILT_IN_TITLE.encode("utf-16-le") not in content, "the built-in title is gone")
    with open(os.path.join(art, "background.png"), "rb") as f, open(
            os.path.join(args.source, "installer/res/background.png"), "rb") as g:
        check(f.read() != g.read(), "the team's background differs from the committed one")
    # What the release script reads to name its zip.
    check(cache_value(build, "OMBRIX_TITLE") == TITLE, "the cache holds the team's title")
    check(cache_value(build, "OMBRIX_RELEASE_NAME") == RELEASE_NAME,
          "the cache holds the team's release name")

    release_checks(args, team, build, check)
    if args.emulator:
        silent_checks(args, team, os.path.join(args.scratch, "dist"), check)

    with open(settings, "w", encoding="utf-8") as f:
        f.write(settings_text().replace(
            "set(OMBRIX_RELEASE_NAME %s)\n" % RELEASE_NAME, ""))
    run([args.cmake, build])
    check(cache_value(build, "OMBRIX_RELEASE_NAME") == "",
          "a setting dropped from the file goes back to its default")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
