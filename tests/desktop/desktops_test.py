"""The game on the desktops most players run: GNOME's mutter as a Wayland
compositor and as the X11 window manager, and KDE's KWin as a Wayland
compositor, each with the session's environment as the desktop sets it.
The compositors run nested in a private Xvfb, so that real pointer and keys
reach them; a whole game is played on each, and the test checks who draws
the window's frame and what it offers, where the win box opens and what
it is titled, that it keeps the keys after a click on the game, that the
bell reaches the desktop (and, on Wayland, that no X server is asked for
it), and where the focus is after OK.

    desktops_test.py --zirvo PATH --bell-watch PATH --qt-version X.Y.Z
                     --desktop gnome-wayland|gnome-x11|kde-wayland
"""

import glob
import os
import re
import shutil
import subprocess
import threading
import time
import unittest
from pathlib import Path

from Xlib import display

import game_window as gw
from kwin import Windows, start_kwin
from xsession import ProcessGroups, Started, XSession, end_strays

# The window's client area at 96 dpi: 3120 by 4080 twips.
CLIENT_SIZE = (208, 272)
SCREEN = (1024, 768)


class Desktop(Started):
    """A desktop nested in a private Xvfb (with a session bus and the
    accessibility bus). env is the environment of the desktop's programs,
    input_env that of the Xvfb, where real input is sent; x_env, where the
    desktop runs X programs (Xwayland or the Xvfb), that of its X server."""

    def __init__(self, kind, settings=(), kdeglobals=None):
        self.kind = kind
        self.settings = tuple(settings)
        self.kdeglobals = kdeglobals  # KDE's settings as the session starts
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
        settings = self.settings_env = dict(base, GSETTINGS_BACKEND="keyfile")
        bell = "org.gnome.desktop.wm.preferences"
        for schema, key, value in ((bell, "visual-bell", "true"),
                                   (bell, "visual-bell-type", "fullscreen-flash"),
                                   (bell, "audible-bell", "false"), *self.settings):
            self.set(schema, key, value)
        log = self.compositor_log = os.path.join(self.runtime, "mutter.log")
        if self.kind == "gnome-wayland":
            socket = "zirvo-mutter"
            # libwayland writes every request mutter takes into its log.
            self.compositor = self._programs.popen(
                ["mutter", "--wayland", "--nested", "--wayland-display", socket],
                env=dict(settings, WAYLAND_DEBUG="server"), stdout=open(log, "w"),
                stderr=subprocess.STDOUT)
            number = self._wait_for(lambda: re.search(r"Using public X11 display :(\d+)",
                                                      self._read(log)), "mutter's Xwayland", log)
            auth = self._wait_for(lambda: glob.glob(os.path.join(
                self.runtime, ".mutter-Xwaylandauth.*")), "Xwayland's auth file", log)[0]
            self.x_env = dict(base, DISPLAY=f":{number.group(1)}", XAUTHORITY=auth)
            self.env = dict(self.x_env, WAYLAND_DISPLAY=socket, XDG_SESSION_TYPE="wayland",
                            XDG_CURRENT_DESKTOP="GNOME")
            self._start_settings_portal(dict(settings, **self.env), log)
        else:
            self.compositor = self._programs.popen(
                ["mutter", "--x11", "--replace", "--sm-disable"], env=settings,
                stdout=open(log, "w"), stderr=subprocess.STDOUT)
            self.x_env = dict(base)
            self.env = dict(base, XDG_SESSION_TYPE="x11", XDG_CURRENT_DESKTOP="GNOME")
            self._start_settings_portal(dict(settings, **self.env), log)
        self._wait_for(lambda: "window id" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.x_env, capture_output=True,
            text=True).stdout, "a window manager on the X server", log)

    def _start_settings_portal(self, env, log):
        """The desktop's settings portal, which every GNOME session runs and
        from which Qt's GNOME frame on Wayland takes the title bar's buttons:
        xdg-desktop-portal and its GNOME backend, with the session's
        environment; ready once it reads GNOME's button layout."""
        names = ("DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                 "XDG_CURRENT_DESKTOP", "XDG_RUNTIME_DIR", "GSETTINGS_BACKEND", "HOME")
        subprocess.run(["dbus-update-activation-environment",
                        *(f"{name}={env[name]}" for name in names if name in env)],
                       env=env, check=True, capture_output=True)
        for program in ("xdg-desktop-portal-gnome", "xdg-desktop-portal"):
            self._programs.popen([f"/usr/libexec/{program}"], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._wait_for(lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop",
             "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings.Read",
             "string:org.gnome.desktop.wm.preferences", "string:button-layout"],
            env=env, capture_output=True).returncode == 0, "the settings portal", log)

    def _start_kwin(self, base):
        if self.kdeglobals is not None:
            config = os.path.join(self.runtime, ".config")
            os.makedirs(config, exist_ok=True)
            with open(os.path.join(config, "kdeglobals"), "w") as file:
                file.write(self.kdeglobals)
        socket = "zirvo-kwin"
        width, height = SCREEN
        folder = os.path.join(self.runtime, "kwin")
        self.compositor, self.log, given = start_kwin(
            self._programs, base, folder,
            ["--x11-display", base["DISPLAY"], "--width", str(width), "--height", str(height),
             "--socket", socket])
        self.x_env = dict(base, DISPLAY=given["DISPLAY"])
        self.env = dict(self.x_env, WAYLAND_DISPLAY=socket, XDG_SESSION_TYPE="wayland",
                        XDG_CURRENT_DESKTOP="KDE")
        self._windows = Windows(self.env, folder, self.log, self.compositor)

    def set(self, schema, key, value):
        """Sets one of GNOME's settings, as the desktop's Settings does: in
        the session's own settings, which the desktop's programs follow."""
        subprocess.run(["gsettings", "set", schema, key, value], env=self.settings_env,
                       check=True)

    def xwayland(self):
        """The command line of KWin's Xwayland, None while it has none."""
        return self._child_named(self.compositor.pid, "Xwayland")

    def kwin_windows(self):
        """KWin's own account of its windows (kwin.Windows.list)."""
        return self._windows.list()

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

    def _wait_for(self, condition, what, log):
        """wait_for, given up at once should the compositor end; its log in the failure."""
        def reason():
            return "the compositor ended" if self.compositor.poll() is not None else None
        try:
            return gw.wait_for(condition, what, interval=0.1, unless=reason)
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
    """For the sanitizer build: what the leak checker is to leave alone
    (tests/sanitizers/lsan.supp); full stacks, as deep as the checker keeps
    them, tell the libraries' allocations apart from the game's."""
    suppressions = Path(__file__).parents[1] / "sanitizers" / "lsan.supp"
    return {"LSAN_OPTIONS": ":".join(filter(None, [
        os.environ.get("LSAN_OPTIONS"), f"suppressions={suppressions}",
        "fast_unwind_on_malloc=0", "malloc_context_size=255"]))}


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
    settings = ()  # GNOME's settings as the session starts: (schema, key, value)
    kdeglobals = None  # KDE's, as the text of its kdeglobals
    shots_name = None  # the folder of ZIRVO_SCREENSHOTS they go to; the kind's by default

    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(cls.kind, cls.settings, cls.kdeglobals))
        cls.shots = os.path.join(cls.desktop.runtime, "shots")
        os.makedirs(cls.shots)
        # For a look by hand: ZIRVO_SCREENSHOTS=FOLDER keeps what the test saw.
        keep = os.environ.get("ZIRVO_SCREENSHOTS")
        if keep:
            cls.addClassCleanup(shutil.copytree, cls.shots,
                                os.path.join(keep, cls.shots_name or cls.kind),
                                dirs_exist_ok=True)

    @staticmethod
    def compositor_log_text(desktop):
        with open(desktop.compositor_log, errors="replace") as file:
            return file.read()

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


class WaylandLog:
    """The game's Wayland requests, as libwayland writes them where
    WAYLAND_DEBUG=client is set: the game runs through a shell that sends its
    standard error to a file, which the test reads."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "wayland-debug.log")

    def env(self):
        return {"WAYLAND_DEBUG": "client"}

    def argv_prefix(self):
        return ("sh", "-c", f'exec "$0" 2>{self.path}')

    def offered(self, interface):
        """Whether the compositor announced a global of the interface."""
        with open(self.path, errors="replace") as file:
            return re.search(rf'wl_registry[@#]\d+\.global\(\d+, "{interface}"', file.read())

    def requests(self, interface, request):
        """The argument lists of each request of an interface the game sent.
        libwayland names objects interface@id (1.21) or interface#id (1.23)."""
        with open(self.path, errors="replace") as file:
            return re.findall(rf"-> {interface}[@#]\d+\.{request}\((.*)\)$", file.read(),
                              re.MULTILINE)


def qt_at_least(major, minor):
    found = tuple(int(part) for part in gw.Options.qt_version.split(".")[:2])
    return found >= (major, minor)


class GnomeTest(DesktopTest):
    """GNOME, on its Wayland session or on X11. On X11, and on the Wayland
    session with a Qt before 6.8, the game runs as an X client, framed by
    mutter; with Qt 6.8 and later, on the Wayland session, it is a Wayland
    client that draws GNOME's frame itself."""

    @classmethod
    def on_wayland(cls):
        return cls.kind == "gnome-wayland" and qt_at_least(6, 8)

    def test_a_game_on_gnome(self):
        if self.on_wayland():
            self.play_on_wayland({})
        else:
            self.play_on_x11({})

    def test_a_platform_the_player_sets_stands(self):
        """QT_QPA_PLATFORM, set by the player, stands: on the Wayland session
        the platform the game would not take by itself."""
        if self.kind != "gnome-wayland":
            self.skipTest("the Wayland session's own")
        if self.on_wayland():
            self.play_on_x11({"QT_QPA_PLATFORM": "xcb"})
        else:
            self.play_on_wayland({"QT_QPA_PLATFORM": "wayland"})

    def play_on_x11(self, env):
        desktop = self.desktop
        before = self.shot("before")
        game = gw.Game(desktop, gw.Options.zirvo, env=dict(sanitizer_environment(), **env))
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

        # The box over the game, centred on it, titled with the game's name,
        # closed from its frame but not minimized.
        windows = gw.wait_for(game.other_windows, "the win box's X window")
        self.shot("win-box")
        box_area = gw.window_geometry(desktop, windows[0])
        self.assertOver(box_area, game_area)
        self.assertEqual(gw.window_title(desktop, windows[0])["_NET_WM_NAME"], "The Zirvo Game")
        box_actions = self.x_property(windows[0], "_NET_WM_ALLOWED_ACTIONS")
        self.assertIn("_NET_WM_ACTION_CLOSE", box_actions)
        self.assertNotIn("_NET_WM_ACTION_MINIMIZE", box_actions)

        # A click on the game's heading: the box keeps the keys.
        self.assertTheBoxKeepsTheKeys(game, lambda: game.click("Label3"), count)
        self.assertNotEqual(changed_area(before, self.shot("after")), None)
        game.click("Command2")
        self.assertEqual(game.exit_status(), 0, game.stderr[-3000:])

    def play_on_wayland(self, env):
        """The game as a Wayland client of mutter's: no X window; GNOME's
        frame drawn by Qt; the box modal over the game through the dialog
        protocol, titled with the game's name; the bell through the system
        bell protocol where mutter offers it (from 47 on), and mutter takes
        the ring; nothing on the session's X server."""
        desktop = self.desktop
        # The pointer, which mutter draws, out of the way of the pictures.
        desktop.xdotool("mousemove", "--sync", 790, 590)
        empty = self.shot("before-wayland")
        log = WaylandLog(self.shots)
        x_bells = gw.BellWatch(desktop, gw.Options.bell_watch)
        game = KeyboardGame(desktop, gw.Options.zirvo,
                            env=dict(sanitizer_environment(), **log.env(), **env),
                            argv_prefix=log.argv_prefix())
        self.addCleanup(game.end)
        self.assertEqual(desktop.run(["xdotool", "search", "--pid", str(game.process.pid)],
                                     check=False).stdout, "", "no X window: on Wayland")
        time.sleep(1)
        x, y, width, height = gw.wait_for(lambda: changed_area(empty, self.shot("wayland")),
                                          "the window on the screen")
        if not env:
            # Qt's GNOME frame: the window with its title bar, drawn by Qt.
            with open(f"/proc/{game.process.pid}/maps") as maps:
                self.assertIn("wayland-decoration-client/libadwaita.so", maps.read())
            self.assertGreater(height, CLIENT_SIZE[1], "a title bar")
        # Keys reach the window under the pointer of the Xvfb mutter runs in.
        game.click_at(x + width // 2, y + height // 3)
        box, count = self.play_to_the_win(game, lambda: game.key("alt+e"))
        self.shot("wayland-win-box")
        if log.offered("xdg_system_bell_v1"):
            self.assertIn("nil", gw.wait_for(
                lambda: log.requests("xdg_system_bell_v1", "ring"), "the system bell rung"))
            # Mutter rings its bell within its handler of the request. Its
            # visual bell is an animation of 150 ms, which a mutter kept from
            # the CPU for longer may never draw: the test reads what mutter
            # took, not what it drew.
            gw.wait_for(lambda: re.search(
                r"^\[[^]]*\]\s+xdg_system_bell_v1[@#]\d+\.ring\(nil\)\s*$",
                self.compositor_log_text(desktop), re.MULTILINE), "the ring taken by mutter")
        if not env:
            self.assertIn('"The Zirvo Game"', log.requests("xdg_toplevel", "set_title"))
            self.assertTrue(log.requests("xdg_wm_dialog_v1", "get_xdg_dialog"), "a dialog")
            self.assertTrue(log.requests("xdg_dialog_v1", "set_modal"), "a modal dialog")
        self.assertTheBoxKeepsTheKeys(game, lambda: game.click_at(x + width // 2, y + 40), count)
        game.key("alt+F4")
        self.assertEqual(game.exit_status(), 0, game.stderr[-3000:])
        self.assertEqual(x_bells.bells(), 0, "a bell on the session's Xwayland")


class KdeTest(DesktopTest):
    """KDE's Wayland session: the game is a Wayland client, framed by KWin."""

    def test_a_game_on_kde(self):
        desktop = self.desktop
        # KWin 5 runs its Xwayland from the start: a bell there would be
        # heard. KWin 6 starts it for the first X client: the game must
        # start none.
        xwayland_at_start = desktop.xwayland() is not None
        bells = gw.BellWatch(desktop, gw.Options.bell_watch) if xwayland_at_start else None
        game = KeyboardGame(desktop, gw.Options.zirvo, env=sanitizer_environment())
        self.addCleanup(game.end)

        # A Wayland client, framed by KWin: neither maximize nor resize
        # offered, an empty title.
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

        # A whole game by keys, Enter by its shortcut. KWin offers no
        # system bell: none rings. (KWin offers every Wayland window a
        # minimize button; a program cannot ask for none.)
        box, count = self.play_to_the_win(game, lambda: game.key("alt+e"))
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
        # No X server was asked for anything: no bell on KWin 5's Xwayland,
        # and no Xwayland started on KWin 6.
        if xwayland_at_start:
            self.assertEqual(bells.bells(), 0, "a bell on the session's Xwayland")
        else:
            self.assertIsNone(desktop.xwayland(), "Xwayland started while the game ran")


def main():
    import argparse

    parser = argparse.ArgumentParser()
    parser.add_argument("--zirvo", required=True)
    parser.add_argument("--bell-watch", required=True)
    parser.add_argument("--qt-version", required=True)
    parser.add_argument("--desktop", required=True,
                        choices=("gnome-wayland", "gnome-x11", "kde-wayland"))
    known, rest = parser.parse_known_args()
    gw.Options.zirvo, gw.Options.bell_watch = known.zirvo, known.bell_watch
    gw.Options.qt_version = known.qt_version
    test = KdeTest if known.desktop == "kde-wayland" else GnomeTest
    test.kind = known.desktop
    gw.run_case(test)


if __name__ == "__main__":
    main()
