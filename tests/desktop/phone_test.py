"""The game on a Linux phone: Phosh, its compositor phoc and its on-screen
keyboard squeekboard, as Debian ships them, on one phone-shaped output of
720 by 1440 pixels at scale 2 (360 by 720 in the phone's own pixels). phoc
runs nested in a private Xvfb through wlroots' X11 backend; phosh and
squeekboard start as a Phosh session starts them, beside the settings
portal. The game is a Wayland client, and it is played as on a phone: by
taps, on the game and on squeekboard's keys, two whole games.

    phone_test.py --zirvo PATH --qt-version X.Y.Z
"""

import os
import shutil
import subprocess
import sys
import unittest

import game_window as gw
from desktops_test import Desktop, WaylandLog, qt_at_least, sanitizer_environment
from xsession import XSession

OUTPUT = (720, 1440)  # the output's pixels
SCALE = 2  # the output's scale: a pixel of the phone's own is two of the output's
TAP_TARGET = 44  # the smallest that a finger surely hits, in the phone's own pixels


class Phone(Desktop):
    """A Phosh session nested in a private Xvfb the size of the output, with
    a session bus and the accessibility bus: phoc, phosh (unlocked) and
    squeekboard, with the on-screen keyboard switched on in the session's
    settings, as a phone has it."""

    def __init__(self):
        super().__init__("phosh")

    def _start(self):
        self.display = XSession(accessibility=True, size=OUTPUT).__enter__()
        self.input_env = dict(self.display.env)
        base = {k: v for k, v in self.display.env.items() if k != "QT_QPA_PLATFORM"}
        self.runtime = base["XDG_RUNTIME_DIR"]
        settings = self.settings_env = dict(base, GSETTINGS_BACKEND="keyfile")
        self.set("org.gnome.desktop.a11y.applications", "screen-keyboard-enabled", "true")
        config = os.path.join(self.runtime, "phoc.ini")
        with open(config, "w") as file:
            file.write(f"[output:X11-1]\nmode = {OUTPUT[0]}x{OUTPUT[1]}\nscale = {SCALE}\n")
        log = self.compositor_log = os.path.join(self.runtime, "phoc.log")
        session = os.path.join(self.runtime, "session.env")
        # phoc runs the session's programs once it takes clients; the one
        # it runs here writes down the session's environment.
        self.compositor = self._programs.popen(
            ["phoc", "-C", config, "-E",
             f"sh -c 'env -0 >{session}.part && mv {session}.part {session} && exec sleep 1d'"],
            env=dict(settings, WLR_BACKENDS="x11", XDG_CURRENT_DESKTOP="Phosh:GNOME"),
            stdout=open(log, "w"), stderr=subprocess.STDOUT)
        self._wait_for(lambda: os.path.exists(session), "phoc's session", log)
        with open(session, "rb") as file:
            given = dict(entry.decode().split("=", 1) for entry in file.read().split(b"\0")
                         if b"=" in entry)
        self.x_env = dict(base, DISPLAY=given.get("DISPLAY", base["DISPLAY"]))
        self.env = dict(settings, DISPLAY=self.x_env["DISPLAY"],
                        WAYLAND_DISPLAY=given["WAYLAND_DISPLAY"], XDG_SESSION_TYPE="wayland",
                        XDG_CURRENT_DESKTOP="Phosh:GNOME")
        self._start_settings_portal(self.env, log)
        for name, argv in (("phosh", ["/usr/libexec/phosh", "--unlocked"]),
                           ("squeekboard", ["squeekboard"])):
            self._programs.popen(argv, env=self.env,
                                 stdout=open(os.path.join(self.runtime, f"{name}.log"), "w"),
                                 stderr=subprocess.STDOUT)
        self._wait_for(lambda: self.keyboard_visible() is not None, "squeekboard on the bus", log)
        # phosh is ready once it has taken GNOME Shell's name on the bus and
        # shows its home screen; a window opened before that starts in its
        # overview.
        self._wait_for(lambda: self.owned("org.gnome.Shell"), "phosh on the bus", log)
        self._wait_for(lambda: self.owned("mobi.phosh.Shell.Portal"), "phosh's portal", log)

    def owned(self, name):
        return subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
             "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name],
            env=self.env, capture_output=True, text=True).stdout.startswith("(true")

    def keyboard_visible(self):
        """Whether squeekboard shows itself, as it tells the session bus (None
        while it is not on the bus)."""
        out = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "sm.puri.OSK0", "--object-path",
             "/sm/puri/OSK0", "--method", "org.freedesktop.DBus.Properties.Get", "sm.puri.OSK0",
             "Visible"], env=self.env, capture_output=True, text=True)
        if out.returncode != 0:
            return None
        return "true" in out.stdout


def main():
    import argparse

    parser = argparse.ArgumentParser()
    parser.add_argument("--zirvo", required=True)
    parser.add_argument("--qt-version", required=True)
    known, rest = parser.parse_known_args()
    gw.Options.zirvo, gw.Options.qt_version = known.zirvo, known.qt_version
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(PhoneTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
