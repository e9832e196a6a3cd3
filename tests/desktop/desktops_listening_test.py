"""The game played by ear on the desktops blind players run: Orca listens on
GNOME's session (mutter on Wayland, with the game a Wayland client, and on
X11) and on KDE Plasma's Wayland session (KWin), nested in a private Xvfb
as desktops_test.py nests them. Orca runs as the desktop's session runs it:
on Wayland it takes its keys from the compositor's keyboard interface for
screen readers (org.freedesktop.a11y.Manager), and it needs an X display
all the same. A whole game by keys: every hint said once, Where Am I in the
guess box and in the win box, "You Win!" once.

    desktops_listening_test.py --zirvo PATH --desktop gnome-wayland|gnome-x11|kde-wayland
"""

import os
import subprocess
import sys
import unittest
from pathlib import Path

import game_window as gw
from desktops_test import SCREEN, Desktop, KeyboardGame
from listening import Listening, Orca, said_as, spoken_as
import listening_test

FOCUS_IN_GUESS_BOX = listening_test.FOCUS_IN_GUESS_BOX


def sanitizer_environment(folder):
    """For the sanitizer build: what the leak checker is to leave alone on a
    desktop and with a screen reader listening, in one file in folder."""
    here = Path(__file__).parent
    path = os.path.join(folder, "lsan.supp")
    with open(path, "w") as both:
        for part in (here.parent / "sanitizers" / "lsan.supp", here / "lsan-listening.supp"):
            both.write(part.read_text())
    return {"LSAN_OPTIONS": ":".join(filter(None, [
        os.environ.get("LSAN_OPTIONS"), f"suppressions={path}", "fast_unwind_on_malloc=0",
        "malloc_context_size=255"]))}
A11Y_MANAGER = "org.freedesktop.a11y.Manager"


def bus_has(env, name):
    """Whether a program owns name on the session bus of env."""
    return subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                           "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                           f"string:{name}"], env=env, capture_output=True,
                          text=True).stdout.strip().endswith("true")


class DesktopListeningTest(Listening, unittest.TestCase):
    kind = None

    @classmethod
    def setUpClass(cls):
        cls.desktop = cls.enterClassContext(Desktop(cls.kind))
        if cls.kind.endswith("wayland"):
            # The keys reach a screen reader only through the compositor.
            if not bus_has(cls.desktop.env, A11Y_MANAGER):
                raise unittest.SkipTest(f"{cls.kind}: the compositor offers screen readers no "
                                        f"keyboard ({A11Y_MANAGER} is not on the bus)")
        cls.orca = cls.enterClassContext(Orca(cls.desktop))
        print(f"Orca speaks by {cls.orca.speech}", file=sys.stderr)

    def transcript(self, what, said):
        print(f"{self.kind}: {what}: {said}", file=sys.stderr)

    def test_a_game_by_ear(self):
        desktop = self.desktop
        # Keys go to the nested desktop while the pointer is over it.
        width, height = SCREEN
        desktop.xdotool("mousemove", "--sync", width // 3, height // 3)
        mark = self.orca.mark()
        game = KeyboardGame(desktop, gw.Options.zirvo, env=sanitizer_environment(desktop.runtime))
        self.addCleanup(game.end)
        said = self.heard(mark, lambda s: "Welcome!" in said_as(s), "the start")
        self.transcript("the start", said)
        self.assertIn(spoken_as(FOCUS_IN_GUESS_BOX), said_as(said))
        self.assertSaidOnce(said, "Welcome!", "at the start")

        def guess(value):
            way = ("shortcut", "keys")[guess.count % 2]
            guess.count += 1
            game.type(str(value))
            gw.wait_for(lambda: game.text("Text1") == str(value), f"{value} in the guess box")
            self.orca.wait_until_quiet()
            if way == "keys":
                # Shift+Tab twice to Enter, and Space: the focus comes back.
                for _ in range(2):
                    game.key("shift+Tab")
                gw.wait_for(lambda: gw.GameOnBus.focused(game) == "Command1", "Enter focused")
                self.orca.wait_until_quiet()
                self.orca.wait_until_descriptions_forgotten()
            mark = self.orca.mark()
            game.key("space" if way == "keys" else "alt+e")
            answer = gw.wait_for(lambda: game.win_box() or game.text("Text2") == str(guess.count),
                                 f"the answer to {value}")
            if answer is not True:
                guess.win = (way, mark)
                return answer
            hint = game.text("Label2")
            said = self.heard(mark, lambda s: spoken_as(hint) in said_as(s),
                              f"the hint after {value} by {way}")
            self.transcript(f"{value} by {way}", said)
            self.assertSaidOnce(said, hint, f"after {value} by {way}")
            if way == "keys":
                self.assertIn(spoken_as(FOCUS_IN_GUESS_BOX), said_as(said))
            return hint
        guess.count = 0
        gw.find_the_secret(guess)

        # The win: the box, "You Win!" once.
        way, mark = guess.win
        said = self.heard(mark, lambda s: "You Win!" in said_as(s) and "OK button" in said_as(s),
                          "the win")
        self.transcript(f"the win by {way}", said)
        self.assertIn("alert The Zirvo Game", said_as(said))
        self.assertSaidOnce(said, "You Win!", "at the win")

        # Where Am I in the win box: the button and "You Win!", no letter.
        mark = self.orca.mark()
        game.key("KP_Enter")
        said = self.heard(mark, lambda s: "You Win!" in " ".join(said_as(s)), "Where Am I")
        self.transcript("Where Am I in the win box", said)
        self.assertButtonAndWin(said)
        self.assertTrue(game.win_box(), "the win box open after Where Am I")

        # OK: back in the guess box, "Right!" once.
        self.orca.wait_until_descriptions_forgotten()
        mark = self.orca.mark()
        game.key("space")
        said = self.heard(mark, lambda s: "Right!" in said_as(s), "after OK")
        self.transcript("after OK", said)
        self.assertSaidOnce(said, "Right!", "after OK")

        # Where Am I in the guess box: the box and the current hint, once
        # the box is described by it (with Qt 6.4 a while after the screen
        # reader has read the box anew).
        gw.wait_for(lambda: game.controls["Text1"].description == "Right!",
                    "the guess box described by the hint")
        self.orca.wait_until_descriptions_forgotten()
        mark = self.orca.mark()
        game.key("KP_Enter")
        said = self.heard(mark, lambda s: "Right!" in said_as(s), "Where Am I in the guess box")
        self.transcript("Where Am I in the guess box", said)
        self.assertEqual(said_as(said)[-2:], said_as([FOCUS_IN_GUESS_BOX, "Right!"]), said)

        game.key("alt+F4")
        self.assertEqual(game.exit_status(), 0, game.stderr[-3000:])


def main():
    import argparse

    parser = argparse.ArgumentParser()
    parser.add_argument("--zirvo", required=True)
    parser.add_argument("--desktop", required=True,
                        choices=("gnome-wayland", "gnome-x11", "kde-wayland"))
    known, _ = parser.parse_known_args()
    gw.Options.zirvo = known.zirvo
    DesktopListeningTest.kind = known.desktop
    gw.run_case(DesktopListeningTest)


if __name__ == "__main__":
    main()
