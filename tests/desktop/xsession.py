"""A private X display for tests that need a real window.

XSession starts Xvfb on a free display (optionally at 192 dpi, optionally with
a session bus and the accessibility bus), runs programs on it, and cleans up
everything it started. Tests may run in parallel: each session has its own
display, bus and runtime directory.

Its parts serve tests on other display servers too: private_dir (a runtime
directory), private_environment (the environment for it), ProcessGroups and
end_process_group (programs in process groups of their own, ended with
them), end_strays (what detached from them), the accessibility bus, and
Started, the context manager for them.
"""

import os
import re
import shutil
import signal
import subprocess
import tempfile

from waiting import ended, wait_for


def private_dir(prefix):
    """A new directory that only this user may enter, as a runtime directory must be."""
    path = tempfile.mkdtemp(prefix=prefix)
    os.chmod(path, 0o700)
    return path


def private_environment(runtime, *also_without):
    """This process's environment without what ties a program to the caller's
    session (Qt's settings, the Wayland display, the buses, the places of its
    configuration and caches, and the variables starting with also_without),
    with runtime as runtime directory and home."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("QT_", "WAYLAND_", "DBUS_", "AT_SPI", *also_without))}
    for name in ("XDG_SESSION_TYPE", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                 "XDG_STATE_HOME"):
        env.pop(name, None)
    env.update(XDG_RUNTIME_DIR=str(runtime), HOME=str(runtime))
    return env


def end_process_group(process, timeout=5):
    """Ends a program started in a session of its own and all it started there:
    SIGTERM to its process group, SIGKILL after timeout seconds."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


def _environment_of(pid):
    try:
        with open(f"/proc/{pid}/environ", "rb") as environ:
            return environ.read().split(b"\0")
    except OSError:  # ended meanwhile, or another user's
        return []


def strays(runtime):
    """Process ids of the programs still running with runtime as their
    runtime directory, whatever their process group: programs the session's
    programs started and that detached (speech-dispatcher, started by Orca),
    services a bus started, a display server's helpers."""
    marker = b"XDG_RUNTIME_DIR=" + os.fsencode(str(runtime))
    return [int(entry) for entry in os.listdir("/proc")
            if entry.isdigit() and int(entry) != os.getpid()
            and marker in _environment_of(entry)]


def end_strays(runtime, timeout=5):
    """Ends strays(runtime): SIGTERM, SIGKILL to those left after timeout s;
    then takes down what they left mounted in runtime."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        found = strays(runtime)
        for pid in found:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        try:
            wait_for(lambda: not strays(runtime), "the strays' end", timeout, interval=0.05)
            break
        except AssertionError:
            pass  # ended harder
    unmount_below(runtime)


def mounts_below(folder):
    """The mount points inside folder, deepest first."""
    prefix = os.path.join(os.path.realpath(folder), "")
    found = []
    with open("/proc/self/mountinfo", encoding="utf-8") as mountinfo:
        for line in mountinfo:
            # The mount point is the fifth field, with blanks and the like
            # written as octal escapes.
            point = re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), line.split()[4])
            if point.startswith(prefix):
                found.append(point)
    return sorted(found, key=len, reverse=True)


def unmount_below(folder):
    """Takes down the file systems mounted inside folder: the document portal
    (which a desktop's portal starts) mounts its own in the runtime
    directory, and one whose process was ended before it could take it down
    stays, unreachable, where nothing can remove it."""
    for point in mounts_below(folder):
        for command in (["fusermount3", "-u", "-z", point], ["fusermount", "-u", "-z", point],
                        ["umount", "-l", point]):
            if shutil.which(command[0]) is None:
                continue
            if subprocess.run(command, capture_output=True).returncode == 0:
                break


class ProcessGroups:
    """Programs started each in a process group of its own, ended together."""

    def __init__(self):
        self._processes = []

    def popen(self, argv, **kwargs):
        kwargs.setdefault("start_new_session", True)
        process = subprocess.Popen(argv, **kwargs)
        self._processes.append(process)
        return process

    def end_all(self):
        """Ends them, the last started first."""
        for process in reversed(self._processes):
            end_process_group(process)
        self._processes.clear()


class Started:
    """Something that starts programs, as a context manager: entering starts
    it (_start); if that fails, what was started is ended (close) before the
    error goes on. Leaving ends it."""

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


def start_accessibility_bus(env, programs):
    """Starts a session bus of its own with the accessibility bus on it, as
    programs (ProcessGroups), for programs started with env: env gets the
    bus's address and Qt's accessibility switched on."""
    bus = programs.popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
    with bus.stdout:
        address = bus.stdout.readline().strip()
    if not address:
        raise RuntimeError("dbus-daemon did not start")
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    env["NO_AT_BRIDGE"] = "0"
    programs.popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    # The launcher is ready once it answers for the accessibility bus.
    wait_for(lambda: subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
         "org.a11y.Bus.GetAddress"], env=env, capture_output=True).returncode == 0,
        "the accessibility bus", interval=0.1)


class AccessibilityBus(Started):
    """start_accessibility_bus on its own, for a display that is no XSession."""

    def __init__(self, env):
        self.env = env
        self._programs = ProcessGroups()

    def _start(self):
        start_accessibility_bus(self.env, self._programs)

    def close(self):
        self._programs.end_all()


def start_xvfb(programs, size):
    """A new Xvfb of that size (width, height) on a free display, started
    with programs (a ProcessGroups); its display's name."""
    read_end, write_end = os.pipe()
    width, height = size
    programs.popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
         "-nolisten", "tcp", "-noreset", "+extension", "XKEYBOARD"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return f":{number}"


class XSession(Started):
    """window_manager: also run openbox on the display, as a desktop would."""

    def __init__(self, dpi=96, accessibility=False, size=(800, 600), window_manager=False):
        self.dpi = dpi
        self.accessibility = accessibility
        self.size = size
        self.window_manager = window_manager
        self.env = {}
        self._processes = ProcessGroups()
        self._runtime = None

    # -- start and stop -------------------------------------------------

    def _start(self):
        self._runtime = private_dir("zirvo-x-")
        env = private_environment(self._runtime)
        env.update(DISPLAY=start_xvfb(self._processes, self.size), QT_QPA_PLATFORM="xcb",
                   XAUTHORITY="/dev/null")
        self.env = env

        if self.dpi != 96:
            subprocess.run(["xrdb", "-nocpp", "-merge"], input=f"Xft.dpi: {self.dpi}\n",
                           text=True, env=env, check=True)
        if self.accessibility:
            start_accessibility_bus(self.env, self._processes)
        if self.window_manager:
            self._start_window_manager()

    def _start_window_manager(self):
        """openbox, which keeps what it writes in the session's home; ready
        once it has claimed the screen (_NET_SUPPORTING_WM_CHECK on the root)."""
        manager = self._processes.popen(["openbox", "--sm-disable"], env=self.env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                                 check=False).stdout,
                 "openbox on the screen", unless=ended(manager, "openbox"))

    def close(self):
        self._processes.end_all()
        if self._runtime:
            end_strays(self._runtime)
            shutil.rmtree(self._runtime, ignore_errors=True)
            self._runtime = None

    # -- programs on the display ----------------------------------------

    def popen(self, argv, env=None, **kwargs):
        """Starts a program on this display; it is ended with the session."""
        full_env = dict(self.env)
        full_env.update(env or {})
        return self._processes.popen(argv, env=full_env, **kwargs)

    def run(self, argv, check=True, **kwargs):
        kwargs.setdefault("capture_output", True)
        kwargs.setdefault("text", True)
        return subprocess.run(argv, env=self.env, check=check, **kwargs)

    def xdotool(self, *args):
        return self.run(["xdotool", *map(str, args)]).stdout

    def wait_for_window(self, pid):
        """The X id of the visible top-level window of a process."""
        found = wait_for(lambda: self.run(["xdotool", "search", "--onlyvisible", "--pid",
                                           str(pid)], check=False).stdout.split(),
                         f"a window of process {pid}", interval=0.05)
        return int(found[-1])

    def screenshot(self, path, window="root"):
        self.run(["import", "-window", str(window), path])
