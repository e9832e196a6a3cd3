"""With no display to reach, the game says so in one line and exits with 1.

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


class NoDisplayTest(unittest.TestCase):
    def test_one_line_on_stderr_and_status_1(self):
        runtime = private_dir("zirvo-nodisplay-")
        self.addCleanup(shutil.rmtree, runtime, True)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE")
               and not k.startswith("QT_")}
        # A runtime directory of its own: no Wayland socket to find there.
        env.update(XDG_RUNTIME_DIR=runtime, HOME=runtime)
        result = subprocess.run([Options.zirvo], env=env, cwd=runtime, capture_output=True,
                                text=True, timeout=gw.WAIT)

        self.assertNotIn(-result.returncode, (signal.SIGABRT, signal.SIGSEGV), "killed")
        self.assertEqual(result.returncode, 1, result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertTrue(result.stderr.endswith("\n"))
        self.assertTrue(lines[0].startswith("zirvo: "), lines[0])
        self.assertIn("display", lines[0])
        self.assertEqual(result.stdout, "")
        self.assertEqual(os.listdir(runtime), [], "files left behind (a core dump?)")


if __name__ == "__main__":
    gw.main()
