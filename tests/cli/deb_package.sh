#!/usr/bin/env bash
# The Debian package: built with CPack from the build tree, its control
# fields and file list, then unpacked into a scratch root where a client
# built with pkg-config, a client built with find_package(DORovodoz) and the
# packaged tracelet run on an example file. Skipped (77) without dpkg-deb.
#   deb_package.sh <build dir> <source dir> <scratch dir> <cpack> <c++ compiler>
#                  <version> <library dir> <trace file> [compiler flags]
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
build=$1 source=$2 work=$3 cpack=$4 cxx=$5 version=$6 libdir=$7 input=$8 flags=${9:-}
if ! command -v dpkg-deb >/dev/null || [ ! -x "$cpack" ]; then
  echo "deb_package: skipped (dpkg-deb or cpack is not installed)"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work"

# CPack straight from the build tree's configuration: no build step, and
# its staging folder stays in the scratch folder.
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$work/pkg/dorovodoz_${version}_$arch.deb
if [ ! -f "$deb" ]; then
  ls "$work/pkg"
  echo "FAIL: no $deb"
  exit 1
fi

field() { dpkg-deb -f "$deb" "$1"; }
check "package name" test "$(field Package)" = dorovodoz
check "version is the project's" test "$(field Version)" = "$version"
check "architecture is the machine's" test "$(field Architecture)" = "$arch"
check "maintainer is a name and an address" grep -Eq '^[^<]+ <[^@>]+@[^>]+>$' <<<"$(field Maintainer)"
check "description has a synopsis and a long text" test "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 2
depends=$(field Depends)
echo "Depends: $depends"
check "depends on libc6" grep -Eq '(^|, )libc6( |,|$)' <<<"$depends"
check "depends on libstdc++6" grep -Eq '(^|, )libstdc\+\+6( |,|$)' <<<"$depends"
if command -v dpkg-shlibdeps >/dev/null && command -v file >/dev/null; then
  # With dpkg-shlibdeps the dependencies are versioned, and the library
  # gets a shlibs file and ldconfig triggers.
  check "versioned libc6 dependency" grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$depends"
  check "shlibs names the library" test "$(dpkg-deb -I "$deb" shlibs)" = "libdorovodoz 1 dorovodoz (>= $version)"
  check "postinst runs ldconfig" grep -qx $'\tldconfig' <(dpkg-deb -I "$deb" postinst)
fi

# Every file and link in the package, against the list it must be: the
# library with its SONAME links, every public header, tracelet and its man
# page, the CMake package, dorovodoz.pc, the copyright file and the
# changelog. Nothing else (no Python module).
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); sub(/^\.\//, ""); print }' |
  sed 's/DORovodozTargets-[a-z]*\.cmake$/DORovodozTargets-CONFIG.cmake/' | sort >"$work/contents"
{
  echo "usr/bin/tracelet"
  (cd "$source/include" && find dorovodoz -type f) | sed 's|^|usr/include/|'
  echo "usr/$libdir/cmake/DORovodoz/DORovodozConfig.cmake"
  echo "usr/$libdir/cmake/DORovodoz/DORovodozConfigVersion.cmake"
  echo "usr/$libdir/cmake/DORovodoz/DORovodozTargets.cmake"
  echo "usr/$libdir/cmake/DORovodoz/DORovodozTargets-CONFIG.cmake"
  echo "usr/$libdir/libdorovodoz.so -> libdorovodoz.so.${version%%.*}"
  echo "usr/$libdir/libdorovodoz.so.${version%%.*} -> libdorovodoz.so.$version"
  echo "usr/$libdir/libdorovodoz.so.$version"
  echo "usr/$libdir/pkgconfig/dorovodoz.pc"
  echo "usr/share/doc/dorovodoz/changelog.gz"
  echo "usr/share/doc/dorovodoz/copyright"
  echo "usr/share/man/man1/tracelet.1.gz"
} | sort >"$work/expected"
check "the package holds exactly the library, headers, tracelet, its documents and package files" \
  diff "$work/expected" "$work/contents"
check "no Python module" test -z "$(grep -E '\.py$|-packages/|_core' "$work/contents")"
check "every entry is owned by root" test -z "$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')"

root=$work/root
dpkg-deb -x "$deb" "$root"

# The documents: read by everyone, compressed with no name and no time in
# the gzip header (gzip -9n), the copyright file in Debian's
# machine-readable format, the changelog's entry for this version.
docs=(usr/share/doc/dorovodoz/copyright usr/share/doc/dorovodoz/changelog.gz usr/share/man/man1/tracelet.1.gz)
for doc in "${docs[@]}"; do
  check "$doc is rw-r--r--" test "$(stat -c %A "$root/$doc")" = -rw-r--r--
done
for doc in "${docs[@]:1}"; do
  # Bytes 3 to 7 of the header: the flags (FNAME is 8) and the time.
  check "$doc has no name and no time in its header" test "$(od -An -tu1 -j3 -N5 "$root/$doc" | tr -s ' ')" = " 0 0 0 0 0"
done
copyright=$root/usr/share/doc/dorovodoz/copyright
check "the copyright file is the tree's" cmp -s "$source/packaging/copyright" "$copyright"
check "the copyright file is machine-readable" \
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' <(head -1 "$copyright")
for line in 'Files: *' 'Copyright: 2026 The DORovodoz developers' 'License: proprietary'; do
  check "the copyright file says '$line'" grep -qxF "$line" "$copyright"
done
gzip -dc "$root/usr/share/doc/dorovodoz/changelog.gz" >"$work/changelog"
if command -v dpkg-parsechangelog >/dev/null; then
  changelog() { dpkg-parsechangelog -l "$work/changelog" -S "$1"; }
  check "the changelog is of the package" test "$(changelog Source)" = dorovodoz
  check "the changelog's version is the package's" test "$(changelog Version)" = "$version"
  check "the changelog's maintainer is the package's" test "$(changelog Maintainer)" = "$(field Maintainer)"
else
  check "the changelog's first line" test "$(head -1 "$work/changelog")" = "dorovodoz ($version) unstable; urgency=medium"
fi
check "the man page is the build's" cmp -s <(gzip -dc "$root/usr/share/man/man1/tracelet.1.gz") "$build/man/tracelet.1"
lib=$root/usr/$libdir
check "the library's SONAME" grep -q "(SONAME).*\[libdorovodoz.so.${version%%.*}\]" <(readelf -d "$lib/libdorovodoz.so.$version")

# pkg-config: the installed file names /usr; a sysroot points it at the
# scratch root.
pc() { PKG_CONFIG_LIBDIR=$lib/pkgconfig pkg-config "$@"; }
check "pkg-config knows the version" test "$(pc --modversion dorovodoz)" = "$version"
check "prefix is /usr" test "$(pc --variable=prefix dorovodoz)" = /usr
check "libdir is /usr/$libdir" test "$(pc --variable=libdir dorovodoz)" = "/usr/$libdir"
check "includedir is /usr/include" test "$(pc --variable=includedir dorovodoz)" = /usr/include
buildflags=$(PKG_CONFIG_SYSROOT_DIR=$root pc --cflags --libs dorovodoz)
echo "pkg-config --cflags --libs: $buildflags"
check "flags name the root's headers" grep -q -- "-I$root/usr/include\b" <<<"$buildflags"
check "flags link the root's library" grep -Eq -- "-L$lib( .*)? -ldorovodoz\b" <<<"$buildflags"

# A client of the packaged library, built with pkg-config's flags alone
# (the headers need C++17 or later), against the packaged tracelet's dump.
# shellcheck disable=SC2086
"$cxx" $flags -std=c++17 -o "$work/client" "$(dirname "${BASH_SOURCE[0]}")/package_client.cpp" $buildflags
check "client built with pkg-config" test -x "$work/client"
LD_LIBRARY_PATH=$lib "$work/client" "$input" >"$work/client.out"
check "client dumps the file" test $? -eq 0
check "client's dump has the first data channel" grep -q $'^DATA\t1\tshort\t7000\t14000\t' "$work/client.out"

tracelet=$root/usr/bin/tracelet
runpath=$(readelf -d "$tracelet" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
echo "tracelet RUNPATH: $runpath"
check "tracelet's RUNPATH is \$ORIGIN/../$libdir" test "$runpath" = "\$ORIGIN/../$libdir"
found=$(env -u LD_LIBRARY_PATH ldd "$tracelet" | sed -n 's/^\s*libdorovodoz\.so\.[0-9]* => \(.*\) (0x.*$/\1/p')
check "tracelet loads the library beside it" test "$(realpath -q "$found")" = "$(realpath "$lib/libdorovodoz.so.$version")"
check "tracelet --version" test "$(env -u LD_LIBRARY_PATH "$tracelet" --version)" = "tracelet $version"
env -u LD_LIBRARY_PATH "$tracelet" -s -t -x -o "$work/dump" -i "$input"
check "tracelet dumps the file" test $? -eq 0
name=$(basename "$input")
check "tracelet's XML parses" xmllint --noout "$work/dump/$name.xml"
# The same dump through both, but for the time each was made.
undated() { grep -v -e '^Date_Created: ' -e '^<Date_Created>' "$@"; }
check "both dumps are dated" test "$(grep -c -e '^Date_Created: ' -e '^<Date_Created>' "$work/client.out")" -eq 2
check "the client's dump is tracelet's" diff <({ cat "$work/dump/$name.txt"; echo --; cat "$work/dump/$name.xml"; } | undated) \
  <(undated "$work/client.out")

# find_package(DORovodoz) from the scratch root.
if cmake -S "$source/tests/cli/consumer" -B "$work/consumer" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_CXX_FLAGS="$flags" >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1; then
  check "find_package found the package's files" \
    grep -qx "DORovodoz_DIR:PATH=$lib/cmake/DORovodoz" "$work/consumer/CMakeCache.txt"
  check "the find_package client reads the file" test "$("$work/consumer/consumer" "$input")" = "DATA 1: 7000 shorts"
else
  cat "$work/consumer.log"
  check "the find_package client builds" false
fi
checks_done deb_package
