"""GNOME Shell's magnifier follows the game: with focus and caret tracking
centred and three times magnified, it aims at the middle of the control
that has the focus as the player Tabs through the window, and at the caret
as the player types, with the window in the middle of the screen and near
its corner.

GNOME Shell runs as a player's session runs it: nested in a private Xvfb on
GNOME 43, headless on 48, with its own session and system buses, in unsafe
mode so that its own objects answer through org.gnome.Shell.Eval. The test
never takes the game's word for where a control is: it reads the points
the shell aims at from the shell and judges them against the controls as a
screenshot taken with the magnifier off shows them.

KWin's zoom (--desktop kde) runs on a virtual output of KWin's own, the
game started as on KDE Plasma's Wayland session with the zoom set to follow
the focus and the caret; where the zoom aims is read from the zoomed screen
through KWin's screenshot interface, against the window as KWin draws it.
KWin draws its zoom only with OpenGL compositing: KWin 5.27 has it on Mesa's
software renderer, KWin 6 only on a GPU's device, and without it those
cases skip and the points the zoom is told are judged instead.

    magnifier_test.py --zirvo PATH --qt-version X.Y.Z [--scale N] [--desktop gnome|kde]
"""

import argparse
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import threading
import unittest
from collections import Counter, deque

import game_window as gw
from kwin import Windows, start_kwin
from waiting import wait_for
from xsession import (ProcessGroups, Started, end_strays, private_dir, private_environment,
                      start_accessibility_bus, start_xvfb)

SCREEN = (1280, 800)
# Where the window's frame is put: the middle of the screen, where the
# player's report found the aim thrown off the screen, and near its corner.
FRAME_POSITIONS = ((700, 420), (40, 60))
# How far a point the desktop aims at may be from where it belongs, in
# device-independent pixels: within a few pixels.
FOCUS_TOLERANCE = 3
CARET_TOLERANCE = 4
# The controls Tab takes the focus to, each once in a round.
FOCUSABLE = frozenset(("Text1", "Text2", "Text3", "Command1", "Command2", "Command3"))
DIGITS = "42"

SYSTEM_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
"""


def version_of(program, pattern):
    """The (major, minor) version a program prints with --version, or None
    where it is not installed."""
    if shutil.which(program) is None:
        return None
    # Even asked its version, the shell makes its cache folder in the home
    # it is given: a home of its own, gone with the answer.
    home = private_dir("zirvo-version-")
    try:
        out = subprocess.run([program, "--version"], capture_output=True, text=True,
                             env=private_environment(home)).stdout
    finally:
        shutil.rmtree(home, ignore_errors=True)
    match = re.search(pattern, out)
    return (int(match.group(1)), int(match.group(2))) if match else None


def make_x_socket_folder():
    """The folder of the X servers' sockets, made as an X server makes it
    where none has run yet: the shell's Xwayland will not start without it."""
    folder = "/tmp/.X11-unix"
    if not os.path.isdir(folder):
        try:
            os.mkdir(folder)
            os.chmod(folder, 0o1777)
        except FileExistsError:
            pass


def read(path):
    try:
        with open(path, errors="replace") as file:
            return file.read()
    except OSError:
        return ""


class Session(Started):
    """What a desktop here needs: a runtime folder that is the session's
    home too, the places of its settings inside it, GNOME's settings kept in
    a file there, a session bus with the accessibility bus, and a system bus
    of its own."""

    def __init__(self, scale=1):
        self.scale = scale
        self.env = {}
        self.runtime = None
        self.programs = ProcessGroups()
        self.compositor = None
        self.log = None
        self._connection = None

    def _start_buses(self):
        self.runtime = private_dir("zirvo-magnifier-")
        env = private_environment(self.runtime, "XDG_CURRENT_DESKTOP", "DISPLAY", "XAUTHORITY")
        for name, folder in (("XDG_CONFIG_HOME", ".config"), ("XDG_DATA_HOME", ".local/share"),
                             ("XDG_CACHE_HOME", ".cache"), ("XDG_STATE_HOME", ".local/state")):
            env[name] = os.path.join(self.runtime, folder)
            os.makedirs(env[name])
        env["GSETTINGS_BACKEND"] = "keyfile"
        env["XAUTHORITY"] = "/dev/null"
        self.env = env
        config = os.path.join(self.runtime, "system-bus.conf")
        with open(config, "w") as file:
            file.write(SYSTEM_BUS_CONFIG.format(socket=os.path.join(self.runtime, "system_bus")))
        bus = self.programs.popen(["dbus-daemon", f"--config-file={config}", "--nofork",
                                   "--print-address"], stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, text=True, env=env)
        with bus.stdout:
            address = bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("the system bus did not start")
        env["DBUS_SYSTEM_BUS_ADDRESS"] = address
        # Accessibility is on for the whole session, as the desktop's
        # setting turns it on for a player who uses the magnifier.
        self.set("org.gnome.desktop.interface", "toolkit-accessibility", "true")
        start_accessibility_bus(env, self.programs)
        del env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"]

    def set(self, schema, key, value):
        subprocess.run(["gsettings", "set", schema, key, value], env=self.env, check=True)

    def wait(self, condition, what):
        """wait_for, given up at once should the compositor end; its log in the failure."""
        def reason():
            if self.compositor is not None and self.compositor.poll() is not None:
                return f"the compositor ended\n{read(self.log)[-3000:]}"
            return None
        return wait_for(condition, what, interval=0.05, unless=reason)

    def start_xvfb(self):
        """A private Xvfb of the screen's size, for a compositor nested in it."""
        return start_xvfb(self.programs, SCREEN)

    def _bus(self):
        """A connection of the test's own to the session bus."""
        if self._connection is None:
            from gi.repository import Gio
            self._connection = Gio.DBusConnection.new_for_address_sync(
                self.env["DBUS_SESSION_BUS_ADDRESS"],
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        return self._connection

    def popen(self, argv, env=None, **kwargs):
        """Starts a program in the session; it is ended with the session."""
        return self.programs.popen(argv, env=dict(self.env, **(env or {})), **kwargs)

    def close(self):
        self.programs.end_all()
        if self.runtime:
            end_strays(self.runtime)
            shutil.rmtree(self.runtime, ignore_errors=True)
            self.runtime = None


class GnomeShell(Session):
    """GNOME Shell with its magnifier, in unsafe mode so that its own objects
    answer through org.gnome.Shell.Eval."""

    def __init__(self, version, scale=1):
        super().__init__(scale)
        self.version = version

    @property
    def nested(self):
        return self.version < (44, 0)

    def _start(self):
        self._start_buses()
        self.set("org.gnome.desktop.a11y.magnifier", "mag-factor", "3.0")
        self.set("org.gnome.desktop.a11y.magnifier", "focus-tracking", "'centered'")
        self.set("org.gnome.desktop.a11y.magnifier", "caret-tracking", "'centered'")
        self.set("org.gnome.shell", "welcome-dialog-last-shown-version", "'999'")
        socket = "zirvo-shell"
        width, height = SCREEN
        env = dict(XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="GNOME")
        if self.nested:
            env.update(DISPLAY=self.start_xvfb(),
                       MUTTER_DEBUG_DUMMY_MODE_SPECS=f"{width}x{height}")
            mode = ["--nested"]
        else:
            monitor = f"{width * self.scale}x{height * self.scale}"
            mode = ["--headless", "--virtual-monitor", monitor]
            make_x_socket_folder()
        self.log = os.path.join(self.runtime, "shell.log")
        self.compositor = self.popen(["gnome-shell", *mode, "--wayland", "--unsafe-mode",
                                      "--wayland-display", socket],
                                     env=env, stdout=open(self.log, "w"), stderr=subprocess.STDOUT)
        number = self.wait(lambda: re.search(r"Using public X11 display :(\d+)", read(self.log)),
                           "the shell's Xwayland")
        auth = self.wait(lambda: glob.glob(os.path.join(self.runtime, ".mutter-Xwaylandauth.*")),
                         "the Xwayland's auth file")[0]
        self.env.update(XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="GNOME",
                        WAYLAND_DISPLAY=socket, DISPLAY=f":{number.group(1)}", XAUTHORITY=auth)
        self.wait(lambda: self.eval_quietly("!Main.layoutManager._startingUp") is True,
                  "the shell's start")
        if self.scale != 1:
            self._scale_monitor()
        self.make_keyboard()
        self.eval("Main.overview.hide()")
        self.wait(lambda: self.eval("!Main.overview.visible && !Main.overview.animationInProgress"),
                  "the overview hidden")

    def _scale_monitor(self):
        """The monitor's scale set as the desktop's Settings sets it, for
        this session only; the screen keeps its size in logical pixels."""
        config = "org.gnome.Mutter.DisplayConfig"
        path = "/org/gnome/Mutter/DisplayConfig"
        serial, monitors, _, _ = self.call(config, path, config, "GetCurrentState", None)
        (connector, *_), modes, _ = monitors[0]
        mode = next(mode for mode in modes if mode[6].get("is-current"))
        self.call(config, path, config, "ApplyMonitorsConfig", "(uua(iiduba(ssa{sv}))a{sv})",
                  serial, 1, [(0, 0, float(self.scale), 0, True, [(connector, mode[0], {})])], {})
        self.wait(lambda: self.eval("global.display.get_monitor_scale(0)") == self.scale,
                  f"the monitor at scale {self.scale}")

    # -- the shell's own objects -----------------------------------------

    def call(self, name, path, interface, method, signature, *args):
        from gi.repository import Gio, GLib
        return self._bus().call_sync(name, path, interface, method,
                                     GLib.Variant(signature, args) if signature else None,
                                     None, Gio.DBusCallFlags.NONE, 30000, None).unpack()

    def eval(self, code):
        """What a piece of the shell's JavaScript gives, as JSON makes it."""
        ok, result = self.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                               "(s)", code)
        if not ok:
            raise AssertionError(f"the shell could not run {code!r}: {result}")
        return json.loads(result) if result else None

    def eval_quietly(self, code):
        """eval, or None while the shell does not answer yet."""
        try:
            return self.eval(code)
        except Exception:  # GLib.Error: no such name on the bus yet
            return None

    def window_of(self, pid):
        return ("global.get_window_actors().map(a => a.meta_window)"
                f".find(w => w.get_pid() === {pid})")

    def frame(self, pid):
        """The frame rectangle (x, y, width, height) of a process's window,
        None before it has one."""
        rect = self.eval(f"(() => {{ const w = {self.window_of(pid)}; if (!w) return null;"
                         " const r = w.get_frame_rect();"
                         " return [r.x, r.y, r.width, r.height]; })()")
        return tuple(rect) if rect else None

    def focused_pid(self):
        return self.eval("global.display.focus_window ? global.display.focus_window.get_pid() : 0")

    def move(self, pid, x, y):
        self.eval(f"{self.window_of(pid)}.move_frame(true, {x}, {y})")

    def make_keyboard(self):
        """A keyboard of the shell's own, which reaches X11 and Wayland
        clients alike; made well before its first key, which is lost while
        the seat is still taking the keyboard in."""
        self.eval("(() => { const Clutter = imports.gi.Clutter;"
                  " global.zirvoKeyboard = Clutter.get_default_backend()"
                  ".get_default_seat().create_virtual_device("
                  "Clutter.InputDeviceType.KEYBOARD_DEVICE); return true; })()")

    def key(self, keyval):
        """A key pressed and let go on the shell's own keyboard."""
        self.eval("(() => { const Clutter = imports.gi.Clutter;"
                  " const time = imports.gi.GLib.get_monotonic_time();"
                  f" global.zirvoKeyboard.notify_keyval(time, {keyval}, Clutter.KeyState.PRESSED);"
                  f" global.zirvoKeyboard.notify_keyval(time + 1000, {keyval},"
                  " Clutter.KeyState.RELEASED); return true; })()")

    def magnify(self, on):
        self.set("org.gnome.desktop.a11y.applications", "screen-magnifier-enabled",
                 "true" if on else "false")
        # On, it follows once its tracker listens for the focus and the caret.
        tracker = "Main.magnifier.getZoomRegions()[0]._focusCaretTracker"
        listening = (f"{tracker}._focusListenerRegistered && {tracker}._caretListenerRegistered"
                     if on else "true")
        self.wait(lambda: self.eval(f"Main.magnifier.isActive() === {str(on).lower()} && "
                                    f"{listening}"), f"the magnifier {'on' if on else 'off'}")

    def aim(self):
        """The points the magnifier aims at: focus (x, y) and caret (x, y)."""
        z = self.eval("(() => { const z = Main.magnifier.getZoomRegions()[0];"
                      " return [z._xFocus, z._yFocus, z._xCaret, z._yCaret]; })()")
        return (z[0], z[1]), (z[2], z[3])

    def window_origin(self, pid):
        """Where the shell counts a window's coordinates from, and the
        factor it gives them: the window's content (48), or its client area
        where the desktop draws the frame and its frame where the window
        does (43)."""
        return self.eval(
            f"(() => {{ const w = {self.window_of(pid)};"
            " const r = w.get_client_content_rect ? w.get_client_content_rect()"
            " : w.is_client_decorated() ? w.get_frame_rect()"
            " : w.frame_rect_to_client_rect(w.get_frame_rect());"
            " return [r.x, r.y,"
            " imports.gi.St.ThemeContext.get_for_stage(global.stage).scale_factor]; })()")

    def screenshot(self, path):
        ok, _ = self.call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                          "org.gnome.Shell.Screenshot", "Screenshot", "(bbs)", False, False, path)
        if not ok:
            raise AssertionError("the shell took no screenshot")


KEYVALS = {"Tab": 0xFF09, "BackSpace": 0xFF08, **{d: 0x30 + int(d) for d in "0123456789"}}


class Screen:
    """A screenshot's pixels, as rows of RGB bytes. It holds scale pixels
    for each logical one; what it finds it tells in logical pixels, as the
    desktop places windows and aims."""

    def __init__(self, data, origin, size, scale=1):
        """data: the RGB bytes of the part of the screen of size (width,
        height) whose top left is at origin, both in the screenshot's pixels."""
        self.scale = scale
        self.origin = origin
        self.size = size
        self.data = data
        if len(data) != size[0] * size[1] * 3:
            raise AssertionError(f"not {size[0]} by {size[1]} pixels")

    @classmethod
    def from_file(cls, path, area, scale=1):
        """area: the part (x, y, width, height) of the screenshot to read,
        in logical pixels."""
        x, y, width, height = (value * scale for value in area)
        data = subprocess.run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}",
                               "+repage", "-depth", "8", "rgb:-"], capture_output=True,
                              check=True).stdout
        if len(data) != width * height * 3:
            raise AssertionError(f"the screenshot does not hold {area}")
        return cls(data, (x, y), (width, height), scale)

    def pixel(self, x, y):
        i = (y * self.size[0] + x) * 3
        return self.data[i:i + 3]

    def light(self, x, y):
        return min(self.pixel(x, y)) >= 0xE0

    def light_region(self, x, y, seen, limit=None):
        """The light pixels joined to the light pixel (x, y), each marked in
        seen (a byte for each pixel, rows first); None once they are more
        than limit."""
        width, height = self.size
        seen[y * width + x] = 1
        queue = deque([(x, y)])
        pixels = []
        while queue:
            px, py = queue.popleft()
            pixels.append((px, py))
            if limit is not None and len(pixels) > limit:
                return None
            for nx, ny in ((px - 1, py), (px + 1, py), (px, py - 1), (px, py + 1)):
                if 0 <= nx < width and 0 <= ny < height:
                    n = ny * width + nx
                    if not seen[n] and self.light(nx, ny):
                        seen[n] = 1
                        queue.append((nx, ny))
        return pixels

    def boxes(self):
        """The light areas closed all round by darker lines, as the outline
        of a text box or a button closes them: (x, y, width, height, flat)
        in logical pixels, flat where the area is of one colour (a text
        box's), not where it is shaded (a button's)."""
        width, height = self.size
        seen = bytearray(width * height)
        found = []
        for start in range(width * height):
            if seen[start] or not self.light(start % width, start // width):
                continue
            pixels = self.light_region(start % width, start // width, seen)
            if any(x in (0, width - 1) or y in (0, height - 1) for x, y in pixels):
                continue
            xs = [p[0] for p in pixels]
            ys = [p[1] for p in pixels]
            left, top = min(xs), min(ys)
            box_width, box_height = max(xs) - left + 1, max(ys) - top + 1
            # A text box's inside is of one colour but for the edges of its
            # text's glyphs; a button's is shaded.
            colours = Counter(self.pixel(x, y) for x, y in pixels)
            flat = colours.most_common(1)[0][1] > 0.8 * len(pixels)
            found.append((*self.logical((left + self.origin[0], top + self.origin[1],
                                         box_width, box_height)), flat))
        return found

    def logical(self, box):
        return tuple(value / self.scale for value in box)

    def glyphs(self, area):
        """The bounding boxes (x, y, width, height) of the glyphs drawn
        inside an area of the screen, from the left: the shapes of its dark
        pixels, but for the caret (a line one logical pixel wide), which
        blinks."""
        x0, y0, width, height = (round(value * self.scale) for value in area)
        ox, oy = self.origin
        dark = {(x, y) for y in range(y0 - oy, y0 - oy + height)
                for x in range(x0 - ox, x0 - ox + width) if max(self.pixel(x, y)) < 0x80}
        found = []
        while dark:
            shape = [dark.pop()]
            queue = deque(shape)
            while queue:
                x, y = queue.popleft()
                for n in ((x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                    if n in dark:
                        dark.remove(n)
                        shape.append(n)
                        queue.append(n)
            xs = [p[0] for p in shape]
            ys = [p[1] for p in shape]
            if max(xs) - min(xs) + 1 > self.scale:
                found.append(self.logical((min(xs) + ox, min(ys) + oy, max(xs) - min(xs) + 1,
                                           max(ys) - min(ys) + 1)))
        return sorted(found)


def controls_on_screen(screen):
    """The window's text boxes and buttons where the screenshot shows them,
    by their names in the form: the flat boxes from the top (the guess box,
    Guesses Taken, Last Guess), the shaded buttons by rows (Enter; New Game,
    Exit), or all by rows where the buttons are flat too.
    The areas are the controls' insides, within their one-pixel outlines.
    Areas too small for a control, inside another one (the inside of a
    glyph) or as wide as the hint box are no control."""
    width = screen.size[0] / screen.scale
    boxes = [b for b in screen.boxes() if b[2] >= 12 and b[3] >= 10 and b[2] < width * 0.6]
    # The inside of a large glyph ("4") in a box is no control.
    boxes = [b for b in boxes if not any(inside(b, other) for other in boxes if other != b)]
    flat = sorted((b for b in boxes if b[4]), key=lambda b: (b[1], b[0]))
    shaded = sorted((b for b in boxes if not b[4]), key=lambda b: (b[1], b[0]))
    if len(flat) == 3 and len(shaded) == 3:
        return {name: box[:4] for name, box in zip(("Text1", "Text2", "Text3", "Command1",
                                                    "Command3", "Command2"), flat + shaded)}
    # A style that draws its buttons flat (Breeze): the controls by their
    # rows, from the left in each (the guess box and Enter; Guesses Taken;
    # Last Guess; New Game and Exit).
    if len(boxes) != 6:
        raise AssertionError(f"not three text boxes and three buttons on the screen: {boxes}")
    rows = []
    for box in sorted(boxes, key=lambda b: b[1]):
        if rows and box[1] - rows[-1][0][1] <= 4:
            rows[-1].append(box)
        else:
            rows.append([box])
    ordered = [box for row in rows for box in sorted(row, key=lambda b: b[0])]
    if [len(row) for row in rows] != [2, 1, 1, 2]:
        raise AssertionError(f"not the form's rows of controls on the screen: {boxes}")
    return {name: box[:4] for name, box in zip(("Text1", "Command1", "Text2", "Text3",
                                                "Command3", "Command2"), ordered)}


def inside(box, other):
    """Whether box lies within other."""
    x, y, width, height = box[:4]
    ox, oy, other_width, other_height = other[:4]
    return ox <= x and oy <= y and x + width <= ox + other_width and y + height <= oy + other_height


def centre(box):
    x, y, width, height = box
    return x + width / 2, y + height / 2


class Game(gw.GameOnBus):
    """The game, known on the accessibility bus; keys reach it through the
    desktop, so it needs no X window of its own."""

    _controls = gw.Game._controls
    end = gw.Game.end


class Options:
    zirvo = None
    qt_version = (0, 0)
    scale = 1


class MagnifierTest(unittest.TestCase):
    """What the magnifiers' tests share: the desktop (cls.desktop) and the
    game on it (cls.game), ended after the class's cases; and the way Tab
    takes the focus to a control."""

    desktop = None
    game = None

    @classmethod
    def tearDownClass(cls):
        if cls.game is not None:
            cls.game.end()
            cls.game = None
        if cls.desktop is not None:
            cls.desktop.close()
            cls.desktop = None

    def next_focus(self, before):
        """Tab: the control that takes the focus from before."""
        raise NotImplementedError

    def focus(self, wanted):
        """Tabs until wanted has the focus. Where no control has it yet, the
        first Tab gives it one, so a round takes one Tab more than there are
        controls; the control the last Tab reached counts too."""
        name = self.game.focused()
        for _ in range(len(FOCUSABLE) + 1):
            if name == wanted:
                return
            name = self.next_focus(name)
        if name != wanted:
            self.fail(f"Tab never reached {wanted}")


class GnomeMagnifierTest(MagnifierTest):
    """GNOME Shell's magnifier, three times, following the focus and the
    caret to the centre of its view, with the game's window in each of
    FRAME_POSITIONS."""

    @classmethod
    def setUpClass(cls):
        version = version_of("gnome-shell", r"GNOME Shell (\d+)\.(\d+)")
        if version is None:
            raise unittest.SkipTest("GNOME Shell is not installed")
        if Options.scale != 1 and version < (44, 0):
            raise unittest.SkipTest(
                "a scaled monitor is tried on the headless shell (GNOME 48): GNOME 43 runs "
                "nested here, and it serves the game's Xwayland window unscaled unless GNOME's "
                "settings daemon, which this session has not, gives X programs the scale")
        cls.shell = cls.desktop = GnomeShell(version, Options.scale).__enter__()
        try:
            cls.game = Game(cls.shell, Options.zirvo)
            cls.pid = cls.game.process.pid
            cls.shell.wait(lambda: cls.shell.focused_pid() == cls.pid, "the game's window focused")
            cls.shell.magnify(True)
        except BaseException:
            cls.tearDownClass()
            raise

    def platform(self):
        """The platform plugin the game runs on, as its window shows it to the shell."""
        return self.shell.eval(f"{self.shell.window_of(self.pid)}.get_client_type() === "
                               "imports.gi.Meta.WindowClientType.X11 ? 'xcb' : 'wayland'")

    def place(self, position):
        x, y = position
        self.shell.move(self.pid, x, y)
        self.shell.wait(lambda: self.shell.frame(self.pid)[:2] == (x, y),
                        f"the window's frame at {position}")
        self.shell.wait(lambda: self.shell.focused_pid() == self.pid, "the game's window focused")

    def tab(self, before):
        """Tab: the control that takes the focus from before, and the point
        the magnifier aims at once it has followed."""
        self.shell.key(KEYVALS["Tab"])
        name = self.shell.wait(lambda: (now := self.game.focused()) != before and now,
                               f"the focus past {before}")
        component = self.game.controls[name].queryComponent()
        def followed():
            e = component.getExtents(self.game.atspi.WINDOW_COORDS)
            return self.followed(0, (e.x + e.width / 2, e.y + e.height / 2))
        return name, self.shell.wait(followed, f"the magnifier following the focus to {name}")

    def followed(self, which, point):
        """The focus (which 0) or caret (1) point the magnifier aims at, once
        it is where the shell puts a point of the game's window
        coordinates: the shell has then followed the game's last move, right
        or wrong; None before."""
        x, y, factor = self.shell.window_origin(self.pid)
        aim = self.shell.aim()[which]
        return aim if aim == (x + factor * point[0], y + factor * point[1]) else None

    def next_focus(self, before):
        return self.tab(before)[0]

    def shot(self, name, position):
        """The controls where the screen shows them with the window's frame
        at position, the magnifier off (and on again after); the shell may
        show the window at its new place a frame after it has moved it."""
        path = os.path.join(self.shell.runtime, f"{name}.png")
        self.shell.magnify(False)
        try:
            self.place(position)
            def shown():
                self.shell.screenshot(path)
                screen = Screen.from_file(path, self.shell.frame(self.pid), Options.scale)
                try:
                    return screen, controls_on_screen(screen)
                except AssertionError:
                    return None
            return self.shell.wait(shown, f"the window's controls on the screen at {position}")
        finally:
            self.shell.magnify(True)

    def assertNear(self, point, expected, tolerance, what):
        distance = max(abs(point[0] - expected[0]), abs(point[1] - expected[1]))
        self.assertLessEqual(distance, tolerance,
                             f"{what}: the magnifier aims at {point}, not {expected}")

    def test_the_focus_point_is_the_centre_of_the_focused_control(self):
        if self.platform() == "xcb" and Options.qt_version < (6, 8):
            self.skipTest("Qt before 6.8 tells an X11 window's controls' window coordinates "
                          "wider and higher than they are, by the window's position, and "
                          "GNOME Shell aims at their middle (README.md, Accessibility)")
        # The magnifier follows with the window at each place in turn; the
        # screen is taken after, with the magnifier off.
        aimed = {}
        for position in FRAME_POSITIONS:
            self.place(position)
            name = self.game.focused()
            for _ in FOCUSABLE:
                name, aimed[position, name] = self.tab(name)
        for position in FRAME_POSITIONS:
            with self.subTest(frame=position):
                _, controls = self.shot(f"focus-{position[0]}-{position[1]}", position)
                self.assertEqual({name for at, name in aimed if at == position}, FOCUSABLE,
                                 "one round of Tab")
                for name in FOCUSABLE:
                    self.assertNear(aimed[position, name], centre(controls[name]),
                                    FOCUS_TOLERANCE, gw.ACCESSIBLE_NAMES[name])

    def test_the_caret_point_is_the_caret(self):
        aimed = {}
        for position in FRAME_POSITIONS:
            self.place(position)
            self.focus("Text1")
            for key in ("BackSpace",) * len(self.game.text("Text1")):
                self.shell.key(KEYVALS[key])
            self.shell.wait(lambda: self.game.text("Text1") == "", "the guess box emptied")
            for digit in DIGITS:
                self.shell.key(KEYVALS[digit])
            self.shell.wait(lambda: self.game.text("Text1") == DIGITS, f"{DIGITS} in the guess box")
            text = self.game.controls["Text1"].queryText()
            def followed():
                x, y, _, _ = text.getCharacterExtents(text.caretOffset,
                                                      self.game.atspi.WINDOW_COORDS)
                return self.followed(1, (x, y))
            aimed[position] = self.shell.wait(followed, "the magnifier following the caret")
        for position in FRAME_POSITIONS:
            with self.subTest(frame=position):
                # The game may show the text a frame after it has it.
                shot = f"caret-{position[0]}-{position[1]}"
                digits = self.shell.wait(lambda: self.digits_shown(shot, position),
                                         f"{DIGITS} shown in the guess box")
                # The caret's point is the top left of its character cell:
                # at the text's right end, at the top of its line, which is
                # above the digits' tops by less than half their height.
                caret = aimed[position]
                x, y, width, height = digits
                what = (f"the caret after {DIGITS}: the magnifier aims at {caret}, "
                        f"the digits at {digits}")
                self.assertLessEqual(abs(caret[0] - (x + width)), CARET_TOLERANCE, what)
                self.assertTrue(y - height / 2 <= caret[1] <= y + CARET_TOLERANCE, what)

    def digits_shown(self, name, position):
        """The rectangle around the typed digits' glyphs on the screen,
        None until the screen shows them all."""
        screen, controls = self.shot(name, position)
        glyphs = screen.glyphs(controls["Text1"])
        if len(glyphs) != len(DIGITS):
            return None
        left, top = glyphs[0][0], min(g[1] for g in glyphs)
        right = max(g[0] + g[2] for g in glyphs)
        bottom = max(g[1] + g[3] for g in glyphs)
        return left, top, right - left, bottom - top


# KWin's zoom as a player who follows the focus with it sets it in kwinrc:
# three times, following the focus and the caret. The pointer, which the
# test does not use, is hidden, so that the zoom draws it over no control,
# and does not steer the view: with the pointer steering it, KWin's zoom
# takes the focus only once the pointer has moved, and a new session's has
# not.
KWINRC = """[Plugins]
zoomEnabled=true

[Effect-zoom]
InitialZoom=3
EnableFocusTracking=true
EnableTextCaretTracking=true
MouseTracking=3
MousePointer=2
"""
ZOOM = 3
# KWin's zoom keeps the point it follows where it stands and magnifies the
# screen around it, so a control near the screen's edge runs off the
# zoomed screen; the window stands in the middle, as in FRAME_POSITIONS,
# and as near the corner as keeps each control whole there.
KWIN_FRAME_POSITIONS = ((700, 420), (100, 60))


class KWinZoom(Session):
    """KWin as KDE Plasma's Wayland session runs it, on a virtual output of
    the screen's size, compositing with OpenGL, as its zoom needs (without a
    GPU, Mesa's software renderer). The screen is read through KWin's own
    screenshot interface, its permission check off for this session."""

    socket = "zirvo-kwin"

    def _start(self):
        self._start_buses()
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "kwinrc"), "w") as file:
            file.write(KWINRC)
        folder = os.path.join(self.runtime, "kwin")
        width, height = SCREEN
        self.compositor, self.log, given = start_kwin(
            self.programs, self.env, folder,
            ["--virtual", "--width", str(width), "--height", str(height), "--socket", self.socket],
            {"KWIN_SCREENSHOT_NO_PERMISSION_CHECKS": "1"})
        self.env.update(XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="KDE",
                        WAYLAND_DISPLAY=self.socket, DISPLAY=given["DISPLAY"])
        if "XAUTHORITY" in given:
            self.env["XAUTHORITY"] = given["XAUTHORITY"]
        self.windows = Windows(self.env, folder, self.log, self.compositor)

    def compositing(self):
        """How KWin composites: "gl2" (OpenGL), "qpainter"..."""
        from gi.repository import Gio, GLib
        reply = self._bus().call_sync(
            "org.kde.KWin", "/Compositor", "org.freedesktop.DBus.Properties", "Get",
            GLib.Variant("(ss)", ("org.kde.kwin.Compositing", "compositingType")), None,
            Gio.DBusCallFlags.NONE, 30000, None)
        return reply.unpack()[0]

    def _capture(self, method, signature, *args):
        """A screenshot through KWin's interface: its RGB bytes and size.
        args: those of method, but for the pipe, which comes last."""
        from gi.repository import Gio, GLib
        read_end, write_end = os.pipe()
        fds = Gio.UnixFDList.new()
        fds.append(write_end)
        os.close(write_end)
        chunks = []
        def drain():
            with os.fdopen(read_end, "rb") as pipe:
                chunks.append(pipe.read())
        reader = threading.Thread(target=drain)
        reader.start()
        try:
            reply, _ = self._bus().call_with_unix_fd_list_sync(
                "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", method,
                GLib.Variant(signature, (*args, 0)), None, Gio.DBusCallFlags.NONE, 30000, fds,
                None)
        finally:
            del fds
            reader.join()
        meta = reply.unpack()[0]
        if meta.get("format") not in (4, 5, 6):  # QImage's 32-bit formats, B G R A in memory
            raise AssertionError(f"a screenshot in QImage format {meta.get('format')}")
        return chunks[0], meta["stride"], (meta["width"], meta["height"])

    @staticmethod
    def _rgb(raw, stride, area):
        """The RGB bytes of an area (x, y, width, height) of a BGRA picture."""
        x, y, width, height = area
        rgb = bytearray(width * height * 3)
        for row in range(height):
            start = (y + row) * stride + x * 4
            line = raw[start:start + width * 4]
            out = row * width * 3
            rgb[out:out + width * 3:3] = line[2::4]
            rgb[out + 1:out + width * 3:3] = line[1::4]
            rgb[out + 2:out + width * 3:3] = line[0::4]
        return bytes(rgb)

    def screen(self):
        """The whole screen as KWin shows it, zoomed where it zooms."""
        width, height = SCREEN
        raw, stride, size = self._capture("CaptureArea", "(iiuua{sv}h)", 0, 0, width, height, {})
        return Screen(self._rgb(raw, stride, (0, 0, *size)), (0, 0), size)

    def window(self, pid):
        """A process's window as KWin draws it, unzoomed, with its frame, at
        the place KWin shows it: the controls where they stand on the
        screen. KWin takes screenshots only where it composites with OpenGL;
        elsewhere the window is an X client's (as the game is where KWin's
        zoom follows it) and its picture the X server's, at the place KWin
        gives it there, within the frame KWin tells."""
        if not self.compositing().startswith("gl"):
            return self._x_window(pid)
        from gi.repository import GLib
        found = self.windows.run(f"for (const w of windows) if (w.pid === {pid})"
                                 " out({id: w.internalId.toString(), x: w.frameGeometry.x,"
                                 " y: w.frameGeometry.y, width: w.frameGeometry.width,"
                                 " height: w.frameGeometry.height});")
        if len(found) != 1:
            raise AssertionError(f"not one window of the game's: {found}")
        frame = found[0]
        raw, stride, (width, height) = self._capture(
            "CaptureWindow", "(sa{sv}h)", frame["id"],
            {"include-decoration": GLib.Variant("b", True)})
        # The picture holds the frame's shadow as well, which is not opaque.
        opaque = [(x, y) for y in range(height) for x in range(width)
                  if raw[y * stride + x * 4 + 3] == 0xFF]
        if not opaque:
            raise AssertionError("KWin's picture of the window is all shadow")
        left, top = min(p[0] for p in opaque), min(p[1] for p in opaque)
        size = (max(p[0] for p in opaque) - left + 1, max(p[1] for p in opaque) - top + 1)
        if size != (frame["width"], frame["height"]):
            raise AssertionError(f"KWin's picture of the window holds {size} opaque, its frame "
                                 f"is {frame}")
        return Screen(self._rgb(raw, stride, (left, top, *size)), (frame["x"], frame["y"]), size)

    def _x_window(self, pid):
        found = subprocess.run(["xdotool", "search", "--pid", str(pid)], env=self.env,
                               capture_output=True, text=True).stdout.split()
        if len(found) != 1:
            raise AssertionError(f"not one X window of the game's: {found}")
        info = subprocess.run(["xwininfo", "-id", found[0]], env=self.env, capture_output=True,
                              text=True, check=True).stdout
        def value(label):
            return int(re.search(rf"{label}:\s+(-?\d+)", info).group(1))
        x, y = value("Absolute upper-left X"), value("Absolute upper-left Y")
        width, height = value("Width"), value("Height")
        frame = next(w for w in self.windows.list() if w["pid"] == pid)
        if not (frame["x"] <= x and frame["y"] <= y and
                x + width <= frame["x"] + frame["width"] and
                y + height <= frame["y"] + frame["height"]):
            raise AssertionError(f"the X window at {(x, y, width, height)} is not within the "
                                 f"frame KWin tells, {frame}")
        data = subprocess.run(["import", "-window", found[0], "-depth", "8", "rgb:-"],
                              env=self.env, capture_output=True, check=True).stdout
        return Screen(data, (x, y), (width, height))

    def frame(self, pid):
        return next(((w["x"], w["y"]) for w in self.windows.list() if w["pid"] == pid), None)

    def active_pid(self):
        return next((w["pid"] for w in self.windows.list() if w["active"]), None)

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True)


def zoomed_around(zoomed, box):
    """The point KWin zooms around, found from where a zoomed screen shows
    a control of that box (x, y, width, height: the inside of its outline,
    unzoomed): the zoom puts the point p at ZOOM * p + t on the screen, and
    keeps the point it zooms around, -t / (ZOOM - 1), where it was. None
    where the zoomed screen does not show the control around a point of
    its box. Where it does, it shows the box wholly, around its own place,
    so the light area of the zoomed screen that holds a light pixel of the
    box's place, closed all round and ZOOM times the box's size, is the
    control."""
    x, y, width, height = (round(v) for v in box)
    screen_width, screen_height = zoomed.size
    for sy in range(y + 1, y + height - 1, 3):
        for sx in range(x + 1, x + width - 1, 3):
            if not zoomed.light(sx, sy):
                continue
            area = zoomed.light_region(sx, sy, bytearray(screen_width * screen_height),
                                       limit=ZOOM * ZOOM * width * height * 2)
            if area is None:
                continue
            left, right = min(p[0] for p in area), max(p[0] for p in area)
            top, bottom = min(p[1] for p in area), max(p[1] for p in area)
            if left == 0 or top == 0 or right == screen_width - 1 or bottom == screen_height - 1:
                continue
            if (abs(right - left + 1 - ZOOM * width) > ZOOM + 1 or
                    abs(bottom - top + 1 - ZOOM * height) > ZOOM + 1):
                continue
            # The zoom's offset, from the middle of the area and of the box.
            tx = (left + right + 1) / 2 - ZOOM * (box[0] + box[2] / 2)
            ty = (top + bottom + 1) / 2 - ZOOM * (box[1] + box[3] / 2)
            return -tx / (ZOOM - 1), -ty / (ZOOM - 1)
    return None


class KWinZoomTest(MagnifierTest):
    """KWin's zoom, three times, around the focused control and the caret
    (KWin keeps the point it follows where it stands and magnifies around
    it), with the game's window where KWin puts it and in each of
    KWIN_FRAME_POSITIONS. Where the zoom aims is read from the zoomed
    screen, against the controls' places in the window as KWin draws it
    unzoomed. KWin draws its zoom only with OpenGL; where it composites
    without (KWin 6 needs a GPU's device for it), those cases skip, and one
    judges the points the zoom is told, as KWin's own accessibility client
    computes them from what the game tells, against the same places."""

    @classmethod
    def setUpClass(cls):
        if shutil.which("kwin_wayland") is None:
            raise unittest.SkipTest("KWin is not installed")
        cls.kwin = cls.desktop = KWinZoom().__enter__()
        try:
            cls.compositing = cls.kwin.compositing()
            cls.game = Game(cls.kwin, Options.zirvo)
            cls.pid = cls.game.process.pid
            cls.kwin.wait(lambda: cls.kwin.active_pid() == cls.pid, "the game's window active")
            # The game starts with the focus in the guess box, where the
            # zoom aims at the caret: where KWin put the window, before any
            # key.
            cls.kwin.wait(lambda: cls.game.focused() == "Text1", "the focus in the guess box")
            if cls.zooms():
                cls.aim_at_start = cls.aim("Text1", inside_box, "the zoom around the guess box")
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def zooms(cls):
        return cls.compositing.startswith("gl")

    def skipUnlessZooming(self):
        if not self.zooms():
            self.skipTest(f"KWin composites with {self.compositing} here, not OpenGL, and draws "
                          "its zoom only with OpenGL (KWin 6 on a GPU's device alone)")

    def assertXClient(self):
        """The game runs through Xwayland, where KWin's zoom follows the
        focus: as a Wayland client it counts its controls' screen
        coordinates from its window's content (and X's test keys, which the
        test types with, would not reach it)."""
        found = subprocess.run(["xdotool", "search", "--pid", str(self.pid)], env=self.kwin.env,
                               capture_output=True)
        self.assertEqual(found.returncode, 0, "the game has no window on KWin's Xwayland")

    @classmethod
    def aim(cls, name, near, what):
        """Where the zoom aims once it shows the control name around a point
        near(point, box) accepts, and the control's box; the last point it
        aimed at, or None, where it never does."""
        controls = controls_on_screen(cls.kwin.window(cls.pid))
        last = []
        def followed():
            point = zoomed_around(cls.kwin.screen(), controls[name])
            last[:] = [point]
            return point is not None and near(point, controls[name])
        try:
            cls.kwin.wait(followed, what)
        except AssertionError:
            pass
        return last[0] if last else None, controls[name]

    def told(self, name):
        """The point KWin's zoom is told for a control, as KWin's
        accessibility client makes it from what the game tells: in a text,
        the middle of the caret's character cell, unless that cell is at
        (0, 0); else the middle of the control; screen coordinates."""
        atspi = self.game.atspi
        control = self.game.controls[name]
        if control.getRole() == atspi.ROLE_TEXT:
            text = control.queryText()
            x, y, width, height = text.getCharacterExtents(text.caretOffset, atspi.DESKTOP_COORDS)
            if x != 0 or y != 0:
                return x + width // 2, y + height // 2
        e = control.queryComponent().getExtents(atspi.DESKTOP_COORDS)
        return e.x + e.width // 2, e.y + e.height // 2

    def place(self, position):
        self.kwin.windows.move(self.pid, *position)
        self.kwin.wait(lambda: self.kwin.frame(self.pid) == position,
                       f"the window's frame at {position}")

    def key(self, *keys):
        if keys:
            self.kwin.xdotool("key", "--delay", "20", *keys)

    def next_focus(self, before):
        self.key("Tab")
        return self.kwin.wait(lambda: (now := self.game.focused()) != before and now,
                              f"the focus past {before}")

    def each_focus(self):
        """With the window at each of KWIN_FRAME_POSITIONS, a round of Tab:
        the position and the control that has the focus after each Tab."""
        for position in KWIN_FRAME_POSITIONS:
            self.place(position)
            name = self.game.focused()
            seen = set()
            for _ in FOCUSABLE:
                name = self.next_focus(name)
                seen.add(name)
                yield position, name
            self.assertEqual(seen, FOCUSABLE, "one round of Tab")

    def each_caret(self):
        """With the window at each of KWIN_FRAME_POSITIONS, DIGITS typed in
        the guess box: the position, and where the window shows the digits'
        right end and their middle."""
        for position in KWIN_FRAME_POSITIONS:
            self.place(position)
            self.focus("Text1")
            self.key(*(["BackSpace"] * len(self.game.text("Text1"))))
            self.kwin.wait(lambda: self.game.text("Text1") == "", "the guess box emptied")
            self.key(*DIGITS)
            self.kwin.wait(lambda: self.game.text("Text1") == DIGITS, f"{DIGITS} in the guess box")
            # The game may show the text a frame after it has it.
            def shown():
                window = self.kwin.window(self.pid)
                glyphs = window.glyphs(controls_on_screen(window)["Text1"])
                return glyphs if len(glyphs) == len(DIGITS) else None
            digits = self.kwin.wait(shown, f"{DIGITS} shown in the guess box")
            right = max(g[0] + g[2] for g in digits)
            middle = (min(g[1] for g in digits) + max(g[1] + g[3] for g in digits)) / 2
            yield position, (right, middle)

    @staticmethod
    def near_for(name):
        """KWin aims at a button's middle, and in a text box at its caret."""
        return inside_box if name.startswith("Text") else near_centre

    def test_the_focus_point_at_start_is_in_the_guess_box(self):
        self.skipUnlessZooming()
        point, box = self.aim_at_start
        self.assertIsNotNone(point, "the zoomed screen shows no guess box around a point of it: "
                             f"the zoom aims elsewhere than at the guess box {box}")
        self.assertTrue(inside_box(point, box), f"the zoom aims at {point}, not inside {box}")

    def test_the_focus_point_is_the_focused_control(self):
        self.skipUnlessZooming()
        self.assertXClient()
        for position, name in self.each_focus():
            with self.subTest(frame=position, control=name):
                near = self.near_for(name)
                point, box = self.aim(name, near, f"the zoom around {name}")
                self.assertIsNotNone(point, f"the zoomed screen shows no {name} around a point "
                                     f"of its box {box}")
                self.assertTrue(near(point, box), f"{gw.ACCESSIBLE_NAMES[name]}: the zoom aims "
                                f"at {point}, the control at {box}")

    def test_the_caret_point_is_the_caret(self):
        self.skipUnlessZooming()
        self.assertXClient()
        for position, (right, middle) in self.each_caret():
            with self.subTest(frame=position):
                # KWin aims at the middle of the caret's character cell: at
                # the text's right end, halfway down the digits.
                def at_caret(point, _box):
                    return max(abs(point[0] - right), abs(point[1] - middle)) <= CARET_TOLERANCE
                point, _ = self.aim("Text1", at_caret, "the zoom around the caret")
                self.assertTrue(point is not None and at_caret(point, None),
                                f"the caret after {DIGITS}: the zoom aims at {point}, the digits "
                                f"end at {right}, their middle at {middle}")

    def test_the_points_the_zoom_is_told_are_where_kwin_shows_the_controls(self):
        self.assertXClient()
        for position, name in self.each_focus():
            with self.subTest(frame=position, control=name):
                box = controls_on_screen(self.kwin.window(self.pid))[name]
                point = self.told(name)
                self.assertTrue(self.near_for(name)(point, box),
                                f"{gw.ACCESSIBLE_NAMES[name]}: KWin's zoom is told {point}, "
                                f"the control is at {box}")
        for position, (right, middle) in self.each_caret():
            with self.subTest(frame=position, caret=DIGITS):
                point = self.told("Text1")
                self.assertLessEqual(max(abs(point[0] - right), abs(point[1] - middle)),
                                     CARET_TOLERANCE, f"the caret after {DIGITS}: KWin's zoom is "
                                     f"told {point}, the digits end at {right}, their middle at "
                                     f"{middle}")


def inside_box(point, box):
    x, y, width, height = box
    return x <= point[0] <= x + width and y <= point[1] <= y + height


def near_centre(point, box):
    cx, cy = centre(box)
    return max(abs(point[0] - cx), abs(point[1] - cy)) <= FOCUS_TOLERANCE


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--zirvo", required=True, help="the game's executable")
    parser.add_argument("--qt-version", default="0.0", help="the Qt the game is built with")
    parser.add_argument("--scale", type=int, default=1, help="the monitor's scale")
    parser.add_argument("--desktop", choices=("gnome", "kde"), default="gnome",
                        help="whose magnifier: GNOME Shell's or KWin's zoom")
    known, rest = parser.parse_known_args()
    Options.zirvo, Options.scale = known.zirvo, known.scale
    Options.qt_version = tuple(int(part) for part in known.qt_version.split(".")[:2])
    test = KWinZoomTest if known.desktop == "kde" else GnomeMagnifierTest
    unittest.main(argv=[sys.argv[0], *rest], defaultTest=test.__name__, verbosity=2)


if __name__ == "__main__":
    main()
