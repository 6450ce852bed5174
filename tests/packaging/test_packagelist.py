#!/usr/bin/python3
"""The project's package list (KIV_PACKAGES in scripts/common.sh) brings
everything the configured build uses: the CMake packages it found, the
programs the build, the package step and the tests run, the QML modules the
scene imports and the program's run-time packages. Each is mapped to the
Debian package that owns it; a package the list does not bring is named."""

import json
import os
import subprocess
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import debian_packages  # noqa: E402


def build_folder():
    """The build this test belongs to: its tests run in <build>/tests."""
    folder = os.getcwd()
    while folder != "/" and not os.path.isfile(os.path.join(folder, "CMakeCache.txt")):
        folder = os.path.dirname(folder)
    return folder


def cache_entries(build):
    """(name, type, value) of every CMake cache entry."""
    entries = []
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith(("#", "//")) or "=" not in line or ":" not in line:
                continue
            key, value = line.split("=", 1)
            name, kind = key.split(":", 1)
            entries.append((name, kind, value))
    return entries


def outside(path, *folders):
    real = os.path.realpath(path)
    return not any(real == os.path.realpath(f) or real.startswith(os.path.realpath(f) + "/")
                   for f in folders)


def cmake_config_file(folder, name):
    """The file find_package read in a <Name>_DIR folder (the folder itself
    when it holds none of the usual names)."""
    for candidate in (name + "Config.cmake", name.lower() + "-config.cmake"):
        path = os.path.join(folder, candidate)
        if os.path.isfile(path):
            return path
    return folder


class PackageListTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = build_folder()
        cls.cache = cache_entries(cls.build)
        cls.listed = debian_packages.listed_packages()
        cls.brought = debian_packages.brought_by(cls.listed)

    def check(self, uses):
        """uses: (what, path) pairs. Fails naming each package the list does
        not bring, and each path no installed package owns."""
        problems = set()
        for what, path in uses:
            owners = debian_packages.program_owners(path)
            if not owners:
                problems.add("%s (%s): no installed Debian package owns it" % (what, path))
            elif not set(owners) & self.brought:
                problems.add("%s (%s) comes from %s, which KIV_PACKAGES in scripts/common.sh "
                             "does not bring" % (what, path, " or ".join(owners)))
        self.assertFalse(problems, "\n" + "\n".join(sorted(problems)))

    def test_cmake_packages_the_build_found(self):
        uses = []
        for name, _, value in self.cache:
            if name.endswith("_DIR") and os.path.isabs(value) and os.path.isdir(value) \
                    and outside(value, ROOT, self.build):
                uses.append((name, cmake_config_file(value, name[:-len("_DIR")])))
        self.assertTrue(any(name.startswith("Qt5") for name, _ in uses), uses)
        self.check(uses)

    def test_programs_and_libraries_the_build_and_the_tests_use(self):
        # Compilers, tools, pkg-config's libraries and the KIV_PROGRAM_* list.
        uses = [(name, value) for name, kind, value in self.cache
                if kind == "FILEPATH" and os.path.isabs(value) and os.path.isfile(value)
                and outside(value, ROOT, self.build)]
        names = {name for name, _ in uses}
        self.assertIn("CMAKE_CXX_COMPILER", names)
        self.assertIn("KIV_PROGRAM_Xvfb", names)
        missing = sorted(name for name, kind, value in self.cache
                         if name.startswith("KIV_PROGRAM_") and value.endswith("-NOTFOUND"))
        self.assertFalse(missing, "programs not installed: %s" % ", ".join(missing))
        # What CTest starts for each test.
        listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=self.build,
                                 capture_output=True, text=True, check=True)
        for test in json.loads(listing.stdout)["tests"]:
            for argument in test.get("command", []):
                if os.path.isabs(argument) and os.path.isfile(argument) \
                        and os.access(argument, os.X_OK) and outside(argument, ROOT, self.build):
                    uses.append((test["name"], argument))
        self.check(uses)

    def test_qml_modules_the_scene_imports(self):
        packages, missing = debian_packages.scene_module_packages()
        self.assertFalse(missing, "QML modules no installed package provides: %s"
                         % ", ".join(missing))
        self.assertIn("QtQuick", packages)
        problems = sorted("QML module %s comes from %s, which KIV_PACKAGES in "
                          "scripts/common.sh does not bring" % (module, " or ".join(found))
                          for module, found in packages.items()
                          if not set(found) & self.brought)
        self.assertFalse(problems, "\n" + "\n".join(problems))

    def test_packages_the_program_needs_at_run_time(self):
        # The list cmake/KivPackage.cmake gives the Debian package.
        with open(os.path.join(self.build, "CPackConfig.cmake"), encoding="utf-8") as f:
            config = f.read()
        opening = 'set(CPACK_DEBIAN_PACKAGE_DEPENDS "'
        start = config.index(opening) + len(opening)
        runtime = {name.strip() for name in config[start:config.index('"', start)].split(",")}
        self.assertIn("xdg-utils", runtime)
        problems = sorted(runtime - self.brought)
        self.assertFalse(problems, "run-time packages KIV_PACKAGES in scripts/common.sh does "
                         "not bring: %s" % ", ".join(problems))


if __name__ == "__main__":
    unittest.main()
