"""Builds the tarnwhistle extension against the installed C library.

The extension links the static library (libtarnwhistle.a, position-independent objects),
so the installed package needs no libtarnwhistle.so at run time. The library is found,
in this order:

1. TARNWHISTLE_BUILD_DIR: a CMake build tree of the project (headers from its source tree,
   the static library from its api/ folder);
2. pkg-config's ``tarnwhistle`` module (after ``cmake --install build --prefix P``, set
   PKG_CONFIG_PATH to P/lib/pkgconfig, or P/lib/x86_64-linux-gnu/pkgconfig on Debian).
"""

import os
import re
import shutil
import subprocess
from pathlib import Path

from pybind11.setup_helpers import Pybind11Extension, build_ext
from setuptools import setup

HERE = Path(__file__).resolve().parent
NEEDED = (2, 0)  # the library version whose API the extension uses


class LibraryNotFound(SystemExit):
    def __init__(self, why: str):
        super().__init__(
            "tarnwhistle: cannot build the Python package: " + why + "\n"
            "  Install the C library and point pkg-config at it:\n"
            "    cmake -S . -B build && cmake --build build --target tarnwhistle_static\n"
            "    cmake --install build --prefix \"$PWD/prefix\"\n"
            "    export PKG_CONFIG_PATH=\"$PWD/prefix/lib/pkgconfig:$PWD/prefix/lib/x86_64-linux-gnu/pkgconfig\"\n"
            "  or set TARNWHISTLE_BUILD_DIR to a CMake build tree of the project."
        )


def header_version(include_dir: Path) -> tuple:
    header = include_dir / "tarnwhistle" / "tarnwhistle.h"
    try:
        text = header.read_text(encoding="utf-8")
    except OSError as e:
        raise LibraryNotFound(f"no header at {header} ({e.strerror})")
    parts = []
    for name in ("MAJOR", "MINOR", "PATCH"):
        m = re.search(rf"#define\s+TW_VERSION_{name}\s+(\d+)", text)
        if not m:
            raise LibraryNotFound(f"{header} has no TW_VERSION_{name}")
        parts.append(int(m.group(1)))
    if tuple(parts[:2]) < NEEDED or parts[0] != NEEDED[0]:
        raise LibraryNotFound(
            f"{header} is version {'.'.join(map(str, parts))}; "
            f"this package needs {NEEDED[0]}.{NEEDED[1]} or a later {NEEDED[0]}.x")
    return tuple(parts)


def from_build_dir(build: Path):
    cache = build / "CMakeCache.txt"
    try:
        text = cache.read_text(encoding="utf-8", errors="replace")
    except OSError:
        raise LibraryNotFound(f"TARNWHISTLE_BUILD_DIR={build} is not a CMake build tree "
                              "(no CMakeCache.txt)")
    m = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", text, re.M)
    if not m:
        raise LibraryNotFound(f"{cache} names no source directory")
    include = Path(m.group(1)) / "include"
    library = build / "api" / "libtarnwhistle.a"
    if not library.is_file():
        raise LibraryNotFound(f"{library} is missing: build the target tarnwhistle_static")
    return include, library, ["stdc++", "m"]


def pkg_config(*args: str) -> str:
    return subprocess.run(["pkg-config", *args, "tarnwhistle"], check=True,
                          capture_output=True, text=True).stdout.strip()


def from_pkg_config():
    if shutil.which("pkg-config") is None:
        raise LibraryNotFound("pkg-config is not installed (Debian: pkg-config)")
    try:
        include = Path(pkg_config("--variable=includedir"))
        libdir = Path(pkg_config("--variable=libdir"))
        libs = pkg_config("--static", "--libs-only-l").split()
    except subprocess.CalledProcessError:
        where = os.environ.get("PKG_CONFIG_PATH")
        raise LibraryNotFound("pkg-config does not know tarnwhistle ("
                              + (f"PKG_CONFIG_PATH={where}" if where else "PKG_CONFIG_PATH is not set")
                              + ")")
    library = libdir / "libtarnwhistle.a"
    if not library.is_file():
        raise LibraryNotFound(f"{library} is missing (the static library is installed with "
                              "the shared one by cmake --install)")
    extra = [lib[2:] for lib in libs if lib.startswith("-l") and lib != "-ltarnwhistle"]
    return include, library, extra


def find_library():
    build = os.environ.get("TARNWHISTLE_BUILD_DIR")
    include, library, libs = from_build_dir(Path(build)) if build else from_pkg_config()
    version = header_version(include)
    return include, library, libs, version


include, library, libs, version = find_library()

extension = Pybind11Extension(
    "tarnwhistle._tarnwhistle",
    ["src/tarnwhistle/_tarnwhistle.cpp"],
    include_dirs=[str(include)],
    extra_objects=[str(library)],
    libraries=libs,
    # The library's tw_* symbols stay inside the extension: no clash with a shared
    # libtarnwhistle another module of the same process may load.
    extra_link_args=["-Wl,--exclude-libs,ALL"],
    cxx_std=17,
)

setup(
    version=".".join(map(str, version)),
    ext_modules=[extension],
    cmdclass={"build_ext": build_ext},
    zip_safe=False,
)
