"""A start that cannot open a window says why in one or two lines, what Qt
said of the platform plugins it tried, and exits with 1.

    no_display_test.py --zirvo PATH
"""

import os
import shutil
import signal
import subprocess
import unittest

import game_window as gw
from game_window import Options
from xsession import private_dir

NO_DISPLAY = ("zirvo: cannot open a window: no display could be reached (is DISPLAY or "
              "WAYLAND_DISPLAY set?)")
NO_PLUGIN = 'zirvo: cannot open a window: Qt has no platform plugin "nosuchplatform"'


class FailedStartTest(unittest.TestCase):
    def start(self, arguments=(), **variables):
        runtime = private_dir("zirvo-nodisplay-")
        self.addCleanup(shutil.rmtree, runtime, True)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE")
               and not k.startswith("QT_")}
        # A runtime directory of its own: no Wayland socket to find there.
        env.update(XDG_RUNTIME_DIR=runtime, HOME=runtime, **variables)
        result = subprocess.run([Options.zirvo, *arguments], env=env, cwd=runtime,
                                capture_output=True, text=True, timeout=gw.WAIT)
        self.assertNotIn(-result.returncode, (signal.SIGABRT, signal.SIGSEGV), "killed")
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertTrue(result.stderr.endswith("\n"), result.stderr)
        self.assertEqual(result.stdout, "")
        self.assertEqual(os.listdir(runtime), [], "files left behind (a core dump?)")
        return result.stderr.splitlines()

    def test_no_display(self):
        for what, variables in (("X11's", {}), ("Wayland's", {"QT_QPA_PLATFORM": "wayland"}),
                                ("either", {"QT_QPA_PLATFORM": "xcb;wayland"})):
            with self.subTest(what):
                self.assertEqual(self.start(**variables), [NO_DISPLAY])

    def test_a_plugin_that_is_not_there(self):
        for what, arguments, variables in (
                ("in the environment", (), {"QT_QPA_PLATFORM": "nosuchplatform"}),
                ("on the command line", ("-platform", "nosuchplatform"), {})):
            with self.subTest(what):
                lines = self.start(arguments, **variables)
                self.assertEqual(len(lines), 2, lines)
                self.assertEqual(lines[0], NO_PLUGIN)
                # The plugins there are, among them those every Qt has.
                self.assertTrue(lines[1].startswith("zirvo: Qt's platform plugins here: "),
                                lines[1])
                plugins = lines[1].split(": ", 2)[2].split(", ")
                self.assertIn("offscreen", plugins)
                self.assertIn("xcb", plugins)


if __name__ == "__main__":
    gw.main()
