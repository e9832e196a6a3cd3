"""The game on a Linux phone: Phosh, its compositor phoc and its on-screen
keyboard squeekboard, as Debian ships them, on one phone-shaped output of
720 by 1440 pixels at scale 2 (360 by 720 in the phone's own pixels). phoc
runs nested in a private Xvfb through wlroots' X11 backend; phosh and
squeekboard start as a Phosh session starts them, beside the settings
portal. The game is a Wayland client, and it is played as on a phone: by
taps, on the game and on squeekboard's keys, two whole games.

    phone_test.py --zirvo PATH --qt-version X.Y.Z
"""

import os
import re
import shutil
import subprocess
import unittest

from Xlib import X, display

import game_window as gw
from desktops_test import (Desktop, DesktopTest, KeyboardGame, WaylandLog, qt_at_least,
                           sanitizer_environment)
from xsession import XSession

OUTPUT = (720, 1440)  # the output's pixels
SCALE = 2  # the output's scale: a pixel of the phone's own is two of the output's
TAP_TARGET = 44  # the smallest that a finger surely hits, in the phone's own pixels


class Phone(Desktop):
    """A Phosh session nested in a private Xvfb the size of the output, with
    a session bus and the accessibility bus: phoc, phosh (unlocked) and
    squeekboard, with the on-screen keyboard switched on in the session's
    settings, as a phone has it."""

    def __init__(self):
        super().__init__("phosh")

    def _start(self):
        self.display = XSession(accessibility=True, size=OUTPUT).__enter__()
        self.input_env = dict(self.display.env)
        base = {k: v for k, v in self.display.env.items() if k != "QT_QPA_PLATFORM"}
        self.runtime = base["XDG_RUNTIME_DIR"]
        settings = self.settings_env = dict(base, GSETTINGS_BACKEND="keyfile")
        self.set("org.gnome.desktop.a11y.applications", "screen-keyboard-enabled", "true")
        config = os.path.join(self.runtime, "phoc.ini")
        with open(config, "w") as file:
            file.write(f"[output:X11-1]\nmode = {OUTPUT[0]}x{OUTPUT[1]}\nscale = {SCALE}\n")
        log = self.compositor_log = os.path.join(self.runtime, "phoc.log")
        session = os.path.join(self.runtime, "session.env")
        # phoc runs the session's programs once it takes clients; the one
        # it runs here writes down the session's environment.
        self.compositor = self._programs.popen(
            ["phoc", "-C", config, "-E",
             f"sh -c 'env -0 >{session}.part && mv {session}.part {session} && exec sleep 1d'"],
            env=dict(settings, WLR_BACKENDS="x11", XDG_CURRENT_DESKTOP="Phosh:GNOME"),
            stdout=open(log, "w"), stderr=subprocess.STDOUT)
        self._wait_for(lambda: os.path.exists(session), "phoc's session", log)
        with open(session, "rb") as file:
            given = dict(entry.decode().split("=", 1) for entry in file.read().split(b"\0")
                         if b"=" in entry)
        self.x_env = dict(base, DISPLAY=given.get("DISPLAY", base["DISPLAY"]))
        self.env = dict(settings, DISPLAY=self.x_env["DISPLAY"],
                        WAYLAND_DISPLAY=given["WAYLAND_DISPLAY"], XDG_SESSION_TYPE="wayland",
                        XDG_CURRENT_DESKTOP="Phosh:GNOME")
        self._start_settings_portal(self.env, log)
        for name, argv in (("phosh", ["/usr/libexec/phosh", "--unlocked"]),
                           ("squeekboard", ["squeekboard"])):
            self._programs.popen(argv, env=self.env,
                                 stdout=open(os.path.join(self.runtime, f"{name}.log"), "w"),
                                 stderr=subprocess.STDOUT)
        self._wait_for(lambda: self.keyboard_visible() is not None, "squeekboard on the bus", log)
        # phosh is ready once it has taken GNOME Shell's name on the bus and
        # shows its home screen; a window opened before that starts in its
        # overview.
        self._wait_for(lambda: self.owned("org.gnome.Shell"), "phosh on the bus", log)
        self._wait_for(lambda: self.owned("mobi.phosh.Shell.Portal"), "phosh's portal", log)

    def owned(self, name):
        return subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name],
            env=self.env, capture_output=True, text=True).stdout.startswith("(true")

    def keyboard_visible(self):
        """Whether squeekboard shows itself, as it tells the session bus (None
        while it is not on the bus)."""
        out = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "sm.puri.OSK0", "--object-path",
             "/sm/puri/OSK0", "--method", "org.freedesktop.DBus.Properties.Get", "sm.puri.OSK0",
             "Visible"], env=self.env, capture_output=True, text=True)
        if out.returncode != 0:
            return None
        return "true" in out.stdout


# squeekboard's keys for numbers, row by row, five to a row (its layout
# for a text box that asks for digits); the bottom row is Backspace, 0,
# a wide space and Return.
NUMBER_KEYS = ("(123)", "#456+", "*789-", "\b0 \n")


class Screen:
    """The Xvfb's pixels, in the output's own pixels."""

    def __init__(self, env):
        self._display = display.Display(env["DISPLAY"])
        self._root = self._display.screen().root

    def rows_light(self, x):
        """For each row, whether the pixel at column x is light (a window's
        title bar or the form), where phosh's own screen is dark."""
        image = self._root.get_image(x, 0, 1, OUTPUT[1], X.ZPixmap, 0xFFFFFFFF).data
        return [sum(image[4 * y:4 * y + 3]) > 3 * 180 for y in range(OUTPUT[1])]

    def close(self):
        self._display.close()


class PhoneGame(KeyboardGame):
    """The game on the phone: where its window and its controls are on the
    screen, in the phone's own pixels; taps on them and on squeekboard."""

    def __init__(self, phone, log, **kwargs):
        self.log = log
        super().__init__(phone, gw.Options.zirvo, env=dict(sanitizer_environment(), **log.env()),
                         argv_prefix=log.argv_prefix(), **kwargs)

    def surfaces(self):
        """The window geometry (x, y, width, height) each of the game's
        surfaces last gave phoc, in the order they were made: the game's
        window first."""
        with open(self.log.path, errors="replace") as file:
            found = re.findall(r"-> xdg_surface[@#](\d+)\.set_window_geometry\((.*)\)$",
                               file.read(), re.MULTILINE)
        last = {}
        for surface, geometry in found:
            last[int(surface)] = tuple(int(n) for n in geometry.split(", "))
        return [last[key] for key in sorted(last)]

    def window_top(self, screen):
        """The row of the phone where the game's window begins: the first
        light row below phosh's bar, halfway across; None before the
        window is first drawn."""
        rows = screen.rows_light(OUTPUT[0] // 2)
        return rows.index(True) / SCALE if True in rows else None

    def form_origin(self, screen):
        """Where the form's client area begins on the phone: the window is
        maximized, across the whole width, its title bar above the form."""
        _, _, _, height = self.surfaces()[0]
        form = self.form.queryComponent().getExtents(self.atspi.WINDOW_COORDS)
        return 0, self.window_top(screen) + height - form.height

    def on_phone(self, screen, name, origin=None):
        """A control's rectangle on the phone (x, y, width, height)."""
        x0, y0 = origin or self.form_origin(screen)
        # On Wayland the game's screen coordinates count from its content;
        # its window coordinates, from its frame, title bar and all.
        e = self.controls[name].queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        return x0 + e.x, y0 + e.y, e.width, e.height

    def keyboard_top(self, screen):
        """Where squeekboard begins: right below the maximized window,
        which phoc keeps above it."""
        _, _, _, height = self.surfaces()[0]
        top = self.window_top(screen)
        return None if top is None else top + height

    def tap(self, x, y):
        self.session.xdotool("mousemove", "--sync", int(x * SCALE), int(y * SCALE), "click", "1")

    def tap_control(self, screen, name):
        x, y, width, height = self.on_phone(screen, name)
        self.tap(x + width / 2, y + height / 2)

    def tap_keys(self, screen, text):
        """Taps each character's key on squeekboard's keys for numbers."""
        top = self.keyboard_top(screen)
        key_height = (OUTPUT[1] / SCALE - top) / len(NUMBER_KEYS)
        key_width = OUTPUT[0] / SCALE / 5
        for character in text:
            row = next(i for i, keys in enumerate(NUMBER_KEYS) if character in keys)
            column = NUMBER_KEYS[row].index(character)
            self.tap((column + 0.5) * key_width, top + (row + 0.5) * key_height)

    def tap_ok(self, screen):
        """Taps the win box's OK. phoc centres the box on the room the
        game's window fills; the box's own window geometry and its client
        area (below its title bar) place the button."""
        box = self.win_box()
        window = self.surfaces()[0]
        _, _, box_width, box_height = self.surfaces()[-1]
        client = box.queryComponent().getExtents(self.atspi.WINDOW_COORDS)
        left = (OUTPUT[0] / SCALE - box_width) / 2 + (box_width - client.width) / 2
        top = (self.window_top(screen) + (window[3] - box_height) / 2 +
               (box_height - client.height))
        ok = next(d for d in self.descendants(box) if d.getRole() == self.atspi.ROLE_PUSH_BUTTON)
        e = ok.queryComponent().getExtents(self.atspi.WINDOW_COORDS)
        self.tap(left + e.x + e.width / 2, top + e.y + e.height / 2)


class PhoneTest(DesktopTest):
    kind = "phosh"

    @classmethod
    def setUpClass(cls):
        if not qt_at_least(6, 8):
            raise unittest.SkipTest(
                f"Qt {gw.Options.qt_version} has no text input protocol (text-input-v3, from "
                "Qt 6.8 on): squeekboard's keys would type nothing into the game")
        cls.desktop = cls.enterClassContext(Phone())
        cls.shots = os.path.join(cls.desktop.runtime, "shots")
        os.makedirs(cls.shots)
        keep = os.environ.get("ZIRVO_SCREENSHOTS")
        if keep:
            cls.addClassCleanup(shutil.copytree, cls.shots, os.path.join(keep, cls.kind),
                                dirs_exist_ok=True)

    def test_two_games_by_touch(self):
        phone = self.desktop
        screen = Screen(phone.input_env)
        self.addCleanup(screen.close)
        log = WaylandLog(self.shots)
        game = PhoneGame(phone, log)
        self.addCleanup(game.end)
        # The keyboard opens as the guess box has the focus, on its digits.
        gw.wait_for(phone.keyboard_visible, "squeekboard shown for the guess box")
        self.assertFillsTheRoom(*gw.wait_for(lambda: self.filled(game, screen),
                                             "the form filling the room above the keys"))
        self.assertEqual(log_purpose(log), "2", "a text box for digits")
        self.shot("game")
        self.play_by_taps(game, screen, "first")
        game.tap_control(screen, "Command3")
        gw.wait_for(lambda: game.text("Label2") == "New Game" and game.text("Text2") == "0",
                    "a new game")
        self.assertTrue(phone.keyboard_visible(), "squeekboard after New Game")
        self.play_by_taps(game, screen, "second")
        game.tap_control(screen, "Command2")
        self.assertEqual(game.exit_status(), 0, game.stderr[-3000:])

    def filled(self, game, screen):
        """What the form shows once it fills the room phoc gives the window
        above the keys, settled (None before): the room's size, where the
        keys begin, and the controls' rectangles on the phone."""
        _, _, width, height = game.surfaces()[0]
        form = game.form.queryComponent().getExtents(game.atspi.WINDOW_COORDS)
        keys = game.keyboard_top(screen)
        if keys is None:
            return None
        # Shown at first at its desktop size, the window is given the room
        # once the form has let go of that size.
        if (width != OUTPUT[0] / SCALE or width != form.width or keys >= OUTPUT[1] / SCALE or
                height - form.height not in range(1, 100)):
            return None
        origin = game.form_origin(screen)
        rectangles = {name: game.on_phone(screen, name, origin) for name in gw.CREATION_ORDER}
        # The form takes a new room in steps: the window's size, the form's,
        # then the controls placed for it. Settled once the window and the
        # form are as they were before the controls were read, and the
        # controls lie within the form.
        again = game.form.queryComponent().getExtents(game.atspi.WINDOW_COORDS)
        if (game.surfaces()[0][2:] != (width, height) or
                (again.width, again.height) != (form.width, form.height) or
                max(y + h for _, y, _, h in rectangles.values()) > origin[1] + form.height):
            return None
        return width, form.height, keys, rectangles

    def assertFillsTheRoom(self, width, height, keys, rectangles):
        """As wide as the phone or as high as the room, every control whole
        within it and above the keys, every box and button a finger taps at
        least TAP_TARGET across."""
        self.assertEqual(width, OUTPUT[0] / SCALE)
        right = max(x + w for x, _, w, _ in rectangles.values())
        left = min(x for x, _, _, _ in rectangles.values())
        top = min(y for _, y, _, _ in rectangles.values())
        bottom = max(y + h for _, y, _, h in rectangles.values())
        for name in ("Text1", "Command1", "Command2", "Command3"):
            _, _, w, h = rectangles[name]
            self.assertGreaterEqual(min(w, h), TAP_TARGET, f"{name}: {rectangles[name]}")
        self.assertLessEqual(bottom, keys, f"the form above the keys at {keys}: {rectangles}")
        self.assertLessEqual(right, width)
        self.assertGreaterEqual(left, 0)
        # As large as it fits: it fills the width, or the room's height (the
        # table's margins left aside: the controls span 95% of the form's
        # width and 91% of its height).
        self.assertTrue(right - left >= 0.9 * width or bottom - top >= 0.85 * height,
                        f"{rectangles} in {width} by {height}")

    def play_by_taps(self, game, screen, which):
        count = 0

        def guess(value):
            nonlocal count
            count += 1
            game.tap_control(screen, "Text1")
            gw.wait_for(self.desktop.keyboard_visible, "squeekboard after a tap on the guess box")
            game.tap_keys(screen, str(value))
            gw.wait_for(lambda: game.text("Text1") == str(value), f"{value} in the guess box")
            game.tap_control(screen, "Command1")
            answer = gw.wait_for(lambda: game.win_box() or game.text("Text2") == str(count),
                                 f"the answer to {value}")
            return game.text("Label2") if answer is True else answer

        _, box, _ = gw.find_the_secret(guess)
        self.shot(f"{which}-win-box")
        # The box whole: as large as Qt asked for it before phoc gave it
        # its frame, its text and its button inside it.
        asked = [tuple(int(n) for n in size.split(", "))
                 for size in game.log.requests("xdg_toplevel", "set_min_size")]
        client = box.queryComponent().getExtents(game.atspi.WINDOW_COORDS)
        self.assertIn((client.width, client.height), asked, "the box as large as it asked")
        for part in game.descendants(box):
            e = part.queryComponent().getExtents(game.atspi.WINDOW_COORDS)
            self.assertLessEqual(e.y + e.height, client.height, f"{part.name} inside the box")
        self.assertIn("You Win!", [part.name for part in game.descendants(box)])
        game.tap_ok(screen)
        gw.wait_for(lambda: game.win_box() is None, "the win box closed by a tap on OK")
        gw.wait_for(lambda: gw.GameOnBus.focused(game) == "Text1", "the guess box's focus")
        # The keyboard back on its digits, typing into the guess box: a key
        # and Backspace. (Shown a moment for the box, squeekboard may still
        # show itself as the box goes, whether it comes back or not.)
        gw.wait_for(self.desktop.keyboard_visible, "squeekboard back after the win box")
        self.assertEqual(log_purpose(game.log), "2", "digits again after the win box")
        game.tap_keys(screen, "7")
        gw.wait_for(lambda: game.text("Text1") == "7", "a 7 from squeekboard after the win box")
        game.tap_keys(screen, "\b")
        gw.wait_for(lambda: game.text("Text1") == "", "Backspace from squeekboard")
        self.shot(f"{which}-after")


def log_purpose(log):
    """The purpose the game last asked of the keyboard (2: digits)."""
    return log.requests("zwp_text_input_v3", "set_content_type")[-1].split(", ")[1]


def main():
    import argparse

    parser = argparse.ArgumentParser()
    parser.add_argument("--zirvo", required=True)
    parser.add_argument("--qt-version", required=True)
    known, rest = parser.parse_known_args()
    gw.Options.zirvo, gw.Options.qt_version = known.zirvo, known.qt_version
    gw.run_case(PhoneTest)


if __name__ == "__main__":
    main()
