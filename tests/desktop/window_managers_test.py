"""The game under the X11 window managers of Debian's other desktops, each
alone on a private Xvfb, started as its session starts it: a whole game to
the win, then what the screen shows.

    window_managers_test.py --zirvo PATH --window-manager xfwm4|marco|muffin|openbox|metacity

- The win box's frame stands over the middle of the game's frame, within a
  few pixels, transient for the game, modal and above it.
- The fixed window's frame offers minimize and close, not maximize.
- Under openbox: the game's title bar carries no text, and its buttons are
  judged against the title bar of a resizable window in the same frame:
  iconify and close, and a maximize button only where openbox 3.6 lays one
  out beside iconify whatever the window allows, which a click leaves inert.

The frames' rectangles are the X server's: each client window's place on the
screen with the frame extents its window manager sets around it.
"""

import os
import re
import shutil
import subprocess
import sys
import unittest

from Xlib import X, Xatom, Xutil, display, protocol

import game_window as gw
from desktops_test import sanitizer_environment
from game_window import Options
from waiting import ended, wait_for
from xsession import XSession

# Each window manager as its desktop's session starts it: its command and
# the session's variables.
WINDOW_MANAGERS = {
    "xfwm4": (["xfwm4", "--replace"], {"XDG_CURRENT_DESKTOP": "XFCE", "DESKTOP_SESSION": "xfce"}),
    "marco": (["marco", "--replace", "--sm-disable"],
              {"XDG_CURRENT_DESKTOP": "MATE", "DESKTOP_SESSION": "mate"}),
    "muffin": (["muffin", "--replace", "--sm-disable"],
               {"XDG_CURRENT_DESKTOP": "X-Cinnamon", "DESKTOP_SESSION": "cinnamon"}),
    "openbox": (["openbox", "--sm-disable"],
                {"XDG_CURRENT_DESKTOP": "LXDE", "DESKTOP_SESSION": "LXDE"}),
    "metacity": (["metacity", "--replace", "--sm-disable"],
                 {"XDG_CURRENT_DESKTOP": "GNOME-Flashback:GNOME",
                  "DESKTOP_SESSION": "gnome-flashback-metacity"}),
}

# How far the box's frame may stand from the middle of the game's, in pixels
# (halves of odd sizes round either way).
CENTRE_SLACK = 2

# A pixel of the title bar's own colour differs from that colour by less.
INK = 60


class WindowManagerSession(XSession):
    """A private Xvfb with its session bus and the accessibility bus, and one
    window manager on it, ready once it answers the requests of programs."""

    def __init__(self, name):
        super().__init__(accessibility=True)
        self.name = name
        self.log = None

    def _start_window_manager(self):
        argv, variables = WINDOW_MANAGERS[self.name]
        self.env.update(variables, XDG_SESSION_TYPE="x11", GSETTINGS_BACKEND="memory")
        self.log = os.path.join(self.env["XDG_RUNTIME_DIR"], f"{self.name}.log")
        with open(self.log, "w") as log:
            self.manager = self.popen(argv, stdout=log, stderr=subprocess.STDOUT)
        self.wait_until_it_answers()

    def wait_until_it_answers(self):
        """Until the window manager answers a request for the frame of a
        window yet to be shown: it has claimed the screen and finished
        starting (a window shown while openbox starts can stay unmanaged),
        and it has handled what came to it before. The request is made
        again until it is answered."""
        manager = self.manager
        connection = display.Display(self.env["DISPLAY"])
        try:
            root = connection.screen().root
            window = root.create_window(0, 0, 10, 10, 0, connection.screen().root_depth)
            request = connection.intern_atom("_NET_REQUEST_FRAME_EXTENTS")
            extents = connection.intern_atom("_NET_FRAME_EXTENTS")
            check = connection.intern_atom("_NET_SUPPORTING_WM_CHECK")

            def answered():
                if root.get_full_property(check, Xatom.WINDOW) is None:
                    return False
                if window.get_full_property(extents, Xatom.CARDINAL) is not None:
                    return True
                root.send_event(protocol.event.ClientMessage(window=window, client_type=request,
                                                             data=(32, [0] * 5)),
                                event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
                connection.sync()
                return False

            wait_for(answered, f"{self.name} on the screen", interval=0.1,
                     unless=ended(manager, self.name, self.read_log))
            window.destroy()
        finally:
            connection.close()

    def read_log(self):
        with open(self.log) as file:
            return file.read()[-3000:]


def centre(area):
    x, y, width, height = area
    return (x + width / 2, y + height / 2)


def clusters(columns):
    """The runs of consecutive true columns, as (first, end) pairs."""
    runs, start = [], None
    for x, inked in enumerate([*columns, False]):
        if inked and start is None:
            start = x
        elif not inked and start is not None:
            runs.append((start, x))
            start = None
    return runs


class Picture:
    """A screenshot of the whole screen, its pixels as (r, g, b)."""

    def __init__(self, session):
        data = session.run(["import", "-window", "root", "-depth", "8", "ppm:-"],
                           text=False).stdout
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
        if header is None:
            raise AssertionError(f"not a binary PPM: {data[:20]!r}")
        self.width = int(header.group(1))
        self.pixels = data[header.end():]

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.pixels[at:at + 3])


class TitleBar:
    """The title bar of a frame in a picture: the rows above the client area,
    across its width; which columns carry ink (pixels unlike their row's own
    colour, the colour most of the row has)."""

    def __init__(self, picture, client, top):
        x, y, width, _ = client
        self.left = x
        self.rows = [[picture.pixel(x + i, row) for i in range(width)]
                     for row in range(y - top + 1, y - 1)]
        backgrounds = [max(set(row), key=row.count) for row in self.rows]
        self.inked = [any(sum(abs(a - b) for a, b in zip(row[i], background)) > INK
                          for row, background in zip(self.rows, backgrounds))
                      for i in range(width)]

    def image(self, run):
        first, end = run
        return [row[first:end] for row in self.rows]

    def runs(self):
        """The runs of inked columns, but for the frame's edges at either end."""
        width = len(self.inked)
        return [(first, end) for first, end in clusters(self.inked)
                if first > 1 and end < width - 1]


class WindowManagerTest(gw.SessionTest):
    manager = None

    @classmethod
    def setUpClass(cls):
        if shutil.which(WINDOW_MANAGERS[cls.manager][0][0]) is None:
            raise unittest.SkipTest(f"{cls.manager} is not installed (this release's archive "
                                    "may lack it; scripts/setup --test installs it where it has it)")
        cls.session = WindowManagerSession(cls.manager)
        cls.session.window_manager = True
        cls.session.__enter__()

    # -- what the X server tells ---------------------------------------

    def x(self):
        """This test's connection to the X server."""
        if getattr(self, "_connection", None) is None:
            self._connection = display.Display(self.session.env["DISPLAY"])
            self.addCleanup(self._connection.close)
        return self._connection

    def property(self, window, name, kind):
        connection = self.x()
        target = connection.create_resource_object("window", window) if window else \
            connection.screen().root
        value = target.get_full_property(connection.intern_atom(name), kind)
        return list(value.value) if value else []

    def atoms(self, window, name):
        return [self.x().get_atom_name(atom) for atom in self.property(window, name, Xatom.ATOM)]

    def frame_extents(self, window):
        """(left, right, top, bottom) the window manager gives the window, or None."""
        value = self.property(window, "_NET_FRAME_EXTENTS", Xatom.CARDINAL)
        return tuple(value) if len(value) == 4 else None

    def geometry(self, window):
        """(x, y, width, height) of a client window on the screen."""
        connection = self.x()
        target = connection.create_resource_object("window", window)
        size = target.get_geometry()
        place = connection.screen().root.translate_coords(target, 0, 0)
        return (place.x, place.y, size.width, size.height)

    def frame(self, window):
        """The frame's rectangle on the screen: the client's with the extents."""
        left, right, top, bottom = wait_for(lambda: self.frame_extents(window),
                                            f"the frame around window {window}")
        x, y, width, height = self.geometry(window)
        return (x - left, y - top, width + left + right, height + top + bottom)

    def stacking(self):
        return self.property(0, "_NET_CLIENT_LIST_STACKING", Xatom.WINDOW)

    # -- playing ---------------------------------------------------------

    def play_to_the_win(self, game):
        """Halves the range by the hints until the win box opens; returns its X window."""
        count = 0

        def guess(value):
            nonlocal count
            count += 1
            game.enter_text(str(value))
            game.click("Command1")
            answer = wait_for(lambda: game.win_box() or game.text("Text2") == str(count)
                              and game.text("Label2"), f"the answer to {value}")
            return answer if isinstance(answer, str) else "won"

        def won(value):
            answer = guess(value)
            return answer if answer != "won" else True

        gw.find_the_secret(won)
        return wait_for(game.other_windows, "the win box's X window")[0]

    def assertCentredOver(self, box, window):
        """The box's frame centred over the game's frame, waiting for the
        window manager and the game to settle it."""
        def offset():
            (box_x, box_y), (window_x, window_y) = centre(self.frame(box)), centre(
                self.frame(window))
            return (box_x - window_x, box_y - window_y)

        try:
            wait_for(lambda: all(abs(d) <= CENTRE_SLACK for d in offset()), "the box centred")
        except AssertionError:
            pass
        print(f"{self.manager}: the win box's frame {self.frame(box)}, the game's "
              f"{self.frame(window)}, centres apart by {offset()}", flush=True)
        for d in offset():
            self.assertLessEqual(abs(d), CENTRE_SLACK,
                                 f"the box's frame {self.frame(box)} over the game's "
                                 f"{self.frame(window)}")

    def assertBoxAbove(self, box, window):
        stacking = self.stacking()
        self.assertGreater(stacking.index(box), stacking.index(window), "the box above the game")

    def test_a_game_to_the_win(self):
        reference = None
        if self.manager == "openbox":
            reference = self.resizable_title_bar()
        game = gw.Game(self.session, Options.zirvo, env=sanitizer_environment())
        self.addCleanup(game.end)
        wait_for(game.active, "the game's window active")
        game_frame = self.frame(game.window)

        # What the frame offers the fixed window, and its title, which is empty.
        actions = self.atoms(game.window, "_NET_WM_ALLOWED_ACTIONS")
        for action in ("_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE"):
            self.assertIn(action, actions)
        for action in ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                       "_NET_WM_ACTION_RESIZE"):
            self.assertNotIn(action, actions)
        for name, title in gw.window_title(self.session, game.window).items():
            self.assertIn(title, ("", None), f"{name} of the window")
        if reference is not None:
            self.assertButtonsAndNoTitle(game, self.title_bar(game.window), reference)

        box = self.play_to_the_win(game)
        self.assertCentredOver(box, game.window)
        self.assertEqual(self.frame(game.window), game_frame, "the game's frame kept its place")

        # Modal for the game, and above it.
        transient = self.x().create_resource_object("window", box).get_wm_transient_for()
        self.assertIsNotNone(transient, "WM_TRANSIENT_FOR of the win box")
        self.assertEqual(transient.id, game.window)
        self.assertIn("_NET_WM_STATE_MODAL", self.atoms(box, "_NET_WM_STATE"))
        self.assertBoxAbove(box, game.window)
        # A click on the game's heading: the box stays above the game, where
        # it stood.
        placed = self.frame(box)
        game.click("Label3")
        self.session.wait_until_it_answers()
        self.assertBoxAbove(box, game.window)
        self.assertEqual(self.frame(box), placed, "the box's frame after a click on the game")

        game.key("Return")
        wait_for(lambda: not game.other_windows(), "the win box to close")
        game.click("Command2")
        self.assertEqual(game.exit_status(), 0, game.stderr[-3000:])

    # -- openbox's title bar ----------------------------------------------

    def title_bar(self, window):
        """The title bar of a window's frame as the screen shows it, the
        window active and the pointer away from it."""
        wait_for(lambda: self.property(0, "_NET_ACTIVE_WINDOW", Xatom.WINDOW) == [window],
                 f"window {window} active")
        width, height = self.session.size
        self.session.xdotool("mousemove", "--sync", width - 1, height - 1)
        _, _, top, _ = wait_for(lambda: self.frame_extents(window), "the frame")
        return TitleBar(Picture(self.session), self.geometry(window), top)

    def resizable_title_bar(self):
        """The title bar of a plain resizable window in the same frame,
        which offers maximize."""
        connection = self.x()
        screen = connection.screen()
        window = screen.root.create_window(0, 0, 300, 200, 0, screen.root_depth,
                                           background_pixel=screen.white_pixel)
        window.set_wm_name("A resizable window")
        window.set_wm_hints(flags=Xutil.InputHint, input=1)
        window.map()
        connection.sync()
        try:
            self.assertIn("_NET_WM_ACTION_MAXIMIZE_HORZ",
                          wait_for(lambda: self.atoms(window.id, "_NET_WM_ALLOWED_ACTIONS"),
                                   "the resizable window's allowed actions"))
            return self.title_bar(window.id)
        finally:
            window.destroy()
            connection.sync()

    def assertButtonsAndNoTitle(self, game, title_bar, reference):
        """The game's title bar has openbox's iconify and close buttons, as a
        resizable window's has, and between its icon and its buttons
        nothing: no title's text. Openbox 3.6 also lays out its maximize
        button wherever an iconify button is beside it, whatever the window
        allows (its title bar's layout asks whether any button is present
        from there to the title, not that one), and no window's hints take
        it away but with the iconify button: where it is there, a click on
        it leaves the window as it is."""
        close, maximize, iconify = (reference.image(run) for run in reference.runs()[-1:-4:-1])
        runs = title_bar.runs()
        images = [title_bar.image(run) for run in runs]
        self.assertTrue(images and images[-1] == close, "the close button at the right end")
        self.assertIn(iconify, images, "the iconify button")
        height = len(title_bar.rows)
        text = [run for run in runs[:images.index(iconify)] if run[0] > height]
        self.assertEqual(text, [], "ink between the icon and the buttons: a title's text")
        if maximize in images:
            first, end = runs[images.index(maximize)]
            _, y, _, _ = self.geometry(game.window)
            before = self.frame(game.window)
            self.session.xdotool("mousemove", "--sync", title_bar.left + (first + end) // 2,
                                 y - 1 - height // 2)
            self.session.xdotool("click", "1")
            self.session.wait_until_it_answers()
            self.assertEqual(self.frame(game.window), before, "the window after a click on maximize")
            self.assertNotIn("_NET_WM_STATE_MAXIMIZED_HORZ", self.atoms(game.window, "_NET_WM_STATE"))
            print("openbox: its maximize button is drawn beside iconify; a click leaves the window",
                  flush=True)


def main():
    import argparse

    parser = argparse.ArgumentParser()
    parser.add_argument("--zirvo", required=True, help="the game's executable")
    parser.add_argument("--window-manager", required=True, choices=sorted(WINDOW_MANAGERS))
    known, rest = parser.parse_known_args()
    Options.zirvo = known.zirvo
    name = known.window_manager
    WindowManagerTest.manager = name
    unittest.main(module="__main__", argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
