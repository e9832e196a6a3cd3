"""The Debian package made by `cpack -G DEB` from the build under test: its
fields, its contents, that its dependencies install on Debian and that the
program it carries starts from an unpacked copy."""

import glob
import io
import os
import re
import shutil
import stat
import subprocess
import tarfile
import unittest
from pathlib import Path

import common

ARGS = common.arguments(["DEB_DIR", "BUILD_DIR", "VERSION"])


def the_package():
    debs = glob.glob(str(Path(ARGS["DEB_DIR"]) / "*.deb"))
    if len(debs) != 1:
        raise AssertionError(f"expected one .deb in {ARGS['DEB_DIR']}, found {debs}")
    return Path(debs[0])


def field(deb, name):
    result = common.run(["dpkg-deb", "--field", deb, name])
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return result.stdout.strip()


def package_names(relation_field):
    """The package names of a Depends-style field, alternatives included."""
    names = set()
    for relation in filter(None, (r.strip() for r in relation_field.split(","))):
        for alternative in relation.split("|"):
            names.add(re.match(r"\s*([a-z0-9][a-z0-9+.-]+)", alternative).group(1))
    return names


def owner(path):
    """The installed Debian package that holds `path`."""
    result = common.run(["dpkg-query", "-S", str(Path(path).resolve())])
    if result.returncode != 0:
        # Merged /usr: the library may be registered under /lib.
        resolved = str(Path(path).resolve())
        alternative = resolved.removeprefix("/usr") if resolved.startswith("/usr/") else "/usr" + resolved
        result = common.run(["dpkg-query", "-S", alternative])
    if result.returncode != 0:
        raise AssertionError(f"no package holds {path}: {result.stderr}")
    return result.stdout.split(":")[0].strip()


def linked_libraries(program):
    """Sonames the program needs and the paths they resolve to."""
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]",
                        common.run(["readelf", "-d", program]).stdout)
    resolved = {}
    for line in common.run(["ldd", program]).stdout.splitlines():
        match = re.match(r"\s*(\S+) => (\S+)", line)
        if match:
            resolved[match.group(1)] = match.group(2)
    return needed, resolved


class PackageFields(unittest.TestCase):
    def setUp(self):
        self.deb = the_package()

    def test_identity(self):
        self.assertEqual(field(self.deb, "Package"), "zirvo")
        self.assertEqual(field(self.deb, "Version"), ARGS["VERSION"])
        architecture = common.run(["dpkg", "--print-architecture"]).stdout.strip()
        self.assertEqual(field(self.deb, "Architecture"), architecture)
        self.assertEqual(field(self.deb, "Section"), "games")

    def test_maintainer_is_a_name_and_an_address(self):
        self.assertRegex(field(self.deb, "Maintainer"), r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")

    def test_description_has_a_synopsis_and_a_body(self):
        description = field(self.deb, "Description").splitlines()
        self.assertGreaterEqual(len(description), 2)
        self.assertTrue(description[0].strip())
        self.assertTrue(all(line.startswith(" ") for line in description[1:]))
        self.assertTrue(all(len(line) <= 80 for line in description), description)

    def test_depends_name_every_library_the_program_links(self):
        with common.temp_dir_context("zirvo-deb-libs-") as root:
            common.run(["dpkg-deb", "-x", self.deb, root], check=True)
            needed, resolved = linked_libraries(root / "usr" / "games" / "zirvo")
        self.assertTrue(any(n.startswith("libQt6Widgets") for n in needed), needed)
        depends = package_names(field(self.deb, "Depends"))
        for soname in needed:
            self.assertIn(soname, resolved, f"{soname} does not resolve")
            self.assertIn(owner(resolved[soname]), depends, soname)

    def test_depends_carry_the_x11_platform_plugin_and_the_fonts(self):
        depends = package_names(field(self.deb, "Depends"))
        self.assertIn("fonts-liberation", depends)
        plugin = glob.glob("/usr/lib/*/qt6/plugins/platforms/libqxcb.so")
        self.assertTrue(plugin, "Qt's X11 platform plugin is not installed here")
        self.assertIn(owner(plugin[0]), depends)

    def test_wayland_platform_plugin_is_recommended(self):
        plugin = glob.glob("/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so")
        self.assertTrue(plugin, "Qt's Wayland platform plugin is not installed here")
        wanted = package_names(field(self.deb, "Recommends")) | package_names(
            field(self.deb, "Depends"))
        self.assertIn(owner(plugin[0]), wanted)


class PackageContents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = the_package()
        cls.app_id = common.application_id()
        data = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(cls.deb)],
                              capture_output=True, check=True).stdout
        cls.tar = tarfile.open(fileobj=io.BytesIO(data))
        cls.members = {m.name.removeprefix("./"): m for m in cls.tar.getmembers()}

    def files(self):
        return {name for name, m in self.members.items() if not m.isdir()}

    def test_the_package_holds_what_cmake_installs(self):
        with common.temp_dir_context("zirvo-deb-stage-") as stage:
            common.run(["cmake", "--install", ARGS["BUILD_DIR"], "--prefix", stage / "usr"],
                       check=True)
            staged = {str(p.relative_to(stage)) for p in stage.rglob("*") if not p.is_dir()}
        self.assertEqual(self.files(), staged)

    def test_files_under_usr_for_the_desktop(self):
        files = self.files()
        self.assertIn("usr/games/zirvo", files)
        self.assertIn("usr/share/man/man6/zirvo.6.gz", files)
        self.assertIn("usr/share/doc/zirvo/changelog.gz", files)
        self.assertIn(f"usr/share/applications/{self.app_id}.desktop", files)
        self.assertIn(f"usr/share/metainfo/{self.app_id}.metainfo.xml", files)
        self.assertIn(f"usr/share/icons/hicolor/scalable/apps/{self.app_id}.svg", files)
        self.assertIn("usr/share/doc/zirvo/copyright", files)
        self.assertTrue(all(name.startswith("usr/") for name in files), files)

    def test_icons_have_the_size_of_their_folder(self):
        for size in common.icon_sizes():
            name = f"usr/share/icons/hicolor/{size}x{size}/apps/{self.app_id}.png"
            self.assertIn(name, self.members)
            data = self.tar.extractfile(self.members[name]).read()
            self.assertEqual(common.png_size(data), (size, size), name)

    def test_owned_by_root_with_plain_modes(self):
        for name, member in self.members.items():
            self.assertEqual((member.uname, member.gname), ("root", "root"), name)
            self.assertFalse(member.mode & (stat.S_IWGRP | stat.S_IWOTH), name)
        self.assertEqual(self.members["usr/games/zirvo"].mode & 0o777, 0o755)

    def test_every_file_has_the_time_of_the_source(self):
        # SOURCE_DATE_EPOCH when the packager sets it, else the commit's time.
        epoch = os.environ.get("SOURCE_DATE_EPOCH")
        if epoch is None:
            commit = common.run(["git", "-C", common.SOURCE_DIR, "log", "-1", "--format=%ct"])
            if commit.returncode != 0:
                self.skipTest("not built from a git checkout")
            epoch = commit.stdout
        times = {name: m.mtime for name, m in self.members.items()}
        self.assertEqual({n: t for n, t in times.items() if t != int(epoch)}, {})

    def test_contents_listing_agrees(self):
        listing = common.run(["dpkg-deb", "--contents", self.deb]).stdout
        self.assertRegex(listing, r"-rwxr-xr-x root/root\s+\d+ .* \./usr/games/zirvo\n")


def providers(name):
    """The packages of apt's lists that provide a virtual package name."""
    shown = common.run(["apt-cache", "showpkg", name]).stdout
    reverse = shown.partition("Reverse Provides:")[2]
    return {line.split()[0] for line in reverse.splitlines() if line.strip()}


class PackageInstalls(unittest.TestCase):
    """Installing for real would change the machine, so apt resolves the
    package without installing it, and the program runs from an unpacked copy."""

    def setUp(self):
        self.deb = the_package()
        if not any(Path("/var/lib/apt/lists").glob("*_Packages*")):
            self.skipTest("apt has no package lists (run apt-get update)")

    def simulate(self, *options):
        return common.run(["apt-get", "install", "--simulate", "-o", "Debug::NoLocking=1",
                           *options, self.deb.resolve()])

    def test_installs_on_this_system(self):
        result = self.simulate()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertRegex(result.stdout, r"(?m)^Inst zirvo ")
        self.assertRegex(result.stdout, r"(?m)^Conf zirvo ")

    def test_installs_on_an_empty_system_with_everything_it_needs(self):
        # With an empty package status apt has to bring in every dependency
        # from the configured archive, as on a fresh Debian.
        with common.temp_dir_context("zirvo-apt-") as work:
            (work / "status").write_text("")
            result = self.simulate("-o", f"Dir::State::status={work / 'status'}")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        installed = set(re.findall(r"(?m)^Inst (\S+) ", result.stdout))
        self.assertIn("zirvo", installed)
        wanted = package_names(field(self.deb, "Depends")) | package_names(
            field(self.deb, "Recommends"))
        # A name no package has is a virtual one (a program built on Qt's
        # private interfaces depends on qt6-base-private-abi, which the
        # libraries of that very Qt provide): a package brought in that
        # provides it stands for it.
        missing = {name for name in wanted - installed
                   if not providers(name) & installed}
        self.assertEqual(missing, set())

    def test_unpacked_program_starts_and_ends_on_exit(self):
        from xsession import XSession
        with common.temp_dir_context("zirvo-deb-root-") as root:
            common.run(["dpkg-deb", "-x", self.deb, root], check=True)
            entry = common.read_desktop_entry(
                root / "usr" / "share" / "applications" / f"{common.application_id()}.desktop")
            # The menu starts what the entry names, the program in /usr/games.
            self.assertEqual(entry["Exec"], "/usr/games/zirvo")
            program = root / entry["Exec"].removeprefix("/")
            ldd = common.run(["ldd", program]).stdout
            self.assertNotIn("not found", ldd)
            with XSession() as session:
                bus = common.accessibility_bus(session.env)
                with bus:
                    game = session.popen([str(program)], stderr=subprocess.PIPE, text=True)
                    window = session.wait_for_window(game.pid)
                    wm_class = session.run(["xprop", "-notype", "-id", str(window),
                                            "WM_CLASS"]).stdout
                    # Desktops on X11 match the window to the entry by its class.
                    self.assertRegex(wm_class, rf'WM_CLASS = "[^"]*", "{entry["StartupWMClass"]}"')
                    app = common.wait_for_application(session.env, game.pid)
                    common.press_button(session.env, app, "Exit")
                    try:
                        _, errors = game.communicate(timeout=60)
                    except subprocess.TimeoutExpired:
                        game.kill()
                        raise AssertionError("the game did not end after Exit")
        self.assertEqual(game.returncode, 0, errors)


if __name__ == "__main__":
    unittest.main(verbosity=2)
