#!/usr/bin/env bash
# Installs with apt-get what is missing of one set of Debian packages:
#   scripts/setup.sh            building and running tracelet (scripts/demo.sh)
#   scripts/setup.sh --package  that, and what lists the Debian package's
#                               dependencies (cmake --build <dir> --target package)
#   scripts/setup.sh --tests    all of the above, and what only the tests,
#                               benchmarks, fuzzing and the Python module need
#                               (scripts/test.sh, .ci/run)
#   scripts/setup.sh --web      the build, and the WebAssembly toolchain and
#                               Node.js of the browser build (scripts/web.sh);
#                               may be given with the others
set -euo pipefail

package=0 tests=0 web=0
for arg in "$@"; do
  case $arg in
    --package) package=1 ;;
    --tests) package=1 tests=1 ;;
    --web) web=1 ;;
    *) echo "usage: scripts/setup.sh [--package | --tests] [--web]" >&2; exit 2 ;;
  esac
done

need=()
# The build: compiler (g++ brings gcc, for the C the project also enables),
# CMake, Ninja, and RapidJSON's headers for the JSON export.
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/rapidjson/writer.h ] || need+=(rapidjson-dev)
# RDML files: libzip and libxml2, found with pkg-config.
[ -f /usr/include/zip.h ] || need+=(libzip-dev)
[ -f /usr/include/libxml2/libxml/parser.h ] || need+=(libxml2-dev)
# The catalog: SQLite and xxHash, found with pkg-config.
[ -f /usr/include/sqlite3.h ] || need+=(libsqlite3-dev)
[ -f /usr/include/xxhash.h ] || need+=(libxxhash-dev)
command -v pkg-config >/dev/null || need+=(pkgconf)
# xmllint: the demo checks that every XML and SVG output parses (the tests too).
command -v xmllint >/dev/null || need+=(libxml2-utils)

if [ $package -eq 1 ]; then
  # CPack lists the package's dependencies with dpkg-shlibdeps, finding the
  # programs and libraries with file (and readelf, from binutils).
  command -v dpkg-shlibdeps >/dev/null || need+=(dpkg-dev)
  command -v file >/dev/null || need+=(file)
  command -v readelf >/dev/null || need+=(binutils)
fi

if [ $tests -eq 1 ]; then
  # Unit tests and benchmarks.
  [ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
  [ -f /usr/include/benchmark/benchmark.h ] || need+=(libbenchmark-dev)
  # The format check, and the libFuzzer targets (scripts/fuzz.sh).
  command -v clang-format >/dev/null || need+=(clang-format)
  command -v clang++ >/dev/null || need+=(clang)
  # An independent reader of SCF files, to check the SCF export against.
  command -v scf_dump >/dev/null || need+=(staden-io-lib-utils)
  # A browser that renders the SVG pictures and runs the HTML report in the
  # tests, and Node.js with npm for the report's browser test (its packages
  # come from the npm registry, by tests/browser/package-lock.json).
  command -v chromium >/dev/null || need+=(chromium)
  command -v node >/dev/null || need+=(nodejs)
  command -v npm >/dev/null || need+=(npm)
  # The batch workflow and its test.
  command -v snakemake >/dev/null || need+=(snakemake)
  # The one-node SLURM cluster of the workflow's cluster test.
  [ -x /usr/sbin/slurmctld ] && [ -x /usr/sbin/slurmd ] && command -v sbatch >/dev/null || need+=(slurm-wlm)
  [ -x /usr/sbin/munged ] || need+=(munge)
  # The sqlite3 shell, which the README's catalog queries use.
  command -v sqlite3 >/dev/null || need+=(sqlite3)
  # The Debian package's test builds a client with pkg-config.
  command -v pkg-config >/dev/null || need+=(pkgconf)
  # The Python module, built for and tested with the system interpreter
  # (which also checks the JSON export).
  command -v python3 >/dev/null || need+=(python3)
  [ -f /usr/include/pybind11/pybind11.h ] || need+=(pybind11-dev)
  py=/usr/bin/python3
  [ -x $py ] && $py -c 'import sysconfig, os, sys; sys.exit(not os.path.exists(sysconfig.get_path("include") + "/Python.h"))' ||
    need+=(python3-dev)
  [ -x $py ] && $py -c 'import numpy' 2>/dev/null || need+=(python3-numpy)
  [ -x $py ] && $py -c 'import pytest' 2>/dev/null || need+=(python3-pytest)
  # make_plate() takes a DataFrame too; its test needs pandas.
  [ -x $py ] && $py -c 'import pandas' 2>/dev/null || need+=(python3-pandas)
  # The pip build's test: a virtual environment on Debian's build packages,
  # without the network.
  [ -x $py ] && $py -c 'import ensurepip' 2>/dev/null || need+=(python3-venv)
  [ -x $py ] && $py -c 'import setuptools' 2>/dev/null || need+=(python3-setuptools)
  [ -x $py ] && $py -c 'import wheel' 2>/dev/null || need+=(python3-wheel)
  [ -x $py ] && $py -c 'import pybind11' 2>/dev/null || need+=(python3-pybind11)
  # The man page's test renders it.
  command -v groff >/dev/null || need+=(groff-base)
fi

if [ $web -eq 1 ]; then
  # Emscripten (emcc, emcmake) builds the library to WebAssembly; its tools
  # and the tests of the result run on Node.js.
  command -v emcc >/dev/null || need+=(emscripten)
  command -v node >/dev/null || need+=(nodejs)
  # scripts/web.sh downloads the sources of zlib, libzip and libxml2 (curl),
  # unpacks them (their tarballs are bzip2 and xz) and patches libxml2.
  command -v curl >/dev/null || need+=(curl)
  command -v patch >/dev/null || need+=(patch)
  command -v bzip2 >/dev/null || need+=(bzip2)
  command -v xz >/dev/null || need+=(xz-utils)
fi

if [ ${#need[@]} -gt 0 ]; then
  echo "setup: installing ${need[*]}"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
