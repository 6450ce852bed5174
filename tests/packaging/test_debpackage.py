#!/usr/bin/python3
"""The Debian package made from this build (as scripts/package makes it):
its files and control fields, its desktop entry and AppStream data, its
dependencies, and the installed program, which starts from its folder under
/usr/lib/kiv and shows its window. Needs a display (the tests run under Xvfb).
"""
# ctest-labels: nosan

import collections
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import debian_packages  # noqa: E402
from test_packagelist import build_folder  # noqa: E402

APP_ID = "com.morvane.kiv"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def depends_names(field):
    """Every package a Depends field names, alternatives included."""
    return {alternative.strip().split(" ")[0]
            for group in field.split(",") for alternative in group.split("|")}


class DebPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kiv-deb.")
        made = run("cpack", "--config", os.path.join(build_folder(), "CPackConfig.cmake"),
                   "-B", os.path.join(cls.work, "out"))
        if made.returncode != 0:
            raise AssertionError("cpack failed:\n" + made.stdout + made.stderr)
        out = os.path.join(cls.work, "out")
        debs = [name for name in os.listdir(out) if name.endswith(".deb")]
        if len(debs) != 1:
            raise AssertionError("cpack made %s" % debs)
        cls.deb = os.path.join(out, debs[0])
        # Installed into a root of its own: dpkg keeps its records there, and
        # the dependencies are checked against this machine below.
        cls.root = os.path.join(cls.work, "root")
        admin = os.path.join(cls.root, "var", "lib", "dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, folder))
        open(os.path.join(admin, "status"), "w").close()
        # Unpacked only: dpkg runs maintainer scripts inside the root, which
        # has no shell; test_maintainer_scripts shows what configuring adds.
        installed = run("dpkg", "--root=" + cls.root, "--log=/dev/null", "--force-depends",
                        "--force-not-root", "--unpack", cls.deb)
        if installed.returncode != 0:
            raise AssertionError("dpkg --unpack failed:\n" + installed.stdout + installed.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name, check=True).stdout.strip()

    def test_name_and_control_fields(self):
        architecture = run("dpkg", "--print-architecture", check=True).stdout.strip()
        self.assertEqual(os.path.basename(self.deb),
                         "kiv_%s_%s.deb" % (self.field("Version"), architecture))
        self.assertEqual(self.field("Package"), "kiv")
        self.assertEqual(self.field("Architecture"), architecture)
        self.assertIn("@", self.field("Maintainer"))
        self.assertTrue(self.field("Description"))
        self.assertEqual(self.field("Section"), "net")

    def test_files(self):
        listing = run("dpkg-deb", "-c", self.deb, check=True).stdout.splitlines()
        files = {line.split()[5][1:]: line for line in listing if not line.startswith("d")}
        program = "/usr/lib/kiv/kiv"
        self.assertTrue(files[program].startswith("-rwxr-xr-x"))
        self.assertIn("/usr/bin/kiv -> ../lib/kiv/kiv", files["/usr/bin/kiv"])
        expected = {program, "/usr/bin/kiv", "/usr/lib/kiv/kivwebengine.so",
                    "/usr/lib/kiv/kivupload.so", "/usr/lib/kiv/kivaudio.so",
                    "/usr/share/applications/%s.desktop" % APP_ID,
                    "/usr/share/metainfo/%s.metainfo.xml" % APP_ID}
        expected |= {"/usr/share/icons/hicolor/%dx%d/apps/kiv.png" % (s, s) for s in ICON_SIZES}
        # The whole scene, the sounds and the catalogues, as the program loads them,
        # and each of the scene's QML and JavaScript files compiled beside it.
        for base, _, names in os.walk(os.path.join(ROOT, "qml")):
            names += [n + "c" for n in names if n.endswith((".qml", ".js"))]
            expected |= {os.path.join("/usr/lib/kiv/qml", os.path.relpath(base, os.path.join(
                ROOT, "qml")), n).replace("/./", "/") for n in names}
        expected |= {"/usr/lib/kiv/mysound/" + n
                     for n in os.listdir(os.path.join(ROOT, "resources", "mysound"))}
        expected |= {"/usr/lib/kiv/translations/qt_en.qm",
                     "/usr/lib/kiv/translations/qtquickcontrols_zh_CN.qm"}
        # The keyring client updates must be signed with.
        expected.add("/usr/share/kiv/keyrings/kiv-release.gpg")
        self.assertEqual(set(files), expected)

    def test_maintainer_scripts(self):
        # The only ones are the ldconfig calls CPack adds for the program's
        # modules under /usr/lib: configuring the package changes nothing else.
        control = os.path.join(self.work, "control-files")
        run("dpkg-deb", "-e", self.deb, control, check=True)
        scripts = sorted(n for n in os.listdir(control)
                         if n in ("preinst", "postinst", "prerm", "postrm", "config"))
        self.assertTrue(set(scripts) <= {"postinst", "postrm"}, scripts)
        for name in scripts:
            with open(os.path.join(control, name), encoding="utf-8") as f:
                commands = [line.strip() for line in f
                            if line.strip() and not line.startswith("#")]
            self.assertEqual([c for c in commands if c not in (
                "set -e", 'if [ "$1" = "configure" ]; then', 'if [ "$1" = "remove" ]; then',
                "ldconfig", "fi")], [], name)

    def test_desktop_entry_and_appstream_data(self):
        desktop = os.path.join(self.root, "usr/share/applications/%s.desktop" % APP_ID)
        checked = run("desktop-file-validate", desktop)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotIn("error", checked.stdout)
        with open(desktop, encoding="utf-8") as f:
            entry = f.read()
        self.assertIn("\nExec=kiv\n", entry)
        self.assertIn("\nIcon=kiv\n", entry)
        metainfo = os.path.join(self.root, "usr/share/metainfo/%s.metainfo.xml" % APP_ID)
        checked = run("appstreamcli", "validate", "--no-net", metainfo)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        with open(metainfo, encoding="utf-8") as f:
            self.assertIn('<release version="%s"' % self.field("Version"), f.read())

    def test_dependencies(self):
        depends = self.field("Depends")
        names = depends_names(depends)
        # The libraries it links, through dpkg-shlibdeps.
        self.assertTrue({"libqt5core5a", "libqt5qml5", "libgloox18",
                         "libqt5webenginewidgets5"} <= names, depends)
        # What checks the signature of a client update.
        self.assertIn("gpgv", names, depends)
        # The QML modules the scene imports.
        modules, missing = debian_packages.scene_module_packages()
        self.assertFalse(missing)
        for module, packages in modules.items():
            self.assertTrue(set(packages) & names,
                            "%s (%s) not in %s" % (module, packages, depends))
        # All to be had on this machine, which KIV_PACKAGES made.
        control = os.path.join(self.work, "control")
        with open(control, "w") as f:
            f.write("Source: kiv\n")
        met = run("dpkg-checkbuilddeps", "-d", depends, control)
        self.assertEqual(met.returncode, 0, met.stdout + met.stderr)

    def test_installed_program_shows_its_window(self):
        home = os.path.join(self.work, "home")
        os.makedirs(os.path.join(home, "Documents"))
        environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config",
                           XDG_DATA_HOME=home + "/.local/share", XDG_CACHE_HOME=home + "/.cache")
        program = subprocess.Popen([os.path.join(self.root, "usr/bin/kiv")], env=environment,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            # --all: its window, not another program's of the same name.
            shown = run("xdotool", "search", "--sync", "--all", "--onlyvisible",
                        "--pid", str(program.pid), "--name", "OA办公Morvane", timeout=90)
            self.assertEqual(shown.returncode, 0, shown.stderr)
            self.assertIsNone(program.poll(), "the program keeps running")
            # What it loaded at run time comes with the package's dependencies;
            # Qt tries every image format and icon engine plugin it finds, so
            # those show what is installed rather than what the program needs.
            # Frames are drawn on the GUI thread, so each font it shows is
            # mapped once (a render thread maps every font it draws again),
            # and the window icon is set without Qt's thread pool. Both after
            # the first frames.
            time.sleep(2)
            with open("/proc/%d/maps" % program.pid) as f:
                regions = [line.split()[-1] for line in f]
            mapped = set(regions)
            tasks = "/proc/%d/task" % program.pid
            threads = [open(os.path.join(tasks, task, "comm")).read().strip()
                       for task in os.listdir(tasks)]
            self.assertNotIn("QSGRenderThread", threads)
            self.assertNotIn("Thread (pooled)", threads)
            fonts = collections.Counter(path for path in regions
                                        if path.endswith((".ttf", ".ttc", ".otf")))
            self.assertTrue(fonts, "no font mapped")
            self.assertEqual([path for path, count in fonts.items() if count > 1], [])
            loaded = {path for path in mapped
                      if ("/qt5/plugins/" in path or "/qt5/qml/" in path)
                      and "/imageformats/" not in path and "/iconengines/" not in path}
            # The scene ran from the units compiled with the package (Qt compiles
            # a file whose unit is missing or was made by another Qt into the
            # home's cache, and maps that one).
            # The web engine, libcurl and Qt Multimedia load with their modules,
            # on first use; Qt's network manager (and its bearer plugins) with
            # the first OA call.
            for library in ("libQt5WebEngineCore", "libcurl", "libQt5Multimedia", "libpulse",
                            "kivwebengine.so", "kivupload.so", "kivaudio.so", "/bearer/"):
                self.assertFalse([p for p in mapped if library in p], library + " loaded")
            scene = os.path.join(self.root, "usr/lib/kiv/qml")
            for unit in ("main.qmlc", "pages/LoginPage.qmlc", "js/Backend.jsc"):
                self.assertTrue(os.path.join(scene, unit) in mapped, unit + " not mapped")
            brought = debian_packages.brought_by(depends_names(self.field("Depends")))
            for path in loaded:
                owners = debian_packages.owners(path)
                self.assertTrue(set(owners) & brought,
                                "%s (from %s) does not come with the package" % (path, owners))
            self.assertTrue(any("/qt5/qml/QtQuick/Controls.2/" in p for p in loaded), loaded)
        finally:
            program.terminate()
            program.wait(30)
        # It ran from its own folder: its log names the package's version.
        logs = os.path.join(home, "Documents", "morvane_kiv", "log")
        text = "".join(open(os.path.join(logs, n), encoding="utf-8").read()
                       for n in os.listdir(logs))
        self.assertIn("版本号:%s--" % self.field("Version"), text)
        self.assertIn(os.path.join(self.root, "usr/lib/kiv/translations"), text)


if __name__ == "__main__":
    unittest.main()
