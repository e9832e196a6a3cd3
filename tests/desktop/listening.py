"""Orca, the screen reader, listening to an XSession.

Orca runs headless: without an audio device it speaks to no one, but it
writes every utterance to its debug file as a line
    HH:MM:SS.micro - SPEECH OUTPUT: 'text'
Its debug file here is a pseudo-terminal, which makes Orca's Python write it
line by line, so every utterance can be read as soon as it is made.

Everything Orca keeps (its preferences, the settings it reads, its caches)
is in the session's home, which goes with the session. Orca's own launcher
starts only where no other Orca of the user runs; this one is started by
orca_beside.py, beside the player's own Orca (or another test's), which it
leaves as it is. It is ended by its process id, never with --replace.

Where speech-dispatcher is installed, Orca speaks through one of the
session's own, started before Orca and ended with it. Its synthesizer (if
one is installed) runs, but its sound goes to libao's null output: nothing
is played on the machine's speakers, and no audio server is needed, whose
absence would leave speech-dispatcher stuck and Orca silent.
"""

import collections
import contextlib
import glob
import os
import re
import shutil
import subprocess
import threading
import time
import tty

from waiting import ended, wait_for
from xsession import Started

SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)' ?(?:voice=\S+|\{.*\})?$")
BRAILLE = re.compile(r"BRAILLE LINE:\s+'(.*)'$")
# The line Orca writes once it listens for events: Orca 43 tells of its
# start-up notification, Orca 46 and later of entering the event loop.
STARTED = ("ORCA: Startup complete", "ORCA: Starting Atspi main event loop")
# Orca 46 and later keep what they generated of an object's description for
# up to 2 s, and write this line each time they forget it.
DESCRIPTIONS_FORGOTTEN = "GENERATOR: Clearing cache."
# Where what Orca says and shows (and writes in its debug file) from some
# moment on begins.
Mark = collections.namedtuple("Mark", "speech braille log")
# Orca 43 making a window its locus of focus without a word: its handler of a
# mouse press that finds, once it takes the press up, another window active
# than the one it knows (the window the click opened, yet to be read of).
TAKEN_UP_UNREAD = re.compile(r"ORCA: Changing locusOfFocus from .* to \[(.*)\]\. Notify: False$")
# Orca 43 given a mouse press by the bus.
MOUSE_PRESS = re.compile(r"EVENT MANAGER: mouse:button:\dp for ")
# What orca_beside.py writes where it takes mouse presses late.
LATE_PRESSES = "takes mouse presses late while"


ORCA_BESIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "orca_beside.py")


# In the environment of a stand-in for a player's Orca, which another test
# may have started (and ends when it likes).
STAND_IN = "ZIRVO_STAND_IN_ORCA"


def players_orcas():
    """Process ids of the Orcas this user runs as a player does: every
    process named orca but other tests' stand-ins."""
    found = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                           capture_output=True, text=True).stdout
    players = []
    for pid in map(int, found.split()):
        try:
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if f"{STAND_IN}=1".encode() in environ.read().split(b"\0"):
                    continue
        except OSError:  # ended, or not ours to read
            pass
        players.append(pid)
    return players


def spoken_as(utterance):
    """An utterance as the same for Orca 43 and 48: without the word naming a
    notification before it, the full stop after it and the blank after a
    key's name; a push button (Orca 43) is a button (Orca 48)."""
    return (utterance.strip().removeprefix("notification ").removesuffix(".")
            .replace(" push button", " button"))


def said_as(utterances):
    return [spoken_as(u) for u in utterances]


class Listening:
    """For a test case whose orca is an Orca: what it heard, and that it
    heard a text once."""

    def heard(self, mark, condition, what):
        """What Orca said since mark once condition holds and Orca is idle."""
        self.orca.wait_until_said(mark, condition, what)
        self.orca.wait_until_quiet()
        return self.orca.since(mark)

    def assertSaidOnce(self, said, text, what):
        self.assertEqual(said_as(said).count(spoken_as(text)), 1,
                         f"{text!r} once, {what}: Orca said {said}")

    def assertButtonAndWin(self, said):
        """Where Am I in the win box: its button and "You Win!", and no
        letter of a key (Orca 43 echoes the key first, as return)."""
        where = " ".join(u for u in said_as(said) if u != "return")
        self.assertIn(where.removesuffix("."), ("OK button You Win!", "OK button. You Win!"), said)


def orca_interpreter():
    """The Python that Orca's launcher names on its first line."""
    launcher = shutil.which("orca")
    with open(launcher, encoding="utf-8") as source:
        first = source.readline()
    return first[2:].split() if first.startswith("#!") else ["python3"]


class SpeechServer(Started):
    """The session's own speech-dispatcher, configured in the session's
    home to play into libao's null output; address is what Orca is to
    connect to (SPEECHD_ADDRESS). Where speech-dispatcher is not installed
    it starts nothing, and address is None."""

    def __init__(self, session, timeout=30):
        self.session = session
        self.timeout = timeout
        self.address = None
        self.process = None

    @staticmethod
    def installed():
        return shutil.which("speech-dispatcher") is not None

    def __str__(self):
        if not self.installed():
            return "Orca's own output only (speech-dispatcher is not installed)"
        modules = sorted({os.path.basename(m).removeprefix("sd_") for m in glob.glob(
            "/usr/lib/*speech-dispatcher-modules/sd_*") + glob.glob(
            "/usr/lib/*/speech-dispatcher-modules/sd_*")})
        return f"speech-dispatcher into libao's null output, modules: {', '.join(modules)}"

    def _start(self):
        if not self.installed():
            return
        home = self.session.env["HOME"]
        config = os.path.join(home, ".config", "speech-dispatcher")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "speechd.conf"), "w") as conf:
            conf.write('AudioOutputMethod "libao"\n')
        with open(os.path.join(home, ".libao"), "w") as libao:
            libao.write("default_driver=null\n")
        folder = os.path.join(self.session.env["XDG_RUNTIME_DIR"], "speech-dispatcher")
        os.makedirs(folder, exist_ok=True)
        socket = os.path.join(folder, "speechd.sock")
        self.process = self.session.popen(
            ["speech-dispatcher", "--run-single", "--communication-method", "unix_socket",
             "--socket-path", socket, "--timeout", "0", "--log-dir", folder],
            env={"XDG_CONFIG_HOME": os.path.join(home, ".config")},
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(socket), "speech-dispatcher's socket", self.timeout,
                 unless=ended(self.process, "speech-dispatcher"))
        self.address = f"unix_socket:{socket}"

    def close(self):
        if self.process is not None:
            from xsession import end_process_group
            end_process_group(self.process, timeout=10)
            self.process = None


class Orca(Started):
    """Orca on a session that has a window manager and the accessibility bus,
    as a context manager; spoken holds what it said, in order."""

    def __init__(self, session, timeout=60, forget_descriptions=True, launcher="beside"):
        """forget_descriptions: Orca forgets the descriptions it read right
        before it judges a description change (orca_beside.py), as its
        minute's clear can. launcher "stand-in" starts it named orca, as a
        player's is (which makes Orca's own launcher refuse to start)."""
        self.session = session
        self.timeout = timeout
        self.forget_descriptions = forget_descriptions
        self.launcher = launcher
        self.spoken = []
        self.brailled = []
        self.process = None
        self.speech = SpeechServer(session)
        self._log = []
        self._changed = threading.Condition()
        self._master = self._slave = None
        self._reader = None

    # -- start and stop -------------------------------------------------

    def _start(self):
        home = self.session.env["HOME"]
        env = dict(self.session.env, GSETTINGS_BACKEND="keyfile")
        for schema, key in (("org.gnome.desktop.interface", "toolkit-accessibility"),
                            ("org.gnome.desktop.a11y.applications", "screen-reader-enabled")):
            subprocess.run(["gsettings", "set", schema, key, "true"], env=env, check=True)
        prefs = os.path.join(home, "orca-prefs")
        os.makedirs(prefs, exist_ok=True)

        self.speech._start()
        if self.speech.address:
            env["SPEECHD_ADDRESS"] = self.speech.address

        self._master, self._slave = os.openpty()
        tty.setraw(self._slave)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        command = orca_interpreter() + [ORCA_BESIDE]
        if self.launcher == "stand-in":
            command += ["--name", "orca"]
            env[STAND_IN] = "1"
        else:
            command += ["--late-mouse-presses-while", self._late_presses_flag()]
            if self.forget_descriptions:
                command.append("--forget-before-description-changes")
        with open(self._beside_log(), "w", encoding="utf-8") as beside_log:
            self.process = self.session.popen(
                command + ["-u", prefs, "--debug-file", os.ttyname(self._slave)], env=env,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=beside_log)
        with self._changed:
            if not self._changed.wait_for(lambda: self._started() or self.process.poll() is not None,
                                          timeout=self.timeout):
                raise RuntimeError(f"Orca did not start in {self.timeout} s")
        if not self._started():
            raise RuntimeError(f"Orca ended at start with status {self.process.returncode}")

    def _beside_log(self):
        return os.path.join(self.session.env["HOME"], "orca-beside.log")

    def _late_presses_flag(self):
        return os.path.join(self.session.env["HOME"], "orca-takes-mouse-presses-late")

    @contextlib.contextmanager
    def holding_mouse_presses(self):
        """While in it, Orca 43 holds each mouse press back until it is let
        go, and then reads its window anew (orca_beside.py): a busy Orca,
        behind what the click did. Yields the function that lets the next
        press go; None where this Orca takes presses as they come (Orca 46
        and later)."""
        if not self.takes_mouse_presses_late():
            yield None
            return
        flag = self._late_presses_flag()
        let_go = 0

        def write(count):
            with open(f"{flag}.new", "w", encoding="utf-8") as file:
                file.write(str(count))
            os.replace(f"{flag}.new", flag)

        def let_the_next_go():
            nonlocal let_go
            let_go += 1
            write(let_go)
        write(let_go)
        try:
            yield let_the_next_go
        finally:
            os.remove(flag)

    def _started(self):
        return any(ready in line for line in self._log for ready in STARTED)

    def _read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self._master, 65536)
            except OSError:  # the terminal is closed
                break
            if not chunk:
                break
            pending += chunk
            *lines, pending = pending.split(b"\n")
            with self._changed:
                for raw in lines:
                    line = raw.decode("utf-8", "replace").rstrip("\r")
                    self._log.append(line)
                    match = SPEECH.search(line)
                    if match:
                        self.spoken.append(match.group(1))
                    match = BRAILLE.search(line)
                    if match:
                        self.brailled.append(match.group(1))
                self._changed.notify_all()

    def close(self):
        """Ends Orca (SIGTERM, SIGKILL after a while) and closes its terminal."""
        if self.process is not None:
            from xsession import end_process_group
            end_process_group(self.process, timeout=10)
            self.process = None
        self.speech.close()
        for fd in (self._slave, self._master):
            if fd is not None:
                os.close(fd)
        self._slave = self._master = None
        if self._reader is not None:
            self._reader.join(timeout=10)
            self._reader = None

    # -- what it said ---------------------------------------------------

    def mark(self):
        """Where what is spoken and brailled from now on begins, for since()
        and brailled_since()."""
        with self._changed:
            return Mark(len(self.spoken), len(self.brailled), len(self._log))

    def since(self, mark):
        with self._changed:
            return list(self.spoken[mark.speech:])

    def windows_taken_up_unread(self, mark):
        """The windows (as "role | name") that Orca 43 has made its locus of
        focus since mark without presenting them: see TAKEN_UP_UNREAD."""
        with self._changed:
            lines = self._log[mark.log:]
        return [m.group(1) for m in map(TAKEN_UP_UNREAD.search, lines) if m]

    def takes_mouse_presses_late(self):
        """Whether this Orca holds mouse presses back in
        holding_mouse_presses() (Orca 43: see orca_beside.py)."""
        try:
            with open(self._beside_log(), encoding="utf-8") as log:
                return any(LATE_PRESSES in line for line in log)
        except OSError:
            return False

    def brailled_since(self, mark):
        """The braille lines Orca has shown since mark."""
        with self._changed:
            return list(self.brailled[mark.braille:])

    def wait_until_said(self, mark, condition, what, timeout=30):
        """What Orca said since mark, once condition(utterances) holds;
        AssertionError naming what otherwise."""
        with self._changed:
            if self._changed.wait_for(lambda: condition(self.spoken[mark.speech:]),
                                      timeout=timeout):
                return list(self.spoken[mark.speech:])
            heard = list(self.spoken[mark.speech:])
        raise AssertionError(f"{what}: not heard after {timeout} s; Orca said {heard}")

    def wait_until_pressed(self, mark, timeout=30):
        """Waits until the bus has brought Orca a mouse press since mark."""
        with self._changed:
            if not self._changed.wait_for(
                    lambda: any(map(MOUSE_PRESS.search, self._log[mark.log:])), timeout=timeout):
                raise AssertionError(f"a mouse press brought to Orca: not after {timeout} s")

    def wait_until_quiet(self, quiet=0.5, timeout=30):
        """Waits until Orca has written nothing for quiet seconds: it has
        handled what the game told it. Orca logs every event it handles."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while time.monotonic() < deadline:
                seen = len(self._log)
                if not self._changed.wait_for(lambda: len(self._log) != seen, timeout=quiet):
                    return
        raise AssertionError(f"Orca did not fall quiet in {timeout} s")

    def wait_until_descriptions_forgotten(self, timeout=30):
        """Where Orca keeps the descriptions it generated: waits until it
        has forgotten them. A player at a player's pace reads a box again
        seconds after its description changed; a test reads it at once."""
        with self._changed:
            if not any(DESCRIPTIONS_FORGOTTEN in line for line in self._log):
                return
            seen = len(self._log)
            if not self._changed.wait_for(
                    lambda: any(DESCRIPTIONS_FORGOTTEN in line for line in self._log[seen:]),
                    timeout=timeout):
                raise AssertionError(f"Orca did not forget descriptions in {timeout} s")

    def log_tail(self, lines=200):
        with self._changed:
            return "\n".join(self._log[-lines:])


class OtherOrca(Started):
    """Another Orca of this user beside the test's: the player's own, where
    one runs (it is only looked at), or else a stand-in of our own, named
    orca as a player's is, on a session of its own.
    untouched() tells whether it is the same and still running; the
    stand-in is also made to speak on its own session."""

    def __init__(self):
        self.players = []
        self.session = None
        self.orca = None

    def _start(self):
        from xsession import XSession
        self.players = players_orcas()
        if self.players:
            return
        self.session = XSession(accessibility=True, window_manager=True).__enter__()
        self.orca = Orca(self.session, launcher="stand-in").__enter__()

    def __str__(self):
        if self.players:
            return f"the player's own Orca, process {', '.join(map(str, self.players))}"
        return f"a stand-in for a player's Orca, process {self.orca.process.pid}"

    def pids(self):
        return self.players or [self.orca.process.pid]

    def untouched(self):
        """The same processes, still running (AssertionError otherwise)."""
        for pid in self.pids():
            try:
                with open(f"/proc/{pid}/comm", encoding="utf-8") as comm:
                    name = comm.read().strip()
            except FileNotFoundError:
                raise AssertionError(f"the other Orca, process {pid}, has ended") from None
            if name != "orca":
                raise AssertionError(f"process {pid} is no longer the other Orca: {name}")

    def speaks(self, program, text, env=None):
        """The stand-in says text once program has started on its session."""
        if self.orca is None:
            return None
        mark = self.orca.mark()
        started = self.session.popen(program, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            return self.orca.wait_until_said(mark, lambda said: any(text in s for s in said),
                                             f"{text!r} from the other Orca", timeout=60)
        finally:
            from xsession import end_process_group
            end_process_group(started)

    def close(self):
        if self.orca is not None:
            self.orca.close()
            self.orca = None
        if self.session is not None:
            self.session.__exit__(None, None, None)
            self.session = None
