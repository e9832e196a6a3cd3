"""KWin, KDE Plasma's compositor, as the tests start it, and its own account
of its windows.

start_kwin starts kwin_wayland on a backend (nested in an X server, or on a
virtual output of its own) and returns what it gives the session it runs;
Windows asks KWin for its windows through a script it runs, and moves them.
"""

import json
import os
import shutil
import subprocess
import time

from waiting import ended, wait_for


def start_kwin(programs, env, folder, backend, extra_env=None):
    """kwin_wayland on backend (its options: ["--x11-display", ":1"] or
    ["--virtual"]), started with programs (a ProcessGroups) and env; its
    process, and the environment it gives the session's programs once it
    takes clients (DISPLAY among them).

    KWin takes its own Qt platform only in a program of its name. Its file
    carries a capability that some machines' bounding sets do not allow; a
    copy carries none. The program KWin runs for the session writes the
    session's environment down. (KWin 5 starts its Xwayland first; KWin 6
    only for the first X client that connects.) Its log is kwin.log in
    folder."""
    os.makedirs(folder, exist_ok=True)
    program = os.path.join(folder, "kwin_wayland")
    shutil.copy(shutil.which("kwin_wayland"), program)
    session = os.path.join(folder, "session.env")
    log = os.path.join(folder, "kwin.log")
    with open(log, "w") as out:
        process = programs.popen(
            [program, *backend, "--xwayland", "--exit-with-session",
             f"sh -c 'env -0 >{session}.part && mv {session}.part {session} && exec sleep 1d'"],
            env=dict(env, **(extra_env or {})), stdout=out, stderr=subprocess.STDOUT)
    wait_for(lambda: os.path.exists(session), "KWin's session", interval=0.05,
             unless=kwin_ended(process, log))
    with open(session, "rb") as file:
        given = dict(entry.decode().split("=", 1) for entry in file.read().split(b"\0")
                     if b"=" in entry)
    return process, log, given


def kwin_ended(process, log):
    """For wait_for's unless: KWin has ended, with the end of its log."""
    def tail():
        with open(log, errors="replace") as file:
            return file.read()[-3000:]
    return ended(process, "KWin", tail)


class Windows:
    """KWin's windows, as a script KWin runs tells them. env reaches the
    session bus of KWin (process); what the scripts print goes to its log."""

    # What the script tells of each window, as JavaScript.
    FIELDS = ("{caption: w.caption, x: w.frameGeometry.x, y: w.frameGeometry.y, "
              "width: w.frameGeometry.width, height: w.frameGeometry.height, "
              "active: w.active, modal: w.modal, transient: w.transient, "
              "maximizable: w.maximizable, resizeable: w.resizeable, "
              "minimizable: w.minimizable, framed: !w.noBorder, pid: w.pid}")

    def __init__(self, env, folder, log, process):
        self.env = env
        self.folder = folder
        self.log = log
        self.process = process

    def run(self, body):
        """Runs body, JavaScript in which out(value) prints a value; the
        values printed, once the script has ended."""
        name = f"zirvo-{os.getpid()}-{time.monotonic_ns()}"
        script = os.path.join(self.folder, f"{name}.js")
        with open(script, "w") as file:
            file.write(f"function out(value) {{ print('{name}', JSON.stringify(value)); }}\n"
                       f"const windows = workspace.windowList ? workspace.windowList() : "
                       f"workspace.clientList();\n{body}\nprint('{name}', 'end');\n")
        self._scripting("loadScript", f"string:{script}", f"string:{name}")
        self._scripting("start")
        def printed():
            """What the script printed, once it printed its end."""
            with open(self.log, errors="replace") as file:
                lines = [line.split(f"js: {name} ", 1)[1] for line in file.read().splitlines()
                         if f"js: {name} " in line]
            return lines if lines and lines[-1] == "end" else None
        lines = wait_for(printed, "KWin's script", interval=0.05,
                         unless=kwin_ended(self.process, self.log))
        # Done, it goes, so that KWin keeps none of the scripts a test that
        # polls runs.
        self._scripting("unloadScript", f"string:{name}")
        os.remove(script)
        return [json.loads(line) for line in lines[:-1]]

    def _scripting(self, method, *args):
        subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.kde.KWin",
                        "/Scripting", f"org.kde.kwin.Scripting.{method}", *args],
                       env=self.env, check=True, capture_output=True)

    def list(self):
        """For each window: its caption, frame geometry (x, y, width,
        height), whether it is active, modal, transient, maximizable,
        resizeable, minimizable and framed, and its process."""
        return self.run(f"for (const w of windows) out(({self.FIELDS}));")

    def move(self, pid, x, y):
        """Puts the frame of the process's windows' top left at (x, y)."""
        self.run(f"for (const w of windows) if (w.pid === {pid}) {{"
                 " const g = w.frameGeometry;"
                 f" w.frameGeometry = {{x: {x}, y: {y}, width: g.width, height: g.height}}; }}")
