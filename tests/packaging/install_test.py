"""A staged `cmake --install` of the build under test puts every file where
desktops look for it, what it installs validates clean, it lists what it
installed for an uninstall, and it leaves the build tree as it was."""

import os
import re
import shutil
import stat
import unittest
from pathlib import Path

import common

ARGS = common.arguments(["BUILD_DIR", "VERSION"])
ICON_SIZES = common.icon_sizes()
BUILD_DIR = Path(ARGS["BUILD_DIR"])
# What an install writes into the build tree: CMake's record of the files it
# installed, the list an uninstall removes.
MANIFEST = BUILD_DIR / "install_manifest.txt"
# The folders other tests write in while this one runs: CTest's logs, the
# tests' own folders and the German locale.
OTHERS_FOLDERS = {"Testing", "tests", "locale"}


def build_tree():
    """Every file and folder of the build tree but the manifest and the
    folders of other tests, with its size, time, mode and owner."""
    found = {}
    for folder, folders, files in os.walk(BUILD_DIR):
        here = Path(folder)
        if here == BUILD_DIR:
            folders[:] = [f for f in folders if f not in OTHERS_FOLDERS]
        for name in folders + files:
            path = here / name
            if path == MANIFEST:
                continue
            info = path.lstat()
            found[str(path.relative_to(BUILD_DIR))] = (
                info.st_size, info.st_mtime_ns, info.st_mode, info.st_uid)
    return found


class StagedInstall(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app_id = common.application_id()
        cls.work = common.temp_dir("zirvo-install-")
        cls.prefix = cls.work / "prefix"
        cls.tree_before = build_tree()
        # Staged through DESTDIR, as distributions do, and then under a
        # prefix, the install the manifest lists.
        cls.destdir = cls.work / "destdir"
        env = dict(os.environ, DESTDIR=str(cls.destdir))
        result = common.run(["cmake", "--install", BUILD_DIR, "--prefix", "/usr"], env=env)
        if result.returncode != 0:
            raise AssertionError(f"cmake --install with DESTDIR failed:\n{result.stderr}")
        result = common.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix])
        if result.returncode != 0:
            raise AssertionError(f"cmake --install failed:\n{result.stdout}{result.stderr}")
        cls.manifest = MANIFEST.read_text().splitlines()
        # appstreamcli validate makes its cache folder (AppStream 1.0 on
        # Debian 13 makes $HOME/.cache): one in this test's own folder.
        cls.appstream_env = dict(os.environ, XDG_CACHE_HOME=str(cls.work / "cache"))
        cls.tree_after = build_tree()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def installed(self):
        return sorted(str(p.relative_to(self.prefix)) for p in self.prefix.rglob("*")
                      if not p.is_dir())

    def test_every_file_in_its_place(self):
        expected = {
            "games/zirvo",
            "share/man/man6/zirvo.6.gz",
            "share/doc/zirvo/changelog.gz",
            f"share/applications/{self.app_id}.desktop",
            f"share/metainfo/{self.app_id}.metainfo.xml",
            f"share/icons/hicolor/scalable/apps/{self.app_id}.svg",
            "share/doc/zirvo/copyright",
        }
        expected |= {f"share/icons/hicolor/{n}x{n}/apps/{self.app_id}.png" for n in ICON_SIZES}
        self.assertEqual(set(self.installed()), expected)

    def test_destdir_install_matches_prefix_install(self):
        staged = sorted(str(p.relative_to(self.destdir / "usr"))
                        for p in self.destdir.rglob("*") if not p.is_dir())
        self.assertEqual(staged, self.installed())

    def test_build_tree_is_left_as_it_was(self):
        # An install as root would leave files of root's in the user's tree.
        self.assertGreater(len(self.tree_before), 10)
        changed = {name for name in self.tree_before.keys() | self.tree_after.keys()
                   if self.tree_before.get(name) != self.tree_after.get(name)}
        self.assertEqual(changed, set())

    def test_manifest_lists_every_installed_file(self):
        # What `xargs rm < install_manifest.txt` removes, and nothing else.
        self.assertEqual(sorted(self.manifest),
                         sorted(str(self.prefix / name) for name in self.installed()))

    def test_program_is_executable_and_the_built_one(self):
        program = self.prefix / "games" / "zirvo"
        self.assertTrue(program.stat().st_mode & stat.S_IXUSR)
        self.assertEqual(program.read_bytes()[:4], b"\x7fELF")
        kind = common.run(["file", "-b", program]).stdout
        self.assertIn("executable", kind)

    def test_icons_are_the_window_icons_at_their_sizes(self):
        icons = common.SOURCE_DIR / "window" / "icons"
        base = self.prefix / "share" / "icons" / "hicolor"
        for n in ICON_SIZES:
            png = base / f"{n}x{n}" / "apps" / f"{self.app_id}.png"
            self.assertEqual(common.png_size(png), (n, n), png)
            self.assertEqual(png.read_bytes(), (icons / f"zirvo-{n}.png").read_bytes())
        svg = base / "scalable" / "apps" / f"{self.app_id}.svg"
        self.assertEqual(svg.read_bytes(), (icons / "zirvo.svg").read_bytes())
        self.assertIn("SVG", common.run(["file", "-b", svg]).stdout)

    def test_desktop_entry_validates_without_a_message(self):
        entry = self.prefix / "share" / "applications" / f"{self.app_id}.desktop"
        result = common.run(["desktop-file-validate", entry])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout + result.stderr, "")

    def test_desktop_entry_starts_the_installed_program_by_its_full_path(self):
        # Installed under a prefix, and staged for /usr through DESTDIR: the
        # entry names where the program is once installed, PATH or not.
        for root, prefix in ((Path("/"), self.prefix), (self.destdir, Path("/usr"))):
            entry = common.read_desktop_entry(
                root / prefix.relative_to("/") / "share" / "applications"
                / f"{self.app_id}.desktop")
            self.assertEqual(entry["Exec"], str(prefix / "games" / "zirvo"))
            self.assertTrue((root / prefix.relative_to("/") / "games" / "zirvo").is_file())

    def test_desktop_entry_names_what_is_installed(self):
        entry = common.read_desktop_entry(
            self.prefix / "share" / "applications" / f"{self.app_id}.desktop")
        self.assertEqual(entry["Type"], "Application")
        self.assertEqual(entry["Icon"], self.app_id)
        self.assertIn("Game", entry["Categories"].split(";"))
        self.assertEqual(entry["Terminal"], "false")

    def test_manual_page_and_changelog_are_compressed_copies_of_the_kept_ones(self):
        import gzip
        for installed, kept in (("share/man/man6/zirvo.6.gz", "zirvo.6"),
                                ("share/doc/zirvo/changelog.gz", "changelog")):
            data = (self.prefix / installed).read_bytes()
            self.assertEqual(gzip.decompress(data), (common.PACKAGING_DIR / kept).read_bytes())
            # gzip -n: neither the file's name nor its time (bytes 4 to 7)
            self.assertEqual(data[3] & 0x08, 0, installed)
            self.assertEqual(data[4:8], b"\0\0\0\0", installed)

    def test_metainfo_validates_strictly(self):
        metainfo = self.prefix / "share" / "metainfo" / f"{self.app_id}.metainfo.xml"
        result = common.run(["appstreamcli", "validate", "--no-net", "--strict", "--pedantic",
                             metainfo], env=self.appstream_env)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        # Errors, warnings, infos and pedantic hints: none at all.
        issues = [l for l in result.stdout.splitlines() if re.match(r"[EWIP]: ", l)]
        self.assertEqual(issues, [], result.stdout)

    def test_metainfo_names_the_developer_as_this_machine_s_appstream_reads_it(self):
        import xml.etree.ElementTree as ET
        metainfo = self.prefix / "share" / "metainfo" / f"{self.app_id}.metainfo.xml"
        root = ET.parse(metainfo).getroot()
        version = re.search(r"version: (\d+)\.", common.run(["appstreamcli", "--version"],
                                                                env=self.appstream_env).stdout)
        self.assertIsNotNone(version)
        if int(version.group(1)) >= 1:
            developer = root.find("developer")
            self.assertIsNotNone(developer, "AppStream 1.0's <developer>")
            self.assertEqual(developer.get("id"), "org.zirvo")
            self.assertEqual(developer.findtext("name"), "The Zirvo developers")
            self.assertIsNone(root.find("developer_name"))
        else:
            self.assertEqual(root.findtext("developer_name"), "The Zirvo developers")
            self.assertIsNone(root.find("developer"))

    def test_metainfo_names_the_application_and_its_launcher(self):
        import xml.etree.ElementTree as ET
        metainfo = self.prefix / "share" / "metainfo" / f"{self.app_id}.metainfo.xml"
        root = ET.parse(metainfo).getroot()
        self.assertEqual(root.get("type"), "desktop-application")
        self.assertEqual(root.findtext("id"), self.app_id)
        launchable = root.find("launchable")
        self.assertEqual(launchable.get("type"), "desktop-id")
        self.assertEqual(launchable.text, f"{self.app_id}.desktop")
        self.assertEqual(root.findtext("provides/binary"), "zirvo")
        # 1.0.0 was released as org.zirvo.Zirvo; software centres carry an
        # installed game over to the new id only if the metainfo says so.
        self.assertEqual([e.text for e in root.findall("replaces/id")], ["org.zirvo.Zirvo"])
        self.assertIsNotNone(root.find("content_rating"))
        self.assertTrue(root.findtext("screenshots/screenshot/image").endswith("screenshot.png"))
        releases = [r.get("version") for r in root.findall("releases/release")]
        self.assertIn(ARGS["VERSION"], releases)

    def test_appstream_sees_the_installed_component(self):
        # appstreamcli reads an installed tree like a distribution's.
        result = common.run(["appstreamcli", "validate-tree", "--no-net", self.prefix],
                            env=self.appstream_env)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_window_reports_the_installed_desktop_file_name(self):
        # The window's desktop file name comes from window/desktop/app_identity.h.
        header = (common.SOURCE_DIR / "window" / "desktop" / "app_identity.h").read_text()
        match = re.search(r'kApplicationId\s*=\s*"([^"]+)"', header)
        self.assertIsNotNone(match)
        self.assertEqual(match.group(1), self.app_id)


if __name__ == "__main__":
    unittest.main(verbosity=2)
