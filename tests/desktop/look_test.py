"""The window as it opens, pixel for pixel: a capture of the real window on a
private Xvfb against the reference picture of its look at that resolution,
drawn with the same face.

    look_test.py --zirvo PATH --dpi 96|192 [--write-reference]

The text's pixels follow the face's file: Liberation Sans 1.07 and 2.1 draw
the window's captions differently, while Qt 6.4 and 6.8, FreeType 2.12 and
2.13 drew each of them alike. Each face the window has been checked with has
its own reference pictures, in look/FACE/, named after the font files the
game itself has open, with their versions. The capture must equal its face's
picture exactly; with a face that has no picture the test fails and names
it, with the FreeType that drew it. With --write-reference it writes the
picture for the face it runs with instead of comparing (look at it before
it goes in). The pictures of different faces may differ only inside the
rectangles where the controls draw their texts: a new face's picture with a
moved or missing control, border or colour does not pass.
"""

import ctypes
import filecmp
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import game_window as gw
from xsession import XSession

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCES = os.path.join(HERE, "look")
WRITE = "--write-reference" in sys.argv
if WRITE:
    sys.argv.remove("--write-reference")

FONT_SUFFIXES = (".ttf", ".otf", ".ttc", ".pfb", ".pfa", ".pcf", ".pcf.gz", ".woff", ".woff2")


def mapped_files(pid):
    """The files a process has mapped into its memory."""
    with open(f"/proc/{pid}/maps") as maps:
        fields = (line.split(maxsplit=5) for line in maps)
        return sorted({f[5].strip() for f in fields if len(f) == 6 and f[5].startswith("/")})


def freetype_version(library):
    """The version of the FreeType library at a path, as it reports it."""
    freetype = ctypes.CDLL(library)
    handle = ctypes.c_void_p()
    if freetype.FT_Init_FreeType(ctypes.byref(handle)) != 0:
        raise RuntimeError(f"{library} did not start")
    numbers = [ctypes.c_int() for _ in range(3)]
    freetype.FT_Library_Version(handle, *map(ctypes.byref, numbers))
    freetype.FT_Done_FreeType(handle)
    return ".".join(str(n.value) for n in numbers)


def font_version(path):
    """A font file's own version, its fontRevision (e.g. 2.1); for a file
    that is no OpenType or TrueType font, the start of its SHA-256."""
    with open(path, "rb") as font:
        data = font.read()
    # A collection's first font, or the file's one font.
    start = struct.unpack(">I", data[12:16])[0] if data[:4] == b"ttcf" else 0
    if data[start:start + 4] in (b"\0\1\0\0", b"OTTO", b"true"):
        tables = struct.unpack(">H", data[start + 4:start + 6])[0]
        for entry in range(start + 12, start + 12 + 16 * tables, 16):
            tag, _, offset, _ = struct.unpack(">4sIII", data[entry:entry + 16])
            if tag == b"head":
                revision = struct.unpack(">i", data[offset + 4:offset + 8])[0]
                return f"{round(revision / 65536, 3):g}"
    return hashlib.sha256(data).hexdigest()[:12]


def drawn_with(pid):
    """What draws the text of a running game: the font files it has open,
    each with its version, as one name (e.g. LiberationSans-Bold-2.1), and
    the version of its FreeType."""
    files = mapped_files(pid)
    fonts = [f for f in files if f.lower().endswith(FONT_SUFFIXES)]
    freetypes = [f for f in files if os.path.basename(f).startswith("libfreetype.so")]
    if not fonts or len(freetypes) != 1:
        raise AssertionError(f"the game has no font or no single FreeType open: {files}")
    faces = "+".join(f"{os.path.basename(f).split('.')[0]}-{font_version(f)}" for f in fonts)
    return faces, freetype_version(freetypes[0])


LAYOUT = os.path.join(HERE, "..", "..", "window", "form_layout.h")


def layout_table():
    """The window's controls from its layout table: name to (kind,
    container, left, top, width, height), in twips."""
    with open(LAYOUT) as layout:
        table = layout.read()
    row = re.compile(r'\{"(\w+)", ControlKind::(\w+), "(\w+)", "[^"]*", (\d+), (\d+), (\d+), (\d+),')
    controls = {m[0]: (m[1], m[2], *map(int, m[3:])) for m in row.findall(table)}
    if len(controls) != 12:
        raise AssertionError(f"{len(controls)} controls read from {LAYOUT}, not 12")
    return controls


def pixels(twips, dpi):
    """Twips to pixels, as the window's TwipsToPixels rounds them."""
    return int(twips * dpi / 1440 + 0.5)


def control_rectangle(controls, name, dpi):
    """A control's rectangle in the window (left, top, width, height), in pixels."""
    _, container, left, top, width, height = controls[name]
    if container != "Form1":
        left, top = left + controls[container][2], top + controls[container][3]
    return pixels(left, dpi), pixels(top, dpi), pixels(width, dpi), pixels(height, dpi)


def text_rectangles(dpi):
    """The rectangles (left, top, right, bottom, in pixels, inclusive) where
    the window's controls draw their texts, from the window's layout table:
    a label's whole rectangle, the inside of a button or a text box, and the
    frame's caption band above its hint."""
    controls = layout_table()
    scale = dpi // 96
    rectangles = []
    for name, (kind, *_) in controls.items():
        left, top, width, height = control_rectangle(controls, name, dpi)
        inset = {"Label": 0, "TextBox": scale, "PushButton": 2 * scale, "Frame": scale}[kind]
        box = [left + inset, top + inset, left + width - 1 - inset, top + height - 1 - inset]
        if kind == "Frame":  # the caption: from the frame's top to its hint
            hint = next(c for c in controls.values() if c[1] == name)
            box[1], box[3] = top, top + pixels(hint[3], dpi) - 1
        rectangles.append(tuple(box))
    return rectangles


def without_texts(picture, rectangles, out):
    """A copy of a picture with the rectangles painted over."""
    draws = [arg for r in rectangles for arg in ("-draw", "rectangle %d,%d %d,%d" % r)]
    subprocess.run(["convert", picture, "-fill", "black", *draws, out], check=True)


def reference_path(faces, dpi):
    return os.path.join(REFERENCES, faces, f"window-{dpi}dpi.png")


def settled_capture(session, window, scratch):
    """The window once two captures in a row agree: fully drawn."""
    shots = [os.path.join(scratch, f"{n}.png") for n in range(2)]
    for attempt in range(200):
        session.run(["import", "-window", str(window), "+set", "date:create", "+set",
                     "date:modify", "-define", "png:exclude-chunks=date,time,tIME",
                     shots[attempt % 2]])
        if attempt > 0 and filecmp.cmp(*shots, shallow=False):
            return shots[0]
    raise AssertionError("the window did not settle")


def differing_pixels(a, b):
    """How many pixels of two pictures differ (ImageMagick's AE metric)."""
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True,
                            text=True)
    # compare prints the count on standard error; 1 is "they differ", 2 an error.
    if result.returncode == 2:
        raise AssertionError(f"compare failed: {result.stderr}")
    return float(result.stderr.split()[0])


class LookTest(unittest.TestCase):
    def test_the_window_as_it_opens(self):
        dpi = gw.Options.dpi
        with XSession(dpi=dpi) as session, tempfile.TemporaryDirectory() as scratch:
            game = session.popen([gw.Options.zirvo], stdout=subprocess.DEVNULL)
            window = session.wait_for_window(game.pid)
            # The pointer off the window, so that nothing is hovered.
            width, height = session.size
            session.xdotool("mousemove", "--sync", width - 1, height - 1)
            shot = settled_capture(session, window, scratch)
            faces, freetype = drawn_with(game.pid)
            reference = reference_path(faces, dpi)
            if WRITE:
                os.makedirs(os.path.dirname(reference), exist_ok=True)
                shutil.copyfile(shot, reference)
                print(f"wrote {reference}")
                return
            known = sorted(os.listdir(REFERENCES))
            self.assertTrue(os.path.exists(reference),
                            f"no reference picture of the window at {dpi} dpi drawn with "
                            f"{faces} (by FreeType {freetype}); there are pictures for "
                            f"{', '.join(known)}: write one with --write-reference and look at it")
            size = session.run(["identify", "-format", "%wx%h", shot]).stdout
            expected = session.run(["identify", "-format", "%wx%h", reference]).stdout
            self.assertEqual(size, expected)
            self.assertEqual(differing_pixels(shot, reference), 0,
                             f"the window at {dpi} dpi differs from {reference}")

    def test_the_faces_pictures_differ_only_in_their_texts(self):
        dpi = gw.Options.dpi
        pictures = sorted(p for p in (reference_path(f, dpi) for f in os.listdir(REFERENCES))
                          if os.path.exists(p))
        rectangles = text_rectangles(dpi)
        with tempfile.TemporaryDirectory() as scratch:
            masked = {}
            for n, picture in enumerate(pictures):
                masked[picture] = os.path.join(scratch, f"{n}.png")
                without_texts(picture, rectangles, masked[picture])
            for first, second in zip(pictures, pictures[1:]):
                with self.subTest(first=first, second=second):
                    self.assertEqual(differing_pixels(masked[first], masked[second]), 0)

    def test_a_control_moved_one_pixel_differs_outside_the_texts(self):
        """The text rectangles leave what the window draws around its texts
        to be compared: a picture with one of its framed controls moved one
        pixel to the right still differs from the original once both have
        their texts painted over."""
        dpi = gw.Options.dpi
        controls = layout_table()
        rectangles = text_rectangles(dpi)
        original = reference_path(sorted(os.listdir(REFERENCES))[0], dpi)
        with tempfile.TemporaryDirectory() as scratch:
            masked = os.path.join(scratch, "original.png")
            without_texts(original, rectangles, masked)
            for name, (kind, *_) in controls.items():
                if kind == "Label":
                    continue
                with self.subTest(control=name):
                    left, top, width, height = control_rectangle(controls, name, dpi)
                    moved = os.path.join(scratch, f"{name}.png")
                    subprocess.run(["convert", original, "(", "+clone", "-crop",
                                    f"{width}x{height}+{left}+{top}", "+repage", ")",
                                    "-geometry", f"+{left + 1}+{top}", "-composite", moved],
                                   check=True)
                    without_texts(moved, rectangles, moved)
                    self.assertGreater(differing_pixels(moved, masked), 0)


if __name__ == "__main__":
    gw.main()
