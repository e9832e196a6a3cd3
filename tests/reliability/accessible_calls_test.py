"""No call through the accessibility bus takes the game down.

First the calls at the edges, to each of the three text boxes: insertions
whose length is the largest there is, or none, or past the text the caller
sent; offsets at both ends of the integers; a megabyte of text to set,
insert and paste. Each is answered, and the box then holds what the call
asked for, within what a box holds (CAPACITY characters): never the room
that Qt's bridge makes for a length past the caller's text.

Then a seeded run of calls, as any assistive tool on the bus may make them,
to the text and editable-text interfaces of the boxes: the text between,
at, before and after odd offsets by every boundary, characters and their
extents, attributes, selections and the caret, and edits (set, insert with
any length, delete, copy, cut, paste) with blank, empty, long and odd
strings. After every call the game is still running and answers the next
question; a call the game never answers fails the run at libatspi's limit
for an answer, which only a game that hangs reaches. (The extents of a range
are asked for near the text only: Qt's own bridge asks the box for each
offset of a range, and one that ends at the largest offset never ends.)

The run's calls cost the game no memory that outlives them. Its strings
hold characters of many scripts, and for each one its font lacks Qt loads
a face of the desktop that has it, and keeps it, its glyphs and its shapes
in caches: with Debian's Noto fonts installed, a run grows the game by 20
to 40 MiB, and more calls grow it further, ever more slowly. To tell a
cache from a leak, the run is made three times from the same start (empty
boxes, the same clipboard, the same seed): the same calls with the same
strings. The first meets every face and glyph the run needs, the second
takes the caches' last pieces, and over the third the game's resident
memory may grow by MEMORY_GROWTH at most, where a leak grows it as much as
over the others (not in a sanitizer build, whose own bookkeeping grows, and
where the run is made once). A game whose memory passes MEMORY_CEILING is
ended. Afterwards the window is a game still: Enter judges a guess.

    accessible_calls_test.py ZIRVO
The seed is printed; ZIRVO_RANDOM_SEED=<seed> replays a run, and
ZIRVO_RANDOM_CALLS sets its length (3000), as it is made each time.
"""

import random
import sys
import threading

from game_window import LiveGame, seeded_random
from waiting import wait_for
from xsession import XSession

BOXES = ("Text1", "Text2", "Text3")
ODD = "٠١٢ e\u0301 \U0001d7d8 \u200b\t\u00a0 ﷽ \ufffd"
LARGEST, SMALLEST = (1 << 31) - 1, -(1 << 31)
MEGABYTE = 1 << 20
CAPACITY = 4096  # the most text an edit through the bus leaves in a box
# over the third run: a game that kept a kilobyte a call grew by 3.5 MiB
# there, one that keeps nothing by 0.1 MiB at most, with Noto's fonts or not
MEMORY_GROWTH = 1 << 20  # bytes
RUNS = 3  # the times the run is made where the memory is measured
MEMORY_CEILING = 2 << 30  # bytes: a game this large is running away


class Questions:
    def __init__(self, game, rng):
        self.game = game
        self.rng = rng
        self.atspi = game.atspi
        self.log = []
        self.counts = []  # the course of each run: the length of the box asked

    def start(self, seed):
        """Begins a run of the calls that seed gives, from empty boxes and
        a clipboard that holds "0"."""
        self.rng = random.Random(seed)
        self.counts.append([])
        first = self.game.controls[BOXES[0]].queryEditableText()
        first.setTextContents("0")
        first.copyText(0, 1)
        for name in BOXES:
            self.game.controls[name].queryEditableText().setTextContents("")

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
        self.counts[-1].append(count)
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
        # The length of an insertion: the text's own, none, or past it, by
        # a little or by the most there is.
        length = rng.choice([None, None, 0, -1, 1, LARGEST, rng.randrange(1, 100),
                             rng.randrange(MEGABYTE)])
        edits = [
            ("setTextContents", lambda s: accessible.queryEditableText().setTextContents(s)),
            ("insertText", lambda s: accessible.queryEditableText().insertText(
                a, s, len(s) if length is None else length)),
            ("deleteText", lambda s: accessible.queryEditableText().deleteText(a, b)),
            ("copyText", lambda s: accessible.queryEditableText().copyText(a, b)),
            ("cutText", lambda s: accessible.queryEditableText().cutText(a, b)),
            ("pasteText", lambda s: accessible.queryEditableText().pasteText(a)),
        ]
        if rng.random() < 0.3:
            method, edit = rng.choice(edits)
            string = self.random_string()
            self.log.append(f"{name}.{method}({a}, {b}, {string[:20]!r}, {len(string)} long, "
                            f"length {length})")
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


def edge_calls(game, name):
    """The calls at the edges to one box, each with the text the box holds
    afterwards (from the text it held before)."""
    edit = game.controls[name].queryEditableText()
    mega = "9" * MEGABYTE
    return [
        ("insertText(0, '9', LARGEST)", lambda: edit.insertText(0, "9", LARGEST),
         lambda old: "9" + old),
        ("insertText(LARGEST, '7', LARGEST)", lambda: edit.insertText(LARGEST, "7", LARGEST),
         lambda old: old + "7"),
        ("insertText(0, '9' * 100000, 0)", lambda: edit.insertText(0, "9" * 100000, 0),
         lambda old: old),
        ("insertText(1, 'abc', 2)", lambda: edit.insertText(1, "abc", 2),
         lambda old: old[:1] + "ab" + old[1:]),
        ("insertText(SMALLEST, '5', -1)", lambda: edit.insertText(SMALLEST, "5", -1),
         lambda old: old),
        ("insertText(0, megabyte, LARGEST)", lambda: edit.insertText(0, mega, LARGEST),
         lambda old: mega[:CAPACITY - len(old)] + old),
        ("deleteText(SMALLEST, LARGEST)", lambda: edit.deleteText(SMALLEST, LARGEST),
         lambda old: ""),
        ("setTextContents(megabyte)", lambda: edit.setTextContents(mega),
         lambda old: mega[:CAPACITY]),
        ("copyText(SMALLEST, LARGEST)", lambda: edit.copyText(SMALLEST, LARGEST),
         lambda old: old),
        ("cutText(1, LARGEST)", lambda: edit.cutText(1, LARGEST), lambda old: old[:1]),
        # what was cut, nines, after the text: as much as the box holds
        ("pasteText(LARGEST)", lambda: edit.pasteText(LARGEST),
         lambda old: (old + mega)[:CAPACITY]),
        ("setTextContents('150')", lambda: edit.setTextContents("150"), lambda old: "150"),
        ("pasteText(SMALLEST)", lambda: edit.pasteText(SMALLEST),
         lambda old: mega[:CAPACITY - len(old)] + old),
        ("setTextContents('')", lambda: edit.setTextContents(""), lambda old: ""),
    ]


def check_edges(game, questions):
    for name in BOXES:
        for what, call, expected in edge_calls(game, name):
            questions.log.append(f"{name}.{what}")
            before = game.text(name)
            questions.call(call)
            questions.check_up()
            after = game.text(name)
            if after != expected(before):
                questions.fail(f"{name} holds {after[:20]!r} ({len(after)} long) after {what} "
                               f"on {before[:20]!r}, not {expected(before)[:20]!r} "
                               f"({len(expected(before))} long)")


def resident_bytes(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except OSError:  # ended
        pass
    return 0


def sanitized(pid):
    with open(f"/proc/{pid}/maps") as maps:
        return "libasan" in maps.read()


class MemoryCeiling:
    """Ends the game should its resident memory pass MEMORY_CEILING: a
    runaway game must not take the machine's memory with it."""

    def __init__(self, game):
        self.game = game
        self.passed = None
        self.stop = threading.Event()
        threading.Thread(target=self.watch, daemon=True).start()

    def watch(self):
        while not self.stop.wait(0.2):
            resident = resident_bytes(self.game.process.pid)
            if resident > MEMORY_CEILING and self.game.alive():
                self.passed = resident
                self.game.process.kill()
                return


def main(argv):
    rng, seed, total = seeded_random("accessible calls", "calls", "ZIRVO_RANDOM_CALLS", 3000)
    with XSession(accessibility=True) as session:
        game = LiveGame(session, argv[1])
        ceiling = MemoryCeiling(game)
        questions = Questions(game, rng)
        try:
            check_edges(game, questions)
            measured = not sanitized(game.process.pid)
            run_seed = rng.getrandbits(64)
            resident = [resident_bytes(game.process.pid)]
            for _ in range(RUNS if measured else 1):
                questions.start(run_seed)
                for _ in range(total):
                    questions.ask()
                    questions.check_up()
                resident.append(resident_bytes(game.process.pid))
            if measured:
                grown = [after - before for before, after in zip(resident, resident[1:])]
                print("resident memory grew by " +
                      ", ".join(f"{size / (1 << 20):.1f}" for size in grown) +
                      f" MiB over the {RUNS} runs", flush=True)
                if grown[-1] > MEMORY_GROWTH:
                    course = ("the same" if questions.counts[-1] == questions.counts[0] else
                              "not the same (a run's course must not depend on the one before)")
                    questions.fail(f"the game's resident memory grew by {grown[-1]} bytes over "
                                   f"run {RUNS} of the same {total} calls (at most "
                                   f"{MEMORY_GROWTH}); the runs' course was {course}")
            # Still a game: a guess typed into the guess box is judged.
            game.set_text("Text1", "150")
            game.click("Command1")
            wait_for(lambda: game.text("Text3") == "150", "the answer to 150 after the run")
            game.click("Command2")
            status = game.exit_status()
            if status != 0:
                questions.fail(f"Exit ended the game with status {status}: {game.stderr}")
        except AssertionError as failure:
            if ceiling.passed:
                failure = f"{failure}\nthe game was ended at {ceiling.passed} bytes resident"
            print(f"FAIL (seed {seed}): {failure}", flush=True)
            return 1
        finally:
            ceiling.stop.set()
    print(f"{total} calls answered; the game judged a guess afterwards", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
