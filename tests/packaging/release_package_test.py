"""The package a distribution would take: the source built twice with the
release preset, in two folders of different depth, one after the other and
from copies with different file times, and packed with cpack. The two
packages are byte for byte the same; Debian's lintian (pedantic, with its
informational tags) has nothing to say about it; hardening-check finds every
protection in its program; its manual page and changelog are what Debian
expects.

    release_package_test.py WORK_DIR=... VERSION=...
"""

import gzip
import hashlib
import io
import os
import re
import shutil
import subprocess
import tarfile
import time
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

import common

ARGS = common.arguments(["WORK_DIR", "VERSION"])
WORK = Path(ARGS["WORK_DIR"])
# The folders differ in depth and name, so any path left in the program
# shows up as a difference.
FOLDERS = (WORK / "a" / "zirvo", WORK / "b" / "another" / "checkout" / "of-zirvo")
BUILD_JOBS = "3"


def source_files():
    """The files of the source: those git tracks, or all but builds."""
    listed = common.run(["git", "-C", common.SOURCE_DIR, "ls-files", "-z"])
    if listed.returncode == 0 and listed.stdout:
        names = [n for n in listed.stdout.split("\0") if n]
        return [n for n in names if (common.SOURCE_DIR / n).is_file()]
    return [str(p.relative_to(common.SOURCE_DIR)) for p in common.SOURCE_DIR.rglob("*")
            if p.is_file() and not p.relative_to(common.SOURCE_DIR).parts[0] in ("build", ".git")]


def source_date():
    """The time of the commit, as a distribution's build takes it."""
    commit = common.run(["git", "-C", common.SOURCE_DIR, "log", "-1", "--format=%ct"])
    if commit.returncode == 0 and commit.stdout.strip().isdigit():
        return int(commit.stdout)
    entry = common.run(["dpkg-parsechangelog", "-l", common.PACKAGING_DIR / "changelog",
                        "-STimestamp"], check=True)
    return int(entry.stdout)


def build_package(folder, files, epoch, age):
    """Copies the source into folder with file times `age` seconds in the
    past, builds it with the release preset and packs it; returns the .deb."""
    shutil.rmtree(folder, ignore_errors=True)
    stamp = time.time() - age
    for name in files:
        target = folder / name
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(common.SOURCE_DIR / name, target)
        os.utime(target, (stamp, stamp))
    env = dict(os.environ, SOURCE_DATE_EPOCH=str(epoch))
    for argv in (["cmake", "--preset", "release"],
                 ["cmake", "--build", "--preset", "release", "-j", BUILD_JOBS],
                 ["cpack", "-G", "DEB", "--config", "build/release/CPackConfig.cmake",
                  "-B", "package"]):
        result = common.run(argv, cwd=folder, env=env)
        if result.returncode != 0:
            raise AssertionError(f"{' '.join(argv)} in {folder} failed:\n"
                                 f"{result.stdout[-3000:]}{result.stderr[-3000:]}")
    debs = sorted((folder / "package").glob("*.deb"))
    if len(debs) != 1:
        raise AssertionError(f"expected one .deb in {folder / 'package'}, found {debs}")
    return debs[0]


def members(deb):
    """{name: (time, bytes)} of the package's ar members (with their headers)
    and of the entries of its two tarballs (with their modes and owners),
    for telling where two packages differ."""
    found = {}
    data = deb.read_bytes()
    assert data.startswith(b"!<arch>\n"), deb
    offset = 8
    while offset < len(data):
        header = data[offset:offset + 60]
        name = header[:16].decode().strip().rstrip("/")
        size = int(header[48:58])
        body = data[offset + 60:offset + 60 + size]
        found[name] = (int(header[16:28]), header + body)
        if name.startswith(("control.tar", "data.tar")):
            with tarfile.open(fileobj=io.BytesIO(body)) as tar:
                for member in tar.getmembers():
                    content = tar.extractfile(member).read() if member.isfile() else b""
                    owner = (member.mode, member.uname, member.gname, member.type)
                    found[f"{name}:{member.name}"] = (member.mtime, repr(owner).encode() + content)
        offset += 60 + size + (size & 1)
    return found


class ReleasePackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.epoch = source_date()
        files = source_files()
        cls.debs = [build_package(FOLDERS[0], files, cls.epoch, age=0)]
        time.sleep(1.5)  # the second build at another time, from older files
        cls.debs.append(build_package(FOLDERS[1], files, cls.epoch, age=86400))
        cls.deb = cls.debs[0]
        cls.build_dir = FOLDERS[0] / "build" / "release"
        cls.root = WORK / "unpacked"
        shutil.rmtree(cls.root, ignore_errors=True)
        common.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)
        cls.program = cls.root / "usr" / "games" / "zirvo"

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)

    # -- reproducible ---------------------------------------------------

    def test_two_builds_give_the_same_package(self):
        first, second = (hashlib.sha256(d.read_bytes()).hexdigest() for d in self.debs)
        print(f"\nsha256 {first}  {self.debs[0]}\nsha256 {second}  {self.debs[1]}")
        if first != second:
            a, b = members(self.debs[0]), members(self.debs[1])
            differing = sorted(n for n in a.keys() | b.keys() if a.get(n) != b.get(n))
            self.fail(f"the two packages differ in: {differing}")

    def test_every_time_in_the_package_is_the_source_date(self):
        times = {name: when for name, (when, _) in members(self.deb).items()}
        self.assertGreater(len(times), 10)
        self.assertEqual({n: t for n, t in times.items() if t != self.epoch}, {})

    def test_no_build_folder_in_the_program_or_its_debug_info(self):
        # The program as built, with its debug info, and as packaged.
        for program in (self.build_dir / "window" / "zirvo", self.program):
            data = program.read_bytes()
            for folder in FOLDERS:
                self.assertNotIn(str(folder).encode(), data, program)
            self.assertNotIn(str(WORK).encode(), data, program)
        info = common.run(["readelf", "--debug-dump=info", self.build_dir / "window" / "zirvo"])
        self.assertIn("DW_AT_producer", info.stdout, "the release build has no debug info")

    # -- what Debian's tools say ----------------------------------------

    def test_lintian_pedantic_has_nothing_to_say(self):
        with common.temp_dir_context("zirvo-lintian-") as scratch:
            # lintian leaves a cache file in the temporary folder, and
            # Debian 13's makes the player's cache folder: both in its own
            env = dict(os.environ, TMPDIR=str(scratch), XDG_CACHE_HOME=str(scratch / "cache"))
            result = common.run(["lintian", "--pedantic", "--display-info",
                                 "--display-experimental", "--show-overrides", self.deb],
                                env=env)
        tags = [line for line in (result.stdout + result.stderr).splitlines()
                if re.match(r"[EWIPXO]: ", line)]
        self.assertEqual(tags, [], result.stdout + result.stderr)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_hardening_check_finds_every_protection(self):
        result = common.run(["hardening-check", self.program])
        report = dict(line.strip().split(": ", 1) for line in result.stdout.splitlines()[1:])
        print("\n" + result.stdout)
        for feature in ("Position Independent Executable", "Stack protected",
                        "Fortify Source functions", "Read-only relocations",
                        "Immediate binding"):
            self.assertTrue(report[feature].startswith("yes"), f"{feature}: {report[feature]}")
        # hardening-check recognises stack clash protection only in a
        # function whose frame needs probing; the compiler's record of its
        # options shows it for the rest.
        options = self.compiler_options()
        if not report["Stack clash protection"].startswith("yes"):
            self.assertIn("no -fstack-clash-protection instructions found",
                          report["Stack clash protection"])
            self.assertEqual([o for o in options if "-fstack-clash-protection" not in o], [])
        if common.run(["dpkg", "--print-architecture"]).stdout.strip() == "amd64":
            self.check_control_flow_protection(report["Control flow integrity"], options)

    def compiler_options(self):
        """The compiler's options of each of the program's own translation units."""
        info = common.run(["readelf", "--debug-dump=info", self.build_dir / "window" / "zirvo"],
                          check=True).stdout
        producers = re.findall(r"DW_AT_producer\s*:\s*(?:\(indirect string[^)]*\):\s*)?(.*)",
                               info)
        self.assertTrue(producers, "no compiler options recorded in the debug info")
        return [p for p in producers if p.startswith("GNU C++")]

    def check_control_flow_protection(self, verdict, options):
        """The program is marked for IBT and shadow stacks when everything it
        links is; the C library's start files of some releases (Debian 12)
        are not, and the linker then marks nothing. Every object of the
        program's own is marked all the same."""
        self.assertEqual([o for o in options if "-fcf-protection" not in o], [])
        objects = sorted(self.build_dir.rglob("*.o"))
        self.assertTrue(objects)
        for obj in objects:
            self.assertIn("x86 feature: IBT, SHSTK", common.run(["readelf", "-n", obj]).stdout,
                          obj)
        if verdict.startswith("yes"):
            return
        unmarked = []
        for start_file in ("Scrt1.o", "crti.o", "crtn.o"):
            path = common.run(["g++", f"-print-file-name={start_file}"]).stdout.strip()
            if "IBT, SHSTK" not in common.run(["readelf", "-n", path]).stdout:
                unmarked.append(path)
        self.assertTrue(unmarked, f"Control flow integrity: {verdict}, and every start file "
                                  "of the C library is marked")
        print(f"control flow protection: not marked, as the C library's {unmarked} are not")

    # -- documents ------------------------------------------------------

    def test_manual_page_renders_without_a_warning(self):
        page = self.root / "usr" / "share" / "man" / "man6" / "zirvo.6.gz"
        result = common.run(["man", "--warnings", "-l", page], env=dict(os.environ, MANWIDTH="80"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        text = re.sub(".\b", "", result.stdout)  # without the overstrikes of bold
        heading = gzip.decompress(page.read_bytes()).decode().splitlines()[0]
        self.assertRegex(heading, rf'^\.TH ZIRVO 6 \S+ "zirvo {re.escape(ARGS["VERSION"])}"')
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "FILES", "ENVIRONMENT",
                        "EXIT STATUS"):
            self.assertRegex(text, rf"(?m)^{section}$")
        for variable in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL"):
            self.assertRegex(text, rf"(?m)^\s+{variable}\b")

    def test_changelog_is_the_kept_one_and_names_this_version(self):
        shipped = self.root / "usr" / "share" / "doc" / "zirvo" / "changelog.gz"
        kept = common.PACKAGING_DIR / "changelog"
        self.assertEqual(gzip.decompress(shipped.read_bytes()), kept.read_bytes())
        top = common.run(["dpkg-parsechangelog", "-l", kept, "-SVersion"], check=True)
        self.assertEqual(top.stdout.strip(), ARGS["VERSION"])
        metainfo = ET.parse(common.PACKAGING_DIR / "org.zirvo.zirvo.metainfo.xml").getroot()
        newest = metainfo.find("releases/release").get("version")
        self.assertEqual(newest, ARGS["VERSION"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
