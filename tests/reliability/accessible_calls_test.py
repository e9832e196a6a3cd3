"""Random questions through the accessibility bus keep the game answering.

A seeded run of calls, as any assistive tool on the bus may make them, to
the text and editable-text interfaces of the three text boxes: the text
between, at, before and after odd offsets by every boundary, characters and
their extents, attributes, selections and the caret, and edits with blank,
empty, long and odd strings. After every call the game is still running and
answers the next question; a call the game never answers fails the run at
libatspi's limit for an answer, which only a game that hangs reaches. (The
extents of a range are asked for near the text only: Qt's own bridge asks
the box for each offset of a range, and one that ends at the largest offset
never ends.)
Afterwards the window is a game still: Enter judges a guess.

    accessible_calls_test.py ZIRVO
The seed is printed; ZIRVO_RANDOM_SEED=<seed> replays a run, and
ZIRVO_RANDOM_CALLS sets its length (400).
"""

import sys

from game_window import LiveGame, seeded_random, wait_or_fail
from xsession import XSession

BOXES = ("Text1", "Text2", "Text3")
ODD = "٠١٢ e\u0301 \U0001d7d8 \u200b\t\u00a0 ﷽ \ufffd"


class Questions:
    def __init__(self, game, rng):
        self.game = game
        self.rng = rng
        self.atspi = game.atspi
        self.log = []

    def random_string(self):
        rng = self.rng
        kind = rng.randrange(6)
        if kind == 0:
            return ""
        if kind == 1:
            return " " * rng.choice([1, 2, 7, 300])
        if kind == 2:
            return str(rng.randrange(-1000, 1000))
        if kind == 3:
            return "".join(rng.choice(ODD) for _ in range(rng.randrange(1, 40)))
        if kind == 4:
            return ("9 " if rng.random() < 0.5 else " ") * rng.randrange(1000, 5000)
        return "".join(chr(rng.randrange(0x20, 0x3000)) for _ in range(rng.randrange(1, 30)))

    def random_offset(self, count):
        rng = self.rng
        return rng.choice([-(1 << 31), -2, -1, 0, 1, count - 1, count, count + 1, (1 << 31) - 1,
                           rng.randrange(-5, count + 6)])

    def ask(self):
        """One random call to one random box."""
        rng, atspi = self.rng, self.atspi
        name = rng.choice(BOXES)
        accessible = self.game.controls[name]
        text = accessible.queryText()
        count = text.characterCount
        a, b = self.random_offset(count), self.random_offset(count)
        boundary = rng.choice([atspi.TEXT_BOUNDARY_CHAR, atspi.TEXT_BOUNDARY_WORD_START,
                               atspi.TEXT_BOUNDARY_WORD_END, atspi.TEXT_BOUNDARY_SENTENCE_START,
                               atspi.TEXT_BOUNDARY_SENTENCE_END, atspi.TEXT_BOUNDARY_LINE_START,
                               atspi.TEXT_BOUNDARY_LINE_END])
        coords = rng.choice([atspi.DESKTOP_COORDS, atspi.WINDOW_COORDS])
        calls = [
            ("getText", lambda: text.getText(a, b)),
            ("getTextAtOffset", lambda: text.getTextAtOffset(a, boundary)),
            ("getTextBeforeOffset", lambda: text.getTextBeforeOffset(a, boundary)),
            ("getTextAfterOffset", lambda: text.getTextAfterOffset(a, boundary)),
            ("getStringAtOffset", lambda: text.getStringAtOffset(a, rng.randrange(5))),
            ("getCharacterAtOffset", lambda: text.getCharacterAtOffset(a)),
            ("getCharacterExtents", lambda: text.getCharacterExtents(a, coords)),
            # Qt's bridge asks the box for every offset in the range, and
            # a range that ends at the largest offset never ends there: a
            # range of the text and a little around it.
            ("getRangeExtents", lambda: text.getRangeExtents(
                max(a, -1000), min(b, count + 1000), coords)),
            ("getOffsetAtPoint", lambda: text.getOffsetAtPoint(a, b, coords)),
            ("getAttributeRun", lambda: text.getAttributeRun(a)),
            ("getAttributes", lambda: text.getAttributes(a)),
            ("getDefaultAttributes", lambda: text.getDefaultAttributes()),
            ("getNSelections", lambda: text.getNSelections()),
            ("getSelection", lambda: text.getSelection(rng.randrange(-1, 3))),
            ("addSelection", lambda: text.addSelection(a, b)),
            ("setSelection", lambda: text.setSelection(rng.randrange(-1, 3), a, b)),
            ("removeSelection", lambda: text.removeSelection(rng.randrange(-1, 3))),
            ("setCaretOffset", lambda: text.setCaretOffset(a)),
            ("scrollSubstringTo", lambda: text.scrollSubstringTo(a, b, rng.randrange(7))),
        ]
        edits = [
            ("setTextContents", lambda s: accessible.queryEditableText().setTextContents(s)),
            ("insertText", lambda s: accessible.queryEditableText().insertText(a, s, len(s))),
            ("deleteText", lambda s: accessible.queryEditableText().deleteText(a, b)),
            ("copyText", lambda s: accessible.queryEditableText().copyText(a, b)),
        ]
        if rng.random() < 0.3:
            method, edit = rng.choice(edits)
            string = self.random_string()
            self.log.append(f"{name}.{method}({a}, {b}, {string[:20]!r}, {len(string)} long)")
            self.call(lambda: edit(string))
        else:
            method, call = rng.choice(calls)
            self.log.append(f"{name}.{method}({a}, {b}, boundary {boundary})")
            self.call(call)

    def call(self, call):
        try:
            call()
        except Exception as refused:  # an error is an answer; a timeout is none
            if "Timeout" in str(refused) or "timed out" in str(refused):
                self.fail(f"no answer: {refused}")

    def check_up(self):
        try:
            trouble = self.game.trouble()
        except Exception as refused:
            self.fail(f"no answer to the hint's name: {refused}")
        if trouble:
            self.fail(trouble)

    def fail(self, what):
        raise AssertionError(f"{what}\nlast calls: {self.log[-6:]}")


def main(argv):
    rng, seed, total = seeded_random("accessible calls", "calls", "ZIRVO_RANDOM_CALLS", 400)
    with XSession(accessibility=True) as session:
        game = LiveGame(session, argv[1])
        questions = Questions(game, rng)
        try:
            for _ in range(total):
                questions.ask()
                questions.check_up()
            # Still a game: a guess typed into the guess box is judged.
            game.set_text("Text1", "150")
            game.click("Command1")
            wait_or_fail(lambda: game.text("Text3") == "150", "the answer to 150 after the run")
            game.click("Command2")
            status = game.exit_status()
            if status != 0:
                questions.fail(f"Exit ended the game with status {status}: {game.stderr}")
        except AssertionError as failure:
            print(f"FAIL (seed {seed}): {failure}", flush=True)
            return 1
    print(f"{total} calls answered; the game judged a guess afterwards", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
