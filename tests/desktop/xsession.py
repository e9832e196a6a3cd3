"""A private X display for tests that need a real window.

XSession starts Xvfb on a free display (optionally at 192 dpi, optionally with
a session bus and the accessibility bus), runs programs on it, and cleans up
everything it started. Tests may run in parallel: each session has its own
display, bus and runtime directory.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time


class XSession:
    def __init__(self, dpi=96, accessibility=False, size=(800, 600)):
        self.dpi = dpi
        self.accessibility = accessibility
        self.size = size
        self.env = {}
        self._processes = []
        self._bus_output = None
        self._runtime = None

    # -- start and stop -------------------------------------------------

    def __enter__(self):
        try:
            self._start()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _start(self):
        self._runtime = tempfile.mkdtemp(prefix="zirvo-x-")
        os.chmod(self._runtime, 0o700)
        read_end, write_end = os.pipe()
        width, height = self.size
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset", "+extension", "XKEYBOARD"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        os.close(write_end)
        self._processes.append(xvfb)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")

        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "WAYLAND_", "DBUS_", "AT_SPI"))}
        env.update(DISPLAY=f":{number}", XDG_RUNTIME_DIR=self._runtime,
                   QT_QPA_PLATFORM="xcb", HOME=self._runtime, XAUTHORITY="/dev/null")
        env.pop("XDG_SESSION_TYPE", None)
        self.env = env

        if self.dpi != 96:
            subprocess.run(["xrdb", "-nocpp", "-merge"], input=f"Xft.dpi: {self.dpi}\n",
                           text=True, env=env, check=True)
        if self.accessibility:
            self._start_accessibility_bus()

    def _start_accessibility_bus(self):
        bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=self.env,
            start_new_session=True)
        self._processes.append(bus)
        self._bus_output = bus.stdout
        address = bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        self.env["NO_AT_BRIDGE"] = "0"
        launcher = subprocess.Popen(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env,
            start_new_session=True)
        self._processes.append(launcher)
        # The launcher is ready once it answers for the accessibility bus.
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            probe = subprocess.run(
                ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                 "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                env=self.env, capture_output=True, text=True)
            if probe.returncode == 0:
                return
            time.sleep(0.1)
        raise RuntimeError("the accessibility bus did not start")

    def close(self):
        for process in reversed(self._processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        self._processes.clear()
        if self._bus_output:
            self._bus_output.close()
            self._bus_output = None
        if self._runtime:
            shutil.rmtree(self._runtime, ignore_errors=True)
            self._runtime = None

    # -- programs on the display ----------------------------------------

    def popen(self, argv, env=None, **kwargs):
        """Starts a program on this display; it is ended with the session."""
        full_env = dict(self.env)
        full_env.update(env or {})
        kwargs.setdefault("start_new_session", True)
        process = subprocess.Popen(argv, env=full_env, **kwargs)
        self._processes.append(process)
        return process

    def run(self, argv, check=True, **kwargs):
        kwargs.setdefault("capture_output", True)
        kwargs.setdefault("text", True)
        return subprocess.run(argv, env=self.env, check=check, **kwargs)

    def xdotool(self, *args):
        return self.run(["xdotool", *map(str, args)]).stdout

    def wait_for_window(self, pid, timeout=20):
        """The X id of the visible top-level window of a process."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                             check=False).stdout.split()
            if found:
                return int(found[-1])
            time.sleep(0.05)
        raise TimeoutError(f"no window of process {pid} after {timeout} s")

    def screenshot(self, path, window="root"):
        self.run(["import", "-window", str(window), path])
