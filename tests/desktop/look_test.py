"""The window as it opens, pixel for pixel: a capture of the real window on a
private Xvfb against the reference picture of its look at that resolution.

    look_test.py --zirvo PATH --dpi 96|192 [--write-reference]

With --write-reference it writes the reference picture instead of comparing.
"""

import filecmp
import os
import subprocess
import sys
import tempfile
import unittest

import game_window as gw
from xsession import XSession

HERE = os.path.dirname(os.path.abspath(__file__))
WRITE = "--write-reference" in sys.argv
if WRITE:
    sys.argv.remove("--write-reference")


def reference_path(dpi):
    return os.path.join(HERE, "look", f"window-{dpi}dpi.png")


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


def differing_pixels(session, a, b):
    """How many pixels of two pictures differ (ImageMagick's AE metric)."""
    result = session.run(["compare", "-metric", "AE", a, b, "null:"], check=False)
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
            if WRITE:
                os.replace(shot, reference_path(dpi))
                return
            size = session.run(["identify", "-format", "%wx%h", shot]).stdout
            expected = session.run(["identify", "-format", "%wx%h", reference_path(dpi)]).stdout
            self.assertEqual(size, expected)
            self.assertEqual(differing_pixels(session, shot, reference_path(dpi)), 0,
                             f"the window at {dpi} dpi differs from {reference_path(dpi)}")


if __name__ == "__main__":
    gw.main()
