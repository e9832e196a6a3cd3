"""The game on the other desktops of Debian's installer (other_desktops.py):
with the desktop's dark look set before the game starts, the whole window
is dark, in the theme's own colours; the look switched to light while the
game runs, the whole window turns light, and dark again; the desktop's text
size raised from 96 to 144 dpi while it runs, the form grows by half, and
shrinks back. Everything is judged from the screen's pixels over the
game's client area: its background, the contrast of each text with what
is behind it and of each control's edge with the window (WCAG's ratio),
the colour each part of the window is filled with, the client area's size.

Where Debian's GTK platform theme for Qt is installed, the game is also
run once with it kept out of Qt's search, as on a machine without it.

    other_desktops_test.py --zirvo PATH --desktop xfce|mate|cinnamon|lxde|lxqt|gnome-flashback
"""

import os
import re
import shutil
import subprocess
import unittest

import appearance_test as at
import game_window as gw
import other_desktops as od
from desktops_test import sanitizer_environment
from waiting import ended, wait_for

CLIENT = {96: (208, 272), 144: (312, 408)}
DARK_BELOW = 0.2  # relative luminance: a dark background is below it
LIGHT_ABOVE = 0.4  # and a light one above it
# GTK's built-in themes, which need no files of their own: their colours in
# GTK 3.24.
BUILT_IN = {"Adwaita": {"base_color": ["#ffffff"]}, "Adwaita-dark": {"base_color": ["#2d2d2d"]}}
COLOUR_NAMES = {"white": "#ffffff", "black": "#000000"}


def rgb(text):
    text = COLOUR_NAMES.get(text.lower(), text)
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def style_sheets(folder, name="gtk.css", depth=3):
    """A GTK 3 theme's style sheet and those it imports from its own folder."""
    path = os.path.join(folder, name)
    if depth == 0 or not os.path.exists(path):
        return []
    with open(path, errors="replace") as file:
        imported = re.findall(r'@import\s+url\("([^":]+)"\)', file.read())
    return [path, *(sheet for other in imported
                    for sheet in style_sheets(folder, other, depth - 1))]


def theme_colours(theme, key):
    """Every value a GTK theme's own files give one of its colours (such as
    base_color, its window's): its GTK 2 and GTK 3 colour schemes and the
    named colours of its GTK 3 style sheet; GTK's own for its built-in
    themes."""
    found = list(BUILT_IN.get(theme, {}).get(key, []))
    folder = od.gtk_theme_folder(theme)
    colour = r"(#[0-9a-fA-F]{6}|white|black)\b"
    files = []
    if folder:
        files = [os.path.join(folder, "gtk-2.0", "gtkrc"),
                 os.path.join(folder, "gtk-3.0", "settings.ini"),
                 *style_sheets(os.path.join(folder, "gtk-3.0"))]
    for path in filter(os.path.exists, files):
        with open(path, errors="replace") as file:
            for line in file:
                # A colour scheme's entries are parted by "\n" in its text.
                line = line.replace("\\n", " ")
                if line.lstrip().startswith("#"):
                    continue
                if re.match(r"\s*gtk[-_]color[-_]scheme", line):
                    found += re.findall(rf"\b{key}:\s*{colour}", line)
                found += re.findall(rf"@define-color\s+(?:theme_)?{key}\s+{colour}", line)
    return sorted({COLOUR_NAMES.get(c.lower(), c.lower()) for c in found})


def near(colour, candidates, tolerance=3):
    return any(all(abs(a - b) <= tolerance for a, b in zip(colour, rgb(c))) for c in candidates)


def platform_themes_of(game):
    """The Qt platform theme plugins the game has loaded (their files' names)."""
    with open(f"/proc/{game.process.pid}/maps") as maps:
        return sorted({os.path.basename(line.split()[-1]) for line in maps
                       if "/platformthemes/" in line})


def hex_of(colour):
    return "#%02x%02x%02x" % colour


class Measured:
    """One screenshot of the game's client area."""

    def __init__(self, picture, size):
        self.picture, self.size = picture, size
        self.background = picture.common((0, 0, *size))
        self.form = (0, 0, *size)

    def place(self, twips):
        return at.AppearanceTest.place(self.form, twips)

    def dark(self):
        return at.luminance(self.background) < DARK_BELOW

    def light(self):
        return at.luminance(self.background) > LIGHT_ABOVE

    def parts(self):
        """The colour each part of the window is filled with: the labels'
        ground, the text boxes', the buttons' and the hint box's insides."""
        fills = {}
        for name, twips in (*at.LABELS.items(), ("Label2", at.HINT), *at.BOXES.items(),
                            *at.BUTTONS.items()):
            x, y, w, h = self.place(twips)
            fills[name] = self.picture.common((x + 4, y + 4, w - 8, h - 8))
        return fills

    def share_of(self, style):
        """The share of the client area's pixels in a style: dark (or light)
        as a background is."""
        pixels = list(self.picture.pixels((0, 0, *self.size)))
        if style == "dark":
            count = sum(at.luminance(p) < DARK_BELOW for p in pixels)
        else:
            count = sum(at.luminance(p) > LIGHT_ABOVE for p in pixels)
        return count / len(pixels)


class OtherDesktopTest(unittest.TestCase):
    desktop_class = None
    zirvo = None

    @classmethod
    def setUpClass(cls):
        why = cls.desktop_class.missing()
        if why:
            raise unittest.SkipTest(f"no {cls.desktop_class.name} session here: {why}")
        for theme in filter(None, (cls.desktop_class.dark_theme, cls.desktop_class.light_theme)):
            if theme not in BUILT_IN and od.gtk_theme_folder(theme) is None:
                raise unittest.SkipTest(f"no GTK theme {theme} here")

    def setUp(self):
        self.shots = None

    # -- the desktop and the game --------------------------------------------

    def start_desktop(self, dark=True, dpi=96):
        desktop = self.enterContext(self.desktop_class(dark=dark, dpi=dpi))
        self.shots = os.path.join(desktop.runtime, "shots")
        os.makedirs(self.shots, exist_ok=True)
        keep = os.environ.get("ZIRVO_SCREENSHOTS")
        if keep:
            self.addCleanup(shutil.copytree, self.shots,
                            os.path.join(keep, f"other-desktops-{desktop.name}"),
                            dirs_exist_ok=True)
        # The pointer away from where the game opens, over no control of it.
        desktop.xdotool("mousemove", od.SCREEN[0] - 2, od.SCREEN[1] - 2)
        return desktop

    def start_game(self, desktop, executable=None, dpi=96):
        """The game, started with the dark look at dpi, whatever steps before
        it left."""
        if (desktop.dark, desktop.dpi) != (True, dpi):
            desktop.set_look(dark=True, dpi=dpi)
        game = gw.Game(desktop, executable or self.zirvo, env=sanitizer_environment())
        self.addCleanup(game.end)
        return game

    def without_gtk_theme(self, desktop):
        """The game, copied with a qt.conf that points Qt at a plugin folder of
        its own: the system's plugins, less the GTK platform theme. Qt scans
        every file of a platform theme folder, so the theme is kept out of the
        folder, not merely out of the theme's name."""
        folders = od.platform_theme_folders()
        if not any(os.path.exists(os.path.join(f, "libqgtk3.so")) for f in folders):
            return None
        plugins_of_qt = os.path.dirname(folders[0])
        place = os.path.join(desktop.runtime, "without-gtk-theme")
        plugins = os.path.join(place, "plugins")
        os.makedirs(os.path.join(plugins, "platformthemes"))
        for entry in os.listdir(plugins_of_qt):
            if entry != "platformthemes":
                os.symlink(os.path.join(plugins_of_qt, entry), os.path.join(plugins, entry))
        for entry in os.listdir(folders[0]):
            if entry != "libqgtk3.so":
                os.symlink(os.path.join(folders[0], entry),
                           os.path.join(plugins, "platformthemes", entry))
        executable = os.path.join(place, os.path.basename(self.zirvo))
        shutil.copy2(self.zirvo, executable)
        with open(os.path.join(place, "qt.conf"), "w") as conf:
            conf.write(f"[Paths]\nPlugins={plugins}\n")
        return executable

    # -- what the screen shows ------------------------------------------------

    def measure(self, desktop, window, name):
        """A window's client area as the screen shows it now."""
        x, y, width, height = gw.window_geometry(desktop, window)
        shot = os.path.join(self.shots, f"{name}.png")
        desktop.screenshot(shot)
        client = os.path.join(self.shots, f"{name}-client.png")
        subprocess.run(["convert", shot, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                        client], check=True)
        return Measured(at.Picture(client), (width, height))

    def wait_until(self, desktop, game, name, condition):
        """The client area of the game (or of an X window) once
        condition(measured) holds in two screenshots in a row, the later one
        (the window may still be redrawn)."""
        window = getattr(game, "window", game)
        process = getattr(game, "process", None)
        last = {"seen": None, "held": False}

        def seen():
            measured = self.measure(desktop, window, name)
            held = condition(measured)
            result = measured if held and last["held"] else None
            last.update(seen=measured, held=held)
            return result
        try:
            return wait_for(seen, f"the window as {name}", interval=0.2,
                            unless=process and ended(process, "the game"))
        except AssertionError as failure:
            m = last["seen"]
            raise AssertionError(
                f"{failure}; last seen: client area {m.size}, background "
                f"{hex_of(m.background)}, parts "
                f"{ {k: hex_of(v) for k, v in m.parts().items()} }") from None

    def assertWholeWindow(self, measured, dark, theme_window=(), what=""):
        """The whole window in one style, its texts and edges legible."""
        style, other = ("dark", "light") if dark else ("light", "dark")
        background = measured.background
        print(f"{what}: client area {measured.size}, background {hex_of(background)} "
              f"(luminance {at.luminance(background):.3f})")
        self.assertTrue(measured.dark() if dark else measured.light(),
                        f"{what}: the background {hex_of(background)} is not {style}")
        if theme_window:
            self.assertTrue(near(background, theme_window),
                            f"{what}: the background {hex_of(background)} is not the "
                            f"theme's window colour {theme_window}")
        # No part left in the other style.
        for name, fill in measured.parts().items():
            lum = at.luminance(fill)
            self.assertTrue(lum < DARK_BELOW if dark else lum > LIGHT_ABOVE,
                            f"{what}: {name} filled with {hex_of(fill)}, not {style}")
        share = measured.share_of(other)
        print(f"  {other} pixels: {share:.1%}")
        self.assertLess(share, 0.2, f"{what}: {share:.0%} of the window is {other}")
        picture = measured.picture
        for name, twips in [*at.LABELS.items(), ("Label2", at.HINT)]:
            ratio = picture.most_contrast(measured.place(twips), background)
            print(f"  {name}: {ratio:.2f}:1")
            self.assertGreaterEqual(ratio, 7, f"{what}: {name}'s text")
        for name, twips in at.BUTTONS.items():
            x, y, w, h = measured.place(twips)
            inner = (x + 4, y + 4, w - 8, h - 8)
            fill = picture.common(inner)
            ratio = picture.most_contrast(inner, fill)
            print(f"  {name}'s caption on {hex_of(fill)}: {ratio:.2f}:1")
            self.assertGreaterEqual(ratio, 7, f"{what}: {name}'s caption")
        for name, twips in [*at.BOXES.items(), *at.BUTTONS.items()]:
            ratio = at.AppearanceTest.edge(None, picture, measured.place(twips), background)
            print(f"  the edge of {name}: {ratio:.2f}:1")
            self.assertGreaterEqual(ratio, 3, f"{what}: the edge of {name}")
        ratio = at.AppearanceTest.edge(None, picture, measured.place(at.FRAME), background,
                                       ("left", "right", "bottom"))
        print(f"  the edge of the hint box: {ratio:.2f}:1")
        self.assertGreaterEqual(ratio, 3, f"{what}: the hint box's edge")

    def assertClientSize(self, measured, dpi, what):
        self.assertEqual(measured.size, CLIENT[dpi], f"{what}: the client area at {dpi} dpi")

    # -- the cases --------------------------------------------------------------

    def window_colours(self, desktop, dark):
        """The colours the theme gives a window, where the test knows them."""
        return theme_colours(desktop.theme(dark), "base_color")

    def styled(self, dark, dpi):
        style = (lambda m: m.dark()) if dark else (lambda m: m.light())
        return lambda m: style(m) and m.size == CLIENT[dpi]

    def follow_the_look(self, desktop, game, label, live_text_size=True):
        """Dark as started; light, then dark again, switched live; and the
        text size raised and lowered live. Each step is judged on its own,
        so that one whose look is wrong leaves the next to be seen; a look
        the game never reaches ends the steps. The game was started dark at
        96 dpi (start_game)."""
        steps = [(f"{label}dark at start", None, self.styled(True, 96)),
                 (f"{label}light, switched live", dict(dark=False), self.styled(False, 96)),
                 (f"{label}dark, switched live", dict(dark=True), self.styled(True, 96))]
        if live_text_size:
            steps += [(f"{label}{dpi} dpi, changed live", dict(dpi=dpi),
                       lambda m, size=CLIENT[dpi]: m.size == size) for dpi in (144, 96)]
        for what, change, arrived in steps:
            if change:
                desktop.set_look(**change)
            reached = False
            with self.subTest(what):
                measured = self.wait_until(desktop, game, what.replace(" ", "-"), arrived)
                reached = True
                self.assertClientSize(measured, desktop.dpi, what)
                self.assertWholeWindow(measured, desktop.dark,
                                       self.window_colours(desktop, desktop.dark), what)
            if not reached:
                return

    def test_the_look_follows_the_desktop(self):
        desktop = self.start_desktop(dark=True)
        print(f"{desktop.name}: XDG_CURRENT_DESKTOP={desktop.env['XDG_CURRENT_DESKTOP']}, "
              f"dark {desktop.theme(True)}, light {desktop.theme(False)}")
        game = self.start_game(desktop)
        print(f"Qt's platform themes in the game: {platform_themes_of(game) or 'none'}")
        self.follow_the_look(desktop, game, "", self.desktop_class.live_text_size)
        game.end()
        executable = self.without_gtk_theme(desktop)
        if executable is None:
            print("Qt's GTK platform theme is not installed: the game ran without it")
        else:
            game = self.start_game(desktop, executable)
            themes = platform_themes_of(game)
            print(f"without the GTK theme: {themes or 'none'}")
            self.assertNotIn("libqgtk3.so", themes, "the GTK theme kept out of Qt's search")
            self.follow_the_look(desktop, game, "without-gtk-theme-", live_text_size=False)
            game.end()
        # Where the session runs the settings portal too, the game follows
        # the same look with it.
        portal = getattr(desktop, "portal", ())
        if portal and all(os.path.exists(program) for program in portal):
            desktop.start_settings_portal()
            game = self.start_game(desktop)
            self.follow_the_look(desktop, game, "with-portal-", live_text_size=False)

    def test_a_gtk_program_of_the_desktop_follows_it(self):
        """The session as the desktop's own GTK 3 programs see it (zenity's
        box): dark as it starts, light and dark again as the look changes.
        Where this fails, the session is at fault, not the game."""
        zenity = shutil.which("zenity")
        if zenity is None:
            self.skipTest("zenity is not installed")
        libraries = subprocess.run(["ldd", zenity], capture_output=True, text=True).stdout
        if "libgtk-3" not in libraries:
            self.skipTest("this zenity is no GTK 3 program (GTK 4's follows no GTK theme)")
        desktop = self.start_desktop(dark=True)
        box = desktop.popen([zenity, "--info", "--text", "The Zirvo Game"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = desktop.wait_for_window(box.pid)
        for dark in (True, False, True):
            if dark != desktop.dark:
                desktop.set_look(dark=dark)
            style = "dark" if dark else "light"
            measured = self.wait_until(desktop, window, f"zenity-{style}",
                                       lambda m: m.dark() if dark else m.light())
            print(f"zenity {style}: background {hex_of(measured.background)}")


class LxqtTest(OtherDesktopTest):
    """LXQt, whose look is its own configuration file; its text size is the
    resolution the session gives X programs as it starts."""

    desktop_class = od.Lxqt

    def test_a_gtk_program_of_the_desktop_follows_it(self):
        self.skipTest("LXQt's own programs are Qt programs; its GTK theme is not its look")

    def window_colours(self, desktop, dark):
        palette = desktop.palette(dark)
        if palette is None:
            return ()  # LXQt's default: no palette of its own
        return (palette["base_color"], palette["window_color"])

    def test_the_text_size_at_start(self):
        desktop = self.start_desktop(dark=True, dpi=144)
        if od.x_resources(desktop.session.env).get("Xft.dpi") is None:
            self.skipTest("this lxqt-session gives X programs no resolution (Xft.dpi) "
                          "from its session.conf")
        game = self.start_game(desktop, dpi=144)
        measured = self.wait_until(desktop, game, "dark-at-144-dpi", self.styled(True, 144))
        self.assertClientSize(measured, 144, "144 dpi at start")
        self.assertWholeWindow(measured, True, self.window_colours(desktop, True),
                               "dark at 144 dpi")


def main():
    import argparse

    parser = argparse.ArgumentParser()
    parser.add_argument("--zirvo", required=True)
    parser.add_argument("--desktop", required=True, choices=tuple(od.DESKTOPS))
    known = parser.parse_args()
    desktop_class = od.DESKTOPS[known.desktop]
    case = LxqtTest if desktop_class is od.Lxqt else OtherDesktopTest
    case.desktop_class, case.zirvo = desktop_class, known.zirvo
    gw.run_case(case)


if __name__ == "__main__":
    main()
