"""What the packaging tests share: the desktop entry, the accessibility bus,
PNG sizes and the test's own arguments."""

import configparser
import contextlib
import os
import shutil
import struct
import subprocess
import sys
import warnings
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]
PACKAGING_DIR = SOURCE_DIR / "packaging"
sys.path.insert(0, str(SOURCE_DIR / "tests" / "desktop"))

import xsession  # noqa: E402 (found through the path above)
from waiting import wait_for  # noqa: E402


def arguments(names):
    """Takes `names` (NAME=value pairs) off the command line, leaving the rest
    to unittest."""
    values = {}
    rest = [sys.argv[0]]
    for argument in sys.argv[1:]:
        key, sep, value = argument.partition("=")
        if sep and key in names:
            values[key] = value
        else:
            rest.append(argument)
    missing = [n for n in names if n not in values]
    if missing:
        sys.exit(f"missing arguments: {', '.join(missing)}")
    sys.argv[:] = rest
    return values


def desktop_entries():
    """The desktop entries the project ships (there is one)."""
    return sorted(PACKAGING_DIR.glob("*.desktop"))


def application_id():
    """The application id, read from the name of the shipped desktop entry."""
    entries = desktop_entries()
    if len(entries) != 1:
        raise AssertionError(f"expected one desktop entry in {PACKAGING_DIR}, found {entries}")
    return entries[0].name.removesuffix(".desktop")


def icon_sizes():
    """The sizes of the window's PNG icons, which are installed as well."""
    sizes = sorted(int(p.stem.removeprefix("zirvo-"))
                   for p in (SOURCE_DIR / "window" / "icons").glob("zirvo-*.png"))
    if not sizes:
        raise AssertionError("no PNG icons in window/icons")
    return sizes


def read_desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    parser.read(path, encoding="utf-8")
    return dict(parser["Desktop Entry"])


def png_size(path_or_bytes):
    data = path_or_bytes if isinstance(path_or_bytes, bytes) else Path(path_or_bytes).read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError("not a PNG file")
    return struct.unpack(">II", data[16:24])


def run(argv, **kwargs):
    kwargs.setdefault("capture_output", True)
    kwargs.setdefault("text", True)
    return subprocess.run([str(a) for a in argv], **kwargs)


def accessibility_bus(env):
    """A private session bus with the accessibility bus on it, for finding
    and pressing the game's controls whatever the display server."""
    return xsession.AccessibilityBus(env)


def _pyatspi(env):
    # pyatspi finds the bus through the environment of this process.
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"]
    with warnings.catch_warnings():
        # Its import machinery and the GObject bindings beneath it are noisy.
        warnings.simplefilter("ignore")
        import pyatspi  # noqa: PLC0415 (needs the bus address first)
    return pyatspi


def wait_for_application(env, pid):
    """The accessible application of process `pid` once its window shows."""
    pyatspi = _pyatspi(env)

    def showing():
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is None or app.get_process_id() != pid:
                    continue
                if any(w is not None and w.getState().contains(pyatspi.STATE_SHOWING)
                       for w in app):
                    return app
            except Exception:  # the application may still be registering
                continue
        return None
    return wait_for(showing, f"a showing window of process {pid} on the accessibility bus",
                    interval=0.2)


def pyatspi_for(env):
    """pyatspi, on the accessibility bus of env."""
    return _pyatspi(env)


def find_one(root, predicate):
    """The one accessible below root for which predicate holds."""
    import pyatspi  # noqa: PLC0415 (imported by _pyatspi first, with the bus address)
    found = pyatspi.findAllDescendants(root, predicate)
    if len(found) != 1:
        raise AssertionError(f"expected one accessible, found {len(found)}")
    return found[0]


def press_button(env, app, name):
    pyatspi = _pyatspi(env)
    # By the role itself: its name is "push button" before AT-SPI 2.56 and
    # "button" from it on.
    buttons = pyatspi.findAllDescendants(
        app, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == name)
    if len(buttons) != 1:
        raise AssertionError(f"expected one button {name!r}, found {len(buttons)}")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        buttons[0].queryAction().doAction(0)


@contextlib.contextmanager
def temp_dir_context(prefix):
    path = temp_dir(prefix)
    try:
        yield path
    finally:
        shutil.rmtree(path, ignore_errors=True)


def temp_dir(prefix):
    return Path(xsession.private_dir(prefix))
