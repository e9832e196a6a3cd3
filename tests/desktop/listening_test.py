"""The game played by ear: Orca, the screen reader, listens on a private
Xvfb with a window manager while the game is played with real keys and
mouse clicks; after every action the test checks what Orca said.

    listening_test.py --zirvo PATH
"""

import os
import re
import sys
import unittest
from pathlib import Path

import game_window as gw
from game_window import Options
from listening import Listening, Orca, OtherOrca, said_as, spoken_as
from xsession import XSession

FOCUS_IN_GUESS_BOX = "Pick a number from 1 to 100: text."
# The start of the guess box's braille line (Orca 43 shows the window's name
# and role before it): its label, or its name, which Orca 48 shows where it
# has not had the label from the game (seen on two busy CPUs).
BOX_ON_BRAILLE = re.compile(r"(^| )Pick a number from 1 to 100:? ")
# The win box as Orca 43 names it in its debug file.
WIN_BOX = "alert | The Zirvo Game"


def sanitizer_environment():
    """For the sanitizer build: what the leak checker is to leave alone here."""
    suppressions = Path(__file__).with_name("lsan-listening.supp")
    return {"LSAN_OPTIONS": ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"),
                                                   f"suppressions={suppressions}"]))}


def heard_button(name):
    """A condition: Orca has named the button."""
    return lambda said: f"{name} button" in said_as(said)


class ListeningTest(Listening, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A player runs their own Orca all the time: the test's plays beside it.
        cls.other = cls.enterClassContext(OtherOrca())
        print(f"Beside {cls.other}", file=sys.stderr)
        cls.session = cls.enterClassContext(XSession(accessibility=True, window_manager=True))
        cls.orca = cls.enterClassContext(Orca(cls.session))
        print(f"Orca speaks by {cls.orca.speech}", file=sys.stderr)

    # -- listening --------------------------------------------------------

    def assertBrailledOnce(self, brailled, hint, what):
        """The hint on the braille line once: flashed alone (a notification,
        an announcement or the guess box's new description), or, where the
        focus came back into the guess box, as the box's description on the
        line that shows the box."""
        flashed = brailled.count(hint)
        on_the_box = any(BOX_ON_BRAILLE.search(line)
                         for line in brailled if line.endswith(f"$l {hint}"))
        self.assertTrue(flashed == 1 or (flashed == 0 and on_the_box),
                        f"{hint!r} brailled once, {what}: {brailled}")

    def hint_heard(self, mark, what, expected=None):
        """The hint the window shows (once it is expected, if given), once
        Orca said it; said and brailled exactly once."""
        if expected is not None:
            gw.wait_for(lambda: self.game.text("Label2") == expected, f"{expected!r} shown")
        hint = self.game.text("Label2")
        said = self.heard(mark, lambda s: hint.removesuffix(".") in map(spoken_as, s), what)
        brailled = self.orca.brailled_since(mark)
        print(f"{what}: said {said}, brailled {brailled}", file=sys.stderr)
        self.assertSaidOnce(said, hint, what)
        self.assertBrailledOnce(brailled, hint, what)
        return hint, said

    # -- playing --------------------------------------------------------

    def type_guess(self, text):
        """Types into the guess box, which has the focus; waits until Orca
        has echoed the keys."""
        self.game.type(text)
        gw.wait_for(lambda: self.game.text("Text1") == text, f"{text!r} in the guess box")
        self.orca.wait_until_quiet()

    def press_enter(self, way, while_down=None):
        """Enter by one of the player's ways: a mouse click, Shift+Tab twice
        and Space, or its shortcut. Returns the mark of what Orca says from
        the press on. A click's button is let up once while_down(mark)
        returns, where it is given."""
        if way == "keys":
            # At a player's pace: Orca names each button the focus lands on.
            for button in ("Exit", "Enter"):
                mark = self.orca.mark()
                self.game.key("shift+Tab")
                said = self.heard(mark, heard_button(button), f"Shift+Tab to {button}")
                self.assertEqual(said_as(said), ["left shift", f"{button} button"])
        mark = self.orca.mark()
        if way == "mouse":
            self.game.click("Command1", while_down and (lambda: while_down(mark)))
        elif way == "keys":
            # The focus comes back into the guess box, which Orca reads anew.
            self.orca.wait_until_descriptions_forgotten()
            self.game.key("space")
        else:
            self.game.key("alt+e")
        return mark

    def assertWinHeard(self, mark, way):
        """The win box heard as it opened, after the winning guess entered by
        way: its title, its button and "You Win!", and "You Win!" once; where
        the focus stayed in the guess box, the hint "Right!" once as well,
        before the box or (Orca 48, which says the box first) after it.
        Returns whether Orca took the box up unread (see below)."""
        said = self.heard(mark, lambda s: "You Win!" in said_as(s) and (
            way == "keys" or "Right!" in said_as(s)), f"the win by {way}")
        box = said_as(said)
        self.assertSaidOnce(said, "You Win!", f"at the win by {way}")
        if way != "keys":
            self.assertSaidOnce(said, "Right!", f"at the win by {way}")
        unread = WIN_BOX in self.orca.windows_taken_up_unread(mark)
        if unread:
            # Orca 43's own gap: a click it takes up after the box it opened
            # is active makes the box its window without a word, and the
            # box's opening is then no news to it. The button and "You Win!"
            # are said all the same.
            self.assertEqual(box[box.index("OK button"):][:2], ["OK button", "You Win!"], said)
            print(f"Orca took the win box up unread: {said}", file=sys.stderr)
        else:
            self.assertIn("alert The Zirvo Game", box)
            self.assertEqual(box[box.index("alert The Zirvo Game"):][:3],
                             ["alert The Zirvo Game", "OK button", "You Win!"], said)
            print(f"the win by {way}: said {said}", file=sys.stderr)
        return unread

    def guess(self, text, way, let_press_go=None):
        """One guess by ear: the hint heard once and what Orca said. Where
        Orca holds mouse presses back, let_press_go lets the click's press go
        once the game has answered it (and the win box has the keys)."""
        self.type_guess(text)
        # Orca's registry notices a mouse button by looking at the pointer
        # now and then, and may miss a quick click: one whose press Orca is
        # to hold is let up once Orca has had the press.
        mark = self.press_enter(way, self.orca.wait_until_pressed if let_press_go else None)
        # The handler empties the guess box, after the win box if it wins.
        box = gw.wait_for(lambda: self.game.win_box() or self.game.text("Text1") == "",
                          f"the answer to {text!r} by {way}")
        if let_press_go:
            if box is not True:
                gw.wait_for(lambda: not self.game.active(refreshed=True),
                            "the win box with the keys")
            let_press_go()
        if box is not True:
            return None, box, mark
        hint, said = self.hint_heard(mark, f"after {text!r} entered by {way}")
        if way == "keys":
            self.assertIn(FOCUS_IN_GUESS_BOX, said)
        return hint, None, mark

    def test_a_game_played_by_ear(self):
        mark = self.orca.mark()
        self.game = gw.Game(self.session, Options.zirvo, env=sanitizer_environment())
        self.addCleanup(self.game.end)

        # At start: the window, the guess box and the first hint.
        said = self.heard(mark, lambda s: "Welcome!" in s, "the start")
        self.assertEqual(said_as(said[-3:]),
                         said_as(["The Zirvo Game frame", FOCUS_IN_GUESS_BOX, "Welcome!"]))

        # Out of range, by each way of pressing Enter.
        for typed, way in (("abc", "mouse"), ("150", "keys"), ("0.5", "shortcut")):
            with self.subTest(typed=typed, way=way):
                hint, box, _ = self.guess(typed, way)
                self.assertEqual(hint, gw.OUT_OF_RANGE_HINT)

        # The current hint again, on demand, with Where Am I in the guess box.
        mark = self.orca.mark()
        self.game.key("KP_Enter")
        said = self.heard(mark, lambda s: FOCUS_IN_GUESS_BOX in s, "Where Am I")
        self.assertEqual(said_as(said[said.index(FOCUS_IN_GUESS_BOX):]),
                         said_as([FOCUS_IN_GUESS_BOX, gw.OUT_OF_RANGE_HINT]))

        # New Game by mouse.
        mark = self.orca.mark()
        self.game.click("Command3")
        self.assertEqual(self.hint_heard(mark, "after New Game", "New Game")[0], "New Game")

        # Halve the range by the hints, each guess by another way.
        ways = ("mouse", "keys", "shortcut")
        guesses = []  # (way, mark) of each guess

        def guess(value):
            way = ways[len(guesses) % len(ways)]
            hint, box, mark = self.guess(str(value), way)
            guesses.append((way, mark))
            return hint if box is None else box
        gw.find_the_secret(guess)
        way, mark = guesses[-1]

        # The win: "You Win!" in its box.
        self.assertWinHeard(mark, way)

        # Where Am I in the win box: the box, its text and its one button.
        mark = self.orca.mark()
        self.game.key("KP_Enter")
        said = self.heard(mark, lambda s: "You Win!" in " ".join(said_as(s)),
                          "Where Am I in the win box")
        print(f"Where Am I in the win box: {said}", file=sys.stderr)
        self.assertButtonAndWin(said)
        self.assertTrue(self.game.win_box(), "the win box open after Where Am I")

        # OK by keyboard: back in the window, the hint once more.
        self.orca.wait_until_descriptions_forgotten()
        mark = self.orca.mark()
        self.game.key("space")
        hint, said = self.hint_heard(mark, "after OK", "Right!")
        self.assertEqual(hint, "Right!")
        self.assertIn(FOCUS_IN_GUESS_BOX, said)

        # New Game by keyboard: Tab to it, Space.
        mark = self.orca.mark()
        self.game.key("Tab")
        self.heard(mark, heard_button("New Game"), "Tab to New Game")
        self.orca.wait_until_descriptions_forgotten()
        mark = self.orca.mark()
        self.game.key("space")
        hint, said = self.hint_heard(mark, "after New Game by keyboard", "New Game")
        self.assertEqual(hint, "New Game")

        # Tab to the count box and the last-value box: each box's label and
        # value. (Qt selects a box's text before it tells of the focus, and
        # Orca reads the selection first.)
        last_value = self.game.text("Text3")
        mark = self.orca.mark()
        self.game.key("Tab")
        self.heard(mark, heard_button("New Game"), "Tab to New Game")
        for box, label, value in (("Text2", "Guesses Taken:", "0"),
                                  ("Text3", "Last Guess:", last_value)):
            with self.subTest(box=box):
                mark = self.orca.mark()
                self.game.key("Tab")
                said = self.heard(mark, lambda s, label=label: f"{label} text." in s,
                                  f"Tab to {box}")
                self.assertEqual(said[said.index(f"{label} text.") + 1], f"{value} selected.")

        # On Enter, Where Am I names its shortcut, which Tab alone does not.
        mark = self.orca.mark()
        self.game.key("Tab")
        # (Orca 43 says first that the last-value box's text is unselected.)
        said = self.heard(mark, heard_button("Enter"), "Tab to Enter")
        self.assertEqual(said_as(said)[-1], "Enter button")
        mark = self.orca.mark()
        self.game.key("KP_Enter")
        # Orca 43 echoes the key first and names the whole key, Orca 48 the
        # letter a key binding without Ctrl ends in, as it names mnemonics.
        key = ("Alt+E", "E")
        said = self.heard(mark, lambda s: any(k in said_as(s) for k in key), "Where Am I on Enter")
        said = [u for u in said_as(said) if u != "return"]
        self.assertEqual(said[0], "Enter button")
        self.assertIn(said[1:], [[k] for k in key])

        self.game.click("Command2")
        self.assertEqual(self.game.exit_status(), 0, self.game.stderr[-6000:])

    def test_a_win_by_clicks_that_orca_takes_up_late(self):
        # A busy Orca 43 takes a click up late, here always: once the game
        # has answered it, after the win box that the click opened has the
        # keys.
        self.game = gw.Game(self.session, Options.zirvo, env=sanitizer_environment())
        self.addCleanup(self.game.end)
        gw.wait_for(lambda: self.game.text("Text1") == "", "the game's window")
        self.orca.wait_until_quiet()
        marks = []

        with self.orca.holding_mouse_presses() as let_press_go:
            def guess(value):
                hint, box, mark = self.guess(str(value), "mouse", let_press_go)
                marks.append(mark)
                return hint if box is None else box
            gw.find_the_secret(guess)
            unread = self.assertWinHeard(marks[-1], "mouse")
        # (Orca 46 and later take a press up without changing their window.)
        self.assertEqual(unread, self.orca.takes_mouse_presses_late(),
                         "the win box taken up unread where Orca takes a click up late")
        self.orca.wait_until_descriptions_forgotten()
        mark = self.orca.mark()
        self.game.key("Return")
        self.assertEqual(self.hint_heard(mark, "after OK", "Right!")[0], "Right!")
        self.game.click("Command2")
        self.assertEqual(self.game.exit_status(), 0, self.game.stderr[-6000:])

    def test_the_other_orca_untouched(self):
        # (After the game: the tests run in the order of their names.)
        self.other.untouched()
        said = self.other.speaks([Options.zirvo], "Welcome!", env=sanitizer_environment())
        if said is not None:
            print(f"The other Orca, on its own session: {said}", file=sys.stderr)
        self.other.untouched()


if __name__ == "__main__":
    gw.main()
