"""The real zirvo on a private X display (xsession.XSession), for the
reliability tests: real input through xdotool, the window's state read back
through the accessibility bus with pyatspi.

One test process drives one session: pyatspi connects to the accessibility
bus of the first session it is given.
"""

import os
import re
import subprocess
import time
import warnings

HINTS = ("A little Higher.", "Way Higher!", "Higher", "A little Lower", "Way Lower!", "Lower!",
         "Right!", "The range is from 1 to 100", "Welcome!", "New Game")
OUT_OF_RANGE = "The range is from 1 to 100"
NUMBER_FORM = re.compile(r"-?[0-9]+(\.[0-9]+)?(e[-+][0-9]+)?")

# Accessible names of the window's controls (text boxes are named after
# their labels); Label2, the hint, is the frame's one child.
ACCESSIBLE_NAMES = {
    "Frame1": "Hint Box", "Label1": "Pick a number from 1 to 100:", "Label3": "The Zirvo Game",
    "Label4": "Guesses Taken:", "Label5": "Last Guess:", "Text1": "Pick a number from 1 to 100",
    "Text2": "Guesses Taken", "Text3": "Last Guess", "Command1": "Enter", "Command2": "Exit",
    "Command3": "New Game",
}

_pyatspi = None


def pyatspi_for(session):
    global _pyatspi
    if _pyatspi is None:
        os.environ.update(session.env)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            import pyatspi
            from gi.repository import Atspi
        # libatspi gives up on an answer after 0.8 s and then reports empty
        # names; a game busy with a 1 MB text may take longer to answer.
        Atspi.set_timeout(60_000, 60_000)
        _pyatspi = pyatspi
    return _pyatspi


def wait_for(condition, what, timeout=30, interval=0.02):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"{what}: not after {timeout} s")
        time.sleep(interval)


def expected_hint(guess, secret):
    """The hint the rules give a guess inside the range for a secret."""
    if guess == secret:
        return "Right!"
    direction = "Higher" if guess < secret else "Lower"
    distance = abs(secret - guess)
    if distance < 10:
        return "A little Higher." if direction == "Higher" else "A little Lower"
    if distance > 40:
        return f"Way {direction}!"
    return "Higher" if direction == "Higher" else "Lower!"


class LiveGame:
    def __init__(self, session, executable, env=None, argv_prefix=()):
        self.session = session
        self.atspi = pyatspi_for(session)
        self.process = session.popen([*argv_prefix, executable], env=env,
                                     stderr=subprocess.PIPE, text=True)
        self.app = wait_for(self._application, "the game on the accessibility bus")
        self.form = wait_for(lambda: self.app.childCount > 0 and self.app[0], "its window")
        wait_for(lambda: self.form.childCount == 11, "its controls")
        self.controls = self._controls()

    def _application(self):
        for app in self.atspi.Registry.getDesktop(0):
            # started under another program (strace), the game is its child
            if app is not None and (app.get_process_id() == self.process.pid or
                                    app.name == "zirvo"):
                return app
        return None

    def _controls(self):
        by_name = {}
        for child in self.form:
            by_name[child.name] = child
        controls = {key: by_name[name] for key, name in ACCESSIBLE_NAMES.items()}
        controls["Label2"] = controls["Frame1"][0]
        return controls

    # -- state ----------------------------------------------------------

    def text(self, key):
        control = self.controls[key]
        if control.getRole() == self.atspi.ROLE_TEXT:
            return control.queryText().getText(0, -1)
        return control.name

    def length(self, key):
        return self.controls[key].queryText().characterCount

    def hint(self):
        return self.controls["Label2"].name

    def set_text(self, key, text):
        """Sets a text box's contents through the accessibility bus, no input involved."""
        if not self.controls[key].queryEditableText().setTextContents(text):
            raise AssertionError(f"cannot set the text of {key}")

    def focused(self):
        for key, control in self.controls.items():
            if control.getState().contains(self.atspi.STATE_FOCUSED):
                return key
        return None

    def win_box(self):
        for child in self.app:
            if child is not None and child != self.form and child.getRole() in (
                    self.atspi.ROLE_DIALOG, self.atspi.ROLE_ALERT):
                return child
        return None

    def alive(self):
        return self.process.poll() is None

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

    def type(self, text):
        if text:
            self.session.xdotool("type", "--delay", "5", "--", text)

    def key(self, *keys):
        self.session.xdotool("key", "--delay", "5", *keys)

    def dismiss_win_box(self, box):
        buttons = [a for a in self._descendants(box)
                   if a.getRole() == self.atspi.ROLE_PUSH_BUTTON]
        if len(buttons) != 1 or buttons[0].name != "OK":
            raise AssertionError(f"the win box has buttons {[b.name for b in buttons]}")
        self.click(buttons[0])
        wait_for(lambda: self.win_box() is None, "the win box closing", timeout=10)
        self.hover()

    def _descendants(self, accessible):
        for child in accessible:
            if child is not None:
                yield child
                yield from self._descendants(child)

    def exit_status(self, timeout=30):
        self.stderr = self.process.communicate(timeout=timeout)[1]
        return self.process.returncode
