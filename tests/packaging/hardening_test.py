"""The hardening adds what the build's flags and compiler leave out, and
never replaces what they set: a program built with cmake/Hardening.cmake
alone (hardening_probe/), configured with the flags a distribution passes,
compiles and links with the options its compile and link commands show."""

import json
import os
import platform
import re
import shlex
import shutil
import unittest
from pathlib import Path

import common

PROBE = common.SOURCE_DIR / "tests" / "packaging" / "hardening_probe"
DEFAULT = {
    "-D_FORTIFY_SOURCE=2", "-fstack-protector-strong", "-fstack-clash-protection",
    "-Wl,-z,relro", "-Wl,-z,now", "-pie",
}
# Control-flow protection is x86's; the compiler elsewhere refuses the flag.
if platform.machine() in ("x86_64", "i686", "i386"):
    DEFAULT.add("-fcf-protection")

# (name, build type, CXXFLAGS, LDFLAGS, options the commands must hold,
#  options they must not)
CASES = [
    ("nothing set, Release", "Release", "", "", DEFAULT, set()),
    ("nothing set, Debug: nothing to fortify", "Debug", "", "",
     DEFAULT - {"-D_FORTIFY_SOURCE=2"}, {"-D_FORTIFY_SOURCE=2"}),
    ("fortified at level 3", "Release", "-O2 -D_FORTIFY_SOURCE=3", "",
     (DEFAULT - {"-D_FORTIFY_SOURCE=2"}) | {"-D_FORTIFY_SOURCE=3"}, {"-D_FORTIFY_SOURCE=2"}),
    ("fortification turned off", "RelWithDebInfo", "-U_FORTIFY_SOURCE", "",
     {"-U_FORTIFY_SOURCE"}, {"-D_FORTIFY_SOURCE=2"}),
    ("every function protected", "Release", "-fstack-protector-all", "",
     (DEFAULT - {"-fstack-protector-strong"}) | {"-fstack-protector-all"},
     {"-fstack-protector-strong"}),
    ("no stack clash protection", "Release", "-fno-stack-clash-protection", "",
     {"-fno-stack-clash-protection"}, {"-fstack-clash-protection"}),
    ("lazy binding", "Release", "", "-Wl,-z,lazy", {"-Wl,-z,lazy", "-Wl,-z,relro"},
     {"-Wl,-z,now"}),
    ("Debian's flags", "Release",
     "-O2 -ffile-prefix-map=/build=. -fstack-protector-strong -Wformat -Werror=format-security",
     "-Wl,-z,relro", DEFAULT - {"-fstack-protector-strong", "-Wl,-z,relro"}, set()),
]
if "-fcf-protection" in DEFAULT:
    CASES.append(("branch protection only", "Release", "-fcf-protection=branch", "",
                  {"-fcf-protection=branch"}, {"-fcf-protection"}))

# A compiler that fortifies by itself where it optimises, as Ubuntu's does.
FORTIFYING_COMPILER = """#!/bin/sh
case " $* " in
    *" -O"[1-9sz]*) exec c++ -D_FORTIFY_SOURCE=3 "$@" ;;
esac
exec c++ "$@"
"""


def counted(command):
    """The options of a command, each once, and the linker's own
    (-Wl,-z,relro,-z,now) each on its own."""
    options = set()
    for word in shlex.split(command):
        if word.startswith("-Wl,"):
            parts = word.split(",")[1:]
            options |= {f"-Wl,{a},{b}" for a, b in zip(parts[::2], parts[1::2])}
        options.add(word)
    return options


class Hardening(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = common.temp_dir("zirvo-hardening-")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def configure(self, name, build_type, cxxflags, ldflags, compiler=None, extra=()):
        """The probe's compile and link commands, configured and built in
        a folder of this case's own."""
        build = self.work / re.sub(r"\W+", "-", name)
        env = {k: v for k, v in os.environ.items() if k not in ("CXXFLAGS", "LDFLAGS", "CXX")}
        env.update(CXXFLAGS=cxxflags, LDFLAGS=ldflags)
        argv = ["cmake", "-S", PROBE, "-B", build, "-G", "Ninja",
                f"-DCMAKE_BUILD_TYPE={build_type}", f"-DZIRVO_SOURCE_DIR={common.SOURCE_DIR}"]
        if compiler:
            argv.append(f"-DCMAKE_CXX_COMPILER={compiler}")
        argv += extra
        for step in (argv, ["cmake", "--build", build, "--verbose"]):
            result = common.run(step, env=env)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        compile_command = json.loads((build / "compile_commands.json").read_text())[0]["command"]
        link_command = [line for line in result.stdout.splitlines() if " -o probe " in line]
        self.assertEqual(len(link_command), 1, result.stdout)
        return counted(compile_command), counted(link_command[0])

    def test_adds_only_what_the_flags_leave_out(self):
        for name, build_type, cxxflags, ldflags, present, absent in CASES:
            with self.subTest(name):
                compile_options, link_options = self.configure(name, build_type, cxxflags,
                                                               ldflags)
                options = compile_options | link_options
                self.assertEqual(present - options, set())
                self.assertEqual(absent & options, set())

    def test_the_compilers_own_fortification_stands(self):
        compiler = self.work / "fortifying-c++"
        compiler.write_text(FORTIFYING_COMPILER)
        compiler.chmod(0o755)
        compile_options, _ = self.configure("own", "Release", "", "", compiler)
        self.assertEqual({o for o in compile_options if "_FORTIFY_SOURCE" in o}, set())
        # Release flags that do not optimise: that compiler does not
        # fortify them, and so the project does.
        compile_options, _ = self.configure("own-unoptimised", "Release", "", "", compiler,
                                            ["-DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG"])
        self.assertIn("-D_FORTIFY_SOURCE=2", compile_options)
        self.assertNotIn("-D_FORTIFY_SOURCE=3", compile_options)

if __name__ == "__main__":
    unittest.main(verbosity=2)
