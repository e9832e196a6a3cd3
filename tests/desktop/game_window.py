"""The real zirvo on a private X display, driven like a player drives it.

Pointer and keys are real X input (xdotool); what the window shows is read
back through the accessibility bus (pyatspi). One test process holds one
session: pyatspi connects to the bus of the first session it sees.
"""

import os
import re
import subprocess
import threading
import time
import warnings

from xsession import XSession

HIGHER_HINTS = ("A little Higher.", "Higher", "Way Higher!")
LOWER_HINTS = ("A little Lower", "Lower!", "Way Lower!")
OUT_OF_RANGE_HINT = "The range is from 1 to 100"

# The window's children as the accessibility tree lists them: in the order
# the form creates them. Label2 is the frame's one child.
CREATION_ORDER = ("Frame1", "Text3", "Text2", "Command3", "Text1", "Command2", "Command1",
                  "Label5", "Label4", "Label3", "Label1")

WAIT = 30  # seconds; generous, for the sanitizer build on a busy machine

_pyatspi = None


def pyatspi_for(session):
    """pyatspi, connected to the accessibility bus of the session."""
    global _pyatspi
    # pyatspi calls parts of libatspi that are deprecated but still work.
    warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")
    if _pyatspi is None:
        os.environ.update(session.env)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", ImportWarning)
            import pyatspi
        _pyatspi = pyatspi
    elif os.environ.get("DBUS_SESSION_BUS_ADDRESS") != session.env["DBUS_SESSION_BUS_ADDRESS"]:
        raise RuntimeError("pyatspi is already connected to another session's bus")
    return _pyatspi


def wait_for(condition, what, timeout=WAIT):
    """The first true value of condition(); TimeoutError naming what after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"{what}: not after {timeout} s")
        time.sleep(0.05)


def expected_hint(guess, secret):
    """The hint the rules give for a guess inside 1..100."""
    if guess < secret:
        distance = secret - guess
        return HIGHER_HINTS[0] if distance < 10 else HIGHER_HINTS[2] if distance > 40 else "Higher"
    if guess > secret:
        distance = guess - secret
        return LOWER_HINTS[0] if distance < 10 else LOWER_HINTS[2] if distance > 40 else "Lower!"
    return "Right!"


def open_session(dpi=96):
    return XSession(dpi=dpi, accessibility=True)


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


class Game:
    """One running zirvo: its process, its X window and its accessible controls."""

    def __init__(self, session, executable, env=None):
        self.session = session
        self.atspi = pyatspi_for(session)
        self.process = session.popen([executable], env=env, stderr=subprocess.PIPE, text=True)
        self.window = session.wait_for_window(self.process.pid, timeout=WAIT)
        self.app = wait_for(self._find_application, "the game on the accessibility bus")
        self.form = wait_for(lambda: self.app.childCount > 0 and self.app[0],
                             "the window on the accessibility bus")
        self.controls = self._controls()

    def _find_application(self):
        desktop = self.atspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def _controls(self):
        wait_for(lambda: self.form.childCount == len(CREATION_ORDER), "the window's controls")
        controls = dict(zip(CREATION_ORDER, self.form))
        frame = controls["Frame1"]
        if frame.childCount != 1:
            raise AssertionError(f"the frame holds {frame.childCount} controls, not 1")
        controls["Label2"] = frame[0]
        return controls

    # -- what the window shows ------------------------------------------

    def text(self, name):
        """The text of a text box, or the name (caption) of any other control."""
        control = self.controls[name]
        if control.getRole() == self.atspi.ROLE_TEXT:
            return control.queryText().getText(0, -1)
        return control.name

    def state(self):
        return {name: self.text(name) for name in ("Label2", "Text1", "Text2", "Text3")}

    def wait_state(self, expected, what):
        """Waits until the window shows the expected texts; returns what it shows."""
        try:
            wait_for(lambda: self.state() == expected, what)
        except TimeoutError:
            pass
        return self.state()

    def focused(self):
        """The name of the control that has the keyboard focus, or None.

        Only an active window reports its focus; without a window manager a
        click on the heading (which takes no focus) activates it."""
        if not self.form.getState().contains(self.atspi.STATE_ACTIVE):
            self.click("Label3")
        for name, control in self.controls.items():
            if control.getState().contains(self.atspi.STATE_FOCUSED):
                return name
        return None

    def win_box(self):
        """The accessible of the open message box, or None."""
        for child in self.app:
            if child is not None and child != self.form and child.getRole() in (
                    self.atspi.ROLE_DIALOG, self.atspi.ROLE_ALERT):
                return child
        return None

    def descendants(self, accessible):
        """Every accessible below one, depth first."""
        for child in accessible:
            if child is not None:
                yield child
                yield from self.descendants(child)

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

    def click(self, accessible):
        if isinstance(accessible, str):
            accessible = self.controls[accessible]
        self.point_at(accessible)
        self.session.xdotool("click", "1")

    def type(self, text):
        """Types text with the keyboard into whatever has the focus."""
        if text:
            self.session.xdotool("type", "--delay", "20", "--", text)

    def key(self, *keys):
        self.session.xdotool("key", "--delay", "20", *keys)

    def enter_text(self, text):
        """Clicks into the guess box and types text; waits until it shows."""
        self.click("Text1")
        self.type(text)
        wait_for(lambda: self.text("Text1") == text, f"{text!r} in the guess box")

    def exit_status(self, timeout=WAIT):
        """Waits for the game to end: its exit status (its standard error in self.stderr)."""
        self.stderr = self.process.communicate(timeout=timeout)[1]
        return self.process.returncode

    def end(self):
        """Ends the game if it still runs."""
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate()


class Options:
    zirvo = None
    bell_watch = None
    dpi = 96


def main():
    """Runs the calling file's tests: FILE --zirvo PATH [--bell-watch PATH] [--dpi N]."""
    import argparse
    import sys
    import unittest

    parser = argparse.ArgumentParser()
    parser.add_argument("--zirvo", required=True, help="the game's executable")
    parser.add_argument("--bell-watch", help="the bell_watch helper")
    parser.add_argument("--dpi", type=int, default=96)
    known, rest = parser.parse_known_args()
    Options.zirvo, Options.bell_watch, Options.dpi = known.zirvo, known.bell_watch, known.dpi
    unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=2)
