#!/usr/bin/env bash
# Installs the library into a scratch prefix and builds a client program
# with find_package(DORovodoz), then runs it on an example file; then the
# Python package, from that prefix and from the system's prefixes.
#   install_consumer.sh <build dir> <consumer source> <scratch dir> <trace file> [compiler flags]
set -eu
build=$1 source=$2 work=$3 input=$4 flags=${5:-}
rm -rf "$work" && mkdir -p "$work"
# The interpreter the Python package was built for, when it was built.
python=$(sed -n 's/^_Python_EXECUTABLE:INTERNAL=//p' "$build/CMakeCache.txt")
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
if [ -z "$(find "$build/python/dorovodoz" -name '_core*.so' 2>/dev/null)" ]; then python=; fi
# With it, the prefix is a virtual environment of that interpreter: a
# prefix of its own, which it searches (with the system's numpy).
if [ -n "$python" ]; then "$python" -m venv --without-pip --system-site-packages "$work/prefix"; fi
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$work/build" >/dev/null
out=$("$work/build/consumer" "$input")
echo "$out"
test "$out" = "DATA 1: 7000 shorts"
test -x "$work/prefix/bin/tracelet"
# The installed converter runs from its prefix with no library path set.
version=$(env -u LD_LIBRARY_PATH "$work/prefix/bin/tracelet" --version)
test "$version" = "tracelet $(sed -n 's/^project(DORovodoz VERSION \([0-9.]*\).*/\1/p' "$source/../../../CMakeLists.txt")"
env -u LD_LIBRARY_PATH "$work/prefix/bin/tracelet" -s -x -o "$work/dump" -i "$input"
xmllint --noout "$work/dump/$(basename "$input").xml"
# The Python package, when built, goes where the interpreter searches for
# the modules of the prefix, imports with no PYTHONPATH and finds the
# installed library by itself (its RPATH).
passed=3
if [ -n "$python" ]; then
  venv_python="$work/prefix/bin/python3"
  searched=$("$venv_python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
  package=$(find "$work/prefix" -path '*-packages/dorovodoz/__init__.py')
  test "$package" = "$searched/dorovodoz/__init__.py" || { echo "FAIL: installed as $package, searched: $searched"; exit 1; }
  loaded=$(cd / && env -u PYTHONPATH -u LD_LIBRARY_PATH "$venv_python" -I -c '
import sys, dorovodoz
with dorovodoz.TraceFile(sys.argv[1]) as t: channels = t.channels().shape[0]
library = [line.split()[-1] for line in open("/proc/self/maps") if "libdorovodoz.so" in line][0]
print(channels, dorovodoz.__file__, library)' "$input")
  echo "$loaded"
  test "$loaded" = "4 $package $(readlink -f "$work/prefix/$libdir/libdorovodoz.so")" || { echo "FAIL: the installed Python package"; exit 1; }

  # Into the prefixes the system interpreter searches (under DESTDIR): the
  # folder it names for each, and the module finds the library installed
  # with it.
  for prefix in /usr/local /usr; do
    root="$work/root$(echo "$prefix" | tr / _)"
    DESTDIR="$root" cmake --install "$build" --prefix "$prefix" >/dev/null
    package=$(cd "$root" && find ".$prefix" -path '*-packages/dorovodoz/__init__.py' | sed 's/^\.//')
    "$python" -c 'import site, sys; sys.exit(sys.argv[1] not in site.getsitepackages())' "$(dirname "$(dirname "$package")")" \
      || { echo "FAIL: $package is not where $python searches $prefix"; exit 1; }
    module=$(find "$root$(dirname "$package")" -name '_core*.so')
    library=$(env -u LD_LIBRARY_PATH ldd "$module" | sed -n 's/^\s*libdorovodoz[^ ]* => \([^ ]*\) .*/\1/p')
    test "$(readlink -f "$library")" = "$(readlink -f "$root$prefix/$libdir/libdorovodoz.so")" \
      || { echo "FAIL: the module under $prefix loads $library"; exit 1; }
    echo "$prefix: $package"
  done
  passed=6
fi
echo "install_consumer: $passed passed, 0 failed"
