"""A broken environment never crashes the game: with a locale that does not
exist, or without the fonts it prefers (only DejaVu, or no fonts at all), it
still starts and plays a short real session under Xvfb: a counted guess, a
guess that is no number, New Game, Exit with status 0.

    broken_environment_test.py ZIRVO
"""

import os
import sys
import tempfile

from game_window import HINTS, OUT_OF_RANGE_HINT, LiveGame
from waiting import wait_for
from xsession import XSession

FONTS_CONF = """<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<!-- fonts from {dir} only, and no cache: nothing is written -->
<fontconfig><dir>{dir}</dir></fontconfig>
"""


def fonts_only(tmp, directory, name):
    path = os.path.join(tmp, f"{name}.conf")
    with open(path, "w") as f:
        f.write(FONTS_CONF.format(dir=directory))
    return {"FONTCONFIG_FILE": path}


def environments(tmp):
    empty = os.path.join(tmp, "no-fonts")
    os.mkdir(empty)
    return [
        ("a locale that does not exist", {"LANG": "xx_YY.UTF-8", "LC_ALL": "xx_YY.UTF-8",
                                          "LANGUAGE": "xx_YY"}),
        ("a number locale that does not exist", {"LANG": "C.UTF-8", "LC_NUMERIC": "xx_YY.UTF-8"}),
        ("only DejaVu fonts", fonts_only(tmp, "/usr/share/fonts/truetype/dejavu", "dejavu")),
        ("no fonts at all", fonts_only(tmp, empty, "none")),
    ]


def play(game):
    wait_for(lambda: game.hint() == "Welcome!", "the welcome")
    steps = [("50", lambda h: h in HINTS[:7], "1", "50"),
             ("abc", lambda h: h == OUT_OF_RANGE_HINT, "1", "0")]
    for typed, hint_ok, count, last in steps:
        game.click("Text1")
        game.type(typed)
        wait_for(lambda: game.text("Text1") == typed, f"{typed!r} in the guess box")
        game.click("Command1")
        box = wait_for(lambda: game.win_box() or game.length("Text1") == 0, "the answer")
        if box is not True:
            game.dismiss_win_box(box)
        wait_for(lambda: (game.length("Text1"), game.text("Text2"), game.text("Text3"))
                 == (0, count, last), f"count {count} and last value {last} after {typed!r}")
        if not hint_ok(game.hint()):
            raise AssertionError(f"hint {game.hint()!r} after {typed!r}")
    game.click("Command3")
    wait_for(lambda: (game.hint(), game.text("Text2")) == ("New Game", "0"), "the new game")
    game.click("Command2")
    status = game.exit_status()
    if status != 0:
        raise AssertionError(f"Exit gave status {status}: {game.stderr[-2000:]}")


def main(argv):
    failures = 0
    with tempfile.TemporaryDirectory(prefix="zirvo-env-") as tmp:
        for label, env in environments(tmp):
            # pyatspi stays connected to one bus, so each environment runs in its own process
            pid = os.fork()
            if pid == 0:
                code = 0
                try:
                    with XSession(accessibility=True) as session:
                        play(LiveGame(session, argv[1], env=env))
                except Exception as error:  # noqa: BLE001 - reported, then the child ends
                    print(f"FAIL ({label}): {error}", flush=True)
                    code = 1
                os._exit(code)
            _, status = os.waitpid(pid, 0)
            ok = os.waitstatus_to_exitcode(status) == 0
            print(f"{label}: {'starts and plays' if ok else 'FAILED'}", flush=True)
            failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
