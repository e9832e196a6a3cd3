"""The game on the desktops most players run: GNOME's mutter as a Wayland
compositor and as the X11 window manager, and KDE's KWin as a Wayland
compositor, each with the session's environment as the desktop sets it.
The compositors run nested in a private Xvfb, so that real pointer and keys
reach them; a whole game is played on each, and the test checks who draws
the window's frame and what it offers, where the win box opens, that it
keeps the keys after a click on the game, that the bell reaches the
desktop, and where the focus is after OK.

    desktops_test.py --zirvo PATH --bell-watch PATH --desktop gnome-wayland|gnome-x11|kde-wayland
"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

from Xlib import display

import game_window as gw
from xsession import ProcessGroups, Started, XSession, end_strays

# The window's client area at 96 dpi: 3120 by 4080 twips.
CLIENT_SIZE = (208, 272)
SCREEN = (1024, 768)


class Desktop(Started):
    """A desktop nested in a private Xvfb (with a session bus and the
    accessibility bus). env is the environment of the desktop's programs,
    input_env that of the Xvfb, where real input is sent; x_env, where the
    desktop runs X programs (Xwayland or the Xvfb), that of its X server."""

    def __init__(self, kind):
        self.kind = kind
        self.display = None
        self.compositor = None
        self.env = self.input_env = self.x_env = {}
        self._programs = ProcessGroups()

    # -- start and stop -------------------------------------------------

    def _start(self):
        self.display = XSession(accessibility=True, size=SCREEN).__enter__()
        self.input_env = dict(self.display.env)
        base = {k: v for k, v in self.display.env.items() if k != "QT_QPA_PLATFORM"}
        self.runtime = base["XDG_RUNTIME_DIR"]
        if self.kind.startswith("gnome"):
            self._start_mutter(base)
        else:
            self._start_kwin(base)

    def _start_mutter(self, base):
        # GNOME's settings as a desktop has them, in the session's home; the
        # visual bell makes mutter's bell visible on the screen.
        settings = dict(base, GSETTINGS_BACKEND="keyfile")
        for key, value in (("visual-bell", "true"), ("visual-bell-type", "fullscreen-flash"),
                           ("audible-bell", "false")):
            subprocess.run(["gsettings", "set", "org.gnome.desktop.wm.preferences", key, value],
                           env=settings, check=True)
        log = os.path.join(self.runtime, "mutter.log")
        if self.kind == "gnome-wayland":
            socket = "zirvo-mutter"
            self.compositor = self._programs.popen(
                ["mutter", "--wayland", "--nested", "--wayland-display", socket], env=settings,
                stdout=open(log, "w"), stderr=subprocess.STDOUT)
            number = self._wait_for(lambda: re.search(r"Using public X11 display :(\d+)",
                                                      self._read(log)), "mutter's Xwayland", log)
            auth = self._wait_for(lambda: glob.glob(os.path.join(
                self.runtime, ".mutter-Xwaylandauth.*")), "Xwayland's auth file", log)[0]
            self.x_env = dict(base, DISPLAY=f":{number.group(1)}", XAUTHORITY=auth)
            self.env = dict(self.x_env, WAYLAND_DISPLAY=socket, XDG_SESSION_TYPE="wayland",
                            XDG_CURRENT_DESKTOP="GNOME")
        else:
            self.compositor = self._programs.popen(
                ["mutter", "--x11", "--replace", "--sm-disable"], env=settings,
                stdout=open(log, "w"), stderr=subprocess.STDOUT)
            self.x_env = dict(base)
            self.env = dict(base, XDG_SESSION_TYPE="x11", XDG_CURRENT_DESKTOP="GNOME")
        self._wait_for(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.x_env, capture_output=True,
            text=True).stdout, "a window manager on the X server", log)

    def _start_kwin(self, base):
        # KWin takes its own Qt platform only in a program of its name. Its
        # file carries a capability that some machines' bounding sets do not
        # allow; a copy carries none.
        folder = os.path.join(self.runtime, "kwin")
        os.makedirs(folder)
        program = os.path.join(folder, "kwin_wayland")
        shutil.copy(shutil.which("kwin_wayland"), program)
        socket = "zirvo-kwin"
        log = self.log = os.path.join(self.runtime, "kwin.log")
        width, height = SCREEN
        self.compositor = self._programs.popen(
            [program, "--x11-display", base["DISPLAY"], "--width", str(width), "--height",
             str(height), "--socket", socket, "--xwayland"], env=base,
            stdout=open(log, "w"), stderr=subprocess.STDOUT)
        xwayland = self._wait_for(lambda: self._child_named(self.compositor.pid, "Xwayland"),
                                  "KWin's Xwayland", log)
        number = re.search(r" :(\d+)", xwayland).group(1)
        self.x_env = dict(base, DISPLAY=f":{number}")
        self._wait_for(lambda: subprocess.run(["xprop", "-root"], env=self.x_env,
                                              capture_output=True).returncode == 0,
                       "KWin's Xwayland answering", log)
        self.env = dict(self.x_env, WAYLAND_DISPLAY=socket, XDG_SESSION_TYPE="wayland",
                        XDG_CURRENT_DESKTOP="KDE")

    def kwin_windows(self):
        """KWin's own account of its windows, through a script it runs: for
        each, its caption, frame geometry (x, y, width, height), whether it is
        active, modal, transient, maximizable, resizeable and framed."""
        self._scripts = getattr(self, "_scripts", 0) + 1
        name = f"zirvo-{self._scripts}"
        script = os.path.join(self.runtime, f"{name}.js")
        with open(script, "w") as file:
            file.write("for (const w of workspace.clientList()) print('" + name + "', "
                       "JSON.stringify({caption: w.caption, x: w.frameGeometry.x, "
                       "y: w.frameGeometry.y, width: w.frameGeometry.width, "
                       "height: w.frameGeometry.height, active: w.active, modal: w.modal, "
                       "transient: w.transient, maximizable: w.maximizable, "
                       "resizeable: w.resizeable, framed: !w.noBorder, pid: w.pid}));\n"
                       "print('" + name + "', 'end');\n")
        for method, *args in (("loadScript", f"string:{script}", f"string:{name}"), ("start",)):
            subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin",
                            "/Scripting", f"org.kde.kwin.Scripting.{method}", *args],
                           env=self.env, check=True, capture_output=True)
        def printed():
            """What the script printed, once it printed its end."""
            lines = [line.split(f"js: {name} ", 1)[1] for line in self._read(self.log).splitlines()
                     if f"js: {name} " in line]
            return lines if lines and lines[-1] == "end" else None
        return [json.loads(line) for line in
                self._wait_for(printed, "KWin's list of windows", self.log)[:-1]]

    @staticmethod
    def _read(path):
        with open(path, errors="replace") as file:
            return file.read()

    @staticmethod
    def _child_named(parent, name):
        """The command line of a child of parent running name, or None."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    ppid = int(stat.read().rsplit(")", 1)[1].split()[1])
                with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                    argv = cmdline.read().split(b"\0")
            except (OSError, IndexError, ValueError):
                continue
            if ppid == parent and os.path.basename(argv[0]).decode() == name:
                return b" ".join(argv).decode()
        return None

    def _wait_for(self, condition, what, log, timeout=60):
        """wait_for, given up at once should the compositor end; its log in the failure."""
        def reason():
            return "the compositor ended" if self.compositor.poll() is not None else None
        try:
            return gw.wait_for(condition, what, timeout, interval=0.1, unless=reason)
        except AssertionError as failure:
            raise AssertionError(f"{failure}\n{self._read(log)[-3000:]}") from None

    def close(self):
        self._programs.end_all()
        if self.display is not None:
            end_strays(self.display.env["XDG_RUNTIME_DIR"])
            self.display.close()
            self.display = None

    # -- what the game drives: as an XSession does -------------------------

    def popen(self, argv, env=None, **kwargs):
        return self._programs.popen(argv, env=dict(self.env, **(env or {})), **kwargs)

    def run(self, argv, check=True, **kwargs):
        """An X program on the desktop's X server."""
        kwargs.setdefault("capture_output", True)
        kwargs.setdefault("text", True)
        return subprocess.run(argv, env=self.x_env, check=check, **kwargs)

    def xdotool(self, *args):
        """Real input, through the Xvfb the desktop is nested in."""
        return subprocess.run(["xdotool", *map(str, args)], env=self.input_env, check=True,
                              capture_output=True, text=True).stdout

    wait_for_window = XSession.wait_for_window

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.input_env, check=True)


class ScreenWatch:
    """Samples one pixel of the Xvfb's screen, away from every window, while
    it runs: mutter's visual bell flashes the whole screen."""

    def __init__(self, env, point):
        self._display = display.Display(env["DISPLAY"])
        self._root = self._display.screen().root
        self._point = point
        self.baseline = self._sample()
        self.changes = 0
        self._running = True
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _sample(self):
        x, y = self._point
        return self._root.get_image(x, y, 1, 1, 2, 0xFFFFFFFF).data

    def _watch(self):
        while self._running:
            if self._sample() != self.baseline:
                self.changes += 1
            time.sleep(0.005)

    def close(self):
        self._running = False
        self._thread.join()
        self._display.close()


def sanitizer_environment():
    """For the sanitizer build: Qt's Wayland plugin leaves its proxies of the
    compositor's objects to the end of the process; full stacks tell them
    apart from the game's."""
    suppressions = Path(__file__).parent.parent / "packaging" / "lsan-wayland.supp"
    return {"LSAN_OPTIONS": ":".join(filter(None, [
        os.environ.get("LSAN_OPTIONS"), f"suppressions={suppressions}",
        "fast_unwind_on_malloc=0"]))}


class KeyboardGame(gw.GameOnBus):
    """The game where it has no X window (on Wayland): its controls known by
    the order the form creates them in, driven by keys; a click lands on a
    point of the screen."""

    _controls = gw.Game._controls
    end = gw.Game.end

    def click_at(self, x, y):
        self.session.xdotool("mousemove", "--sync", x, y, "click", "1")


def changed_area(before, after):
    """The bounding box (x, y, width, height) of the pixels that differ
    between two screenshots, or None."""
    out = subprocess.run(["convert", before, after, "-compose", "difference", "-composite",
                          "-threshold", "5%", "-format", "%@", "info:"], capture_output=True,
                         text=True, check=True).stdout
    match = re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", out.strip())
    if not match or match.group(1) == "0":
        return None
    width, height, x, y = map(int, match.groups())
    return x, y, width, height


def centre(area):
    x, y, width, height = area
    return x + width / 2, y + height / 2


class DesktopTest(unittest.TestCase):
    kind = None
    bell_watch = None

    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(cls.kind))
        cls.shots = os.path.join(cls.desktop.runtime, "shots")
        os.makedirs(cls.shots)
        # For a look by hand: ZIRVO_SCREENSHOTS=FOLDER keeps what the test saw.
        keep = os.environ.get("ZIRVO_SCREENSHOTS")
        if keep:
            cls.addClassCleanup(shutil.copytree, cls.shots, os.path.join(keep, cls.kind),
                                dirs_exist_ok=True)

    def shot(self, name):
        path = os.path.join(self.shots, f"{name}.png")
        self.desktop.screenshot(path)
        return path

    def x_property(self, window, name):
        """The values of a property of an X window of the desktop's, as xprop
        prints them (atom names, numbers), or None where it is not set."""
        out = self.desktop.run(["xprop", "-id", str(window), "-notype", name]).stdout
        if "=" not in out:
            return None
        return [value.strip() for value in out.split("=", 1)[1].split(",")]

    def assertOver(self, box, window):
        """The box's centre over the middle of the window: its centre within a
        tenth of the window's width from the window's, inside it from top to
        bottom. (Qt centres the box by its guess of the frames' sizes.)"""
        (box_x, box_y), (window_x, _) = centre(box), centre(window)
        self.assertLessEqual(abs(box_x - window_x), window[2] / 10,
                             f"the box at {box}, the window at {window}")
        self.assertTrue(window[1] <= box_y <= window[1] + window[3],
                        f"the box at {box}, the window at {window}")

    # -- playing ----------------------------------------------------------

    def play_to_the_win(self, game, press_enter, click_into_the_box=False):
        """Halves the range by the hints until the win box opens; returns it
        and the count of guesses. Each guess is typed into the guess box
        (clicked into first, if asked to), then Enter is pressed."""
        count = 0

        def guess(value):
            nonlocal count
            count += 1
            if click_into_the_box:
                game.click("Text1")
            game.type(str(value))
            gw.wait_for(lambda: game.text("Text1") == str(value), f"{value} in the guess box")
            press_enter()
            answer = gw.wait_for(lambda: game.win_box() or game.text("Text2") == str(count),
                                 f"the answer to {value}")
            return game.text("Label2") if answer is True else answer
        _, box, _ = gw.find_the_secret(guess)
        return box, count

    def assertTheBoxKeepsTheKeys(self, game, click_on_the_game, count):
        """With the box up, a click on the game; the box still takes
        Return, and the game goes on where it was."""
        click_on_the_game()
        time.sleep(0.5)  # the desktop's answer to the click, if any
        self.assertIsNotNone(game.win_box(), "the win box after a click on the game")
        game.key("Return")
        gw.wait_for(lambda: game.win_box() is None, "the win box closed by Return")
        expected = {"Label2": "Right!", "Text1": "", "Text2": str(count)}
        gw.wait_for(lambda: {k: game.text(k) for k in expected} == expected,
                    "the game after the win box")
        gw.wait_for(lambda: game.form.getState().contains(game.atspi.STATE_ACTIVE),
                    "the game's window active after the win box")
        gw.wait_for(lambda: gw.GameOnBus.focused(game) == "Text1",
                    "the focus in the guess box after the win box")


class GnomeTest(DesktopTest):
    """GNOME, on its Wayland session or on X11: the game runs as an X
    client, framed by mutter."""

    def test_a_game_on_gnome(self):
        desktop = self.desktop
        before = self.shot("before")
        game = gw.Game(desktop, gw.Options.zirvo, env=sanitizer_environment())
        self.addCleanup(game.end)
        bells = gw.BellWatch(desktop, gw.Options.bell_watch)

        # The window is an X window, framed by mutter: GNOME's frame around
        # the client area alone, close and move offered, neither maximize
        # nor resize, an empty title.
        _, _, width, height = gw.window_geometry(desktop, game.window)
        self.assertEqual((width, height), CLIENT_SIZE)
        extents = gw.wait_for(lambda: self.x_property(game.window, "_NET_FRAME_EXTENTS"),
                              "mutter's frame")
        self.assertGreater(int(extents[2]), 0, f"a title bar drawn by mutter: {extents}")
        actions = self.x_property(game.window, "_NET_WM_ALLOWED_ACTIONS")
        self.assertIn("_NET_WM_ACTION_CLOSE", actions)
        for action in ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                       "_NET_WM_ACTION_RESIZE"):
            self.assertNotIn(action, actions)
        for name, title in gw.window_title(desktop, game.window).items():
            self.assertIn(title, ("", None), f"{name} of the window")
        game_area = gw.window_geometry(desktop, game.window)
        self.shot("window")

        # A whole game by mouse: the bell reaches the desktop, which flashes.
        flash = ScreenWatch(desktop.input_env, (SCREEN[0] // 2 + 300, SCREEN[1] - 200)
                            if self.kind == "gnome-x11" else (780, 580))
        self.addCleanup(flash.close)
        box, count = self.play_to_the_win(game, lambda: game.click("Command1"),
                                          click_into_the_box=True)
        gw.wait_for(lambda: bells.bells() > 0, "the bell on the X server")
        gw.wait_for(lambda: flash.changes > 0, "mutter's visual bell")

        # The box over the game, centred on it, titled with the game's name.
        windows = gw.wait_for(game.other_windows, "the win box's X window")
        self.shot("win-box")
        box_area = gw.window_geometry(desktop, windows[0])
        self.assertOver(box_area, game_area)
        self.assertEqual(gw.window_title(desktop, windows[0])["_NET_WM_NAME"], "The Zirvo Game")

        # A click on the game's heading: the box keeps the keys.
        self.assertTheBoxKeepsTheKeys(game, lambda: game.click("Label3"), count)
        self.assertNotEqual(changed_area(before, self.shot("after")), None)
        game.click("Command2")
        self.assertEqual(game.exit_status(), 0, game.stderr[-3000:])

    def test_a_platform_the_player_sets_stands(self):
        """QT_QPA_PLATFORM=wayland, set by the player, stands: the game is a
        Wayland client of mutter's, which knows nothing of the box's
        modality; after a click on the game the box still has the keys."""
        if self.kind != "gnome-wayland":
            self.skipTest("the Wayland session's own")
        # The pointer, which mutter draws, out of the way of the pictures.
        self.desktop.xdotool("mousemove", "--sync", 790, 590)
        empty = self.shot("before-wayland")
        game = KeyboardGame(self.desktop, gw.Options.zirvo,
                            env=dict(sanitizer_environment(), QT_QPA_PLATFORM="wayland"))
        self.addCleanup(game.end)
        self.assertEqual(self.desktop.run(["xdotool", "search", "--pid", str(game.process.pid)],
                                          check=False).stdout, "", "no X window: on Wayland")
        time.sleep(1)
        x, y, width, height = gw.wait_for(lambda: changed_area(empty, self.shot("wayland")),
                                          "the window on the screen")
        # Keys reach the window under the pointer of the Xvfb mutter runs in.
        game.click_at(x + width // 2, y + height // 3)
        box, count = self.play_to_the_win(game, lambda: game.key("alt+e"))
        self.shot("wayland-win-box")
        self.assertTheBoxKeepsTheKeys(game, lambda: game.click_at(x + width // 2, y + 40), count)
        game.key("alt+F4")
        self.assertEqual(game.exit_status(), 0, game.stderr[-3000:])


class KdeTest(DesktopTest):
    """KDE's Wayland session: the game is a Wayland client, framed by KWin."""

    def test_a_game_on_kde(self):
        desktop = self.desktop
        game = KeyboardGame(desktop, gw.Options.zirvo, env=sanitizer_environment())
        self.addCleanup(game.end)
        bells = gw.BellWatch(desktop, gw.Options.bell_watch)

        # A Wayland client (no X window), framed by KWin: neither maximize
        # nor resize offered, an empty title.
        self.assertEqual(desktop.run(["xdotool", "search", "--pid", str(game.process.pid)],
                                     check=False).stdout, "")
        windows = gw.wait_for(lambda: [w for w in desktop.kwin_windows()
                                       if w["pid"] == game.process.pid], "the game's window")
        self.assertEqual(len(windows), 1, windows)
        window = windows[0]
        self.assertEqual(window["caption"], "")
        self.assertTrue(window["framed"])
        self.assertFalse(window["maximizable"])
        self.assertFalse(window["resizeable"])
        self.assertGreater(window["height"], CLIENT_SIZE[1], "a title bar drawn by KWin")
        game_area = tuple(window[k] for k in ("x", "y", "width", "height"))
        self.shot("window")

        # A whole game by keys, Enter by its shortcut; the bell reaches the
        # session's Xwayland, which the desktop hears.
        box, count = self.play_to_the_win(game, lambda: game.key("alt+e"))
        gw.wait_for(lambda: bells.bells() > 0, "the bell on the session's Xwayland")
        boxes = gw.wait_for(lambda: [w for w in desktop.kwin_windows()
                                     if w["pid"] == game.process.pid and w["caption"]], "the box")
        self.shot("win-box")
        self.assertEqual(boxes[0]["caption"], "The Zirvo Game")
        self.assertTrue(boxes[0]["transient"])
        self.assertOver(tuple(boxes[0][k] for k in ("x", "y", "width", "height")), game_area)

        # A click on the game, below the box: the box keeps the keys.
        x, y, width, height = game_area
        self.assertTheBoxKeepsTheKeys(game, lambda: game.click_at(x + width // 2, y + height - 8),
                                      count)
        active = [w for w in desktop.kwin_windows() if w["active"]]
        self.assertEqual([w["pid"] for w in active], [game.process.pid], active)
        self.shot("after")
        game.key("alt+F4")
        self.assertEqual(game.exit_status(), 0, game.stderr[-3000:])


def main():
    import argparse

    parser = argparse.ArgumentParser()
    parser.add_argument("--zirvo", required=True)
    parser.add_argument("--bell-watch", required=True)
    parser.add_argument("--desktop", required=True,
                        choices=("gnome-wayland", "gnome-x11", "kde-wayland"))
    known, rest = parser.parse_known_args()
    gw.Options.zirvo, gw.Options.bell_watch = known.zirvo, known.bell_watch
    test = KdeTest if known.desktop == "kde-wayland" else GnomeTest
    test.kind = known.desktop
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(test)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
