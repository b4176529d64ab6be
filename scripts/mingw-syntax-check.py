#!/usr/bin/env python3
"""Compiles the client's translation units for Windows, syntax only, with Debian's MinGW-w64 over
the Linux Qt headers: a Linux-only construct (a POSIX header, a GCC-only spelling, a name that
windows.h takes for a macro) fails here instead of on the users' desktops.

Each unit gets the flags CMake exported for it (build/compile_commands.json), less what belongs
to the Linux build; a POSIX half of the platform seam is swapped for its Windows half. Two
passes: once plain, once with windows.h forced in front and NOMINMAX left undefined, as MSVC
meets a unit that includes it (libcurl's header does).

Usage: mingw-syntax-check.py BUILD_DIR [--jobs N] [--compiler PATH] [--only SUBSTRING]"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# The client: what runs on the users' desktops. server/, tests/, bench/ and fuzz/ stay on Linux.
CLIENT_DIRS = ("core", "framework", "module", "screen", "filter", "service", "db/local", "db/demo", "host")
# The Linux Qt configuration names X11; a Windows Qt has none of it.
X11_FEATURES = ("xcb", "xlib", "xcb_xlib", "xkbcommon", "xkbcommon_x11", "xcb_glx_plugin", "xcb_sm",
                "xcb_egl_plugin", "xcb_native_painting", "system_xcb_xinput", "vulkan")


FORCED_WINDOWS_H = "msvc-windows.h"


def client_units(source_dir, database):
    units = []
    for entry in database:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        relative = os.path.relpath(path, source_dir)
        if relative.startswith(".."):
            continue  # generated (moc, resources): Qt's own output
        if not any(relative == d or relative.startswith(d + "/") for d in CLIENT_DIRS):
            continue
        units.append((relative, entry))
    return units


def make_overlay(overlay, qt_include):
    """Headers the Windows compiler may take from the Linux system without its C library (the
    portable ones of libcurl, SQLite, nlohmann-json and Firebird's client), Qt's GUI
    configuration with X11 switched off, and windows.h as MSVC has it."""
    os.makedirs(os.path.join(overlay, "QtGui"), exist_ok=True)
    for name in ("curl", "sqlite3.h", "sqlite3ext.h", "nlohmann", "ibase.h", "firebird"):
        for base in ("/usr/include/x86_64-linux-gnu", "/usr/include"):
            if os.path.exists(os.path.join(base, name)):
                os.symlink(os.path.join(base, name), os.path.join(overlay, name))
                break
    with open(os.path.join(qt_include, "QtGui", "qtgui-config.h")) as f:
        text = f.read()
    for feature in X11_FEATURES:
        text = re.sub(r"#define QT_FEATURE_%s\b.*" % feature, "#define QT_FEATURE_%s -1" % feature, text)
    with open(os.path.join(overlay, "QtGui", "qtgui-config.h"), "w") as f:
        f.write(text)
    # windows.h as MSVC meets it: its min and max macros come with every inclusion unless the
    # unit defined NOMINMAX first (MinGW's leaves them out in C++). Qt's headers #undef them,
    # so they bite where windows.h comes after Qt, as through libcurl's header.
    with open(os.path.join(overlay, "windows.h"), "w") as f:
        f.write("#include_next <windows.h>\n"
                "#ifndef NOMINMAX\n"
                "#ifndef max\n#define max(a, b) (((a) > (b)) ? (a) : (b))\n#endif\n"
                "#ifndef min\n#define min(a, b) (((a) < (b)) ? (a) : (b))\n#endif\n"
                "#endif\n")
    # The forced pass's prelude. GCC's standard library, unlike MSVC's, does not survive the
    # macros, so it comes first; it defines NOMINMAX on its own, which MSVC's does not.
    with open(os.path.join(overlay, FORCED_WINDOWS_H), "w") as f:
        f.write("#include <bits/stdc++.h>\n#undef NOMINMAX\n#include <windows.h>\n")


def windows_flags(entry, overlay, mkspecs):
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    out = []
    i = 1  # the Linux compiler
    while i < len(args):
        a = args[i]
        if a in ("-o", "-c", "-MF", "-MT", "-MQ"):
            i += 2
            continue
        if a in ("-MD", "-MMD", "-fPIC", "-fPIE") or a.startswith("-g") or a.startswith("-O"):
            i += 1
            continue
        if a in ("-isystem", "-I") and i + 1 < len(args):
            path = args[i + 1]
            if path.endswith("/mkspecs/linux-g++"):
                path = os.path.join(mkspecs, "win32-g++")
            if path in ("/usr/include", "/usr/include/x86_64-linux-gnu"):
                i += 2
                continue  # the Linux C library would shadow MinGW's
            out += [a, path]
            i += 2
            continue
        if a.startswith("-I") and a[2:] in ("/usr/include", "/usr/include/x86_64-linux-gnu"):
            i += 1
            continue
        out.append(a)
        i += 1
    return ["-I" + overlay] + out


def windows_source(source_dir, relative):
    """The Windows half of the platform seam in place of its POSIX half."""
    if relative.endswith("_posix.cpp"):
        twin = relative[: -len("_posix.cpp")] + "_windows.cpp"
        if os.path.exists(os.path.join(source_dir, twin)):
            return twin
    return relative


def check(compiler, source_dir, relative, flags, forced):
    extra = ["-include", FORCED_WINDOWS_H] if forced else []
    command = [compiler, "-fsyntax-only", "-Wno-unknown-pragmas"] + extra + flags + [
        os.path.join(source_dir, relative)]
    result = subprocess.run(command, cwd=source_dir, capture_output=True, text=True)
    return relative, forced, result.returncode, result.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--compiler", default="x86_64-w64-mingw32-g++-posix")
    parser.add_argument("--only", default="")
    options = parser.parse_args()

    if not shutil.which(options.compiler):
        print("mingw-syntax-check: %s is missing; install g++-mingw-w64-x86-64-posix "
              "(deps/debian-packages.txt)" % options.compiler)
        return 2
    source_dir = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
    database_path = os.path.join(options.build_dir, "compile_commands.json")
    if not os.path.exists(database_path):
        print("mingw-syntax-check: %s is missing; configure with CMAKE_EXPORT_COMPILE_COMMANDS=ON" % database_path)
        return 2
    with open(database_path) as f:
        database = json.load(f)
    qt_include = subprocess.run(["qtpaths6", "--query", "QT_INSTALL_HEADERS"], capture_output=True,
                                text=True).stdout.strip() or "/usr/include/x86_64-linux-gnu/qt6"
    mkspecs = os.path.join(subprocess.run(["qtpaths6", "--query", "QT_HOST_DATA"], capture_output=True,
                                          text=True).stdout.strip() or "/usr/lib/x86_64-linux-gnu/qt6", "mkspecs")

    # One unit appears once even when two targets compile it.
    units = {}
    for relative, entry in client_units(source_dir, database):
        if options.only and options.only not in relative:
            continue
        units.setdefault(windows_source(source_dir, relative), entry)
    if not units:
        print("mingw-syntax-check: no client units in %s" % database_path)
        return 2

    failures = 0
    with tempfile.TemporaryDirectory(prefix="mingw-overlay-") as overlay:
        make_overlay(overlay, qt_include)
        jobs = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
            for relative, entry in sorted(units.items()):
                flags = windows_flags(entry, overlay, mkspecs)
                for forced in (False, True):
                    jobs.append(pool.submit(check, options.compiler, source_dir, relative, flags, forced))
            for job in jobs:
                relative, forced, code, errors = job.result()
                if code != 0:
                    failures += 1
                    print("FAIL %s%s\n%s" % (relative, " (windows.h forced in)" if forced else "", errors))
    print("mingw-syntax-check: %d units, 2 passes each, %d failures" % (len(units), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
