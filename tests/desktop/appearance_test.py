"""The game as a low-vision player sees it on GNOME: with the desktop's dark
style, its high contrast and its large text, each set in the session's own
settings before the desktop starts (mutter nested in a private Xvfb, with
the settings portal every GNOME session runs), and once changed while the
game runs; and on KDE Plasma with Breeze Dark (KWin, with the KDE platform
theme). Everything is measured from screenshots: the window's
background, the contrast of each text with what is behind it and of each
control's edge with the window (WCAG's ratio of relative luminances), the
window's size, the title bar's and the win box's colours.

    appearance_test.py --zirvo PATH --bell-watch PATH --qt-version X.Y.Z
                       --case dark|high-contrast|dark-high-contrast|large-text|large-text-x11|
                              large-text-live-x11|live|kde-dark|late-text-size
                       --late-look-probe PATH
"""

import collections
import glob
import os
import subprocess
import time
import unittest

import desktops_test as dt
import game_window as gw

INTERFACE = "org.gnome.desktop.interface"
A11Y = "org.gnome.desktop.a11y.interface"
DARK = (INTERFACE, "color-scheme", "prefer-dark")
HIGH_CONTRAST = (A11Y, "high-contrast", "true")
LARGE_TEXT = (INTERFACE, "text-scaling-factor", "1.5")
BREEZE_DARK = "/usr/share/color-schemes/BreezeDark.colors"

# The form in twips (3120 by 4080), and the rectangles of what is measured.
FORM_TWIPS = (3120, 4080)
LABELS = {"Label3": (360, 120, 2535, 375), "Label1": (360, 480, 2535, 255),
          "Label4": (600, 1680, 1455, 255), "Label5": (600, 2040, 1215, 375)}
HINT = (120 + 120, 2400 + 240, 2655, 495)  # Label2, inside the frame
BOXES = {"Text1": (360, 840, 855, 615), "Text2": (2040, 1680, 615, 285),
         "Text3": (2040, 2010, 615, 285)}
BUTTONS = {"Command1": (1320, 840, 1455, 615), "Command3": (360, 3360, 1215, 495),
           "Command2": (1800, 3360, 975, 495)}
FRAME = (120, 2400, 2895, 855)


def luminance(rgb):
    def channel(value):
        v = value / 255
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = rgb
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


class Picture:
    """The pixels of a screenshot."""

    def __init__(self, path):
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True,
                              text=True, check=True).stdout.split()
        self.width, self.height = map(int, size)
        self.data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True,
                                   check=True).stdout

    def pixel(self, x, y):
        i = 3 * (y * self.width + x)
        return tuple(self.data[i:i + 3])

    def pixels(self, area):
        x, y, width, height = area
        for row in range(max(0, y), min(self.height, y + height)):
            for column in range(max(0, x), min(self.width, x + width)):
                yield self.pixel(column, row)

    def common(self, area):
        return collections.Counter(self.pixels(area)).most_common(1)[0][0]

    def most_contrast(self, area, against):
        return max((contrast(p, against) for p in self.pixels(area)), default=1.0)

    def bounds_of(self, colour, area):
        """The bounding box (x, y, width, height) of the pixels of a colour in an area."""
        x0, y0, width, height = area
        xs, ys = [], []
        for row in range(y0, y0 + height):
            for column in range(x0, x0 + width):
                if self.pixel(column, row) == colour:
                    xs.append(column)
                    ys.append(row)
        return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


class AppearanceTest(dt.DesktopTest):
    kind = "gnome-wayland"
    case = None
    platform = {}  # the player's QT_QPA_PLATFORM, where the case sets one

    def out_of_the_way(self):
        """The pointer off the desktop's screen (the nested compositor's, 800
        by 600, which draws it), so that it is in no screenshot; the keys
        reach the desktop only while the pointer is on it."""
        self.desktop.xdotool("mousemove", "--sync", dt.SCREEN[0] - 4, dt.SCREEN[1] - 4)

    def xft_dpi(self, dpi):
        """The resolution GNOME's settings daemon gives X programs for its
        text size (96 dpi times it), which no nested session has by itself."""
        self.desktop.run(["xrdb", "-nocpp", "-merge"], input=f"Xft.dpi: {dpi}\n")

    @classmethod
    def setUpClass(cls):
        if cls.case == "kde-dark":
            if not glob.glob("/usr/lib/*/qt6/plugins/platformthemes/KDEPlasmaPlatformTheme6.so"):
                raise unittest.SkipTest("no KDE platform theme for Qt 6 here "
                                        "(Debian 12's is Qt 5's)")
            if not os.path.exists(BREEZE_DARK):
                raise unittest.SkipTest(f"no {BREEZE_DARK} here")
            # Breeze Dark, as Plasma's Settings writes it into kdeglobals.
            with open(BREEZE_DARK) as scheme:
                cls.kdeglobals = (scheme.read().replace("[General]", "[General]\n"
                                                        "ColorScheme=BreezeDark", 1)
                                  + "\n[KDE]\nwidgetStyle=Breeze\n")
        super().setUpClass()

    def start_game(self):
        if self.case == "late-text-size":
            return None  # the probe's own forms
        self.out_of_the_way()
        self.empty = self.shot("empty")
        if self.case == "large-text-x11":
            self.xft_dpi(144)
        elif self.case == "large-text-live-x11":
            self.xft_dpi(120)
        game = dt.KeyboardGame(self.desktop, gw.Options.zirvo,
                               env=dict(dt.sanitizer_environment(), **self.platform))
        self.addCleanup(game.end)
        return game

    def window(self, name, wait_until=lambda form: True):
        """The window as the screen shows it: (picture, window area with its
        frame, form area, form background), once wait_until(measure) holds
        and the window is still: where two screenshots in a row find it, and
        in the same colour (the desktop may still be showing its opening
        animation; the guess box's cursor blinks all the while)."""
        last = None

        def measured():
            nonlocal last
            path = self.shot(name)
            area = dt.changed_area(self.empty, path)
            if area is None:
                return None
            picture = Picture(path)
            x, y, width, height = area
            background = picture.common((x, y + height // 2, width, height // 2))
            form = picture.bounds_of(background, area)
            still = (area, form, background) == last
            last = (area, form, background)
            result = (picture, area, form, background)
            return result if still and form[2] > 50 and wait_until(result) else None
        try:
            return gw.wait_for(measured, f"the window as {name}", interval=0.2)
        except AssertionError as failure:
            raise AssertionError(f"{failure}; last seen: window and form {last}") from None

    def keys_to_the_game(self, game, window):
        """A click on the heading, which gives the game the keys: they reach
        the window under the pointer of the Xvfb the desktop runs in, once
        the desktop has made the window active."""
        heading = self.place(window[2], LABELS["Label3"])
        game.click_at(*map(round, dt.centre(heading)))
        gw.wait_for(lambda: game.form.getState().contains(game.atspi.STATE_ACTIVE),
                    "the game's window active")
        gw.wait_for(lambda: gw.GameOnBus.focused(game) == "Text1", "the focus in the guess box")

    def still_shot(self, name, since):
        """A screenshot once the screen is still: two in a row that differ
        from since in the same area."""
        last = None

        def taken():
            nonlocal last
            path = self.shot(name)
            area = dt.changed_area(since, path)
            still = area is not None and area == last
            last = area
            return path if still else None
        return gw.wait_for(taken, f"the screen still for {name}", interval=0.2)

    @staticmethod
    def place(form, twips):
        """A rectangle of the form in twips, in screen pixels."""
        fx, fy, width, _ = form
        scale = width / FORM_TWIPS[0]
        x, y, w, h = twips
        return (round(fx + x * scale), round(fy + y * scale), round(w * scale), round(h * scale))

    def edge(self, picture, area, background, sides=("left", "right", "top", "bottom")):
        """The weakest side's contrast with the window: each side measured at
        its middle, the most contrasting of the pixels across the edge."""
        x, y, width, height = area
        cx, cy = x + width // 2, y + height // 2
        across = {"left": [(x + d, cy) for d in range(-1, 3)],
                  "right": [(x + width - 1 - d, cy) for d in range(-1, 3)],
                  "top": [(cx, y + d) for d in range(-1, 3)],
                  "bottom": [(cx, y + height - 1 - d) for d in range(-1, 3)]}
        return min(max(contrast(picture.pixel(*p), background) for p in across[side])
                   for side in sides)

    def assertLooks(self, measured, dark, high_contrast):
        picture, area, form, background = measured
        print(f"{self.case}: window {area}, form {form}, background #%02x%02x%02x" % background)
        self.assertEqual(luminance(background) < 0.2, dark, f"the background {background}")
        for name, twips in [*LABELS.items(), ("Label2", HINT)]:
            ratio = picture.most_contrast(self.place(form, twips), background)
            print(f"  {name}: {ratio:.2f}:1")
            self.assertGreaterEqual(ratio, 7, name)
        # The text boxes in the window's colours.
        for name, twips in BOXES.items():
            x, y, w, h = self.place(form, twips)
            self.assertEqual(picture.common((x + 3, y + 3, w - 6, h - 6)), background, name)
        least_edge = 4.5 if high_contrast else 3
        for name, twips in [*BOXES.items(), *BUTTONS.items()]:
            ratio = self.edge(picture, self.place(form, twips), background)
            print(f"  the edge of {name}: {ratio:.2f}:1")
            self.assertGreaterEqual(ratio, least_edge, f"the edge of {name}")
        ratio = self.edge(picture, self.place(form, FRAME), background, ("left", "right", "bottom"))
        print(f"  the edge of the hint box: {ratio:.2f}:1")
        self.assertGreaterEqual(ratio, least_edge, "the hint box's edge")
        for name, twips in BUTTONS.items():
            x, y, w, h = self.place(form, twips)
            inner = (x + 4, y + 4, w - 8, h - 8)
            fill = picture.common(inner)
            if high_contrast:
                self.assertEqual(fill, background, f"{name} in the window's colour")
            ratio = picture.most_contrast(inner, fill)
            print(f"  {name}'s caption: {ratio:.2f}:1")
            self.assertGreaterEqual(ratio, 7, f"{name}'s caption")
        # The frame's title bar, above the form, in the same style.
        x, y, width, _ = area
        title = picture.common((form[0], y, form[2], form[1] - y))
        self.assertEqual(luminance(title) < 0.2, dark, f"the title bar {title}")

    def assertFormSize(self, measured, size):
        _, _, form, _ = measured
        self.assertLessEqual(abs(form[2] - size[0]), 1, f"the form {form}")
        self.assertLessEqual(abs(form[3] - size[1]), 1, f"the form {form}")

    def play_and_see_the_win_box(self, game, dark, window):
        # The pointer stays on the heading, in each screenshot alike.
        self.keys_to_the_game(game, window)
        before = self.shot("before-the-win")
        box, count = self.play_to_the_win(game, lambda: game.key("alt+e"))
        with_box = self.still_shot("win-box", before)
        x, y, width, height = dt.changed_area(before, with_box)
        picture = Picture(with_box)
        # The box's own background: what most of the changed area shows
        # besides the game's own form.
        background = picture.common((x, y, width, height))
        print(f"  the win box's background #%02x%02x%02x" % background)
        self.assertEqual(luminance(background) < 0.2, dark)
        self.assertGreaterEqual(picture.most_contrast((x, y, width, height), background), 7)
        game.key("Return")
        gw.wait_for(lambda: game.win_box() is None, "the win box closed")
        return count

    def test_the_look(self):
        game = self.start_game()
        client = dt.CLIENT_SIZE
        large = tuple(round(side * 1.5) for side in client)
        # The game starts in the desktop's palette and takes the settings
        # once the portal answers, which it does not wait for: each picture
        # is the first that shows them.
        dark = lambda m: luminance(m[3]) < 0.2
        outlined = lambda m: m[0].common(self.place(m[2], BUTTONS["Command1"])) == m[3]
        grown = lambda m: abs(m[2][2] - large[0]) <= 1
        if self.case in ("dark", "kde-dark"):
            measured = self.window(self.case, dark)
            self.assertLooks(measured, True, False)
            self.play_and_see_the_win_box(game, True, measured)
        elif self.case == "high-contrast":
            self.assertLooks(self.window("high-contrast", outlined), False, True)
        elif self.case == "dark-high-contrast":
            self.assertLooks(self.window("dark-high-contrast",
                                         lambda m: dark(m) and outlined(m)), True, True)
        elif self.case in ("large-text", "large-text-x11"):
            measured = self.window(self.case, grown)
            self.assertFormSize(measured, large)
            self.assertLooks(measured, False, False)
        elif self.case == "live":
            self.live(game, client, large)
        elif self.case == "late-text-size":
            self.late_text_size(large)
        elif self.case == "large-text-live-x11":
            # GNOME on X11: the text size, changed while the game runs, as
            # the settings daemon changes it, the setting and Xft.dpi
            # together; the toolkit keeps the resolution it started with.
            self.assertFormSize(self.window("large-text-1.25", lambda m: abs(m[2][2] - 260) <= 1),
                                (260, 340))
            for factor, size in ((1.5, large), (1.0, client)):
                self.xft_dpi(round(96 * factor))
                self.desktop.set(INTERFACE, "text-scaling-factor", str(factor))
                measured = self.window(f"large-text-{factor}",
                                       lambda m, w=size[0]: abs(m[2][2] - w) <= 1)
                self.assertFormSize(measured, size)
                self.assertLooks(measured, False, False)

    def late_text_size(self, large):
        """The text size taken at every moment of the window's first showing:
        the form is shown, and given text size 1.5 after 0 to 40 ms (every 4 ms) (where the
        desktop's answer comes while the desktop places the window, Qt 6.8 on
        Wayland once lost the new size)."""
        self.out_of_the_way()
        self.empty = self.shot("empty")
        # On the platform the game takes there: before Qt 6.8, X11 through
        # Xwayland.
        platform = [] if dt.qt_at_least(6, 8) else ["-platform", "xcb"]
        for delay in range(0, 44, 4):
            probe = self.desktop.popen([gw.Options.late_look_probe, str(delay), *platform],
                                       env=dt.sanitizer_environment(), stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, text=True)
            try:
                size = tuple(map(int, probe.stdout.readline().split()))
                self.assertEqual(size, large, f"the form's size, the text size after {delay} ms")
                self.assertFormSize(self.window(f"late-{delay}"), large)
            finally:
                probe.stdin.close()
                probe.wait(timeout=gw.WAIT)
            gw.wait_for(lambda: dt.changed_area(self.empty, self.shot("gone")) is None,
                        "the probe's window gone")

    @staticmethod
    def guess_to_a_hint(game):
        """A game under way, with a hint: 37 guessed by Alt+E, and where 37
        is the secret (once in a hundred games), the win box closed and 38
        guessed. Returns the count and the last guess, as the form shows them."""
        for count, value in enumerate(("37", "38"), start=1):
            game.type(value)
            gw.wait_for(lambda: game.text("Text1") == value, f"{value} typed")
            game.key("alt+e")
            answer = gw.wait_for(lambda: game.win_box() or game.text("Text2") == str(count),
                                 f"the answer to {value}")
            if answer is True:
                return str(count), value
            game.key("Return")
            gw.wait_for(lambda: game.win_box() is None, "the win box closed")
            gw.wait_for(lambda: gw.GameOnBus.focused(game) == "Text1",
                        "the focus back in the guess box")
        raise AssertionError("38 won after 37 had")

    def live(self, game, client, large):
        """Each setting changed while the game runs, as Settings changes it;
        the game goes on as it was."""
        self.keys_to_the_game(game, self.window("light"))
        count, last = self.guess_to_a_hint(game)
        game.type("8")
        gw.wait_for(lambda: game.text("Text1") == "8", "8 typed")
        self.out_of_the_way()
        expected = {"Text1": "8", "Text2": count, "Text3": last}
        hint = game.text("Label2")
        steps = (("dark", DARK, lambda m: luminance(m[3]) < 0.2),
                 ("high-contrast", HIGH_CONTRAST,
                  lambda m: m[0].common(self.place(m[2], BUTTONS["Command1"])) == m[3]),
                 ("large-text", LARGE_TEXT, lambda m: abs(m[2][2] - large[0]) <= 1))
        for name, setting, arrived in steps:
            started = time.monotonic()
            self.desktop.set(*setting)
            measured = self.window(f"live-{name}", arrived)
            print(f"{name} reached the game after at most {time.monotonic() - started:.2f} s")
            self.assertEqual({k: game.text(k) for k in expected}, expected)
            self.assertEqual(game.text("Label2"), hint)
            self.assertEqual(gw.GameOnBus.focused(game), "Text1")
        self.assertFormSize(measured, large)
        self.assertLooks(measured, True, True)


CASES = {
    "dark": (DARK,),
    "high-contrast": (HIGH_CONTRAST,),
    "dark-high-contrast": (DARK, HIGH_CONTRAST),
    "large-text": (LARGE_TEXT,),
    "large-text-x11": (LARGE_TEXT,),
    "live": (),
    "large-text-live-x11": ((INTERFACE, "text-scaling-factor", "1.25"),),
    "kde-dark": (),
    "late-text-size": (),
}


def main():
    import argparse

    parser = argparse.ArgumentParser()
    parser.add_argument("--zirvo", required=True)
    parser.add_argument("--bell-watch", required=True)
    parser.add_argument("--qt-version", required=True)
    parser.add_argument("--late-look-probe", required=True)
    parser.add_argument("--case", required=True, choices=tuple(CASES))
    known, rest = parser.parse_known_args()
    gw.Options.zirvo, gw.Options.bell_watch = known.zirvo, known.bell_watch
    gw.Options.qt_version = known.qt_version
    gw.Options.late_look_probe = known.late_look_probe
    AppearanceTest.case = known.case
    AppearanceTest.settings = CASES[known.case]
    AppearanceTest.shots_name = f"appearance-{known.case}"
    if known.case == "large-text-live-x11":
        AppearanceTest.kind = "gnome-x11"
    if known.case == "kde-dark":
        # KDE Plasma with Breeze Dark: the game in the KDE platform theme's
        # colours, as a Plasma session gives every Qt program.
        AppearanceTest.kind = "kde-wayland"
        AppearanceTest.platform = {"KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "6"}
    if known.case == "large-text-x11":
        # Through Xwayland, where the settings daemon gives X programs the
        # text size as their resolution: here an Xft.dpi of 96 × 1.5 stands
        # in for it. The text size must count once.
        AppearanceTest.platform = {"QT_QPA_PLATFORM": "xcb"}
    gw.run_case(AppearanceTest)


if __name__ == "__main__":
    main()
