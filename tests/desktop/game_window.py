"""The real zirvo on a private X display, driven like a player drives it.

Pointer and keys are real X input (xdotool); what the window shows is read
back through the accessibility bus (pyatspi). One test process holds one
session: pyatspi connects to the bus of the first session it sees.

Game is the game as the desktop tests drive it, LiveGame as the reliability
scripts do; both are a GameOnBus.
"""

import os
import re
import subprocess
import sys
import threading
import unittest
import warnings

from waiting import WAIT, wait_for
from xsession import XSession

HIGHER_HINTS = ("A little Higher.", "Higher", "Way Higher!")
LOWER_HINTS = ("A little Lower", "Lower!", "Way Lower!")
OUT_OF_RANGE_HINT = "The range is from 1 to 100"
# Every hint the game shows; the first seven answer a guess inside the range.
HINTS = HIGHER_HINTS + LOWER_HINTS + ("Right!", OUT_OF_RANGE_HINT, "Welcome!", "New Game")

# The window's children as the accessibility tree lists them: in the order
# the form creates them. The frame holds Label2, and after it the hint's
# notification for screen readers, which has no size.
CREATION_ORDER = ("Frame1", "Text3", "Text2", "Command3", "Text1", "Command2", "Command1",
                  "Label5", "Label4", "Label3", "Label1")

# Accessible names of the window's controls (text boxes are named after
# their labels).
ACCESSIBLE_NAMES = {
    "Frame1": "Hint Box", "Label1": "Pick a number from 1 to 100:", "Label3": "The Zirvo Game",
    "Label4": "Guesses Taken:", "Label5": "Last Guess:", "Text1": "Pick a number from 1 to 100",
    "Text2": "Guesses Taken", "Text3": "Last Guess", "Command1": "Enter", "Command2": "Exit",
    "Command3": "New Game",
}

_pyatspi = None


def run_case(case):
    """Runs the tests of one test case, as a test script's main does, and
    exits with its verdict."""
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(case)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


def pyatspi_for(session, call_timeout_ms=None):
    """pyatspi, connected to the accessibility bus of the session.

    call_timeout_ms, at the first call: how long libatspi waits for an
    answer before it gives up (and reports empty names); None keeps its own."""
    global _pyatspi
    # pyatspi calls parts of libatspi that are deprecated but still work.
    warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")
    if _pyatspi is None:
        os.environ.update(session.env)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            import pyatspi
            from gi.repository import Atspi
        if call_timeout_ms is not None:
            Atspi.set_timeout(call_timeout_ms, call_timeout_ms)
        _pyatspi = pyatspi
    elif os.environ.get("DBUS_SESSION_BUS_ADDRESS") != session.env["DBUS_SESSION_BUS_ADDRESS"]:
        raise RuntimeError("pyatspi is already connected to another session's bus")
    return _pyatspi


def seeded_random(what, unit, count_variable, default_count):
    """The random source and length of a seeded run, as the reliability
    scripts take them: the seed from ZIRVO_RANDOM_SEED (or a new one) and the
    count from count_variable; both are printed, with how to replay."""
    import random
    seed = int(os.environ.get("ZIRVO_RANDOM_SEED") or random.SystemRandom().randrange(1 << 32))
    total = int(os.environ.get(count_variable) or default_count)
    print(f"{what} seed {seed}, {total} {unit} (replay with ZIRVO_RANDOM_SEED={seed})",
          flush=True)
    return random.Random(seed), seed, total


def expected_hint(guess, secret):
    """The hint the rules give for a guess inside 1..100."""
    if guess < secret:
        distance = secret - guess
        return HIGHER_HINTS[0] if distance < 10 else HIGHER_HINTS[2] if distance > 40 else "Higher"
    if guess > secret:
        distance = guess - secret
        return LOWER_HINTS[0] if distance < 10 else LOWER_HINTS[2] if distance > 40 else "Lower!"
    return "Right!"


def find_the_secret(guess):
    """The player that halves its way to the secret: each guess the middle
    of what the hints so far leave of 1 to 100, until one wins.

    guess(value) makes one guess and returns the game's answer: its hint,
    or, for a win, whatever else the caller marks it by (the win box).
    Returns (secret, win, hints): the winning guess, the answer to it, and
    the (guess, hint) pairs before it. An AssertionError where a hint is no
    hint for a guess in the range or the hints contradict each other."""
    low, high, hints = 1, 100, []
    while low <= high:
        value = (low + high) // 2
        answer = guess(value)
        if not isinstance(answer, str):
            return value, answer, hints
        hints.append((value, answer))
        if answer in HIGHER_HINTS:
            low = value + 1
        elif answer in LOWER_HINTS:
            high = value - 1
        else:
            raise AssertionError(f"{value} got the hint {answer!r}")
    raise AssertionError(f"the hints contradict each other: {hints}")


def open_session(dpi=96, window_manager=False):
    return XSession(dpi=dpi, accessibility=True, window_manager=window_manager)


def window_title(session, window):
    """WM_NAME and _NET_WM_NAME of an X window; None for a property it lacks."""
    out = session.run(["xprop", "-id", str(window), "-notype", "WM_NAME", "_NET_WM_NAME"]).stdout
    titles = {}
    for name in ("WM_NAME", "_NET_WM_NAME"):
        match = re.search(rf"^{name} = (.*)$", out, re.MULTILINE)
        titles[name] = match.group(1).removeprefix('"').removesuffix('"') if match else None
    return titles


def window_geometry(session, window):
    """(x, y, width, height) of an X window on the screen, in pixels."""
    out = session.run(["xwininfo", "-id", str(window)]).stdout
    field = {k.strip(): v.strip() for k, v in (line.split(":", 1) for line in out.splitlines()
                                               if ":" in line)}
    return tuple(int(field[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y",
                                         "Width", "Height"))


class AccessibleEvents:
    """Records accessibility events of some kinds, as a screen reader hears them."""

    def __init__(self, atspi, *kinds):
        from gi.repository import GLib
        self._context = GLib.MainContext.default()
        self._atspi, self._kinds = atspi, kinds
        self.seen = []  # (kind, source, its name, its description) at the event
        atspi.Registry.registerEventListener(self._record, *kinds)

    def _record(self, event):
        source = event.source
        self.seen.append((event.type, source, source.name, source.description))

    def _pump(self):
        while self._context.iteration(False):
            pass

    def wait_for(self, kind, source, text, what):
        """Waits for an event of a kind from source, when its name (or, for
        a description event, its description) was text."""
        field = 3 if kind.endswith("description") else 2

        def heard():
            self._pump()
            return any(e[:2] == (kind, source) and e[field] == text for e in self.seen)
        return wait_for(heard, what)

    def close(self):
        self._atspi.Registry.deregisterEventListener(self._record, *self._kinds)


class BellWatch:
    """Counts the X keyboard bells of a display, through the bell_watch helper."""

    def __init__(self, session, helper):
        self._count = 0
        self._process = session.popen([helper], stdout=subprocess.PIPE, text=True)
        if self._process.stdout.readline().strip() != "ready":
            raise RuntimeError("bell_watch did not start")
        self._lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        with self._process.stdout as lines:
            for line in lines:
                if line.strip() == "bell":
                    with self._lock:
                        self._count += 1

    def bells(self):
        with self._lock:
            return self._count


class GameOnBus:
    """One running zirvo found on the accessibility bus: its process, its
    window and its controls, as a player reads and types into them.

    What Game and LiveGame set their own way: the delay between typed keys,
    how the game's application is recognised, how the controls are told
    apart."""

    key_delay_ms = 20
    call_timeout_ms = None  # libatspi's own

    def __init__(self, session, executable, env=None, argv_prefix=()):
        self.session = session
        self.atspi = pyatspi_for(session, self.call_timeout_ms)
        self.process = session.popen([*argv_prefix, executable], env=env,
                                     stderr=subprocess.PIPE, text=True)
        # Read as it comes: Qt 6.8 warns of every question a screen reader
        # asks about an object that is gone (Orca asks hundreds of times
        # after the win box), more than a pipe holds, and a game that cannot
        # write stops.
        self._stderr_lines = []
        self._stderr_reader = threading.Thread(target=self._read_stderr, daemon=True)
        self._stderr_reader.start()
        self._started()
        self.app = wait_for(self._find_application, "the game on the accessibility bus")
        self.form = wait_for(lambda: self.app.childCount > 0 and self.app[0],
                             "the window on the accessibility bus")
        wait_for(lambda: self.form.childCount == len(CREATION_ORDER), "the window's controls")
        self.controls = self._controls()

    def _started(self):
        """Called once the process runs, before the game is looked for on the bus."""

    def _is_the_game(self, app):
        return app.get_process_id() == self.process.pid

    def _controls(self):
        """The window's controls by their names in the form (Label2 too)."""
        raise NotImplementedError

    def _find_application(self):
        for app in self.atspi.Registry.getDesktop(0):
            if app is not None and self._is_the_game(app):
                return app
        return None

    # -- what the window shows ------------------------------------------

    def text(self, name):
        """The text of a text box, or the name (caption) of any other control."""
        control = self.controls[name]
        if control.getRole() == self.atspi.ROLE_TEXT:
            return control.queryText().getText(0, -1)
        return control.name

    def focused(self):
        """The name of the control that has the keyboard focus, or None."""
        for name, control in self.controls.items():
            if control.getState().contains(self.atspi.STATE_FOCUSED):
                return name
        return None

    def win_box(self):
        """The accessible of the open message box, or None. A box that goes
        while it is asked about is gone (the bus then answers that its object
        is no more)."""
        for child in self.app:
            try:
                if child is not None and child != self.form and child.getRole() in (
                        self.atspi.ROLE_DIALOG, self.atspi.ROLE_ALERT):
                    return child
            except Exception as error:  # GLib.GError, from the bus
                if "No such object path" not in str(error):
                    raise
        return None

    def descendants(self, accessible):
        """Every accessible below one, depth first."""
        for child in accessible:
            if child is not None:
                yield child
                yield from self.descendants(child)

    # -- real input -----------------------------------------------------

    def type(self, text):
        """Types text with the keyboard into whatever has the focus."""
        if text:
            self.session.xdotool("type", "--delay", str(self.key_delay_ms), "--", text)

    def key(self, *keys):
        self.session.xdotool("key", "--delay", str(self.key_delay_ms), *keys)

    def _read_stderr(self):
        with self.process.stderr as lines:
            for line in lines:
                self._stderr_lines.append(line)

    def _ended(self, timeout=None):
        self.process.wait(timeout=timeout)
        self._stderr_reader.join(timeout)
        self.stderr = "".join(self._stderr_lines)

    def exit_status(self, timeout=WAIT):
        """Waits for the game to end: its exit status (its standard error in self.stderr)."""
        self._ended(timeout)
        return self.process.returncode


class Game(GameOnBus):
    """The game as the desktop tests drive it: its controls known by the
    order the form creates them in, its X window, the pointer placed by the
    window's real size, whatever the dpi."""

    def _started(self):
        self.window = self.session.wait_for_window(self.process.pid)

    def _controls(self):
        controls = dict(zip(CREATION_ORDER, self.form))
        frame = controls["Frame1"]
        # With Qt 6.8 the hint box announces the hint; before, a
        # notification inside it shows it.
        if frame.childCount not in (1, 2):
            raise AssertionError(f"the frame holds {frame.childCount} accessibles, not 1 or 2")
        controls["Label2"] = frame[0]
        self.notice = frame[1] if frame.childCount == 2 else None
        return controls

    # -- what the window shows ------------------------------------------

    def state(self):
        return {name: self.text(name) for name in ("Label2", "Text1", "Text2", "Text3")}

    def wait_state(self, expected, what):
        """Waits until the window shows the expected texts; returns what it shows."""
        try:
            wait_for(lambda: self.state() == expected, what)
        except AssertionError:
            pass
        return self.state()

    def focused(self, activate=True):
        """The name of the control that has the keyboard focus, or None.

        Only an active window reports its focus; without a window manager a
        click on the heading (which takes no focus) activates it, unless
        activate is false."""
        if activate and not self.active():
            self.click("Label3")
        return super().focused()

    def active(self, refreshed=False):
        """Whether the game's window is the active window; refreshed: as the
        game tells it now, whatever was cached of it."""
        if refreshed:
            self.form.clearCache()
        return self.form.getState().contains(self.atspi.STATE_ACTIVE)

    def other_windows(self):
        """X ids of the game's visible top-level windows other than the main one."""
        found = self.session.run(["xdotool", "search", "--onlyvisible", "--pid",
                                  str(self.process.pid)], check=False).stdout.split()
        return [int(w) for w in found if int(w) != self.window]

    # -- real input -----------------------------------------------------

    def screen_point(self, accessible):
        """The screen pixel at the centre of an accessible, in the game's windows.

        Extents are in device-independent pixels; the X window's own size
        gives the factor to screen pixels."""
        top = accessible
        while top.parent is not None and top.parent.getRole() != self.atspi.ROLE_APPLICATION:
            top = top.parent
        x_window = self.window if top == self.form else self.other_windows()[0]
        screen_x, screen_y, width, _ = window_geometry(self.session, x_window)
        top_extents = top.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        scale = width / top_extents.width
        e = accessible.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        return (screen_x + int((e.x - top_extents.x + e.width / 2) * scale),
                screen_y + int((e.y - top_extents.y + e.height / 2) * scale))

    def point_at(self, accessible):
        x, y = self.screen_point(accessible)
        self.session.xdotool("mousemove", "--sync", x, y)

    def click(self, accessible, while_down=None):
        """A click on an accessible (or a control by its name); where
        while_down is given, the button is let up once it returns."""
        if isinstance(accessible, str):
            accessible = self.controls[accessible]
        self.point_at(accessible)
        if while_down is None:
            self.session.xdotool("click", "1")
            return
        self.session.xdotool("mousedown", "1")
        try:
            while_down()
        finally:
            self.session.xdotool("mouseup", "1")

    def enter_text(self, text):
        """Clicks into the guess box and types text; waits until it shows."""
        self.click("Text1")
        self.type(text)
        wait_for(lambda: self.text("Text1") == text, f"{text!r} in the guess box")

    def end(self):
        """Ends the game if it still runs."""
        if self.process.poll() is None:
            self.process.kill()
        self._ended()


class LiveGame(GameOnBus):
    """The game as the reliability scripts drive it, on a session at 96 dpi,
    also started under another program (argv_prefix, e.g. strace): its
    controls known by their accessible names, the pointer placed by the
    controls' own extents, keys typed faster, libatspi given a minute to
    answer."""

    key_delay_ms = 5
    # libatspi gives up on an answer after 0.8 s and then reports empty
    # names; a game busy with a 1 MB text may take longer to answer.
    call_timeout_ms = 60_000

    def _is_the_game(self, app):
        # started under another program (strace), the game is its child
        return super()._is_the_game(app) or app.name == "The Zirvo Game"

    def _controls(self):
        by_name = {}
        for child in self.form:
            by_name[child.name] = child
        controls = {key: by_name[name] for key, name in ACCESSIBLE_NAMES.items()}
        controls["Label2"] = controls["Frame1"][0]
        return controls

    # -- what the window shows ------------------------------------------

    def length(self, key):
        return self.controls[key].queryText().characterCount

    def hint(self):
        return self.controls["Label2"].name

    def set_text(self, key, text):
        """Sets a text box's contents through the accessibility bus, no input involved."""
        if not self.controls[key].queryEditableText().setTextContents(text):
            raise AssertionError(f"cannot set the text of {key}")

    def alive(self):
        return self.process.poll() is None

    def trouble(self):
        """What is wrong with the game as a random run checks it after every
        step (it ended, or its hint is none of its texts), or None."""
        if not self.alive():
            return f"the game ended (status {self.process.returncode})"
        hint = self.hint()
        if hint not in HINTS:
            return f"hint {hint!r} is not one of the game's texts"
        return None

    # -- real input -----------------------------------------------------

    def point_of(self, accessible, rng=None):
        """A screen point inside an accessible: its centre, or a random one."""
        e = accessible.queryComponent().getExtents(self.atspi.DESKTOP_COORDS)
        if rng is None or e.width < 3 or e.height < 3:
            return e.x + e.width // 2, e.y + e.height // 2
        return e.x + rng.randrange(1, e.width - 1), e.y + rng.randrange(1, e.height - 1)

    def click(self, key, rng=None):
        accessible = self.controls[key] if isinstance(key, str) else key
        x, y = self.point_of(accessible, rng)
        self.session.xdotool("mousemove", x, y, "click", "1")

    def hover(self, key="Label3"):
        """Puts the pointer over the window: without a window manager, keys
        go to the window under the pointer."""
        x, y = self.point_of(self.controls[key])
        self.session.xdotool("mousemove", x, y)

    def dismiss_win_box(self, box):
        buttons = [a for a in self.descendants(box)
                   if a.getRole() == self.atspi.ROLE_PUSH_BUTTON]
        if len(buttons) != 1 or buttons[0].name != "OK":
            raise AssertionError(f"the win box has buttons {[b.name for b in buttons]}")
        self.click(buttons[0])
        wait_for(lambda: self.win_box() is None, "the win box closing")
        self.hover()


class Options:
    zirvo = None
    bell_watch = None
    qt_version = None  # "6.8.2": the version of the Qt the game is built with
    dpi = 96
    window_manager = False


class SessionTest(unittest.TestCase):
    """Tests sharing one session, at the dpi of the command line, with the
    accessibility bus and, if the command line asks for it, a window
    manager; each starts the games it plays (start_game)."""

    @classmethod
    def setUpClass(cls):
        cls.session = open_session(Options.dpi, Options.window_manager).__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def start_game(self):
        """The game, started on the session; it is ended after the test."""
        game = Game(self.session, Options.zirvo)
        self.addCleanup(game.end)
        return game


def main():
    """Runs the calling file's tests:
    FILE --zirvo PATH [--bell-watch PATH] [--dpi N] [--window-manager]."""
    import argparse
    import sys

    parser = argparse.ArgumentParser()
    parser.add_argument("--zirvo", required=True, help="the game's executable")
    parser.add_argument("--bell-watch", help="the bell_watch helper")
    parser.add_argument("--dpi", type=int, default=96)
    parser.add_argument("--window-manager", action="store_true", help="run openbox too")
    known, rest = parser.parse_known_args()
    Options.zirvo, Options.bell_watch, Options.dpi = known.zirvo, known.bell_watch, known.dpi
    Options.window_manager = known.window_manager
    unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=2)
