"""Builds the native part of the Python package dorovodoz for pip.

CMake configures the project in the build's temporary folder and builds the
module _core alone, with the library's objects linked into it
(DOROVODOZ_PYTHON_STANDALONE): the wheel holds the Python files and that one
module, and needs neither libdorovodoz.so nor a build folder. The system
libraries the library uses (libzip, libxml2, sqlite3, libxxhash) stay
shared. The package's metadata is in pyproject.toml; the version is the
project's, from CMakeLists.txt.

The environment may add to CMake's command line (CMAKE_ARGS, e.g.
"-DCMAKE_BUILD_TYPE=RelWithDebInfo"; the default type is Release), and
CMake reads its own variables from it (CMAKE_GENERATOR,
CMAKE_BUILD_PARALLEL_LEVEL, CMAKE_CXX_COMPILER_LAUNCHER, ...).
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.egg_info import egg_info

SOURCE = Path(__file__).resolve().parent


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"^project\(\s*DORovodoz\s+VERSION\s+([0-9][0-9.]*)", text, re.MULTILINE)
    if not match:
        raise RuntimeError("CMakeLists.txt: no version in project()")
    return match.group(1)


class CMakeExtension(Extension):
    """A module that CMake builds: no sources of setuptools' own."""

    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        tree = Path(self.build_temp).resolve() / "cmake"
        args = [
            f"-DPython_EXECUTABLE={sys.executable}",
            "-DCMAKE_BUILD_TYPE=Release",
            "-DDOROVODOZ_PYTHON=ON",
            "-DDOROVODOZ_PYTHON_STANDALONE=ON",
            "-DDOROVODOZ_BUILD_TESTS=OFF",
            "-DDOROVODOZ_BUILD_BENCH=OFF",
            "-DDOROVODOZ_BUILD_FUZZ=OFF",
            "-DDOROVODOZ_SANITIZE=OFF",
        ]
        pybind11_dir = pybind11_cmake_dir()
        if pybind11_dir:
            args.append(f"-Dpybind11_DIR={pybind11_dir}")
        if "CMAKE_GENERATOR" not in os.environ and shutil.which("ninja") and not (tree / "CMakeCache.txt").exists():
            args += ["-G", "Ninja"]
        args += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        build = ["--target", "_core"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["--parallel", str(self.parallel or os.cpu_count() or 1)]

        cmake = shutil.which("cmake")
        if not cmake:
            raise RuntimeError("building dorovodoz needs CMake 3.20 or later (Debian: apt install cmake)")
        subprocess.run([cmake, "-S", str(SOURCE), "-B", str(tree), *args], check=True)
        subprocess.run([cmake, "--build", str(tree), *build], check=True)

        built = tree / "python" / "dorovodoz" / target.name
        if not built.exists():
            found = sorted((tree / "python" / "dorovodoz").glob("_core*" + sysconfig.get_config_var("SHLIB_SUFFIX")))
            if len(found) != 1:
                raise RuntimeError(f"CMake built no module {target.name} in {built.parent}")
            built = found[0]
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


def pybind11_cmake_dir():
    """pybind11's CMake files from its Python package (the build
    environment's, or Debian's python3-pybind11), else none: CMake then
    searches the system (pybind11-dev)."""
    try:
        import pybind11

        return pybind11.get_cmake_dir()
    except (ImportError, AttributeError, OSError, RuntimeError):
        return None


class EggInfo(egg_info):
    """Makes the folder of the metadata when it is not there yet."""

    def finalize_options(self):
        if self.egg_base:
            os.makedirs(self.egg_base, exist_ok=True)
        super().finalize_options()


# The build's own folders stay in build-pip/ (ignored by git), away from the
# CMake build folders of the project and from the source tree.
setup(
    version=project_version(),
    ext_modules=[CMakeExtension("dorovodoz._core")],
    cmdclass={"build_ext": CMakeBuild, "egg_info": EggInfo},
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
)
