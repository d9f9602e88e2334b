#!/usr/bin/env bash
# Installs the library into a scratch prefix and builds a client program
# with find_package(DORovodoz), then runs it on an example file.
#   install_consumer.sh <build dir> <consumer source> <scratch dir> <trace file> [compiler flags]
set -eu
build=$1 source=$2 work=$3 input=$4 flags=${5:-}
rm -rf "$work" && mkdir -p "$work"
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
# The Python package, when built, sits in the prefix's site-packages and
# finds the installed library by itself.
passed=3
package=$(find "$work/prefix" -path '*-packages/dorovodoz/__init__.py' | head -n 1)
if [ -n "$package" ]; then
  channels=$(cd / && env -u LD_LIBRARY_PATH PYTHONPATH="$(dirname "$(dirname "$package")")" /usr/bin/python3 -c \
    'import sys, dorovodoz
with dorovodoz.TraceFile(sys.argv[1]) as t: print(t.channels().shape[0], dorovodoz.__file__)' "$input")
  echo "$channels"
  case $channels in "4 $work/prefix/"*) ;; *) echo "FAIL: the installed Python package"; exit 1 ;; esac
  passed=4
fi
echo "install_consumer: $passed passed, 0 failed"
