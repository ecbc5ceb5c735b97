"""The icon font (embedded resource 16) and the framework images 64008..64044.

Every picture is drawn once, as outlines on a 24-unit grid (shapes.py), from one of these
sources, and both the font glyph and the SVG image are made from those same outlines:

    md   a glyph of Material Icons (Debian's fonts-material-design-icons-iconfont, Apache-2.0),
         found by its name in the package's scss/_variables.scss
    mdi  a drawing of @mdi/svg (Apache-2.0) committed under tools/lookassets/mdi/ (fetch-mdi.sh)
    ours composed here, partly from Inter Bold letters (OFL-1.1)
"""

import io
import os
import re
import struct
import zlib

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.recordingPen import RecordingPen
from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.svgLib.path import parse_path
from fontTools.ttLib import TTFont

import shapes
from shapes import (arrow_head, circle, ellipse, polygon, polyline, rect, ring, rounded_rect, stroke)

HERE = os.path.dirname(os.path.abspath(__file__))
MD_FONT = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"
MD_NAMES = "/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss"
INTER_BOLD = "/usr/share/fonts/opentype/inter/Inter-Bold.otf"

UNITS_PER_EM = 2048
GRID = 24.0
FAMILY = "VnIcons"

MD_SOURCE = "Material Icons '{}' (Debian fonts-material-design-icons-iconfont)"
MDI_SOURCE = "@mdi/svg 7.4.47 '{}'"
OURS = "drawn by tools/lookassets"
OURS_INTER = "drawn by tools/lookassets from Inter Bold"
APACHE = "Apache-2.0"
OFL = "OFL-1.1 (Inter)"
OWN = "the project's own"


# ---- sources -----------------------------------------------------------------------------------

class Sources:
    def __init__(self):
        self._md = None
        self._md_names = None
        self._inter = None

    def md(self, name):
        if self._md is None:
            self._md = TTFont(MD_FONT)
            text = open(MD_NAMES, encoding="utf-8").read()
            self._md_names = dict(re.findall(r'"([a-z0-9_]+)":\s*([0-9a-f]+)', text))
        code = int(self._md_names[name], 16)
        glyph_name = self._md.getBestCmap()[code]
        scale = GRID / self._md["head"].unitsPerEm
        rec = shapes.ExplicitPen()
        self._md.getGlyphSet()[glyph_name].draw(TransformPen(rec, (scale, 0, 0, -scale, 0, GRID)))
        return shapes.normalised(shapes.split_contours(rec.value))

    @staticmethod
    def mdi(name):
        text = open(os.path.join(HERE, "mdi", name + ".svg"), encoding="utf-8").read()
        assert 'viewBox="0 0 24 24"' in text, name
        rec = shapes.ExplicitPen()
        for d in re.findall(r' d="([^"]+)"', text):
            parse_path(d, rec)
        return shapes.normalised(shapes.split_contours(rec.value))

    def letter(self, char, cap_height, x, baseline):
        """An Inter Bold letter with its cap height in grid units, its left side bearing removed,
        starting at x on the given baseline."""
        if self._inter is None:
            self._inter = TTFont(INTER_BOLD)
        font = self._inter
        scale = cap_height / font["OS/2"].sCapHeight
        name = font.getBestCmap()[ord(char)]
        rec = shapes.ExplicitPen()
        font.getGlyphSet()[name].draw(TransformPen(rec, (scale, 0, 0, -scale, 0, baseline)))
        contours = shapes.normalised(shapes.split_contours(rec.value))
        x_min = shapes.bounds(contours)[0]
        return shapes.transformed(contours, (1, 0, 0, 1, x - x_min, 0))


SRC = Sources()


def md(name):
    return lambda: SRC.md(name), MD_SOURCE.format(name), APACHE


def mdi(name):
    return lambda: SRC.mdi(name), MDI_SOURCE.format(name), APACHE


def ours(builder, from_inter=False):
    return builder, OURS_INTER if from_inter else OURS, OFL if from_inter else OWN


# ---- composed pictures -------------------------------------------------------------------------

def bold_letter(char):
    return lambda: SRC.letter(char, 17.0, 4.0, 20.5)


def letters_with_arrow(first, second):
    """Small letters first and second side by side above an arrow from first to second."""
    def build():
        contours = SRC.letter(first, 8.5, 3.0, 11.0) + SRC.letter(second, 8.5, 14.0, 11.0)
        contours += [rect(4.0, 15.2, 13.0, 1.8), arrow_head(21.0, 16.1, 0.0, 5.0, 3.4)]
        return contours
    return build


def thin_chevron_down():
    return [polyline([(5.0, 8.5), (12.0, 15.5), (19.0, 8.5)], 1.2)]


def seven_segment(segments):
    """A seven-segment digit on a 10 x 18 cell: segments among "abcdefg"."""
    x0, y0, w, h, t = 7.0, 3.0, 10.0, 18.0, 2.0
    gap = 0.35
    half = t / 2
    mid = y0 + h / 2

    def horizontal(y):
        a, b = x0 + gap + half, x0 + w - gap - half
        return polygon([(a - half, y), (a, y - half), (b, y - half), (b + half, y), (b, y + half), (a, y + half)])

    def vertical(x, top, bottom):
        a, b = top + gap + half, bottom - gap - half
        return polygon([(x, a - half), (x + half, a), (x + half, b), (x, b + half), (x - half, b), (x - half, a)])

    table = {
        "a": lambda: horizontal(y0 + half),
        "g": lambda: horizontal(mid),
        "d": lambda: horizontal(y0 + h - half),
        "f": lambda: vertical(x0 + half, y0 + half, mid),
        "b": lambda: vertical(x0 + w - half, y0 + half, mid),
        "e": lambda: vertical(x0 + half, mid, y0 + h - half),
        "c": lambda: vertical(x0 + w - half, mid, y0 + h - half),
    }
    return lambda: [table[s]() for s in segments]


DIGIT_SEGMENTS = ["abcdef", "bc", "abged", "abgcd", "fgbc", "afgcd", "afgedc", "abc", "abcdefg", "abcdfg"]


def segment_colon():
    return [rect(10.6, 7.6, 2.8, 2.8), rect(10.6, 14.6, 2.8, 2.8)]


def segment_point():
    return [rect(10.6, 17.6, 2.8, 2.8)]


def thin_cross():
    return [stroke(5.0, 5.0, 19.0, 19.0, 1.1), stroke(19.0, 5.0, 5.0, 19.0, 1.1)]


def corner_square_arrow(outward):
    """A small filled square in the lower left corner and an arrow leaving it (outward) or
    pointing into it."""
    contours = [rect(3.0, 13.0, 8.0, 8.0)]
    if outward:
        contours += [stroke(10.0, 14.0, 18.2, 5.8, 2.0), arrow_head(21.0, 3.0, -45.0, 6.5, 3.6)]
    else:
        contours += [stroke(21.0, 3.0, 15.2, 8.8, 2.0), arrow_head(12.5, 11.5, 135.0, 6.5, 3.6)]
    return contours


def square_with_arrow(outward):
    """A small square outline with an arrow leaving its corner (outward) or pointing into it."""
    contours = [rect(3.0, 11.0, 10.0, 10.0), rect(5.0, 13.0, 6.0, 6.0, hole=True)]
    if outward:
        contours += [stroke(13.0, 11.0, 18.2, 5.8, 2.0), arrow_head(21.0, 3.0, -45.0, 6.5, 3.6)]
    else:
        contours += [stroke(21.0, 3.0, 17.8, 6.2, 2.0), arrow_head(14.0, 10.0, 135.0, 6.5, 3.6)]
    return contours


def expand_corner():
    return corner_square_arrow(True)


def device_front():
    """A device front: rounded rectangle with two round dials and three small circles (holes)."""
    contours = [rounded_rect(2.0, 6.0, 20.0, 12.0, 2.0)]
    for cx in (7.0, 13.0):
        contours += [circle(cx, 11.0, 2.8, hole=True), circle(cx, 11.0, 1.9), stroke(cx, 11.0, cx, 9.3, 0.7, hole=True)]
    for cx in (16.6, 18.4):
        contours.append(circle(cx, 9.6, 0.75, hole=True))
    contours.append(circle(17.5, 12.2, 0.75, hole=True))
    contours.append(rect(5.0, 15.2, 14.0, 0.9, hole=True))
    return contours


# ---- the icon font's table ---------------------------------------------------------------------

def icon_table():
    """code point -> (picture, builder, source, licence); from the glyph list of look/IconGlyphs."""
    t = {}

    def add(char, picture, drawing):
        builder, source, licence = drawing
        t[ord(char)] = (picture, builder, source, licence)

    add("!", "three horizontal bars (both \"!\" constants)", md("menu"))
    add('"', "three dots in a row", md("more_horiz"))
    add("#", "three dots in a column", md("more_vert"))
    add("$", "backspace key with a cross", md("backspace"))
    add("%", "speech bubble", md("chat_bubble"))
    add("&", "document", md("description"))
    add("'", "open folder", md("folder_open"))
    add("(", "floppy disk", md("save"))
    add(")", "floppy disk with a label field", mdi("floppy"))
    add("*", "clock with a paper scroll", md("pending_actions"))
    add("+", "gear wheel", md("settings"))
    add(",", "computer with a screen", md("computer"))
    add("-", "letter i in a circle outline", md("info_outline"))
    add(".", "letter i in a filled circle", md("info"))
    add("/", "window with a cross", md("disabled_by_default"))
    add("0", "two overlapping windows", md("filter_none"))
    add("1", "clipboard with a document", md("content_paste"))
    add("2", "two squares with a plus", md("library_add"))
    add("3", "scissors", md("content_cut"))
    add("4", "cross", md("close"))
    add("5", "plus", md("add"))
    add("6", "arrow curving back to the left (undo)", md("undo"))
    add("7", "arrow curving on to the right (redo)", md("redo"))
    add("8", "two horizontal bars", md("drag_handle"))
    add("9", "two circling arrows (reset to defaults)", md("sync"))
    add(":", "circling arrow", md("refresh"))
    add(";", "chevron pointing left", md("chevron_left"))
    add("<", "chevron pointing right", md("chevron_right"))
    add("=", "chevron pointing up", md("expand_less"))
    add(">", "chevron pointing down", md("expand_more"))
    add("?", "thin chevron pointing down", ours(thin_chevron_down))
    add("@", "clock with a backward arrow", md("history"))
    add("A", "magnifying glass", md("search"))
    add("B", "wrench", md("build"))
    add("C", "loudspeaker with sound waves", md("volume_up"))
    add("D", "five-pin round connector", mdi("midi-port"))
    add("E", "painter's palette", md("palette"))
    add("F", "keyboard", md("keyboard"))
    add("G", "exclamation mark in a filled triangle", md("warning"))
    add("H", "question mark in a filled circle", md("help"))
    add("I", "square with a diagonal arrow", md("open_in_new"))
    add("J", "pencil", md("edit"))
    add("K", "power symbol", md("power_settings_new"))
    add("L", "waste bin", md("delete"))
    add("M", "pipette", md("colorize"))
    add("N", "open folder (filled)", mdi("folder-open"))
    add("O", "chain link", md("link"))
    add("P", "pin", md("push_pin"))
    add("Q", "chip", md("memory"))
    add("R", "bold letter A (state A)", ours(bold_letter("A"), True))
    add("S", "small letters A and B with an arrow from A to B", ours(letters_with_arrow("A", "B"), True))
    add("T", "bold letter B (state B)", ours(bold_letter("B"), True))
    add("U", "small letters B and A with an arrow from B to A", ours(letters_with_arrow("B", "A"), True))
    add("Z", "slider panel", md("tune"))
    add("^", "rotary knob", mdi("knob"))
    add("]", "two stacked windows", md("view_agenda"))
    add("`", "jigsaw piece", md("extension"))
    add("a", "tick in a filled circle", md("check_circle"))
    add("b", "book with the letter i", mdi("book-information-variant"))
    add("c", "arrow into a square corner", md("call_received"))
    add("d", "arrow out of a square corner", md("call_made"))
    add("e", "window with four arrow heads (window size)", md("settings_overscan"))
    add("f", "rising steps", md("stairs"))
    add("i", "two arrows merging", md("call_merge"))
    add("j", "two arrows in a circle", md("swap_horizontal_circle"))
    add("k", "closed folder", md("folder"))
    add("l", "two documents", md("file_copy"))
    add("m", "plus in a filled circle", md("add_circle"))
    add("n", "command prompt", md("terminal"))
    add("\u00a1", "colon of a seven-segment display", ours(segment_colon))
    add("\u00a2", "point of a seven-segment display", ours(segment_point))
    for digit in range(10):
        add(chr(0xa3 + digit), f"seven-segment digit {digit}", ours(seven_segment(DIGIT_SEGMENTS[digit])))
    return t


MAPPED = list(range(0x21, 0x6f)) + list(range(0xa1, 0xae))


def centred(contours):
    """The contours moved so their bounds are centred on the grid."""
    x_min, y_min, x_max, y_max = shapes.bounds(contours)
    dx = GRID / 2 - (x_min + x_max) / 2
    dy = GRID / 2 - (y_min + y_max) / 2
    return shapes.transformed(contours, (1, 0, 0, 1, dx, dy))


def to_em(contours):
    scale = UNITS_PER_EM / GRID
    # y down on the grid, y up in the em (baseline at the bottom, ascender at the top).
    return shapes.transformed(contours, (scale, 0, 0, -scale, 0, UNITS_PER_EM))


def tt_glyph(contours):
    pen = TTGlyphPen(None)
    cu2qu = Cu2QuPen(pen, 0.5, reverse_direction=False)
    for contour in contours:
        shapes.replay(contour, cu2qu)
    return pen.glyph()


def build_icon_font():
    table = icon_table()
    glyph_order = [".notdef", "blank"]
    glyphs = {".notdef": TTGlyphPen(None).glyph(), "blank": TTGlyphPen(None).glyph()}
    cmap = {}
    for code in MAPPED:
        if code not in table:
            cmap[code] = "blank"
            continue
        name = f"uni{code:04X}"
        contours = to_em(centred(table[code][1]()))
        glyphs[name] = tt_glyph(contours)
        glyph_order.append(name)
        cmap[code] = name

    fb = FontBuilder(UNITS_PER_EM, isTTF=True)
    fb.font.recalcTimestamp = False
    fb.setupGlyphOrder(glyph_order)
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({name: (UNITS_PER_EM, 0) for name in glyph_order})
    for name in glyph_order:
        glyph = fb.font["glyf"][name]
        glyph.recalcBounds(fb.font["glyf"])
        fb.font["hmtx"][name] = (UNITS_PER_EM, getattr(glyph, "xMin", 0))
    fb.setupHorizontalHeader(ascent=UNITS_PER_EM, descent=0)
    fb.setupNameTable({"familyName": FAMILY, "styleName": "Regular", "uniqueFontIdentifier": f"{FAMILY}-Regular;lookassets",
                       "fullName": FAMILY, "psName": f"{FAMILY}-Regular", "version": "Version 1.000"})
    fb.setupOS2(sTypoAscender=UNITS_PER_EM, sTypoDescender=0, sTypoLineGap=0, usWinAscent=UNITS_PER_EM, usWinDescent=0,
                achVendID="NONE", fsType=0)
    fb.setupPost()
    fb.setupHead(unitsPerEm=UNITS_PER_EM, created=0x7c259dc0, modified=0x7c259dc0, fontRevision=1.0)
    fb.setupMaxp()
    buffer = io.BytesIO()
    fb.font.save(buffer)
    return buffer.getvalue(), table


def write_icon_font(out_dir, report, write):
    data, table = build_icon_font()
    write(os.path.join(out_dir, "icons", "icons.ttf"), data)
    lines = [f"# The icon font (embedded resource 16, tools/lookassets/icons.py): {UNITS_PER_EM} units per em,",
             "# code points U+0021..U+006E and U+00A1..U+00AD; code point | character | picture | source | licence",
             "# Apache-2.0: resources/look/LICENSE-Apache-2.0.txt; OFL-1.1: resources/look/fonts/OFL.txt.", ""]
    for code in MAPPED:
        char = chr(code)
        if code in table:
            picture, _, source, licence = table[code]
        else:
            picture, source, licence = "blank (no constant names it)", "-", "-"
        lines.append(f"U+{code:04X} | {char} | {picture} | {source} | {licence}")
    write(os.path.join(out_dir, "icons", "MAPPING.txt"), ("\n".join(lines) + "\n").encode("utf-8"))
    report.append(f"icons.ttf: {len(data)} bytes, {len(table)} pictures, {len(MAPPED) - len(table)} blank")


# ---- framework images --------------------------------------------------------------------------

def number(value):
    text = f"{value:.2f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def svg_path(contours, view_box):
    pen = SVGPathPen(None, ntos=number)
    scale = view_box / GRID
    for contour in shapes.transformed(contours, (scale, 0, 0, scale, 0, 0)):
        shapes.replay(contour, pen)
    return pen.getCommands()


def svg_document(view_box, layers):
    body = "".join(f'<path fill="{colour}" d="{svg_path(contours, view_box)}"/>' for colour, contours in layers)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{view_box}" height="{view_box}" '
            f'viewBox="0 0 {view_box} {view_box}">{body}</svg>\n').encode("utf-8")


def info_sign():
    disc = [circle(12.0, 12.0, 10.0)]
    letter = [rect(10.9, 10.3, 2.2, 7.2), circle(12.0, 7.6, 1.35)]
    return [("#1e88e5", disc), ("#ffffff", letter)]


def holiday_decoration():
    """A bauble on a holly sprig: gold bauble, green leaves, red berries."""
    leaves_dark = [ellipse(7.6, 6.0, 4.6, 1.9, rotation_deg=-28.0), ellipse(16.4, 6.0, 4.6, 1.9, rotation_deg=28.0)]
    leaves_light = [ellipse(12.0, 4.2, 1.5, 3.2)]
    veins = [stroke(4.2, 7.6, 11.0, 4.4, 0.35), stroke(19.8, 7.6, 13.0, 4.4, 0.35)]
    berries = [circle(10.6, 7.4, 1.3), circle(13.4, 7.4, 1.3), circle(12.0, 8.9, 1.3)]
    cap = [rounded_rect(10.3, 9.6, 3.4, 2.0, 0.4)]
    bauble = [circle(12.0, 16.2, 6.2)]
    bands = [rect(6.2, 14.6, 11.6, 0.9), rect(6.2, 17.2, 11.6, 0.9)]
    shine = [ellipse(9.6, 13.8, 1.3, 0.8, rotation_deg=-35.0)]
    return [("#2e7d32", leaves_dark), ("#43a047", leaves_light), ("#1b5e20", veins), ("#b8860b", cap),
            ("#d4a017", bauble), ("#c62828", bands), ("#fff3c4", shine), ("#d32f2f", berries)]


def pumpkin():
    body_back = [ellipse(7.6, 14.2, 5.0, 6.6), ellipse(16.4, 14.2, 5.0, 6.6)]
    body_front = [ellipse(12.0, 14.4, 4.6, 7.0)]
    grooves = [stroke(9.4, 8.8, 9.0, 19.8, 0.45), stroke(14.6, 8.8, 15.0, 19.8, 0.45)]
    stem = [polygon([(11.0, 8.2), (11.4, 4.4), (12.9, 3.2), (13.6, 3.9), (12.6, 5.0), (13.0, 8.2)])]
    leaf = [ellipse(16.0, 5.6, 2.6, 1.1, rotation_deg=-20.0)]
    return [("#e65100", body_back), ("#fb8c00", body_front), ("#bf360c", grooves), ("#558b2f", stem), ("#7cb342", leaf)]


def images():
    """id -> (view box, layers builder, description, source, licence)."""
    t = {}
    table = icon_table()

    def black(builder):
        return lambda: [("#000000", centred(builder()))]

    def same_as_glyph(char):
        return black(table[ord(char)][1]), table[ord(char)][2], table[ord(char)][3]

    def add(image_id, view_box, description, drawing):
        builder, source, licence = drawing
        t[image_id] = (view_box, builder, description, source, licence)

    add(64008, 512, "information sign, white i on a blue disc", (info_sign, OURS, OWN))
    add(64009, 512, "chevron pointing up", same_as_glyph("="))
    add(64010, 512, "chevron pointing down", same_as_glyph(">"))
    add(64011, 512, "device front (white)", (lambda: [("#ffffff", centred(device_front()))], OURS, OWN))
    add(64012, 512, "thin cross (close)", (black(thin_cross), OURS, OWN))
    add(64014, 512, "letter A", (black(bold_letter("A")), OURS_INTER, OFL))
    add(64015, 512, "letter B", (black(bold_letter("B")), OURS_INTER, OFL))
    add(64016, 512, "two overlapping documents (copy)", same_as_glyph("l"))
    add(64017, 512, "waste bin", same_as_glyph("L"))
    add(64018, 512, "screen with four arrow heads (window size)", same_as_glyph("e"))
    add(64019, 100, "jack plug with cable", (black(lambda: SRC.mdi("audio-input-stereo-minijack")),
                                              MDI_SOURCE.format("audio-input-stereo-minijack"), APACHE))
    add(64020, 512, "three horizontal bars (menu)", same_as_glyph("!"))
    add(64021, 512, "loudspeaker with a cross (mute)", (black(lambda: SRC.mdi("volume-mute")),
                                                        MDI_SOURCE.format("volume-mute"), APACHE))
    add(64022, 512, "chevron pointing left", same_as_glyph(";"))
    add(64023, 512, "chevron pointing right", same_as_glyph("<"))
    add(64024, 512, "open folder", same_as_glyph("'"))
    add(64025, 512, "open folder (same bytes as 64024)", same_as_glyph("'"))
    add(64026, 512, "question mark in a circle", (black(lambda: SRC.md("help_outline")), MD_SOURCE.format("help_outline"), APACHE))
    add(64027, 512, "arrow curving to the right (redo)", same_as_glyph("7"))
    add(64028, 512, "floppy disk (save)", same_as_glyph("("))
    add(64029, 512, "floppy disk with a label field (save as)", same_as_glyph(")"))
    add(64030, 512, "arrow curving to the left (undo)", same_as_glyph("6"))
    add(64031, 512, "winter holiday decoration (coloured)", (holiday_decoration, OURS, OWN))
    add(64032, 512, "pumpkin (coloured)", (pumpkin, OURS, OWN))
    add(64041, 512, "small square in a corner with an arrow leaving it (expand)", (black(expand_corner), OURS, OWN))
    add(64042, 512, "frame with four arrow heads pointing outward", (black(lambda: SRC.md("settings_overscan")),
                                                                     MD_SOURCE.format("settings_overscan"), APACHE))
    add(64043, 512, "small square with an arrow pointing away (maximise)", (black(lambda: square_with_arrow(True)), OURS, OWN))
    add(64044, 512, "small square with an arrow pointing into it (restore)", (black(lambda: square_with_arrow(False)), OURS, OWN))
    return t


# ---- the two switch strips (PNG) ---------------------------------------------------------------

FRAME_W, FRAME_H = 134, 64


def png_with_frame_chunks(image):
    """PNG bytes of a Pillow image with "frame_w=<w>" and "frame_h=<h>" tEXt chunks before IDAT."""
    from PIL import PngImagePlugin
    info = PngImagePlugin.PngInfo()
    info.add_text(f"frame_w={FRAME_W}", "")
    info.add_text(f"frame_h={FRAME_H}", "")
    buffer = io.BytesIO()
    image.save(buffer, format="PNG", pnginfo=info, compress_level=9, optimize=False)
    data = buffer.getvalue()
    assert data.index(b"frame_w=") < data.index(b"IDAT")
    return data


def switch_strip(on_colour, palette):
    from PIL import Image, ImageDraw
    s = 4  # drawn at four times the size, then reduced: smooth edges
    image = Image.new("RGBA", (FRAME_W * s, FRAME_H * 2 * s), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    for frame, on in ((0, False), (1, True)):
        top = frame * FRAME_H * s
        track = (14 * s, top + 12 * s, (FRAME_W - 14) * s, top + 52 * s)
        draw.rounded_rectangle(track, radius=20 * s, fill=on_colour if on else (58, 58, 60, 255),
                               outline=(20, 20, 22, 255), width=2 * s)
        knob_x = (FRAME_W - 14 - 20) * s if on else (14 + 20) * s
        centre_y = top + 32 * s
        draw.ellipse((knob_x - 17 * s, centre_y - 17 * s, knob_x + 17 * s, centre_y + 17 * s),
                     fill=(236, 236, 236, 255) if on else (150, 150, 152, 255), outline=(30, 30, 32, 255), width=2 * s)
    image = image.resize((FRAME_W, FRAME_H * 2), Image.LANCZOS)
    if palette:
        image = image.quantize(colors=64, method=Image.Quantize.FASTOCTREE, dither=Image.Dither.NONE)
    return png_with_frame_chunks(image)


def write_images(out_dir, report, write):
    for image_id, (view_box, builder, description, source, licence) in sorted(images().items()):
        data = svg_document(view_box, builder())
        write(os.path.join(out_dir, "images", f"{image_id}.svg"), data)
    strips = {64013: switch_strip((211, 47, 47, 255), palette=False), 64033: switch_strip((67, 160, 71, 255), palette=True)}
    for image_id, data in strips.items():
        write(os.path.join(out_dir, "images", f"{image_id}.png"), data)

    lines = ["# The framework images (tools/lookassets/icons.py): id | file | picture | source | licence", ""]
    for image_id, (view_box, _, description, source, licence) in sorted(images().items()):
        lines.append(f"{image_id} | images/{image_id}.svg ({view_box} x {view_box}) | {description} | {source} | {licence}")
    lines.append(f"64013 | images/64013.png (134 x 128, RGBA) | switch strip, off above, on (red) below | {OURS} | {OWN}")
    lines.append(f"64033 | images/64033.png (134 x 128, palette) | switch strip, off above, on (green) below | {OURS} | {OWN}")
    write(os.path.join(out_dir, "images", "MAPPING.txt"), ("\n".join(lines) + "\n").encode("utf-8"))
    report.append(f"images: {len(images())} SVG, 2 PNG")
