#!/usr/bin/env python3
"""What a translation team's build refuses, and how it says so.

    team_inputs_test.py --source DIR --scratch DIR --cmake CMAKE

A table of inputs goes through check_team_inputs.py, each case with the
message it has to give. One case then configures a real cross build with a
team settings file of bad inputs (in the scratch folder) and checks that the
configure step fails with the messages and generates nothing to build.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixture  # noqa: E402

ARGS = None

GOOD_VERSION = "Sarneth\r\nKelvara\r\n1.1 修正版\r\n".encode("cp936")
GOOD_README = "\ufeff感谢各位玩家的支持！\r\n\r\n严禁收费转载。".encode("utf-8")
GREY, BLUE = (227, 228, 232), (199, 225, 248)


def damaged(data):
    """The PNG with one byte of its image data changed."""
    at = data.index(b"IDAT") + 10
    return data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]


class Inputs(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="team-inputs-")
        self.addCleanup(shutil.rmtree, self.folder)

    def file(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def check(self, *args):
        result = subprocess.run(
            [sys.executable, os.path.join(ARGS.source, "installer/res/check_team_inputs.py")]
            + list(args), capture_output=True, text=True)
        self.assertEqual(result.stderr, "")
        return result.returncode, result.stdout

    def test_a_sound_team_payload_passes_silently(self):
        code, out = self.check(
            "--readme", self.file("readme.txt", GOOD_README), "--warn-no-bom",
            "--version-text", self.file("ver", GOOD_VERSION),
            "--archive", self.file("patch.xp3", fixture.XP3_SIGNATURE + b"data"),
            "--background", self.file("bg.png", fixture.background()),
            "--button-normal", self.file("n.png", fixture.button(GREY)),
            "--button-hover", self.file("h.png", fixture.button(BLUE)),
            "--text", "OMBRIX_TITLE=" + self.file("title", '【组】"Sar;neth" \\ v1.1 😀'.encode()))
        self.assertEqual((code, out), (0, ""))

    def test_the_committed_pictures_pass(self):
        res = os.path.join(ARGS.source, "installer/res")
        code, out = self.check(
            "--background", os.path.join(res, "background.png"),
            "--button-normal", os.path.join(res, "button_normal.png"),
            "--button-hover", os.path.join(res, "button_hover.png"))
        self.assertEqual((code, out), (0, ""))

    def test_a_readme_without_byte_order_mark_is_a_warning(self):
        code, out = self.check("--readme", self.file("r.txt", GOOD_README[3:]), "--warn-no-bom")
        self.assertEqual(code, 0)
        self.assertRegex(out, r"^warning: OMBRIX_README: .*r\.txt: has no UTF-8 byte-order mark")

    def test_bad_inputs_are_refused_with_what_is_wrong(self):
        button = fixture.button(GREY)
        cases = [
            # (option, file name, content, what the message has to say)
            ("--archive", "empty.xp3", b"", "OMBRIX_PATCH_ARCHIVE: {}: is empty"),
            ("--archive", "patch.zip", b"PK\x03\x04" + bytes(40),
             "OMBRIX_PATCH_ARCHIVE: {}: does not begin with the XP3 signature "
             "58 50 33 0D 0A 20 0A 1A 8B 67 01 (begins with 50 4B 03 04"),
            ("--archive", "short.xp3", fixture.XP3_SIGNATURE[:7],
             "OMBRIX_PATCH_ARCHIVE: {}: does not begin with the XP3 signature"),
            ("--readme", "gbk.txt", "感谢各位玩家".encode("gbk"),
             "OMBRIX_README: {}: is not UTF-8 text: byte 0xB8 at offset 0"),
            ("--version-text", "utf8", "Sarneth\r\nKelvara\r\n1.1 修正版\r\n".encode("utf-8"),
             "OMBRIX_VERSION_TEXT: {}: is UTF-8, not code page 936"),
            ("--version-text", "bom", b"\xef\xbb\xbfSarneth\r\nKelvara\r\n1.1\r\n",
             "OMBRIX_VERSION_TEXT: {}: begins with a UTF-8 byte-order mark"),
            ("--version-text", "broken", b"Sarneth\r\nKelvara\r\n1.1\xfe\r\n",
             "OMBRIX_VERSION_TEXT: {}: is not code page 936 (GBK) text: byte 0xFE at offset 21"),
            ("--version-text", "lf", b"Sarneth\nKelvara\n1.1\n",
             "OMBRIX_VERSION_TEXT: {}: does not end with CR LF"),
            ("--version-text", "two", b"Sarneth\r\n1.1\r\n", "OMBRIX_VERSION_TEXT: {}: has 2 lines"),
            ("--version-text", "four", b"Sarneth\r\nKelvara\r\n1.1\r\n\r\n",
             "OMBRIX_VERSION_TEXT: {}: has 4 lines"),
            ("--version-text", "blank", b"Sarneth\r\n \r\n1.1\r\n",
             "OMBRIX_VERSION_TEXT: {}: line 2 (the maker's brand) is empty"),
            ("--version-text", "lone", b"Sarneth\r\nKelvara\n1.1\r\nx\r\n",
             "OMBRIX_VERSION_TEXT: {}: line 2 (the maker's brand) holds a control character"),
            ("--background", "small.png", button,
             "OMBRIX_BACKGROUND: {}: must be a 1024 x 768 PNG, 8 bits per channel RGBA, not "
             "interlaced; it has width 500 (expected 1024), height 300 (expected 768)"),
            ("--button-normal", "rgb.png", fixture.png(500, 300, lambda x, y: GREY, colour_type=2),
             "OMBRIX_BUTTON_NORMAL: {}: must be a 500 x 300 PNG, 8 bits per channel RGBA, not "
             "interlaced; it has colour type 2 (expected 6)"),
            ("--button-normal", "deep.png", fixture.png(500, 300, lambda x, y: GREY + (255,),
                                                        bit_depth=16),
             "OMBRIX_BUTTON_NORMAL: {}: must be a 500 x 300 PNG, 8 bits per channel RGBA, not "
             "interlaced; it has bit depth 16 (expected 8)"),
            ("--button-hover", "laced.png", fixture.png(500, 300, lambda x, y: GREY + (255,),
                                                        interlace=1),
             "OMBRIX_BUTTON_HOVER: {}: must be a 500 x 300 PNG, 8 bits per channel RGBA, not "
             "interlaced; it has interlace 1 (expected 0)"),
            ("--button-hover", "not.png", GOOD_README, "OMBRIX_BUTTON_HOVER: {}: is not a PNG file"),
            ("--button-hover", "damaged.png", damaged(button),
             "OMBRIX_BUTTON_HOVER: {}: chunk 'IDAT' at offset 33 fails its checksum"),
            ("--button-hover", "cut.png", button[:-12], "OMBRIX_BUTTON_HOVER: {}: has no IEND chunk"),
        ]
        for option, name, content, message in cases:
            with self.subTest(name):
                path = self.file(name, content)
                code, out = self.check(option, path)
                self.assertEqual(code, 1, out)
                self.assertIn("error: " + message.format(path), out)
                self.assertEqual(out.count("\n"), 1, out)

    def test_messages_say_the_fix_in_english_and_chinese(self):
        cases = [
            # (option, file name, content, the fix, the Chinese)
            ("--version-text", "ver", "Sarneth\r\nKelvara\r\n1.1 修正版\r\n".encode("utf-8"),
             "fix: iconv -f UTF-8 -t GBK {0} > {0}-fixed", "是 UTF-8 编码，不是 GBK"),
            ("--version-text", "ver", b"Sarneth\nKelvara\n1.1\n",
             "fix: sed 's/\\r*$/\\r/' {0} > {0}-fixed", "行尾不是 CR LF"),
            ("--button-normal", "rgb.png", fixture.png(500, 300, lambda x, y: GREY, colour_type=2),
             "fix: convert {0} -resize 500x300! -depth 8 -interlace none PNG32:{1}-fixed.png",
             "必须是 500 × 300、每通道 8 位 RGBA"),
            ("--readme", "r.txt", GOOD_README[3:],
             "fix: printf '\\357\\273\\277' | cat - {0} > {1}-fixed.txt", "没有 UTF-8 字节顺序标记"),
        ]
        for option, name, content, fix, chinese in cases:
            with self.subTest(name + fix):
                path = self.file(name, content)
                code, out = self.check(option, path, "--warn-no-bom")
                self.assertIn(fix.format(path, os.path.splitext(path)[0]), out)
                self.assertIn(" / " + chinese, out)
                self.assertEqual(out.count("\n"), 1, out)

    def test_a_button_alone_is_refused_and_one_past_the_click_region_warned(self):
        inside = self.file("inside.png", fixture.button(GREY, shape=(40, 30, 400, 270)))
        past = self.file("past.png", fixture.button(GREY, shape=(40, 30, 401, 270)))
        past_hover = self.file("past_hover.png", fixture.button(BLUE, shape=(40, 30, 401, 270)))
        cases = [
            # (arguments, exit code, the one line said, or nothing)
            (["--button-normal", inside], 1, "error: OMBRIX_BUTTON_HOVER: not set: "
             "OMBRIX_BUTTON_NORMAL is set without it: give both button pictures or neither"),
            (["--button-hover", inside], 1, "error: OMBRIX_BUTTON_NORMAL: not set: "
             "OMBRIX_BUTTON_HOVER is set without it"),
            (["--button-normal", inside, "--button-hover", inside], 0, None),
            (["--button-normal", past, "--button-hover", past_hover], 0,
             "warning: OMBRIX_BUTTON_NORMAL: %s: visible pixels reach column 400, but only columns "
             "0 to 399 (rows 0 to 299) of the picture lie in the click region" % past),
        ]
        for args, expected_code, said in cases:
            with self.subTest(args):
                code, out = self.check("--pair-buttons", "--warn-click-region", *args)
                self.assertEqual(code, expected_code, out)
                if said is None:
                    self.assertEqual(out, "")
                else:
                    self.assertIn(said, out.splitlines()[0])
                    self.assertIn(" / ", out)

    def test_art_texts_shrink_to_fit_or_are_refused_with_the_width(self):
        def fit(title="", subtitle="", team=""):
            texts = self.file("art_texts.txt", ("%s\n%s\n%s\n" % (title, subtitle, team)).encode())
            result = subprocess.run(
                [sys.executable, os.path.join(ARGS.source, "installer/res/make_artwork.py"),
                 "--check", "--texts", texts], capture_output=True, text=True)
            return result.returncode, result.stdout
        # Drawn smaller but legible: about twice the band at the usual sizes.
        self.assertEqual(fit(title="Sarneth: The Long Night of the Moon",
                             team="某某汉化组与另一个名字很长的汉化组联合制作"), (0, ""))
        cases = [
            (dict(title="很长的标题" * 1200), "OMBRIX_ART_TITLE", "(40 pt), the band holds 928"),
            (dict(subtitle="简体中文补丁" * 12), "OMBRIX_ART_SUBTITLE", "(20 pt), the band holds 928"),
            (dict(team="汉化组" * 40), "OMBRIX_ART_TEAM", "(16 pt), the band holds 656"),
        ]
        for texts, setting, said in cases:
            with self.subTest(setting):
                code, out = fit(**texts)
                self.assertEqual(code, 1, out)
                self.assertRegex(out, r"^error: %s: value '.*': is \d+ pixels wide even at the "
                                      r"smallest legible size " % setting)
                self.assertIn(said, out)
                self.assertIn("请缩短到约", out)
                self.assertEqual(out.count("\n"), 1, out)

    def test_buttons_of_two_shapes_are_refused(self):
        normal = self.file("n.png", fixture.button(GREY))
        hover = self.file("h.png", fixture.button(BLUE, shape=(40, 31, 460, 270)))
        code, out = self.check("--button-normal", normal, "--button-hover", hover)
        self.assertEqual(code, 1)
        self.assertIn("error: OMBRIX_BUTTON_HOVER: %s: has another shape than OMBRIX_BUTTON_NORMAL "
                      "(%s): the two buttons need the same alpha channel; first difference at "
                      "pixel (40, 30): alpha 0, normal has 255" % (hover, normal), out)

    def test_bad_texts_are_refused_by_value(self):
        cases = [
            ("OMBRIX_TITLE", "标题\n第二行".encode(), "OMBRIX_TITLE: value '标题\\n第二行': holds a control character"),
            ("OMBRIX_TITLE", b"", "OMBRIX_TITLE: value '': is empty"),
            ("OMBRIX_ART_TEAM", "汉化组".encode("gbk"), "OMBRIX_ART_TEAM: value b'\\xba\\xba"),
            ("OMBRIX_FILE_VERSION", b"1.2.3.4.5",
             "OMBRIX_FILE_VERSION: value '1.2.3.4.5': is not a file version: up to four numbers "
             "from 0 to 65535 joined by dots; fix: set(OMBRIX_FILE_VERSION 1.1.0.1)"),
            ("OMBRIX_FILE_VERSION", b"1.70000", "OMBRIX_FILE_VERSION: value '1.70000': is not a file version"),
            ("OMBRIX_FILE_VERSION", b"v1.1", "OMBRIX_FILE_VERSION: value 'v1.1': is not a file version"),
            ("OMBRIX_RELEASE_NAME", "汉化补丁v1.1".encode(), "OMBRIX_RELEASE_NAME: value '汉化补丁v1.1': "
             "is not a safe file name: use letters, digits, '.', '-' and '_'"),
            ("OMBRIX_RELEASE_NAME", b"-rf", "OMBRIX_RELEASE_NAME: value '-rf': is not a safe file name"),
            ("OMBRIX_TITLE", "补丁v2026.70000".encode(), "OMBRIX_TITLE: value '补丁v2026.70000': its "
             "version 2026.70000 does not fit a version record (up to four numbers from 0 to "
             "65535); fix: set(OMBRIX_FILE_VERSION 1.1.0.1) / 版本号 2026.70000 放不进文件版本"),
        ]
        for setting, value, message in cases:
            with self.subTest(setting + repr(value)):
                code, out = self.check("--text", "%s=%s" % (setting, self.file("text", value)))
                self.assertEqual(code, 1, out)
                self.assertIn("error: " + message, out)

    def test_the_patch_version_comes_from_the_title_or_is_asked_for(self):
        def check(title, patch_version=None):
            args = ["--text", "OMBRIX_TITLE=" + self.file("t", title.encode())]
            if patch_version is not None:
                args += ["--text", "OMBRIX_PATCH_VERSION=" + self.file("p", patch_version.encode())]
            return self.check(*args)
        cases = [
            # (title, OMBRIX_PATCH_VERSION, what is said, or nothing)
            ("Sarneth 简体中文补丁1.3版", None, None),
            ("Sarneth 简体中文补丁Ver1.2", None, None),
            ("Sarneth 简体中文版", "1.3", None),
            ("Sarneth 简体中文补丁1.3版", "1.3.0", None),
            ("Sarneth 简体中文版", None,
             "error: OMBRIX_PATCH_VERSION: not set: OMBRIX_TITLE 'Sarneth 简体中文版' holds no "
             "version (v1.1, V1.1, Ver1.1, 版本1.1, 1.1版), and the installer needs one"),
            ("Sarneth 简体中文补丁1.3版", "1.4",
             "error: OMBRIX_PATCH_VERSION: value '1.4': differs from the version 1.3 in "
             "OMBRIX_TITLE"),
            ("Sarneth 简体中文版", "v1.3", "error: OMBRIX_PATCH_VERSION: value 'v1.3': is not a "
             "version: numbers joined by dots"),
            ("Sarneth 简体中文版", "2026.70000", "error: OMBRIX_PATCH_VERSION: value '2026.70000': "
             "its version 2026.70000 does not fit a version record"),
        ]
        for title, patch_version, said in cases:
            with self.subTest(title=title, patch_version=patch_version):
                code, out = check(title, patch_version)
                if said is None:
                    self.assertEqual((code, out), (0, ""))
                else:
                    self.assertEqual(code, 1, out)
                    self.assertIn(said, out)
                    # The fix, and the same in Chinese, on the one line.
                    self.assertEqual(out.count("\n"), 1, out)
                    self.assertRegex(out, r"fix: .* / .*[请应]")

    def test_own_buttons_need_the_words_they_show(self):
        normal = self.file("n.png", fixture.button(GREY))
        hover = self.file("h.png", fixture.button(BLUE))
        words = self.file("words", "开始安装".encode())
        cases = [
            (["--button-normal", normal, "--button-hover", hover], 1,
             "error: OMBRIX_BUTTON_TEXT: not set: OMBRIX_BUTTON_NORMAL is the team's own picture"),
            (["--button-normal", normal, "--button-hover", hover,
              "--text", "OMBRIX_BUTTON_TEXT=" + words], 0, None),
            (["--text", "OMBRIX_BUTTON_TEXT=" + words], 1,
             "error: OMBRIX_BUTTON_TEXT: value '开始安装': is for the team's own button pictures, "
             "and none are set: the drawn button reads 安装补丁"),
        ]
        for args, expected_code, said in cases:
            with self.subTest(args):
                code, out = self.check("--need-button-text", *args)
                self.assertEqual(code, expected_code, out)
                if said is None:
                    self.assertEqual(out, "")
                else:
                    self.assertIn(said, out)
                    self.assertIn("fix: ", out)
                    self.assertIn(" / ", out)

    def test_a_sparse_archive_over_the_limit_is_refused_from_its_size(self):
        # Far more than could be read within the test's time: a check that
        # read the file would hang here instead of answering.
        path = os.path.join(self.folder, "patch.xp3")
        with open(path, "wb") as f:
            f.write(fixture.XP3_SIGNATURE)
            f.truncate(1 << 40)
        code, out = self.check("--archive", path)
        self.assertEqual(code, 1, out)
        self.assertEqual(out, "error: payload: %d bytes in all: over the limit of 1610612736 bytes "
                              "(1.5 GiB) for the readme, the version text and the patch archive "
                              "together (OMBRIX_PATCH_ARCHIVE = %s: %d bytes) / 三个补丁文件合计 "
                              "%d 字节，"
                              "超过了一个安装程序能携带的上限 1610612736 字节（1.5 GiB）\n"
                              % (1 << 40, path, 1 << 40, 1 << 40))


    def test_a_missing_file_is_named(self):
        path = os.path.join(self.folder, "nowhere.xp3")
        code, out = self.check("--archive", path)
        self.assertEqual(code, 1)
        self.assertIn("error: OMBRIX_PATCH_ARCHIVE: %s: cannot be read" % path, out)


class Versions(unittest.TestCase):
    """The table of texts and versions the installer's own reading is held to
    (installer.rules), through the build's: the version read, and what the
    installer carries, the release is named and the version record numbers
    by."""

    def test_the_shared_table(self):
        sys.path.insert(0, os.path.join(ARGS.source, "installer/res"))
        import team_names
        rows = 0
        with open(os.path.join(ARGS.source, "installer/tests/version_table.txt"),
                  encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n")
                if not line or line.startswith("#"):
                    continue
                # An empty version may have lost its tab to an editor.
                kind, text, version = (line.split("\t") + [""])[:3]
                text = text.replace("\\r", "\r").replace("\\n", "\n")
                rows += 1
                with self.subTest(kind=kind, text=text):
                    if kind == "ver":
                        self.assertEqual(team_names.ver_text_version(text), version)
                        continue
                    self.assertEqual(kind, "title")
                    self.assertEqual(team_names.title_version(text), version)
                    self.assertEqual(team_names.stem(text),
                                     "sarneth-tools" + ("-v" + version if version else ""))
                    if not version:
                        continue
                    self.assertEqual(team_names.header_text(team_names.patch_version(text))
                                     .splitlines()[-1],
                                     '#define OMBRIX_PATCH_VERSION_STRING "%s"' % version)
                    numbers = (version.split(".") + ["0", "0"])[:3] + ["1"] if \
                        version.count(".") < 3 else version.split(".")
                    self.assertEqual(team_names.file_version(text), [int(n) for n in numbers])
        self.assertGreater(rows, 0)

class Guides(unittest.TestCase):
    """The guides of a team's release say what the build made: the team's
    button by its words, and in a signed release, every program signed by the
    signer."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="team-guides-")
        self.addCleanup(shutil.rmtree, self.folder)

    def make_guide(self, *args):
        subprocess.run([sys.executable, os.path.join(ARGS.source, "installer/res/make_guide.py")]
                       + list(args), check=True)

    def text(self, name, content):
        path = os.path.join(self.folder, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)
        return path

    def test_the_button_words_and_the_signature(self):
        docs = os.path.join(ARGS.source, "docs")
        title = "【Testwerk汉化组】Sarneth 简体中文补丁1.3版 安装程序"
        payload = self.text("payload", "x")
        ombrix = os.path.join(self.folder, "Ombrix-guide-zh-CN.txt")
        self.make_guide("ombrix", os.path.join(docs, "Ombrix-guide-zh-CN.txt"), ombrix,
                        "--title-file", self.text("title", title),
                        "--button-text-file", self.text("button", "开始安装"),
                        "--readme", payload, "--version-text", payload, "--archive", payload)
        with open(ombrix, encoding="utf-8") as f:
            guide = f.read()
        self.assertIn("点击图片中的“开始安装”按钮", guide)
        self.assertIn("    版本：1.3\n", guide)
        # The one “安装补丁” left is the window's own stand-in for a picture
        # that cannot be shown.
        self.assertEqual(guide.count("“安装补丁”"), 1, guide)
        self.assertIn("按钮画成带“安装补丁”字样的灰色方块", guide)
        player = os.path.join(self.folder, "player-guide.txt")
        self.make_guide("player", os.path.join(docs, "player-guide.txt"), player,
                        "--button-text-file", self.text("button", "开始安装"))
        with open(player, encoding="utf-8") as f:
            guide = f.read()
        self.assertIn("Click the button 开始安装 in the picture.", guide)
        self.assertNotIn("安装补丁", guide)

        signer = self.text("signer", "Testwerk 签名证书")
        for name, source, unsigned, signed in (
                ("Ombrix-guide-zh-CN.txt", ombrix, "没有数字签名",
                 "本版本的 Ombrix.exe 带有 Testwerk 签名证书 的数字签名"),
                ("Tavrel-guide-zh-CN.txt", os.path.join(docs, "Tavrel-guide-zh-CN.txt"),
                 "没有数字签名", "本版本的 Tavrel.exe 带有 Testwerk 签名证书 的数字签名"),
                ("Tavrel-guide-ja.txt", os.path.join(docs, "Tavrel-guide-ja.txt"),
                 "デジタル署名がない", "Tavrel.exe には Testwerk 签名证书 のデジタル署名があり")):
            with self.subTest(name):
                with open(source, encoding="utf-8-sig") as f:
                    self.assertIn(unsigned, f.read())
                out = os.path.join(self.folder, "signed-" + name)
                self.make_guide("signed", source, out, "--signer-file", signer)
                with open(out, encoding="utf-8") as f:
                    text = f.read()
                self.assertNotIn(unsigned, text)
                self.assertIn(signed, text)


class Configure(unittest.TestCase):
    """The real configure step of a Windows build, with a team settings file."""

    def test_bad_inputs_stop_the_configure_step_and_nothing_is_built(self):
        scratch = ARGS.scratch
        team = os.path.join(scratch, "team")
        os.makedirs(team, exist_ok=True)
        # Kept between runs: the compiler checks are cached there. What a
        # configure step generates is removed, so that it has to appear anew.
        for leftover in ("Makefile", "build.ninja", "bin"):
            path = os.path.join(scratch, "build", leftover)
            if os.path.isdir(path):
                shutil.rmtree(path)
            elif os.path.exists(path):
                os.remove(path)
        for name, content in (("empty.xp3", b""), ("readme.txt", GOOD_README),
                              ("ver", GOOD_VERSION), ("normal.png", fixture.button(GREY)),
                              ("hover.png", fixture.button(BLUE, shape=(40, 30, 460, 200)))):
            with open(os.path.join(team, name), "wb") as f:
                f.write(content)
        with open(os.path.join(team, "team.cmake"), "w", encoding="utf-8") as f:
            f.write('set(OMBRIX_TITLE "【测试组】Sarneth 简体中文补丁v1.1 安装程序")\n'
                    "set(OMBRIX_PATCH_ARCHIVE empty.xp3)\n"
                    "set(OMBRIX_README readme.txt)\n"
                    "set(OMBRIX_VERSION_TEXT no-such-ver)\n"
                    'set(OMBRIX_RELEASE_NAME "汉化补丁")\n'
                    "set(OMBRIX_BUTTON_NORMAL normal.png)\n"
                    "set(OMBRIX_BUTTON_HOVER hover.png)\n"
                    'set(OMBRIX_BUTTON_TEXT "开始安装")\n')
        build = os.path.join(scratch, "build")
        result = subprocess.run(
            [ARGS.cmake, "-S", ARGS.source, "-B", build,
             "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(ARGS.source, "cmake/mingw-x86_64.cmake"),
             "-DCMAKE_BUILD_TYPE=Release", "-DOMBRIX_TEAM_CONFIG=" + os.path.join(team, "team.cmake")],
            capture_output=True, text=True)
        # CMake wraps the message's lines: compare with the white space joined.
        said = " ".join(result.stderr.split())
        self.assertNotEqual(result.returncode, 0, said)
        self.assertIn("error: OMBRIX_PATCH_ARCHIVE: %s: is empty" % os.path.join(team, "empty.xp3"),
                      said)
        self.assertIn("error: OMBRIX_BUTTON_HOVER: %s: has another shape than OMBRIX_BUTTON_NORMAL"
                      % os.path.join(team, "hover.png"), said)
        self.assertIn("error: OMBRIX_VERSION_TEXT: %s: cannot be read"
                      % os.path.join(team, "no-such-ver"), said)
        self.assertIn("error: OMBRIX_RELEASE_NAME: value '汉化补丁': is not a safe file name", said)
        self.assertIn("Nothing was built.", said)
        # Each finding on a line of its own, as written: nothing wrapped or
        # indented by CMake.
        self.assertEqual(len([line for line in result.stderr.splitlines()
                              if line.startswith("error: ")]), 4, result.stderr)
        for generated in ("Makefile", "build.ninja", "bin"):
            self.assertFalse(os.path.exists(os.path.join(build, generated)), generated)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--cmake", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
