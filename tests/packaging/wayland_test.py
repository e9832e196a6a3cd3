"""The game on Wayland: under a headless weston it opens its window as an
xdg toplevel with the application id and an empty title (the win box has
the game's name), gets it configured and drawn by the compositor, and ends
cleanly when asked to and when terminated."""

import os
import re
import shutil
import signal
import subprocess
import unittest
from pathlib import Path

import common
import xsession
from game_window import find_the_secret
from waiting import ended, wait_for

ARGS = common.arguments(["ZIRVO"])


class Weston(xsession.Started):
    """A headless weston of its own: own runtime directory and socket."""

    def __init__(self):
        self.runtime = None
        self.process = None
        self.env = {}

    def _start(self):
        self.runtime = common.temp_dir("zirvo-wl-")
        socket = f"zirvo-wayland-{os.getpid()}"
        self.log = self.runtime / "weston.log"
        env = xsession.private_environment(self.runtime, "DISPLAY")
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", f"--socket={socket}", "--idle-time=0",
             f"--log={self.log}"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        wait_for((self.runtime / socket).exists, "weston's socket",
                 unless=ended(self.process, "weston", self.log_text))
        env.update(WAYLAND_DISPLAY=socket, QT_QPA_PLATFORM="wayland")
        self.env = env

    def log_text(self):
        try:
            return self.log.read_text(errors="replace")
        except OSError:
            return ""

    def close(self):
        if self.process:
            xsession.end_process_group(self.process, timeout=10)
        if self.runtime:
            xsession.end_strays(self.runtime)
            shutil.rmtree(self.runtime, ignore_errors=True)
            self.runtime = None


# A line of libwayland's WAYLAND_DEBUG log: the time, the queue the message
# went through (libwayland 1.23 and later), "-> " for a request, the object
# and the message. Objects are interface@id before libwayland 1.23 and
# interface#id from it on.
_PROTOCOL_LINE = re.compile(
    r"\[\s*[\d.]+\]\s+(?:\{[^}]*\}\s+)?(-> )?(\w+)[@#](\d+)\.(\w+)\((.*)\)$")
# An object named in the arguments, outside the quoted strings.
_ARGUMENT_OBJECT = re.compile(r'("(?:[^"\\]|\\.)*")|\b(\w+)#(\d+)\b')


def protocol_messages(log):
    """The requests and events in a WAYLAND_DEBUG log, one (direction, object,
    message, args) a line, with every object written interface@id."""
    found = []
    for line in log.splitlines():
        match = _PROTOCOL_LINE.match(line)
        if match:
            args = _ARGUMENT_OBJECT.sub(
                lambda m: m.group(1) or f"{m.group(2)}@{m.group(3)}", match.group(5))
            found.append(("request" if match.group(1) else "event",
                          f"{match.group(2)}@{match.group(3)}", match.group(4), args))
    return found


class ProtocolLog(unittest.TestCase):
    """The log read the same whichever libwayland wrote it."""

    def test_both_forms_read_alike(self):
        expected = [
            ("request", "xdg_surface@37", "get_toplevel", "new id xdg_toplevel@38"),
            ("event", "xdg_surface@37", "configure", "4"),
            ("request", "wl_surface@12", "attach", "wl_buffer@40, 0, 0"),
            ("request", "xdg_toplevel@38", "set_title", '"a#1 b@2"'),
        ]
        for name, log in (
            ("libwayland before 1.23",
             "[1234.567]  -> xdg_surface@37.get_toplevel(new id xdg_toplevel@38)\n"
             "[1234.601] xdg_surface@37.configure(4)\n"
             "[1234.700]  -> wl_surface@12.attach(wl_buffer@40, 0, 0)\n"
             '[1234.710]  -> xdg_toplevel@38.set_title("a#1 b@2")\n'),
            ("libwayland 1.23",
             "[1234.567] {Default Queue}  -> xdg_surface#37.get_toplevel(new id xdg_toplevel#38)\n"
             "[1234.601] {Display Queue} xdg_surface#37.configure(4)\n"
             "[1234.700] {Default Queue}  -> wl_surface#12.attach(wl_buffer#40, 0, 0)\n"
             '[1234.710] {Default Queue}  -> xdg_toplevel#38.set_title("a#1 b@2")\n'),
        ):
            with self.subTest(name):
                self.assertEqual(protocol_messages(log + "qt.qpa.wayland: a message\n"), expected)


class GameOnWayland(unittest.TestCase):
    # One compositor and one accessibility bus for all the tests: the
    # accessibility library keeps to the first bus it connects to.
    @classmethod
    def setUpClass(cls):
        cls.weston = cls.enterClassContext(Weston())
        cls.bus = cls.enterClassContext(common.accessibility_bus(cls.weston.env))

    def setUp(self):
        self.protocol = self.weston.runtime / f"protocol-{self.id().rsplit('.', 1)[-1]}.log"
        env = dict(self.weston.env, WAYLAND_DEBUG="client")
        # In the sanitizer build: Qt's Wayland plugin leaves some of its
        # objects to the end of the process; full stacks let them be told
        # apart from the game's.
        suppressions = Path(__file__).parents[1] / "sanitizers" / "lsan.supp"
        env["LSAN_OPTIONS"] = ":".join(filter(None, [
            os.environ.get("LSAN_OPTIONS"), f"suppressions={suppressions}",
            "fast_unwind_on_malloc=0"]))
        with open(self.protocol, "w") as log:
            self.game = subprocess.Popen([ARGS["ZIRVO"]], env=env, stdout=subprocess.DEVNULL,
                                         stderr=log, start_new_session=True)
        self.addCleanup(self.end_game)

    def end_game(self):
        if self.game.poll() is None:
            os.killpg(self.game.pid, signal.SIGKILL)
            self.game.wait()

    def wait_for_shown_window(self):
        app = common.wait_for_application(self.weston.env, self.game.pid)
        self.assertIsNone(self.game.poll(), "the game ended on its own")
        return app

    def messages(self):
        """What the game wrote to standard error besides the protocol log."""
        lines = self.protocol.read_text(errors="replace").splitlines()
        return "\n".join(l for l in lines if not re.match(r"\[\s*[\d.]+\]", l))[-6000:]

    def requests_and_events(self):
        """The client's protocol log, one (direction, object, message, args) a line."""
        return protocol_messages(self.protocol.read_text(errors="replace"))

    def wait_for_drawn_window(self):
        """Waits until the toplevel was configured, acknowledged and drawn into;
        returns the protocol log."""
        def drawn():
            messages = self.requests_and_events()
            return self.drawn_after_configure(messages) and messages
        return wait_for(drawn, "the window configured and drawn", 60, interval=0.1,
                        unless=ended(self.game, "the game",
                                     lambda: self.protocol.read_text(errors="replace")[-4000:]))

    @staticmethod
    def drawn_after_configure(messages):
        acked = False
        attached = False
        for direction, obj, message, args in messages:
            if direction == "request" and message == "ack_configure":
                acked = True
            elif acked and direction == "request" and message == "attach" \
                    and args.startswith("wl_buffer@"):
                attached = True
            elif attached and direction == "request" and message == "commit":
                return True
        return False

    def test_window_is_a_toplevel_with_the_application_id(self):
        self.wait_for_shown_window()
        messages = self.wait_for_drawn_window()
        toplevels = [a for d, o, m, a in messages if d == "request" and m == "get_toplevel"]
        self.assertEqual(len(toplevels), 1, "one top-level window")
        app_ids = [a for d, o, m, a in messages if m == "set_app_id"]
        self.assertEqual(app_ids, [f'"{common.application_id()}"'])
        configures = [a for d, o, m, a in messages
                      if d == "event" and o.startswith("xdg_surface@") and m == "configure"]
        acks = [a for d, o, m, a in messages if d == "request" and m == "ack_configure"]
        self.assertTrue(configures, "the compositor configured the window")
        self.assertTrue(set(acks) <= set(configures), (acks, configures))

    def titles(self, messages):
        """The titles the game sent, by the xdg_toplevel they were sent for,
        in the order the toplevels were made."""
        found = {}
        for direction, obj, message, args in messages:
            if direction == "request" and message == "get_toplevel":
                found[re.search(r"xdg_toplevel@\d+", args).group(0)] = []
            elif direction == "request" and message == "set_title":
                found.setdefault(obj, []).append(args)
        return list(found.values())

    def test_the_window_has_no_title_and_the_win_box_the_game_s_name(self):
        app = self.wait_for_shown_window()
        self.assertEqual(self.titles(self.wait_for_drawn_window()), [['""']])
        # The empty title is the window's; to a screen reader the
        # application has the game's name.
        wait_for(lambda: app.name == "The Zirvo Game", "the application's name", 60)

        # Win, through the accessibility bus: the guess typed into the
        # guess box, Enter pressed, the hint read back, halving the range.
        pyatspi = common.pyatspi_for(self.weston.env)
        window = app[0]
        guess_box, hint, last_value = (
            common.find_one(window, lambda a, name=name: a.name == name)
            for name in ("Pick a number from 1 to 100", "Welcome!", "Last Guess"))
        def guess(value):
            guess_box.queryEditableText().setTextContents(str(value))
            common.press_button(self.weston.env, app, "Enter")
            box = wait_for(
                lambda: next((w for w in app if w is not None and w != window), None)
                or last_value.queryText().getText(0, -1) == str(value),
                f"the answer to {value}", 60)
            return hint.name if box is True else box
        _, box, _ = find_the_secret(guess)
        self.assertEqual(box.getRole(), pyatspi.ROLE_ALERT)
        wait_for(lambda: len(self.titles(self.requests_and_events())) >= 2,
                 "a title for the win box", 60, interval=0.1)
        self.assertEqual(self.titles(self.requests_and_events()),
                         [['""'], ['"The Zirvo Game"']])

    def test_the_compositor_places_the_window(self):
        # xdg-shell has no request to place a toplevel; the program does not
        # try any other way (no subsurface, no layer of its own).
        messages = self.wait_for_drawn_window()
        self.wait_for_shown_window()
        requests = {m for d, o, m, a in messages if d == "request"}
        self.assertNotIn("get_subsurface", requests)
        self.assertNotIn("get_popup", requests)
        self.assertNotIn("move", requests)

    def test_exit_button_ends_the_game_cleanly(self):
        app = self.wait_for_shown_window()
        self.wait_for_drawn_window()
        common.press_button(self.weston.env, app, "Exit")
        self.assertEqual(self.game.wait(timeout=60), 0, self.messages())
        self.assertIsNone(self.weston.process.poll(), "the compositor is still running")

    def test_terminate_ends_the_game(self):
        self.wait_for_shown_window()
        self.wait_for_drawn_window()
        os.kill(self.game.pid, signal.SIGTERM)
        self.assertEqual(self.game.wait(timeout=60), -signal.SIGTERM)
        self.assertIsNone(self.weston.process.poll(), "the compositor is still running")
        text = self.protocol.read_text(errors="replace")
        self.assertNotIn("ERROR: AddressSanitizer", text)
        self.assertNotIn("runtime error:", text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
