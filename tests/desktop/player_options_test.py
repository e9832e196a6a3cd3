"""The player's Qt options win over the game's own choices: -name names the
window's class instance on X11 and -qwindowtitle titles its window, and
-platform on GNOME's Wayland session starts the platform the player asked
for, not the one the game prefers.

    player_options_test.py --zirvo PATH
"""

import re
import shutil
import subprocess
import unittest

import game_window as gw
from game_window import Options, wait_for
from xsession import ProcessGroups, XSession, private_dir, private_environment


def wm_class(session, window):
    out = session.run(["xprop", "-id", str(window), "WM_CLASS"]).stdout
    return re.findall(r'"([^"]*)"', out)


def mapped_files(pid):
    """The base names of the files a process has mapped; empty once it has ended."""
    try:
        with open(f"/proc/{pid}/maps") as maps:
            return {line.split()[-1].rsplit("/", 1)[-1] for line in maps if "/" in line}
    except (FileNotFoundError, ProcessLookupError):
        return set()


class PlayerOptionsTest(unittest.TestCase):
    def test_the_players_instance_name_and_title_on_x11(self):
        cases = (("the game's own", [], {}, ["zirvo", "zirvo"], ""),
                 ("-name", ["-name", "zirvo-test"], {}, ["zirvo-test", "zirvo"], ""),
                 ("--name", ["--name", "zirvo-test"], {}, ["zirvo-test", "zirvo"], ""),
                 ("RESOURCE_NAME", [], {"RESOURCE_NAME": "from-env"}, ["from-env", "zirvo"], ""),
                 ("-qwindowtitle", ["-qwindowtitle", "Mine"], {}, ["zirvo", "zirvo"], "Mine"))
        with XSession() as session:
            for what, arguments, env, expected_class, expected_title in cases:
                with self.subTest(what):
                    game = session.popen([Options.zirvo, *arguments], env=env,
                                         stderr=subprocess.PIPE, text=True)
                    try:
                        window = session.wait_for_window(game.pid)
                        self.assertEqual(wm_class(session, window), expected_class)
                        wait_for(lambda: gw.window_title(session, window)["_NET_WM_NAME"]
                                 == expected_title, f"the title {expected_title!r}")
                        self.assertEqual(gw.window_title(session, window)["WM_NAME"],
                                         expected_title)
                    finally:
                        game.terminate()
                        game.communicate(timeout=gw.WAIT)

    def test_the_players_platform_on_gnomes_wayland_session(self):
        # GNOME's Wayland session as the game sees it, where neither of its
        # displays can be reached: the game's own choice cannot start, the
        # player's offscreen platform can.
        runtime = private_dir("zirvo-options-")
        self.addCleanup(shutil.rmtree, runtime, True)
        env = private_environment(runtime, "DISPLAY")
        env.update(XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="GNOME",
                   WAYLAND_DISPLAY="wayland-none", DISPLAY=":none")
        programs = ProcessGroups()
        self.addCleanup(programs.end_all)
        for option in ("-platform", "--platform"):
            with self.subTest(option):
                game = programs.popen([Options.zirvo, option, "offscreen"], env=env, cwd=runtime,
                                      stderr=subprocess.PIPE, text=True)
                # The window is built once its face's font file is mapped.
                started = wait_for(
                    lambda: game.poll() is not None or (
                        "libqoffscreen.so" in (files := mapped_files(game.pid))
                        and any(f.endswith((".ttf", ".otf", ".pfb")) for f in files)),
                    "the offscreen platform and the window's font")
                self.assertTrue(started)
                if game.poll() is not None:
                    self.fail(f"ended with {game.returncode}: {game.communicate()[1]}")
                # Nor did the game load the X11 plugin early, as it does for
                # its own choice.
                self.assertNotIn("libqxcb.so", mapped_files(game.pid))
                game.terminate()
                _, stderr = game.communicate(timeout=gw.WAIT)
                self.assertNotIn("display", stderr)


if __name__ == "__main__":
    gw.main()
