"""Random real input keeps the game up and every state sane.

A few hundred random actions of a player on the real window under Xvfb:
clicks anywhere in every control (Exit only at the end), typed text
(numbers, junk, non-ASCII digits), pasted text up to 1 MB (the clipboard is
xclip), Tab, Shift+Tab, Return, Space, editing keys, and New Game, also in
the middle of the run. After every action the game is still running and the
hint is one of its ten texts. After every Enter:
- it is answered (the last-value box, marked beforehand through the
  accessibility bus, is written again, or the win box opens); the wait for
  it has a limit only a game that hangs reaches;
- the guess box is empty and the last-value box holds a number form;
- a value from 1 to 100 counted, one outside did not, and the count box
  shows the count of this game, a whole number;
- the hints of the game so far agree with at least one secret from 1 to
  100, and "Right!" (with its win box) only for that secret.

    random_input_test.py ZIRVO
The seed is printed; ZIRVO_RANDOM_SEED=<seed> replays a run, and
ZIRVO_RANDOM_ACTIONS sets its length (300).
"""

import os
import re
import subprocess
import sys

from game_window import HINTS, OUT_OF_RANGE_HINT, LiveGame, expected_hint, seeded_random
from waiting import wait_for
from xsession import XSession

HANG = 120  # seconds without an answer to an Enter: the game hangs
MARK = "(marked)"
NUMBER_FORM = re.compile(r"-?[0-9]+(\.[0-9]+)?(e[-+][0-9]+)?")
MEGABYTE = 1 << 20
NON_ASCII_DIGITS = "٠١٢٣٤٥٦٧٨٩۴۵०१२३४५६७८९０１２３４５６７８９"
CLICKABLE = ("Frame1", "Label1", "Label2", "Label3", "Label4", "Label5", "Text1", "Text2",
             "Text3", "Command1", "Command3")


class Run:
    def __init__(self, game, rng, session):
        self.game = game
        self.rng = rng
        self.session = session
        self.count = 0
        self.secrets = set(range(1, 101))
        self.enters = self.wins = self.new_games = self.pastes = self.big_pastes = 0
        self.log = []

    # -- what a random player does ----------------------------------------

    def random_text(self):
        rng = self.rng
        kind = rng.randrange(6)
        if kind == 0:
            return str(rng.choice(sorted(self.secrets)))
        if kind == 1:
            return rng.choice(["0", "-3", "0.5", "100", "100.5", "1", "150", "37.5", ".5", "5.",
                               "1e2", "2,5", "12abc", "  42", "+7", "1e400", "-1e400", "abc"])
        if kind == 2:
            return "".join(rng.choice(NON_ASCII_DIGITS) for _ in range(rng.randint(1, 6)))
        if kind == 3:
            return repr(rng.uniform(-200, 200))
        alphabet = "0123456789.+-eE ,x" + NON_ASCII_DIGITS[:10] + "é€"
        return "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 12)))

    def set_clipboard(self, text):
        """Puts text on the clipboard, and waits until the clipboard gives it.
        xclip takes the clipboard only once it has read all of its input;
        until then the one before still holds it, and a paste would get the
        text before, or nothing where that one lets go in the middle."""
        clip = self.session.popen(["xclip", "-quiet", "-selection", "clipboard"],
                                  stdin=subprocess.PIPE, stdout=open(os.devnull, "w"),
                                  stderr=open(os.devnull, "w"))
        data = text.encode()
        clip.stdin.write(data)
        clip.stdin.close()
        wait_for(lambda: self.session.run(["xclip", "-o", "-selection", "clipboard"],
                                          check=False, text=False).stdout == data,
                 "the text on the clipboard", interval=0.05)

    def known_focus(self):
        """The control with the keyboard focus, once the bus reports it
        steadily, or None after 10 s. A move of the focus reaches the bus as
        two events, out of one control and into the next, and reaches the
        game some time after the key was sent: one read may fall before the
        move or between its two events, and then names the wrong control or
        none. Two reads a little apart that agree name the right one."""
        game = self.game
        if not game.form.getState().contains(game.atspi.STATE_ACTIVE):
            # Only an active window reports its focus; without a window
            # manager a click on the heading, which takes no focus, activates it.
            game.click("Label3")
        readings = [game.focused()]

        def settled():
            readings.append(game.focused())
            return readings[-1] is not None and readings[-1] == readings[-2] and readings[-1]
        try:
            return wait_for(settled, "the focus", timeout=10, interval=0.05)
        except AssertionError:
            return None

    def move_focus(self, key):
        """Tab or Shift+Tab, and waits until the focus has left the control
        that held it, so that the next action knows where it is."""
        before = self.known_focus()
        self.game.hover()
        self.game.key(key)
        if before is None:
            return
        try:
            wait_for(lambda: self.game.focused() not in (before, None), "the focus moved",
                     timeout=10)
        except AssertionError:
            pass  # it stayed: the next action reads where it is

    def paste(self, text):
        focus = self.known_focus()
        box = focus if focus in ("Text1", "Text2", "Text3") else None
        before = self.game.length(box) if box else 0
        self.set_clipboard(text)
        self.game.hover()
        self.game.key("ctrl+v")
        self.pastes += 1
        if len(text) >= MEGABYTE:
            self.big_pastes += 1
        if box and len(text) >= MEGABYTE:
            # Waits until the game has taken the whole megabyte; the paste
            # replaces a selection, so only a change is certain.
            wait_for(lambda: self.game.length(box) != before, f"the paste into {box}",
                     interval=0.1)

    def act(self, index, total):
        rng = self.rng
        game = self.game
        if index == total // 2:
            self.note("New Game in the middle")
            return self.new_game(lambda: game.click("Command3", rng))
        if index == total // 3:
            self.note("1 MB paste into the guess box, then Enter")
            game.click("Text1", rng)
            game.key("ctrl+a")
            self.paste("".join(rng.choice("0123456789") for _ in range(MEGABYTE)))
            return self.enter(lambda: game.click("Command1", rng))
        if index == 2 * total // 3:
            self.note("1 MB paste wherever the focus is")
            return self.paste("".join(rng.choice("0123456789.e-x ٣") for _ in range(MEGABYTE)))
        action = rng.choices(["click", "type", "guess", "paste", "key", "space", "enter"],
                             weights=[14, 14, 12, 6, 12, 5, 12])[0]
        if action == "click":
            key = rng.choice(CLICKABLE)
            self.note(f"click {key}")
            if key == "Command1":
                return self.enter(lambda: game.click(key, rng))
            if key == "Command3":
                return self.new_game(lambda: game.click(key, rng))
            return game.click(key, rng)
        if action == "type":
            text = self.random_text()
            if self.known_focus() not in ("Text1", "Text2", "Text3"):
                # Typed blanks would press the focused button (Exit among
                # them); pressing buttons is the Space action's part.
                box = rng.choice(("Text1", "Text2", "Text3"))
                self.note(f"click {box}")
                game.click(box, rng)
            self.note(f"type {text!r}")
            game.hover()
            return game.type(text)
        if action == "guess":
            # half of the guesses are a secret the hints still allow, so games are won
            text = (str(rng.choice(sorted(self.secrets))) if rng.randrange(2) == 0
                    else self.random_text())
            self.note(f"guess {text!r}")
            game.click("Text1", rng)
            game.key("ctrl+a")
            game.type(text)
            return self.enter(lambda: game.click("Command1", rng))
        if action == "paste":
            big = rng.randrange(12) == 0
            text = ("".join(rng.choice("0123456789.e-x ٣") for _ in range(MEGABYTE)) if big
                    else self.random_text())
            self.note(f"paste {'1 MB' if big else repr(text)}")
            return self.paste(text)
        if action == "key":
            key = rng.choice(["Tab", "shift+Tab", "Return", "KP_Enter", "BackSpace", "Delete",
                              "ctrl+a", "Home", "End", "Left", "Escape"])
            self.note(f"key {key}")
            if key in ("Tab", "shift+Tab"):
                return self.move_focus(key)
            game.hover()
            return game.key(key)
        if action == "space":
            focus = self.known_focus()
            self.note(f"Space on {focus}")
            if focus is None:  # where Space would land is not known: it could be Exit
                return None
            game.hover()
            if focus == "Command2":  # Space would press Exit: move on instead
                return self.move_focus("Tab")
            if focus == "Command1":
                return self.enter(lambda: game.key("space"))
            if focus == "Command3":
                return self.new_game(lambda: game.key("space"))
            return game.key("space")
        # Tab to the Enter button, then Space
        self.note("Tab to Enter, Space")
        game.hover()
        for _ in range(6):
            if self.known_focus() == "Command1":
                return self.enter(lambda: game.key("space"))
            self.move_focus("Tab")
        return None

    # -- the checks -------------------------------------------------------

    def note(self, what):
        self.log.append(what)

    def fail(self, what):
        raise AssertionError(f"{what}\nlast actions: {self.log[-8:]}")

    def check_up(self):
        trouble = self.game.trouble()
        if trouble:
            self.fail(trouble)

    def enter(self, press):
        game = self.game
        count_before = game.text("Text2")
        game.set_text("Text3", MARK)
        press()

        def answered():
            if game.text("Text3") != MARK and game.length("Text1") == 0:
                return "window"
            return game.win_box()
        try:
            answer = wait_for(answered, "the answer to Enter", timeout=HANG, interval=0.01)
        except AssertionError as hung:
            self.fail(str(hung))
        box = None if answer == "window" else answer
        self.enters += 1
        hint = game.hint()
        if box is not None:
            self.wins += 1
            if hint != "Right!":
                self.fail(f"a win box with the hint {hint!r}")
            game.dismiss_win_box(box)
            wait_for(lambda: game.text("Text3") != MARK and game.length("Text1") == 0,
                         "the last value after the win box")
        if game.length("Text1") != 0:
            self.fail("the guess box is not empty after Enter")
        shown = game.text("Text3")
        if not NUMBER_FORM.fullmatch(shown):
            self.fail(f"the last value {shown[:40]!r} is not a number form")
        value = float(shown)
        counted = 1 <= value <= 100
        if counted:
            self.count += 1
            if hint == OUT_OF_RANGE_HINT or hint not in HINTS[:7]:
                self.fail(f"{shown} is in the range, but the hint is {hint!r}")
            if game.text("Text2") != str(self.count):
                self.fail(f"count {game.text('Text2')!r} after {self.count} counted guesses")
            self.secrets = {s for s in self.secrets if expected_hint(value, s) == hint}
            if not self.secrets:
                self.fail(f"no secret from 1 to 100 agrees with the hints up to {shown}: {hint}")
            if (hint == "Right!") != (box is not None):
                self.fail("'Right!' and the win box do not go together")
        else:
            if hint != OUT_OF_RANGE_HINT:
                self.fail(f"{shown} is out of range, but the hint is {hint!r}")
            if game.text("Text2") != count_before:
                self.fail("the count box changed for a guess that did not count")

    def new_game(self, press):
        press()
        self.new_games += 1
        self.count = 0
        self.secrets = set(range(1, 101))
        wait_for(lambda: (self.game.hint(), self.game.text("Text2"),
                              self.game.length("Text1")) == ("New Game", "0", 0),
                     "the new game's state")


def main(argv):
    rng, seed, total = seeded_random("random input", "actions", "ZIRVO_RANDOM_ACTIONS", 300)
    with XSession(accessibility=True) as session:
        game = LiveGame(session, argv[1])
        game.hover()
        run = Run(game, rng, session)
        try:
            for index in range(total):
                run.act(index, total)
                run.check_up()
            run.note("click Exit")
            game.click("Command2")
            status = game.exit_status()
            if status != 0:
                run.fail(f"Exit ended the game with status {status}: {game.stderr}")
        except AssertionError as failure:
            print(f"FAIL (seed {seed}): {failure}", flush=True)
            return 1
    print(f"{total} actions: {run.enters} Enters, {run.wins} wins, {run.new_games} new games, "
          f"{run.pastes} pastes ({run.big_pastes} of 1 MB); state sane throughout", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
