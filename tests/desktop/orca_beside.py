"""Starts Orca as its own launcher (/usr/bin/orca) does, with its arguments,
but beside any other Orca of this user: the player's own screen reader
stays as it is.

Orca's launcher refuses to start while another process of the user is
named orca, anywhere on the machine, and names itself orca. This one runs
the launcher's own code with those two steps changed: it looks for no
other Orca and names itself zirvo-orca, so that it never stands in the way
of the player's Orca either (which refuses to start beside a second orca).
It ends no Orca: it never takes --replace or --setup.

    orca_beside.py [--name NAME] [--forget-before-description-changes]
                   [--late-mouse-presses-while FILE] ORCA-ARGUMENTS...

--name NAME: the process's name instead (orca: a stand-in for a player's).

--forget-before-description-changes: Orca 46 and later remember the
descriptions they have read and keep quiet about a description change to
what they remember; a thread forgets everything once a minute. With this,
Orca forgets right before it judges each description change, the worst
moment a minute's clear can fall on. Orca 43, which keeps no such memory,
runs as it is.

--late-mouse-presses-while FILE: while FILE exists, Orca 43 holds each
mouse press back until FILE counts it among the presses let go (or FILE
is gone, or a minute has passed), and then reads its window's state anew:
a busy Orca taking a click up late. Whoever writes FILE lets a press go
once the click has done its work, and Orca then finds a window that the
click opened active before it has read of it. Orca 46 and later, whose
mouse presses change nothing of what they present, run as they are.
"""

import os
import shutil
import sys
import time

FORGET = "--forget-before-description-changes"
LATE = "--late-mouse-presses-while"
NAME = "zirvo-orca"
# How long a press is held back at most, where nobody lets it go.
HELD_S = 60.0


def forget_before_description_changes():
    try:
        from orca.ax_utilities_event import AXUtilitiesEvent
    except ImportError:
        return False
    judge = AXUtilitiesEvent.is_presentable_description_change
    clear = AXUtilitiesEvent._clear_all_dictionaries

    def forgetting(event):
        clear("before a description change")
        return judge(event)

    AXUtilitiesEvent.is_presentable_description_change = staticmethod(forgetting)
    # Orca's scripts ask AXUtilities, which took a copy of the method.
    from orca.ax_utilities import AXUtilities
    AXUtilities.is_presentable_description_change = staticmethod(forgetting)
    return True


def take_mouse_presses_late(flag):
    try:
        # Orca 43's own module, which Orca 46 and later no longer have: their
        # mouse handler keeps the window Orca knows.
        from orca import orca_state
        from orca.scripts import default
    except ImportError:
        return False
    handle = getattr(default.Script, "onMouseButton", None)
    if handle is None:
        return False

    presses = 0

    def let_go():
        """How many presses FILE lets go; None where it lets every one go."""
        try:
            with open(flag, encoding="utf-8") as count:
                return int(count.read() or 0)
        except (OSError, ValueError):
            return None

    def late(self, event):
        nonlocal presses
        if event.type.endswith("p") and os.path.exists(flag):
            presses += 1
            deadline = time.monotonic() + HELD_S
            while time.monotonic() < deadline:
                count = let_go()
                if count is None or count >= presses:
                    break
                time.sleep(0.05)
            # What Orca has cached of its window's state is as old as the
            # press; a busy Orca's cache has kept up with the bus meanwhile.
            window = orca_state.activeWindow
            if window is not None:
                window.clearCache()
        return handle(self, event)

    # Before Orca makes its scripts, which take their handlers as they are made.
    default.Script.onMouseButton = late
    return True


def main():
    args = sys.argv[1:]
    forget = FORGET in args
    args = [a for a in args if a != FORGET]
    late_flag = None
    if LATE in args:
        at = args.index(LATE)
        late_flag = args[at + 1]
        del args[at:at + 2]
    name = NAME
    if args[:1] == ["--name"] and len(args) > 1:
        name, args = args[1], args[2:]
    if any(a in ("-r", "--replace", "-s", "--setup") for a in args):
        sys.exit("orca_beside.py never replaces another Orca nor sets one up")
    launcher_path = shutil.which("orca")
    if launcher_path is None:
        sys.exit("orca is not installed")
    with open(launcher_path, encoding="utf-8") as source:
        code = compile(source.read(), launcher_path, "exec")
    launcher = {"__name__": "orca_launcher", "__file__": launcher_path}
    sys.argv = [launcher_path] + args
    exec(code, launcher)  # defines the launcher's functions; main() is not run

    name_process = launcher["setProcessName"]
    launcher["setProcessName"] = lambda _name: name_process(name)
    launcher["otherOrcas"] = lambda: []
    if forget:
        print("forgets before each description change" if forget_before_description_changes()
              else "keeps no memory of descriptions to forget", file=sys.stderr, flush=True)
    if late_flag is not None:
        print(f"takes mouse presses late while {late_flag} is there"
              if take_mouse_presses_late(late_flag)
              else "takes mouse presses as they come", file=sys.stderr, flush=True)
    sys.exit(launcher["main"]())


if __name__ == "__main__":
    main()
