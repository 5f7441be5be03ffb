#!/usr/bin/env python3
"""Draws the installer's pictures and icon.

    python3 make_artwork.py [--title T] [--subtitle S] [--team N]
                            [--texts FILE] [OUTPUT_DIR]

OUTPUT_DIR defaults to the folder of this script; the texts drawn into the
background default to the ones of the committed pictures, so a run without
arguments reproduces those. A translation team's build passes its own, in a
UTF-8 FILE of three lines (title, subtitle, team; an empty line keeps the
default): a build hands any text through a file unchanged, while a command line
made by a build tool may split it at a semicolon.

Writes background.png (1024 x 768), button_normal.png and button_hover.png
(500 x 300) and Ombrix.ico (48, 16, 24, 32 and 256 pixels square, in that
order: 32-bit images with alpha and their masks, the largest one PNG). Needs ImageMagick's convert (package imagemagick) and the Noto CJK fonts
(fonts-noto-cjk). With the same ImageMagick the files come out byte for byte the
same on every run, so the committed files can be checked against this script.

The window code relies on a few properties of these pictures; the script
checks them on what it wrote and fails if a change of the drawing breaks one.
"""

import argparse
import os
import struct
import subprocess
import sys
import zlib

CONVERT = "convert"
SANS_BOLD = "Noto-Sans-CJK-SC-Bold"
SERIF_BOLD = "Noto-Serif-CJK-SC-Bold"
SERIF = "Noto-Serif-CJK-SC"

# Without these the PNG writer stores the time of the run and the files differ
# on every run.
PNG_OPTIONS = ["-define", "png:exclude-chunks=date,time", "-strip", "-interlace", "none"]

BACKGROUND_SIZE = (1024, 768)
# The picture is copied without blending, so its alpha is never seen; it stays
# high anyway, so that a viewer that does blend shows the picture as it is.
BACKGROUND_ALPHA = (241, 255)

BUTTON_SIZE = (500, 300)
# The panel, inclusive. At half size on screen it has to stay inside the part of
# the drawn button that the click region covers.
PANEL = (38, 30, 461, 271)
BUTTON_CAPTION = "安装补丁"
# The panel colours of the two states; frame and caption are shared.
BUTTON_FACES = {"button_normal.png": "#e3e4e8", "button_hover.png": "#c7e1f8"}

# The sizes the shell and the window pick from: the small and large icons at
# 96 to 192 dots per inch, and the largest views. 48 comes first, as the
# image id 1 that the installer has always carried.
ICON_SIZES = (48, 16, 24, 32, 256)
# From this size on an image is stored as PNG, as Windows Vista and later
# read it; a bitmap of 256 x 256 would take a quarter of a megabyte.
ICON_PNG_SIZE = 256

# The background's texts: the game's name large, what the picture is for below
# it, and the team in the lower left corner.
TITLE = "Sarneth"
SUBTITLE = "简体中文补丁"
TEAM = "Velloran 汉化组"

# Each text's font, size and kerning as drawn, the smallest size still legible
# on the window (half the picture's scale on a 96 dpi screen), and the width
# of its band: the title and subtitle centred with a margin of 48 pixels each
# side, the team from its corner (36) to short of the button, which begins at
# 70 % of the width. A longer text is drawn smaller, down to the smallest
# size; beyond that it does not fit.
TEXT_BANDS = {
    "title": ("OMBRIX_ART_TITLE", SERIF_BOLD, 104, 0, 40, BACKGROUND_SIZE[0] - 2 * 48),
    "subtitle": ("OMBRIX_ART_SUBTITLE", SERIF, 40, 14, 20, BACKGROUND_SIZE[0] - 2 * 48),
    "team": ("OMBRIX_ART_TEAM", SERIF, 22, 0, 16, int(BACKGROUND_SIZE[0] * 0.7) - 36 - 24),
}


def run(args, capture=False):
    result = subprocess.run([CONVERT] + args, check=True,
                            stdout=subprocess.PIPE if capture else None)
    return result.stdout


def require_fonts():
    listed = run(["-list", "font"], capture=True).decode("utf-8", "replace")
    names = {line.split(":", 1)[1].strip() for line in listed.splitlines()
             if line.strip().startswith("Font:")}
    missing = [f for f in (SANS_BOLD, SERIF_BOLD, SERIF) if f not in names]
    if missing:
        # convert would quietly fall back to a font without these characters.
        sys.exit("make_artwork: fonts not known to ImageMagick: %s (install fonts-noto-cjk)"
                 % ", ".join(missing))


def rgba_pixels(path_or_args):
    """Raw 8-bit RGBA bytes of a picture, top row first."""
    args = [path_or_args] if isinstance(path_or_args, str) else path_or_args
    return run(args + ["-depth", "8", "RGBA:-"], capture=True)


# ---- fitting the texts ------------------------------------------------------------

# ImageMagick's log cuts a line at a few thousand bytes: longer texts are
# measured in pieces, whose widths add up (the kerning between two pieces too).
MEASURED_PIECE = 300


def text_width(text, font, pointsize, kerning):
    """The advance width in pixels that ImageMagick gives the text as drawn."""
    if len(text) > MEASURED_PIECE:
        pieces = [text[i:i + MEASURED_PIECE] for i in range(0, len(text), MEASURED_PIECE)]
        return (sum(piece_width(p, font, pointsize, kerning) for p in pieces)
                + kerning * (len(pieces) - 1))
    return piece_width(text, font, pointsize, kerning)


def piece_width(text, font, pointsize, kerning):
    result = subprocess.run(
        [CONVERT, "-debug", "annotate", "xc:", "-font", font, "-pointsize", str(pointsize),
         "-kerning", str(kerning), "-annotate", "0", annotation(text), "null:"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    metrics = [line for line in result.stderr.decode("utf-8", "replace").splitlines()
               if "Metrics: text:" in line]
    # The text comes first on the line; the last width field is the metric.
    widths = [int(line.rsplit("; width: ", 1)[1].split(";", 1)[0]) for line in metrics]
    return max(widths) if widths else 0


class TooWide(Exception):
    pass


def fitted_size(which, text):
    """The point size the text is drawn at: its own, or smaller to fit its band;
    TooWide with the message when not even the smallest size fits."""
    setting, font, size, kerning, smallest, band = TEXT_BANDS[which]
    width = text_width(text, font, size, kerning)
    if width <= band:
        return size
    # The width grows about in proportion with the size; step down from the
    # estimate until the text fits.
    size = min(size - 1, band * size // width)
    while size >= smallest:
        width = text_width(text, font, size, kerning)
        if width <= band:
            return size
        size -= 1
    width = text_width(text, font, smallest, kerning)
    fits = len(text) * band // width
    raise TooWide(
        "%s: value %r: is %d pixels wide even at the smallest legible size (%d pt), the band "
        "holds %d; shorten it to about %d characters / 文字太长：缩到最小字号（%d pt）仍有 "
        "%d 像素宽，超出可用宽度 %d 像素；请缩短到约 %d 个字" % (
            setting, text if len(text) <= 60 else text[:57] + "...", width, smallest, band,
            fits, smallest, width, band, fits))


def fit_problems(texts):
    """The messages of every text that does not fit, in the input check's form."""
    problems = []
    for which in TEXT_BANDS:
        try:
            fitted_size(which, getattr(texts, which))
        except TooWide as e:
            problems.append("error: " + str(e))
    return problems


# ---- background ---------------------------------------------------------------

# Sky colours from the top down, with the row at which each one is reached.
SKY = [(0, "#10143a"), (230, "#2b2a66"), (390, "#6a3f80"), (500, "#c8607c"),
       (575, "#f2a070"), (768, "#fbd7a0")]


def sky():
    args = []
    for (top, upper), (bottom, lower) in zip(SKY, SKY[1:]):
        args += ["(", "-size", "%dx%d" % (BACKGROUND_SIZE[0], bottom - top),
                 "gradient:%s-%s" % (upper, lower), ")"]
    return args + ["-append"]


def stars():
    """Small dots in the upper sky, from a fixed sequence so every run places
    them alike."""
    state = 20240611
    draws = []
    for _ in range(90):
        values = []
        for _ in range(3):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            values.append(state / 0x7FFFFFFF)
        x = 10 + values[0] * (BACKGROUND_SIZE[0] - 20)
        y = 8 + values[1] ** 1.6 * 380  # fewer towards the glowing horizon
        radius = 0.6 + values[2] * 1.3
        alpha = 0.35 + 0.6 * (1 - y / 400)
        draws += ["-fill", "rgba(255,250,235,%.3f)" % alpha,
                  "-draw", "circle %.1f,%.1f %.1f,%.1f" % (x, y, x + radius, y)]
    return draws


def layer(*draws, blur=None):
    """A transparent layer of the background's size with some shapes on it."""
    args = ["(", "-size", "%dx%d" % BACKGROUND_SIZE, "xc:none"] + list(draws)
    if blur:
        args += ["-blur", blur]
    return args + [")"]


def annotation(text):
    """Text for -annotate, drawn as given: ImageMagick would otherwise expand
    percent escapes, backslash escapes, and read a file for a leading @."""
    text = text.replace("\\", "\\\\").replace("%", "%%")
    return "\\" + text if text.startswith("@") else text


def background(path, texts):
    width, height = BACKGROUND_SIZE
    # Settings made inside a layer stay inside it.
    args = ["-respect-parentheses"] + sky()
    args += layer(*stars()) + ["-compose", "over", "-composite"]
    # Soft glows: a few large blurred discs, and the sun's halo.
    args += layer("-fill", "rgba(255,170,200,0.22)", "-draw", "circle 820,170 820,60",
                  "-fill", "rgba(150,140,255,0.18)", "-draw", "circle 150,250 150,150",
                  "-fill", "rgba(255,200,160,0.20)", "-draw", "circle 640,380 640,300",
                  blur="0x45") + ["-compose", "screen", "-composite"]
    args += layer("-fill", "#ffe2ae", "-draw", "circle 300,548 300,460",
                  blur="0x42") + ["-compose", "screen", "-composite"]
    args += layer("-fill", "#fff0cc", "-draw", "circle 300,548 300,496") + [
        "-compose", "over", "-composite"]
    # Two ranges of hills in front of the sun.
    args += layer("-fill", "#4a3268",
                  "-draw", "path 'M 0,575 C 170,515 320,610 480,580 S 770,490 1024,555 "
                           "L 1024,768 L 0,768 Z'") + ["-compose", "over", "-composite"]
    args += layer("-fill", "#2a1d44",
                  "-draw", "path 'M 0,660 C 230,600 430,700 650,652 S 910,610 1024,640 "
                           "L 1024,768 L 0,768 Z'") + ["-compose", "over", "-composite"]
    # Title with a soft shadow, in the calm upper sky.
    sizes = {which: fitted_size(which, getattr(texts, which)) for which in TEXT_BANDS}
    title = ["-gravity", "north", "-font", SERIF_BOLD, "-pointsize", str(sizes["title"]),
             "-annotate", "+0+120", annotation(texts.title),
             "-font", SERIF, "-pointsize", str(sizes["subtitle"]), "-kerning", "14",
             "-annotate", "+0+268", annotation(texts.subtitle)]
    args += layer("-fill", "rgba(10,6,30,0.6)", *title, blur="0x6") + [
        "-compose", "over", "-composite"]
    args += layer("-fill", "#fdf3ea", *title) + ["-compose", "over", "-composite"]
    args += layer("-gravity", "southwest", "-font", SERIF, "-pointsize", str(sizes["team"]),
                  "-fill", "rgba(240,220,240,0.75)", "-annotate", "+36+30",
                  annotation(texts.team)) + [
        "-compose", "over", "-composite"]
    # The alpha channel: a gentle fall from the top to the bottom row.
    args += ["-gravity", "northwest",
             "(", "-size", "%dx%d" % BACKGROUND_SIZE,
             "gradient:gray(%d)-gray(%d)" % (BACKGROUND_ALPHA[1], BACKGROUND_ALPHA[0]), ")",
             "-alpha", "off", "-compose", "CopyOpacity", "-composite"]
    run(args + PNG_OPTIONS + ["PNG32:" + path])

    alpha = rgba_pixels(path)[3::4]
    if len(alpha) != width * height:
        raise SystemExit("make_artwork: %s has the wrong size" % path)
    low, high = min(alpha), max(alpha)
    if low < BACKGROUND_ALPHA[0] or high > BACKGROUND_ALPHA[1]:
        raise SystemExit("make_artwork: background alpha runs %d..%d" % (low, high))


# ---- buttons ------------------------------------------------------------------

def button(path, face):
    left, top, right, bottom = PANEL
    frame = 9  # frame width in pixels
    args = ["-size", "%dx%d" % BUTTON_SIZE, "xc:none",
            "-fill", "#4b5163",
            "-draw", "roundrectangle %d,%d %d,%d 26,26" % PANEL,
            "-fill", face,
            "-draw", "roundrectangle %d,%d %d,%d 18,18" % (
                left + frame, top + frame, right - frame, bottom - frame),
            # A thin light line just inside the frame, so the panel looks raised.
            "-fill", "none", "-stroke", "rgba(255,255,255,0.55)", "-strokewidth", "2",
            "-draw", "roundrectangle %d,%d %d,%d 16,16" % (
                left + frame + 3, top + frame + 3, right - frame - 3, bottom - frame - 3),
            "-stroke", "none",
            "-font", SANS_BOLD, "-pointsize", "84", "-fill", "black",
            "-gravity", "center", "-annotate", "+0+0", BUTTON_CAPTION]
    run(args + PNG_OPTIONS + ["PNG32:" + path])
    return rgba_pixels(path)[3::4]


def check_button_shape(alpha):
    width = BUTTON_SIZE[0]
    left, top, right, bottom = PANEL
    outside = [i for i, a in enumerate(alpha)
               if a and not (left <= i % width <= right and top <= i // width <= bottom)]
    if outside:
        i = outside[0]
        raise SystemExit("make_artwork: button pixel (%d, %d) lies outside the panel"
                         % (i % width, i // width))
    if not any(0 < a < 255 for a in alpha):
        raise SystemExit("make_artwork: the button's edge is not smoothed")


# ---- icon ---------------------------------------------------------------------

def icon_pixels(size):
    # Drawn at four times the size and scaled down, which smooths the edges.
    # The drawing is laid out for 48 pixels and scaled for the others.
    big = size * 4
    scale = big / 192

    def at(*values):
        return ",".join(("%.2f" % (v * scale)).rstrip("0").rstrip(".") for v in values)

    args = ["(", "-size", "%dx%d" % (big, big), "gradient:#2c2a66-#f2a070", ")",
            "(", "-size", "%dx%d" % (big, big), "xc:black", "-fill", "white",
            "-draw", "roundrectangle %s %s %s" % (at(8, 8), at(183, 183), at(36, 36)), ")",
            "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-compose", "over",
            # An arrow down into a tray: the patch goes into the game.
            "-fill", "white", "-stroke", "none",
            "-draw", "polygon %s %s %s %s %s %s %s" % (
                at(80, 30), at(112, 30), at(112, 88), at(140, 88), at(96, 134), at(52, 88),
                at(80, 88)),
            "-draw", "roundrectangle %s %s %s" % (at(34, 112), at(48, 162), at(4, 4)),
            "-draw", "roundrectangle %s %s %s" % (at(144, 112), at(158, 162), at(4, 4)),
            "-draw", "roundrectangle %s %s %s" % (at(34, 148), at(158, 162), at(4, 4)),
            "-filter", "Lanczos", "-resize", "%dx%d" % (size, size)]
    pixels = rgba_pixels(args)
    if len(pixels) != size * size * 4:
        raise SystemExit("make_artwork: the %d-pixel icon came out at the wrong size" % size)
    return pixels


def icon_bitmap(size, rgba):
    """One 32-bit icon image: header, colour and alpha, AND mask."""
    colour = bytearray()
    mask = bytearray()
    mask_row = ((size + 31) // 32) * 4
    for y in reversed(range(size)):  # bitmaps run bottom-up
        bits = 0
        for x in range(size):
            r, g, b, a = rgba[(y * size + x) * 4:(y * size + x + 1) * 4]
            if a == 0:
                r = g = b = 0
            colour += bytes((b, g, r, a))
            # The mask stands in for the alpha where a system draws without it.
            bits = bits << 1 | (a < 128)
        bits <<= mask_row * 8 - size
        mask += bits.to_bytes(mask_row, "big")
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    return header + bytes(colour) + bytes(mask)


def icon_png(size, rgba):
    """One icon image as an 8-bit RGBA PNG, written here so that it depends on
    nothing but zlib."""
    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + rgba[y * size * 4:(y + 1) * size * 4] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def icon_file(images):
    """An icon file of the images, (size, RGBA pixels) each, in the order given."""
    data = [icon_png(size, rgba) if size >= ICON_PNG_SIZE else icon_bitmap(size, rgba)
            for size, rgba in images]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for (size, _), image in zip(images, data):
        # A width or height of 256 is written as 0.
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image),
                                 offset)
        offset += len(image)
    return directory + b"".join(data)


# ---- driver -------------------------------------------------------------------

def png_header(path):
    with open(path, "rb") as f:
        head = f.read(33)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise SystemExit("make_artwork: %s is not a PNG" % path)
    if zlib.crc32(head[12:29]) != struct.unpack(">I", head[29:33])[0]:
        raise SystemExit("make_artwork: %s has a damaged header" % path)
    return struct.unpack(">IIBBBBB", head[16:29])


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--title", default=TITLE, help="large, at the top (default %(default)s)")
    parser.add_argument("--subtitle", default=SUBTITLE, help="below the title (default %(default)s)")
    parser.add_argument("--team", default=TEAM, help="lower left corner (default %(default)s)")
    parser.add_argument("--texts", metavar="FILE", help="title, subtitle and team as three lines")
    parser.add_argument("--check", action="store_true",
                        help="draw nothing; print every text that does not fit, and exit 1 if any")
    parser.add_argument("out", nargs="?", default=os.path.dirname(os.path.abspath(__file__)),
                        metavar="OUTPUT_DIR")
    args = parser.parse_args(argv[1:])
    if args.texts:
        with open(args.texts, encoding="utf-8", newline="") as f:
            lines = f.read().split("\n")
        for name, line in zip(("title", "subtitle", "team"), lines):
            if line:
                setattr(args, name, line)
    out = args.out
    require_fonts()
    if args.check:
        problems = fit_problems(args)
        for line in problems:
            print(line)
        return 1 if problems else 0

    background(os.path.join(out, "background.png"), args)

    shapes = []
    for name, face in BUTTON_FACES.items():
        alpha = button(os.path.join(out, name), face)
        check_button_shape(alpha)
        shapes.append(alpha)
    if shapes[0] != shapes[1]:
        raise SystemExit("make_artwork: the two buttons differ in shape")

    for name, size in (("background.png", BACKGROUND_SIZE), ("button_normal.png", BUTTON_SIZE),
                       ("button_hover.png", BUTTON_SIZE)):
        # 8 bits, colour type 6 (RGBA), no interlacing: what the decoder is given.
        expected = size + (8, 6, 0, 0, 0)
        found = png_header(os.path.join(out, name))
        if found != expected:
            raise SystemExit("make_artwork: %s header is %s, expected %s" % (name, found, expected))

    with open(os.path.join(out, "Ombrix.ico"), "wb") as f:
        f.write(icon_file([(size, icon_pixels(size)) for size in ICON_SIZES]))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
