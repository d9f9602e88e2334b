#!/usr/bin/env bash
# Builds the libraries RDML files need (zlib, libzip, libxml2) to
# WebAssembly, as static libraries with their headers in DIR/prefix:
#   apps/web/deps/build.sh DIR
# Their sources are the upstream tarballs of Debian's archive, each checked
# against the SHA-256 below before it is unpacked into DIR/src. Both steps are
# done once per DIR: a second run finds the stamp of what it built and stops.
# libxml2 gets the fixes Debian 12 applies to the parts built here
# (libxml2-patches/, in the order of their series), as its own libxml2 has.
# Only what the RDML reader and export use is built: no threads, no network,
# no compression beyond deflate, no encryption, no ICU (the C library's iconv
# converts the encodings libxml2 has no converter of its own for).
set -euo pipefail
dir=$1
mirror=${DZ_DEBIAN_MIRROR:-http://deb.debian.org/debian}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir/downloads" "$dir/src"
dir=$(cd "$dir" && pwd)
prefix=$dir/prefix

# name, path in Debian's pool, SHA-256, folder it unpacks to
sources=(
  "zlib pool/main/z/zlib/zlib_1.2.13.dfsg.orig.tar.bz2 71feb7947e3c00ef125f83b79a4e529bde31171e5babe48b391f06758d1ab0a1 zlib-1.2.13.dfsg"
  "libzip pool/main/libz/libzip/libzip_1.7.3.orig.tar.xz a60473ffdb7b4260c08bfa19c2ccea0438edac11193c3afbbb1f17fbcf6c6132 libzip-1.7.3"
  "libxml2 pool/main/libx/libxml2/libxml2_2.9.14+dfsg.orig.tar.xz 4fe913dec8b1ab89d13b489b419a8203176ea39e931eaa0d25b17eafb9c279e9 libxml2-2.9.14"
)

# The libraries' options. Turning one off leaves its code out of the module.
# The sizes of off_t and size_t are given: libzip's check of them runs a test
# program, which comes out wrong under emscripten. libxml2 is kept from
# POSIX threads, which it would use whenever their header is there.
libzip_options=(-DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_SHARED_LIBS=OFF
  -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF
  -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  -DHAVE_SIZEOF_OFF_T=TRUE -DSIZEOF_OFF_T=8 -DHAVE_SIZEOF_SIZE_T=TRUE -DSIZEOF_SIZE_T=4
  -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a")
libxml2_options=(-DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_SHARED_LIBS=OFF
  -DLIBXML2_WITH_ICONV=ON -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_ISO8859X=ON
  -DLIBXML2_WITH_TREE=ON -DLIBXML2_WITH_SAX1=OFF -DLIBXML2_WITH_PUSH=OFF -DLIBXML2_WITH_OUTPUT=OFF
  -DLIBXML2_WITH_VALID=OFF -DLIBXML2_WITH_C14N=OFF -DLIBXML2_WITH_CATALOG=OFF -DLIBXML2_WITH_DEBUG=OFF
  -DLIBXML2_WITH_DOCB=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_HTML=OFF
  -DLIBXML2_WITH_LEGACY=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_MODULES=OFF
  -DLIBXML2_WITH_PATTERN=OFF -DLIBXML2_WITH_READER=OFF -DLIBXML2_WITH_REGEXPS=OFF
  -DLIBXML2_WITH_SCHEMAS=OFF -DLIBXML2_WITH_SCHEMATRON=OFF -DLIBXML2_WITH_THREADS=OFF
  -DLIBXML2_WITH_WRITER=OFF -DLIBXML2_WITH_XINCLUDE=OFF -DLIBXML2_WITH_XPATH=OFF -DLIBXML2_WITH_XPTR=OFF
  -DHAVE_PTHREAD_H=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PYTHON=OFF)

# What was built, and how (this script, libxml2's fixes, the compiler): a
# change of any builds anew.
recipe=$( (cat "$here/build.sh" "$here/libxml2-patches/series" "$here/libxml2-patches/"*.patch
  emcc --version | head -1) | sha256sum | cut -d' ' -f1)
stamp=$prefix/built
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
  echo "web deps: zlib, libzip and libxml2 are built in $prefix"
  exit 0
fi

for entry in "${sources[@]}"; do
  read -r name path sum folder <<<"$entry"
  tarball=$dir/downloads/$(basename "$path")
  if [ -f "$tarball" ] && ! echo "$sum  $tarball" | sha256sum --check --status; then
    rm -f "$tarball"
  fi
  if [ ! -f "$tarball" ]; then
    echo "web deps: downloading $name from $mirror/$path"
    if ! curl -fsSL --retry 3 --max-time 300 -o "$tarball.part" "$mirror/$path"; then
      rm -f "$tarball.part"
      echo "web deps: cannot download $name's sources from $mirror/$path" >&2
      exit 1
    fi
    if ! echo "$sum  $tarball.part" | sha256sum --check --status; then
      echo "web deps: $name's sources from $mirror/$path have SHA-256 $(sha256sum "$tarball.part" | cut -d' ' -f1)," \
        "not the expected $sum; not used" >&2
      rm -f "$tarball.part"
      exit 1
    fi
    mv "$tarball.part" "$tarball"
  fi
    rm -rf "${dir:?}/src/$folder"
  tar -xf "$tarball" -C "$dir/src"
done
while read -r fix; do
  patch -d "$dir/src/libxml2-2.9.14" -p1 --batch --forward --quiet <"$here/libxml2-patches/$fix" ||
    { echo "web deps: libxml2's fix $fix does not apply" >&2; exit 1; }
done <"$here/libxml2-patches/series"

rm -rf "$prefix" "$dir/build"
mkdir -p "$prefix/include" "$prefix/lib"
configure() {  # name folder options...
  local name=$1 folder=$2
  shift 2
  echo "web deps: building $name"
  # The checks that run a test program run it on Node itself: the emulator
  # emcmake names passes Node a flag current versions refuse.
  emcmake cmake -S "$dir/src/$folder" -B "$dir/build/$name" -G Ninja -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_POLICY_DEFAULT_CMP0074=NEW \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$(command -v node)" "$@" >"$dir/build/$name.log" 2>&1 ||
    { tail -n 30 "$dir/build/$name.log" >&2; echo "web deps: configuring $name failed" >&2; exit 1; }
}
build() {  # name targets...
  local name=$1
  shift
  cmake --build "$dir/build/$name" -j2 "$@" >>"$dir/build/$name.log" 2>&1 ||
    { tail -n 30 "$dir/build/$name.log" >&2; echo "web deps: building $name failed" >&2; exit 1; }
}
mkdir -p "$dir/build"
# zlib: its library's sources compiled as they are (its CMake build wants
# the Windows resources Debian's tarball leaves out).
echo "web deps: building zlib"
mkdir -p "$dir/build/zlib"
zsrc=$dir/src/zlib-1.2.13.dfsg
for c in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
  uncompr zutil; do
  emcc -Os -DHAVE_UNISTD_H -DHAVE_STDARG_H -c "$zsrc/$c.c" -o "$dir/build/zlib/$c.o"
done
emar rcs "$prefix/lib/libz.a" "$dir/build/zlib/"*.o
cp "$zsrc/zlib.h" "$zsrc/zconf.h" "$prefix/include/"
configure libzip libzip-1.7.3 "${libzip_options[@]}"
build libzip --target install
configure libxml2 libxml2-2.9.14 "${libxml2_options[@]}"
build libxml2 --target install
echo "$recipe" >"$stamp"
echo "web deps: zlib, libzip and libxml2 are built in $prefix"
