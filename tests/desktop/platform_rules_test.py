"""The game restates two of Qt's rules before Qt starts: which platform
plugin Qt will load first (the game loads it early, and asks for X11 on
GNOME's Wayland session with a Qt before 6.8), and whether Qt will load its
compose input context (which Qt 6.8 decides from QT_IM_MODULES too). In each environment the game supports, the platform probe starts
Qt as the game does and tells what the rules foretold and what Qt chose;
a Qt whose rules have changed fails here.

    platform_rules_test.py --probe PATH
"""

import os
import subprocess
import sys
import time
import unittest

from desktops_test import Desktop
from xsession import ProcessGroups, Started, XSession, end_strays, private_dir, \
    private_environment

PROBE = None


def probe(env):
    """What the probe printed: {"foretold": {...}, "chosen": {...}}. In the
    sanitizer build the probe's leaks, which are those of Qt's plugins and
    of the GTK its GNOME theme loads, are not looked for: it only tells."""
    env = dict(env, ASAN_OPTIONS=":".join(filter(None, [env.get("ASAN_OPTIONS"),
                                                        "detect_leaks=0"])))
    done = subprocess.run([PROBE], env=env, capture_output=True, text=True, timeout=120)
    lines = {}
    for line in done.stdout.splitlines():
        kind, *fields = line.split()
        lines[kind] = dict(field.split("=", 1) for field in fields)
    if done.returncode != 0 or set(lines) != {"foretold", "chosen"}:
        raise AssertionError(f"the probe: status {done.returncode}\n{done.stdout}{done.stderr}")
    return lines


def qt_version():
    """The version of the Qt the probe runs on, as (major, minor)."""
    with XSession() as session:
        found = probe(dict(session.env, QT_QPA_PLATFORM="offscreen"))["chosen"]["qt"]
    return tuple(int(part) for part in found.split(".")[:2])


class Weston(Started):
    """A headless weston with a runtime directory of its own."""

    def __init__(self):
        self.runtime = None
        self.env = {}
        self._programs = ProcessGroups()

    def _start(self):
        self.runtime = private_dir("zirvo-rules-wl-")
        socket = "zirvo-rules"
        env = private_environment(self.runtime, "DISPLAY")
        weston = self._programs.popen(
            ["weston", "--backend=headless-backend.so", f"--socket={socket}", "--idle-time=0"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not os.path.exists(os.path.join(self.runtime, socket)):
            if weston.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("weston did not open its socket")
            time.sleep(0.05)
        self.env = dict(env, WAYLAND_DISPLAY=socket, XDG_SESSION_TYPE="wayland")

    def close(self):
        self._programs.end_all()
        if self.runtime:
            end_strays(self.runtime)
            subprocess.run(["rm", "-rf", self.runtime])
            self.runtime = None


def without(env, *names):
    return {k: v for k, v in env.items() if k not in names}


class PlatformRulesTest(unittest.TestCase):
    def assertForetold(self, cases):
        """For each (what, environment, the platform Qt is to take): Qt took
        it, and the game's rules foretold what Qt did."""
        for what, env, expected_platform in cases:
            with self.subTest(what):
                found = probe(env)
                self.assertEqual(found["chosen"]["platform"], expected_platform, found)
                self.assertEqual(found["foretold"]["first"], found["chosen"]["platform"], found)
                if found["foretold"]["compose"] != "-":
                    self.assertEqual(found["foretold"]["compose"], found["chosen"]["compose"],
                                     found)

    def test_on_x11(self):
        with XSession() as session:
            x11 = dict(without(session.env, "QT_QPA_PLATFORM"), XDG_SESSION_TYPE="x11")
            self.assertForetold((
                ("an X11 session", x11, "xcb"),
                ("DISPLAY alone", without(x11, "XDG_SESSION_TYPE"), "xcb"),
                ("another input method asked for", dict(x11, QT_IM_MODULE="ibus"), "xcb"),
                ("compose asked for", dict(x11, QT_IM_MODULE="compose"), "xcb"),
                ("no input method", dict(x11, QT_IM_MODULE="none"), "xcb"),
                ("none in the list of input methods", dict(x11, QT_IM_MODULES="none"), "xcb"),
                ("the list before the old variable",
                 dict(x11, QT_IM_MODULES="ibus", QT_IM_MODULE="none"), "xcb"),
                ("an empty list", dict(x11, QT_IM_MODULES="", QT_IM_MODULE="none"), "xcb"),
                ("another method before none", dict(x11, QT_IM_MODULES="ibus;none"), "xcb"),
                ("none twice", dict(x11, QT_IM_MODULES="none;none"), "xcb"),
                ("the player's offscreen", dict(x11, QT_QPA_PLATFORM="offscreen"),
                 "offscreen"),
                ("GNOME on X11", dict(x11, XDG_CURRENT_DESKTOP="GNOME"), "xcb")))

    def test_on_wayland(self):
        with Weston() as weston, XSession() as session:
            wayland = weston.env
            both = dict(wayland, DISPLAY=session.env["DISPLAY"], XAUTHORITY="/dev/null")
            self.assertForetold((
                ("a Wayland session", wayland, "wayland"),
                ("a Wayland display alone", without(wayland, "XDG_SESSION_TYPE"), "wayland"),
                ("KDE's session with Xwayland", dict(both, XDG_CURRENT_DESKTOP="KDE"),
                 "wayland"),
                ("the player's X11", dict(both, QT_QPA_PLATFORM="xcb"), "xcb")))

    def test_on_gnome(self):
        # Through Xwayland before Qt 6.8, on Wayland from it on.
        native = "wayland" if qt_version() >= (6, 8) else "xcb"
        with Desktop("gnome-wayland") as gnome:
            self.assertForetold((
                ("GNOME's Wayland session", gnome.env, native),
                ("the player's Wayland on GNOME", dict(gnome.env, QT_QPA_PLATFORM="wayland"),
                 "wayland"),
                ("the player's X11 on GNOME", dict(gnome.env, QT_QPA_PLATFORM="xcb"), "xcb")))


if __name__ == "__main__":
    import argparse

    parser = argparse.ArgumentParser()
    parser.add_argument("--probe", required=True)
    known, rest = parser.parse_known_args()
    PROBE = known.probe
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
