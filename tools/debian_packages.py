#!/usr/bin/python3
"""Which Debian packages the project's files and the scene's QML imports come from.

Used when the package is made (cmake/KivPackageDepends.cmake) and by the
packaging tests:

    /usr/bin/python3 tools/debian_packages.py qml-depends

prints the packages of the QML modules the scene imports, comma-separated,
and fails naming a module that no installed package provides.
"""

import os
import re
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

IMPORT_RE = re.compile(r"^\s*\.?import\s+([A-Za-z_][\w.]*)\s+(\d+)(?:\.\d+)?", re.M)
TYPE_ROW_RE = re.compile(r'\{\s*"(\w+)"\s*,\s*&registerType<')


def owners(path):
    """The packages that installed this file, or an empty list. Debian 12
    merged /bin into /usr/bin, but packages record the path they ship."""
    candidates = [path]
    for merged, plain in (("/usr/bin/", "/bin/"), ("/usr/sbin/", "/sbin/"), ("/usr/lib/", "/lib/")):
        if path.startswith(merged):
            candidates.append(plain + path[len(merged):])
        elif path.startswith(plain):
            candidates.append(merged + path[len(plain):])
    for candidate in candidates:
        result = subprocess.run(["dpkg-query", "-S", candidate], capture_output=True, text=True)
        if result.returncode == 0:
            found = set()
            for line in result.stdout.splitlines():
                names, _, owned = line.rpartition(": ")
                if owned == candidate:
                    found.update(n.strip().split(":")[0] for n in names.split(","))
            if found:
                return sorted(found)
    return []


def program_owners(path):
    """The packages of a program, following the alternatives' links."""
    return owners(os.path.realpath(path)) or owners(path)


def listed_packages():
    """KIV_PACKAGES of scripts/common.sh: what a fresh machine gets installed."""
    result = subprocess.run(["bash", "-c", '. "$0"; echo $KIV_PACKAGES',
                             os.path.join(ROOT, "scripts", "common.sh")],
                            capture_output=True, text=True, check=True)
    return set(result.stdout.split())


def _dependency_names(field):
    names = []
    for group in field.split(","):
        for alternative in group.split("|"):
            name = alternative.strip().split(" ")[0].split(":")[0]
            if name:
                names.append(name)
    return names


def brought_by(packages):
    """The installed packages that installing these brings along (Depends and
    Pre-Depends, through virtual packages too), with what every Debian
    system has (the essential packages and apt)."""
    result = subprocess.run(
        ["dpkg-query", "-W", "-f", "${Package}\t${Status}\t${Essential}\t${Depends}, "
         "${Pre-Depends}\t${Provides}\n"], capture_output=True, text=True, check=True)
    depends, providers, start = {}, {}, set(packages) | {"apt"}
    for line in result.stdout.splitlines():
        name, status, essential, needs, provides = line.split("\t")
        if not status.endswith(" installed"):
            continue
        depends[name] = _dependency_names(needs)
        for virtual in _dependency_names(provides):
            providers.setdefault(virtual, []).append(name)
        if essential == "yes":
            start.add(name)
    brought, todo = set(), list(start)
    while todo:
        name = todo.pop()
        for real in [name] + providers.get(name, []):
            if real in depends and real not in brought:
                brought.add(real)
                todo.extend(depends[real])
    return brought


def qml_import_dir():
    result = subprocess.run(["/usr/lib/qt5/bin/qmake", "-query", "QT_INSTALL_QML"],
                            capture_output=True, text=True, check=True)
    return result.stdout.strip()


def scene_imports(folder=os.path.join(ROOT, "qml")):
    """(module, major version) of every module the scene's files import."""
    found = set()
    for base, _, files in os.walk(folder):
        for name in files:
            if name.endswith((".qml", ".js")):
                with open(os.path.join(base, name), encoding="utf-8") as f:
                    found.update((m, int(v)) for m, v in IMPORT_RE.findall(f.read()))
    return found


def own_modules(table=os.path.join(ROOT, "src", "shell", "startuptable.cpp")):
    """The modules the program registers itself (one per type, named after it)."""
    with open(table, encoding="utf-8") as f:
        return set(TYPE_ROW_RE.findall(f.read()))


def module_dir(module, major, import_dir):
    """The folder QML takes the module from: the versioned forms first."""
    parts = module.split(".")
    candidates = []
    for i in range(len(parts) - 1, -1, -1):
        versioned = parts[:i] + ["%s.%d" % (parts[i], major)] + parts[i + 1:]
        candidates.append(os.path.join(import_dir, *versioned))
    candidates.append(os.path.join(import_dir, *parts))
    for candidate in candidates:
        if os.path.isfile(os.path.join(candidate, "qmldir")):
            return candidate
    return None


def scene_module_packages():
    """{module: packages} for the scene's imports, and the modules nothing
    installed provides (the program's own ones left out)."""
    import_dir = qml_import_dir()
    own = own_modules()
    packages, missing = {}, []
    for module, major in sorted(scene_imports()):
        if module in own:
            continue
        folder = module_dir(module, major, import_dir)
        found = owners(os.path.join(folder, "qmldir")) if folder else []
        if found:
            packages[module] = found
        else:
            missing.append("%s %d" % (module, major))
    return packages, missing


def main(argv):
    if argv[1:] != ["qml-depends"]:
        sys.stderr.write(__doc__)
        return 2
    packages, missing = scene_module_packages()
    if missing:
        sys.stderr.write("no installed package provides the QML modules: %s\n" % ", ".join(missing))
        return 1
    print(", ".join(sorted({p for found in packages.values() for p in found})))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
