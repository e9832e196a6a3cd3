"""The other desktops of Debian's installer as real sessions: Xfce, MATE,
Cinnamon, LXDE, LXQt and GNOME Flashback, each with its own settings daemon
and window manager on a private Xvfb (with a session bus and the
accessibility bus), a private home and XDG folders, and the session's
variables as its session file sets them.

A session's look is set before it starts and changed while it runs the way
the desktop's own appearance dialog changes it: xfconf for Xfce, GSettings
(in the session's own key file) for MATE, Cinnamon and GNOME Flashback,
desktop.conf for LXDE, lxqt.conf for LXQt. What the
desktop then publishes to X programs (XSETTINGS) is read back from the
display, so that a test knows the desktop has taken a change before it
looks at a program.
"""

import contextlib
import glob
import io
import os
import shutil
import struct
import subprocess

from Xlib import X, display

from waiting import ended, wait_for
from xsession import ProcessGroups, Started, XSession

SCREEN = (1024, 768)


# -- XSETTINGS, as the desktop's settings daemon publishes it -----------------

def parse_xsettings(data):
    """The settings of an _XSETTINGS_SETTINGS property's bytes: name to an
    int, a str or an (r, g, b, a) colour."""
    order = "<" if data[0] == 0 else ">"
    count, = struct.unpack_from(order + "I", data, 8)
    settings, at = {}, 12

    def padded(length):
        return (length + 3) & ~3
    for _ in range(count):
        kind, name_length = struct.unpack_from(order + "BxH", data, at)
        at += 4
        name = data[at:at + name_length].decode("utf-8", "replace")
        at += padded(name_length) + 4  # the name, then the serial of its last change
        if kind == 0:
            value, = struct.unpack_from(order + "i", data, at)
            at += 4
        elif kind == 1:
            length, = struct.unpack_from(order + "I", data, at)
            at += 4
            value = data[at:at + length].decode("utf-8", "replace")
            at += padded(length)
        elif kind == 2:
            value = struct.unpack_from(order + "HHHH", data, at)
            at += 8
        else:
            raise ValueError(f"an XSETTINGS setting of unknown type {kind}")
        settings[name] = value
    return settings


def xsettings(env):
    """What the owner of the screen's XSETTINGS selection publishes, or None
    while nothing owns it."""
    with contextlib.redirect_stdout(io.StringIO()):
        # python-xlib says that the session has no X authority, which its
        # server asks for none.
        connection = display.Display(env["DISPLAY"])
    try:
        owner = connection.get_selection_owner(connection.intern_atom("_XSETTINGS_S0"))
        if owner == X.NONE:
            return None
        reply = owner.get_full_property(connection.intern_atom("_XSETTINGS_SETTINGS"),
                                        X.AnyPropertyType)
        if reply is None:
            return None
        return parse_xsettings(bytes(reply.value))
    finally:
        connection.close()


def x_resources(env):
    """The screen's X resources (RESOURCE_MANAGER), as a dict."""
    out = subprocess.run(["xrdb", "-query"], env=env, capture_output=True, text=True).stdout
    return dict((k.strip(), v.strip()) for k, v in
                (line.split(":", 1) for line in out.splitlines() if ":" in line))


# -- the sessions -------------------------------------------------------------

class OtherDesktop(Started):
    """One desktop's session. Subclasses name the desktop's programs and
    how it takes a look; dark and dpi are the look the session starts with.

    env is the environment the session gives its programs; a test starts
    the game with it."""

    name = None              # as the tests name the desktop
    current_desktop = None   # XDG_CURRENT_DESKTOP, from the session file's DesktopNames
    session_name = None      # DESKTOP_SESSION: the session file's name
    dark_theme = light_theme = None  # GTK themes its appearance dialog offers
    programs_needed = ()     # what the session runs: it is skipped where one is missing
    live_text_size = True    # whether the desktop changes its text size while it runs

    def __init__(self, dark=False, dpi=96):
        self.dark, self.dpi = dark, dpi
        self.session = None
        self.env = {}
        self._programs = ProcessGroups()
        self._own = []  # the desktop's own programs, which are to run all along
        self.log = None

    @classmethod
    def missing(cls):
        """Why this release cannot run the session (a program it lacks), or None."""
        for program in cls.programs_needed:
            if not (os.path.isabs(program) and os.access(program, os.X_OK)
                    or not os.path.isabs(program) and shutil.which(program)):
                return f"{program} is not installed"
        return None

    @staticmethod
    def first_of(*paths):
        """The first of paths that exists (programs move between releases)."""
        return next((path for path in paths if os.path.exists(path)), paths[0])

    # -- start and stop ---------------------------------------------------

    def _start(self):
        self.session = XSession(accessibility=True, size=SCREEN).__enter__()
        self.runtime = self.session.env["XDG_RUNTIME_DIR"]
        home = self.runtime
        self.config = os.path.join(home, ".config")
        env = dict(self.session.env)
        del env["QT_QPA_PLATFORM"]  # the platform is the game's own choice
        env.update(XDG_CONFIG_HOME=self.config, XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"),
                   XDG_STATE_HOME=os.path.join(home, ".local/state"),
                   XDG_CURRENT_DESKTOP=self.current_desktop, DESKTOP_SESSION=self.session_name,
                   XDG_SESSION_TYPE="x11", XDG_SESSION_DESKTOP=self.session_name)
        for folder in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
            os.makedirs(env[folder], exist_ok=True)
        self.env = env
        # Services the bus starts for the session (xfconfd) get its environment.
        subprocess.run(["dbus-update-activation-environment",
                        *(f"{k}={env[k]}" for k in ("DISPLAY", "HOME", "XDG_CONFIG_HOME",
                                                    "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                                    "XDG_STATE_HOME", "XDG_CURRENT_DESKTOP",
                                                    "DESKTOP_SESSION", "XDG_SESSION_TYPE",
                                                    "XDG_RUNTIME_DIR"))],
                       env=env, check=True, capture_output=True)
        self.log = os.path.join(self.runtime, "session.log")
        self._configure()
        self._start_desktop()
        self.wait_published(self.dark, self.dpi)

    def close(self):
        self._programs.end_all()
        if self.session is not None:
            self.session.close()  # ends the strays too: what the bus started
            self.session = None

    def start(self, argv, env=None):
        """One of the desktop's programs, which is to run as long as the
        session; its output goes to the session's log."""
        with open(self.log, "a") as log:
            process = self._programs.popen(argv, env=dict(self.env, **(env or {})), stdout=log,
                                           stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self._own.append(process)
        return process

    # The session's display, as the game's helpers drive a session's.
    def popen(self, argv, env=None, **kwargs):
        return self._programs.popen(argv, env=dict(self.env, **(env or {})), **kwargs)

    def run(self, argv, check=True, **kwargs):
        kwargs.setdefault("capture_output", True)
        kwargs.setdefault("text", True)
        return subprocess.run(argv, env=self.env, check=check, **kwargs)

    def xdotool(self, *args):
        return self.run(["xdotool", *map(str, args)]).stdout

    wait_for_window = XSession.wait_for_window

    def screenshot(self, path):
        self.session.screenshot(path)

    def log_text(self):
        with open(self.log, errors="replace") as log:
            return log.read()[-3000:]

    def wait_for_window_manager(self, process, name):
        wait_for(lambda: "window id" in self.session.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False).stdout,
            f"{name} on the screen", unless=ended(process, name, self.log_text))

    # -- the look -----------------------------------------------------------

    def theme(self, dark):
        return self.dark_theme if dark else self.light_theme

    def set_look(self, dark=None, dpi=None):
        """Changes the look while the session runs, as the desktop's dialog
        does; returns once the desktop publishes it."""
        if dark is not None:
            self.dark = dark
        if dpi is not None:
            self.dpi = dpi
        self._apply()
        self.wait_published(self.dark, self.dpi)

    def published(self):
        """The look X programs are given: (GTK theme, dpi), from XSETTINGS."""
        found = xsettings(self.session.env) or {}
        dpi = found.get("Xft/DPI")
        return found.get("Net/ThemeName"), None if dpi is None else dpi / 1024

    def wait_published(self, dark, dpi):
        wanted = (self.theme(dark), dpi)
        wait_for(lambda: self.published() == wanted,
                 f"the desktop publishing {wanted} (it publishes {self.published()})",
                 unless=self._ended_program)

    def _ended_program(self):
        for process in self._own:
            reason = ended(process, " ".join(process.args), self.log_text)()
            if reason:
                return reason
        return None

    # Each desktop's own: its settings before it starts, its programs, and
    # a change of look while it runs.
    def _configure(self):
        raise NotImplementedError

    def _start_desktop(self):
        raise NotImplementedError

    def _apply(self):
        raise NotImplementedError


class GSettingsDesktop(OtherDesktop):
    """A desktop whose settings are GSettings, kept here in the session's key
    file (GLib's keyfile backend), which its daemon follows as it would
    dconf."""

    interface = None  # the schema of the theme's key

    def _start(self):
        self.settings_env = {"GSETTINGS_BACKEND": "keyfile"}
        super()._start()

    def has_schema(self, schema):
        return schema in subprocess.run(["gsettings", "list-schemas"], env=self.env,
                                        capture_output=True, text=True).stdout.split()

    def gsettings(self, schema, key, value):
        subprocess.run(["gsettings", "set", schema, key, value],
                       env=dict(self.env, **self.settings_env), check=True, capture_output=True)

    def start(self, argv, env=None):
        return super().start(argv, dict(self.settings_env, **(env or {})))

    def _configure(self):
        self.env.update(self.settings_env)
        self._apply()

    def _apply(self):
        self.gsettings(self.interface, "gtk-theme", self.theme(self.dark))
        self._apply_dpi()


class Xfce(OtherDesktop):
    name = "xfce"
    current_desktop, session_name = "XFCE", "xfce"
    dark_theme, light_theme = "Greybird-dark", "Greybird"
    programs_needed = ("xfsettingsd", "xfwm4", "xfconf-query")

    def xfconf(self, channel, prop, kind, value):
        subprocess.run(["xfconf-query", "-c", channel, "-p", prop, "-n", "-t", kind, "-s",
                        str(value)], env=self.env, check=True, capture_output=True)

    def _configure(self):
        self._apply()

    def _apply(self):
        self.xfconf("xsettings", "/Net/ThemeName", "string", self.theme(self.dark))
        self.xfconf("xsettings", "/Xft/DPI", "int", self.dpi)

    def _start_desktop(self):
        self.start(["xfsettingsd", "--no-daemon", "--replace"])
        self.wait_for_window_manager(self.start(["xfwm4", "--replace"]), "xfwm4")


class Mate(GSettingsDesktop):
    name = "mate"
    current_desktop, session_name = "MATE", "mate"
    dark_theme, light_theme = "BlackMATE", "Menta"
    interface = "org.mate.interface"
    daemon = OtherDesktop.first_of("/usr/bin/mate-settings-daemon",
                                   "/usr/libexec/mate-settings-daemon")
    programs_needed = (daemon, "marco")

    def _apply_dpi(self):
        self.gsettings("org.mate.font-rendering", "dpi", f"{float(self.dpi)}")

    def _start_desktop(self):
        self.start([self.daemon])
        self.wait_for_window_manager(self.start(["marco", "--replace"]), "marco")


class Cinnamon(GSettingsDesktop):
    name = "cinnamon"
    current_desktop, session_name = "X-Cinnamon", "cinnamon"
    dark_theme, light_theme = "Adwaita-dark", "Adwaita"
    interface = "org.cinnamon.desktop.interface"
    programs_needed = ("csd-xsettings", "muffin")

    def _apply(self):
        super()._apply()
        # Cinnamon 6's Themes also sets the colour scheme its portal backend
        # gives programs (Cinnamon 5 has none).
        if self.has_schema("org.x.apps.portal"):
            self.gsettings("org.x.apps.portal", "color-scheme",
                           "prefer-dark" if self.dark else "default")

    def _apply_dpi(self):
        self.gsettings(self.interface, "text-scaling-factor", f"{self.dpi / 96}")

    def _start_desktop(self):
        self.start(["csd-xsettings"])
        self.wait_for_window_manager(self.start(["muffin", "--replace"]), "muffin")


class GnomeFlashback(GSettingsDesktop):
    """GNOME Flashback with metacity: GNOME's settings daemon publishes the
    look; its dark style is the GTK theme the player picks, beside the
    colour scheme GNOME's own programs follow."""

    name = "gnome-flashback"
    current_desktop, session_name = "GNOME-Flashback:GNOME", "gnome-flashback-metacity"
    dark_theme, light_theme = "Adwaita-dark", "Adwaita"
    interface = "org.gnome.desktop.interface"
    programs_needed = ("/usr/libexec/gsd-xsettings", "metacity")

    def _apply(self):
        super()._apply()
        self.gsettings(self.interface, "color-scheme",
                       "prefer-dark" if self.dark else "default")

    def _apply_dpi(self):
        self.gsettings(self.interface, "text-scaling-factor", f"{self.dpi / 96}")

    portal = ("/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-gnome")

    def start_settings_portal(self):
        """The settings portal with GNOME's backend, which a GNOME Flashback
        session also runs, started by the bus as the session's programs ask
        for it; ready once it answers for the colour scheme."""
        subprocess.run(["dbus-update-activation-environment", "GSETTINGS_BACKEND=keyfile"],
                       env=self.env, check=True, capture_output=True)
        wait_for(lambda: subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop",
             "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings.Read",
             "string:org.freedesktop.appearance", "string:color-scheme"],
            env=self.env, capture_output=True).returncode == 0, "the settings portal")

    def _start_desktop(self):
        self.start(["/usr/libexec/gsd-xsettings"])
        self.wait_for_window_manager(self.start(["metacity", "--replace"]), "metacity")


class Lxde(OtherDesktop):
    """LXDE: lxsession publishes the look from its desktop.conf, which it
    watches, and starts openbox as the session's window manager."""

    name = "lxde"
    current_desktop, session_name = "LXDE", "LXDE"
    dark_theme, light_theme = "Adwaita-dark", "Clearlooks"
    programs_needed = ("lxsession", "openbox")

    def desktop_conf(self):
        return os.path.join(self.config, "lxsession", "LXDE", "desktop.conf")

    def _configure(self):
        os.makedirs(os.path.dirname(self.desktop_conf()))
        self._write()

    def _write(self):
        text = ("[Session]\nwindow_manager=openbox\n\n"
                f"[GTK]\nsNet/ThemeName={self.theme(self.dark)}\n"
                f"iXft/DPI={self.dpi * 1024}\n")
        with open(self.desktop_conf() + ".part", "w") as conf:
            conf.write(text)
        os.replace(self.desktop_conf() + ".part", self.desktop_conf())

    def _apply(self):
        # lxsession follows the file by itself. LXDE's appearance dialog
        # also runs `lxsession -r`, which here (lxsession 0.5) never returns
        # and at times ends the session that runs: it is left out.
        self._write()

    def _start_desktop(self):
        session = self.start(["lxsession", "-s", "LXDE", "-e", "LXDE"])
        self.wait_for_window_manager(session, "lxsession's openbox")


class Lxqt(OtherDesktop):
    """LXQt: its look is lxqt.conf, which LXQt's own Qt plugin watches; its
    dpi goes to the X resources as the session starts (LXQt has no
    XSETTINGS daemon)."""

    name = "lxqt"
    current_desktop, session_name = "LXQt", "lxqt"
    programs_needed = ("lxqt-session", "openbox")
    live_text_size = False
    palettes = "/usr/share/lxqt/palettes"

    def lxqt_conf(self):
        return os.path.join(self.config, "lxqt", "lxqt.conf")

    def _configure(self):
        os.makedirs(os.path.join(self.config, "lxqt"))
        self.env["QT_QPA_PLATFORMTHEME"] = "lxqt"  # as startlxqt exports it
        with open(os.path.join(self.config, "lxqt", "session.conf"), "w") as conf:
            conf.write(f"[General]\nwindow_manager=openbox\n\n[Font]\ndpi={self.dpi}\n")
        self._write()

    def palette(self, dark):
        """The palette LXQt ships for the style ([Palette] colour keys), or
        None where it ships no light one (LXQt 1.2): then none of its own,
        LXQt's default."""
        path = os.path.join(self.palettes, "Dark" if dark else "Light")
        if not os.path.exists(path):
            return None
        with open(path) as file:
            return dict(line.strip().split("=", 1) for line in file
                        if "=" in line and not line.startswith("["))

    def _write(self):
        palette = self.palette(self.dark)
        text = "[General]\ntheme=Clearlooks\n"
        if palette is None:
            text += "palette_override=false\n"
        else:
            text += "palette_override=true\n\n[Palette]\n" + "".join(
                f"{k}={v}\n" for k, v in palette.items())
        text += "\n[Qt]\nstyle=Fusion\n"
        with open(self.lxqt_conf() + ".part", "w") as conf:
            conf.write(text)
        os.replace(self.lxqt_conf() + ".part", self.lxqt_conf())

    def _apply(self):
        if self.dpi != self.started_dpi:
            raise ValueError("LXQt takes its dpi only as the session starts")
        self._write()

    def _start_desktop(self):
        self.started_dpi = self.dpi
        session = self.start(["lxqt-session"])
        self.wait_for_window_manager(session, "LXQt's openbox")

    def wait_published(self, dark, dpi):
        """Nothing to wait for: the file is the change, which each program
        that follows it takes itself."""


DESKTOPS = {desktop.name: desktop for desktop in (Xfce, Mate, Cinnamon, Lxde, Lxqt,
                                                  GnomeFlashback)}


def gtk_theme_folder(name):
    """The folder of an installed GTK theme, or None (GTK's built-in themes
    need none)."""
    for base in (os.path.expanduser("~/.themes"), "/usr/share/themes"):
        if os.path.isdir(os.path.join(base, name)):
            return os.path.join(base, name)
    return None


def platform_theme_folders():
    """Qt 6's platform theme folders on this machine."""
    return glob.glob("/usr/lib/*/qt6/plugins/platformthemes")
