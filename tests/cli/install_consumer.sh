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
echo "install_consumer: 3 passed, 0 failed"
