"""A long session holds: the game's resident memory stays flat.

The real game on a private X display with the accessibility bus on, played
with real input (XTEST key presses and clicks, sent straight to the X server
so that thousands of guesses take seconds, not minutes): first the secret is
found by halving and the win box dismissed, then the player keeps guessing
every other number from 1 to 100, typed into the guess box and entered with a
click on Enter. Every guess is answered (the count box is read back every
BATCH guesses), and the game's resident memory (VmRSS) is read every
`--sample` guesses.

After the warm-up (the first fifth of the guesses) the memory may not grow
by more than GROWTH_LIMIT bytes per guess on average: the box the guesses are
typed into must not keep anything of the guesses before.

    long_session_test.py ZIRVO [--guesses N] [--sample N]
"""

import argparse
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "desktop"))

from Xlib import X, XK
from Xlib import display as xdisplay
from Xlib.ext import xtest

from game_window import LiveGame, find_the_secret  # noqa: E402 (found through the path above)
from waiting import wait_for  # noqa: E402
from xsession import XSession  # noqa: E402

BATCH = 25  # guesses sent before the answer of the last one is awaited
# A guess costs the game nothing that outlives it; a box that kept every
# guess grew by about a hundred bytes each.
GROWTH_LIMIT = 16


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError(f"no VmRSS for process {pid}")


class Player:
    """Real input to the game through XTEST, on its own connection."""

    def __init__(self, game, session):
        self.game = game
        self.x = xdisplay.Display(session.env["DISPLAY"])
        if not self.x.has_extension("XTEST"):
            raise AssertionError("the X server has no XTEST")
        self.keycodes = {digit: self.x.keysym_to_keycode(XK.string_to_keysym(digit))
                         for digit in "0123456789"}

    def move_to(self, key):
        x, y = self.game.point_of(self.game.controls[key])
        xtest.fake_input(self.x, X.MotionNotify, x=x, y=y)

    def click(self, key):
        self.move_to(key)
        xtest.fake_input(self.x, X.ButtonPress, 1)
        xtest.fake_input(self.x, X.ButtonRelease, 1)

    def type(self, text):
        for digit in text:
            xtest.fake_input(self.x, X.KeyPress, self.keycodes[digit])
            xtest.fake_input(self.x, X.KeyRelease, self.keycodes[digit])

    def guess(self, value):
        """Types value into the guess box (which has the focus after every
        Enter) and clicks Enter; does not wait for the answer."""
        self.type(str(value))
        self.click("Command1")

    def sync(self):
        self.x.sync()


def find_secret(game, player):
    """Halves the range with real guesses up to the win; dismisses the win box."""
    def guess(value):
        player.click("Text1")
        player.type(str(value))
        player.sync()
        wait_for(lambda: game.text("Text1") == str(value), f"{value} typed")
        player.click("Command1")
        player.sync()
        return wait_for(
            lambda: game.win_box() or (game.length("Text1") == 0 and game.text("Text3") == str(
                value) and game.hint()), f"the answer to {value}")

    secret, box, _ = find_the_secret(guess)
    game.dismiss_win_box(box)
    return secret


def play(game, player, guesses, sample):
    """The long session; returns (guesses so far, VmRSS in KiB) samples."""
    secret = find_secret(game, player)
    count = int(game.text("Text2"))
    others = [n for n in range(1, 101) if n != secret]
    player.click("Text1")
    samples = [(0, resident_kib(game.process.pid))]
    for done in range(1, guesses + 1):
        player.guess(others[done % len(others)])
        count += 1
        if done % BATCH == 0 or done == guesses:
            player.sync()
            expected = str(count)
            wait_for(lambda: game.text("Text2") == expected and game.length("Text1") == 0,
                     f"guess {done} answered")
        if done % sample == 0:
            samples.append((done, resident_kib(game.process.pid)))
    return samples


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zirvo")
    parser.add_argument("--guesses", type=int, default=6000)
    parser.add_argument("--sample", type=int, default=500)
    options = parser.parse_args()

    with XSession(accessibility=True) as session:
        game = LiveGame(session, options.zirvo)
        player = Player(game, session)
        game.hover()
        started = time.monotonic()
        samples = play(game, player, options.guesses, options.sample)
        seconds = time.monotonic() - started
        game.click("Command2")
        status = game.exit_status()

    print(f"{options.guesses} guesses in {seconds:.0f} s; resident memory (VmRSS):")
    for done, kib in samples:
        print(f"  after {done:6d} guesses: {kib / 1024:6.1f} MiB ({kib} KiB)")
    warm = next(s for s in samples if s[0] >= options.guesses // 5)
    last = samples[-1]
    per_guess = (last[1] - warm[1]) * 1024 / (last[0] - warm[0])
    print(f"growth after warm-up ({warm[0]} to {last[0]} guesses): {per_guess:.1f} bytes a guess")

    failures = []
    if status != 0:
        failures.append(f"the game ended with status {status}: {game.stderr[-2000:]}")
    if per_guess > GROWTH_LIMIT:
        failures.append(f"resident memory grew by {per_guess:.1f} bytes a guess after warm-up "
                        f"(at most {GROWTH_LIMIT})")
    for failure in failures:
        print(f"FAIL: {failure}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
