"""Nothing kept, nothing sent: a whole played session under strace.

The game runs under `strace -f` on a private X display, once on a bare
display and once in a desktop session with a session bus and the
accessibility bus, and is played: guesses up to a win, the win box, New
Game, a guess, Exit. The test fails if the game or anything it starts
- opens a file for writing (O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND),
  except /dev/null;
- creates, renames, links, truncates or removes a file or directory (an
  mkdir of a directory that is already there creates nothing and is how Qt
  checks its runtime directory, so EEXIST is no finding);
- runs another program;
- opens a socket other than a local (AF_UNIX) one, binds or listens, or
  connects anywhere but to the display, the session bus and the
  accessibility bus of its session.
Attempts that fail count as well, apart from that mkdir.

    no_files_kept_test.py ZIRVO
"""

import os
import re
import subprocess
import sys
import tempfile

from game_window import LiveGame, find_the_secret
from waiting import wait_for
from xsession import XSession

WRITE_FLAGS = ("O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "O_APPEND")
CHANGING_CALLS = ("creat", "mkdir", "mkdirat", "mknod", "mknodat", "rename", "renameat",
                  "renameat2", "link", "linkat", "symlink", "symlinkat", "unlink", "unlinkat",
                  "rmdir", "truncate", "ftruncate")
CALL = re.compile(r"^(\d+)\s+(\w+)\((.*)\)\s+=\s+(-?\d+|\?)(?:\s+(\w+))?")


def calls(log):
    """(pid, name, arguments, result, error) of every finished call in a log."""
    pending = {}
    for line in log.splitlines():
        pid = line.split(" ", 1)[0]
        if line.endswith("<unfinished ...>"):
            pending[pid] = line[: -len("<unfinished ...>")].rstrip()
            continue
        resumed = re.match(r"^(\d+)\s+<\.\.\. \w+ resumed>(.*)$", line)
        if resumed and pid in pending:
            line = pending.pop(pid) + resumed.group(2)
        match = CALL.match(line)
        if match:
            yield match.groups()


def allowed_addresses(session):
    """The local socket addresses of the session: display, session bus, accessibility bus."""
    display = session.env["DISPLAY"].lstrip(":").split(".")[0]
    allowed = {f"/tmp/.X11-unix/X{display}", f"@/tmp/.X11-unix/X{display}"}
    buses = [session.env.get("DBUS_SESSION_BUS_ADDRESS", "")]
    if buses[0]:
        reply = session.run(["dbus-send", "--session", "--print-reply=literal",
                             "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"])
        buses.append(reply.stdout.strip())
    for bus in buses:
        for part in bus.split(";"):
            fields = dict(f.split("=", 1) for f in part.partition(":")[2].split(",") if "=" in f)
            if "path" in fields:
                allowed.add(fields["path"])
            if "abstract" in fields:
                allowed.add("@" + fields["abstract"])
    return allowed


def findings(log, allowed, game_path):
    found = []
    seen_sockets = set()
    for pid, name, args, result, error in calls(log):
        failed = result.startswith("-")
        if name in ("open", "openat", "openat2", "open_by_handle_at"):
            path = re.search(r'"((?:[^"\\]|\\.)*)"', args)
            path = path.group(1) if path else "?"
            flags = args.split(",")[2 if name != "open" else 1] if "," in args else ""
            if any(flag in flags for flag in WRITE_FLAGS) and path != "/dev/null":
                found.append(f"opened for writing: {path} ({flags.strip()}) = {result} {error or ''}")
        elif name in CHANGING_CALLS:
            if name in ("mkdir", "mkdirat") and error == "EEXIST":
                continue
            found.append(f"{name}({args}) = {result} {error or ''}")
        elif name == "execve":
            if game_path not in args.split(",")[0] and not failed:
                found.append(f"ran a program: {args[:120]}")
        elif name == "socket":
            seen_sockets.add(args.split(",")[0])
            if not args.startswith("AF_UNIX"):
                found.append(f"socket({args}) = {result}")
        elif name in ("bind", "listen"):
            found.append(f"{name}({args[:120]}) = {result}")
        elif name == "connect":
            address = re.search(r'sun_path=(@?)"([^"]*)"', args)
            where = address.group(1) + address.group(2) if address else args
            if where not in allowed:
                found.append(f"connected to {where} = {result} {error or ''}")
    return found


def play(game):
    """Guesses by halving up to the win, the win box, New Game, a guess, Exit."""
    def guess(value):
        game.click("Text1")
        game.type(str(value))
        wait_for(lambda: game.text("Text1") == str(value), "the guess typed")
        game.click("Command1")
        return wait_for(lambda: game.win_box() or (game.length("Text1") == 0 and game.hint()),
                        "the answer")

    _, box, _ = find_the_secret(guess)
    game.dismiss_win_box(box)
    game.click("Command3")
    wait_for(lambda: game.hint() == "New Game", "the new game")
    game.click("Text1")
    game.type("42")
    wait_for(lambda: game.text("Text1") == "42", "42 typed")
    game.click("Command1")
    # New Game has drawn a new secret, which is 42 one time in a hundred:
    # then the win box holds the guess in the box until it is dismissed.
    answer = wait_for(lambda: game.win_box() or game.length("Text1") == 0,
                      "the guess answered")
    if answer is not True:
        game.dismiss_win_box(answer)
        wait_for(lambda: game.length("Text1") == 0, "the winning guess answered")
    game.click("Command2")


def play_bare(session, process):
    """The same session on a bare display, by the positions of the controls
    (at 96 dpi, the window at the top-left corner) and without reading them:
    every guess from 1 up to the win box, which Return closes."""
    def windows():
        return session.run(["xdotool", "search", "--onlyvisible", "--class", "zirvo"],
                           check=False).stdout.split()

    window = wait_for(windows, "the game's window")[0]
    text1, enter, new_game, exit_ = (52, 76), (136, 76), (64, 240), (152, 240)
    for guess in range(1, 101):
        session.xdotool("mousemove", *text1, "click", "1", "type", str(guess))
        session.xdotool("mousemove", *enter, "click", "1")
        boxes = []
        try:
            boxes = wait_for(lambda: [w for w in windows() if w != window], "a win box",
                             timeout=0.3)
        except AssertionError:
            continue
        geometry = session.xdotool("getwindowgeometry", boxes[0])
        x, y = map(int, re.search(r"Position: (\d+),(\d+)", geometry).groups())
        session.xdotool("mousemove", x + 5, y + 5, "key", "Return")
        break
    else:
        raise AssertionError("no guess from 1 to 100 won")
    session.xdotool("mousemove", *new_game, "click", "1")
    session.xdotool("mousemove", *text1, "click", "1", "type", "42")
    session.xdotool("mousemove", *enter, "click", "1")
    # 42 may be the new secret: while its win box is open the window takes no
    # click, so Exit is clicked until the game ends, the box closed with
    # Return whenever it shows.
    def exit_clicked():
        for box in (w for w in windows() if w != window):
            geometry = session.xdotool("getwindowgeometry", box)
            x, y = map(int, re.search(r"Position: (\d+),(\d+)", geometry).groups())
            session.xdotool("mousemove", x + 5, y + 5, "key", "Return")
        session.xdotool("mousemove", *exit_, "click", "1")
        return process.poll() is not None

    wait_for(exit_clicked, "the game's end after Exit", timeout=60, interval=1)


def traced_session(zirvo, desktop, logdir):
    log = os.path.join(logdir, f"strace-{'desktop' if desktop else 'bare'}.log")
    # LeakSanitizer cannot run under a tracer; leaks are checked by the other tests.
    env = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"}
    prefix = ["strace", "-f", "-qq", "-s", "256", "-o", log,
              "-e", "trace=file,network,desc,process", "-e", "signal=none"]
    with XSession(accessibility=desktop) as session:
        if desktop:
            game = LiveGame(session, zirvo, env=env, argv_prefix=prefix)
            play(game)
            status = game.exit_status()
            stderr = game.stderr
        else:
            process = session.popen([*prefix, zirvo], env=env, stderr=subprocess.PIPE,
                                    text=True)
            play_bare(session, process)
            stderr = process.communicate(timeout=60)[1]
            status = process.returncode
        allowed = allowed_addresses(session)
        with open(log) as f:
            text = f.read()
    return status, stderr, text, allowed


def main(argv):
    zirvo = os.path.realpath(argv[1])
    failures = 0
    with tempfile.TemporaryDirectory(prefix="zirvo-strace-") as logdir:
        for desktop in (False, True):
            label = "desktop session" if desktop else "bare display"
            status, stderr, log, allowed = traced_session(zirvo, desktop, logdir)
            found = findings(log, allowed, zirvo)
            connects = sorted({m.group(1) + m.group(2) for m in re.finditer(
                r'connect\(\d+, \{sa_family=AF_UNIX, sun_path=(@?)"([^"]*)"', log)})
            opened = len(re.findall(r"\bopen(?:at)?\(", log))
            print(f"{label}: {len(log.splitlines())} calls traced, {opened} opens, "
                  f"{len(found)} findings; connected to {connects}")
            attempts = sorted(set(re.findall(r'execve\("([^"]+)".*ENOENT', log)))
            if attempts:
                print(f"{label}: tried to run, not found: {attempts}")
            if status != 0:
                found.append(f"the game ended with status {status}: {stderr[-2000:]}")
            for finding in found:
                print(f"FAIL ({label}): {finding}")
            failures += len(found)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
