#!/usr/bin/env bash
# Builds the library to WebAssembly into build-web/ (scripts/setup.sh --web
# installs the toolchain):
#   build-web/dorovodoz.wasm          the module alone, to measure it
#   build-web/site/dorovodoz-module.js  the module with its .wasm embedded
#   build-web/site/dorovodoz.js       the API: await dorovodoz.convert(files, options)
#   build-web/site/index.html         the converter page (page.js, page.css, and
#                                     dorovodoz-worker.js, its worker's script)
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v emcmake >/dev/null; then
  echo "web.sh: emcmake is missing (scripts/setup.sh --web installs emscripten)" >&2
  exit 1
fi
# The toolchain's scripts find acorn and the like there.
export NODE_PATH=/usr/share/nodejs
out=build-web
# zlib, libzip and libxml2, which RDML files need, built to WebAssembly from
# Debian's upstream tarballs (downloaded and checked once per build folder).
apps/web/deps/build.sh $out/deps
# Header-only declarations the build takes from the system (RapidJSON,
# xxHash), in a folder of their own: the system's other headers must not
# come before the toolchain's.
mkdir -p $out/include
ln -sfn /usr/include/rapidjson $out/include/rapidjson
ln -sfn /usr/include/xxhash.h $out/include/xxhash.h
# Optimised for speed: a trace converts about four times faster than at -Os,
# for a module a good deal larger (yet well within 1 MB gzipped).
emcmake cmake -S . -B $out -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DDOROVODOZ_BUILD_TESTS=OFF -DDOROVODOZ_BUILD_BENCH=OFF -DDOROVODOZ_PYTHON=OFF \
  -DRAPIDJSON_INCLUDE_DIR="$PWD/$out/include" -DDZ_WEB_INCLUDE_DIR="$PWD/$out/include" \
  -DDZ_WEB_DEPS_PREFIX="$PWD/$out/deps/prefix" >/dev/null
cmake --build $out -j2 "$@"
wasm=$out/dorovodoz.wasm
echo "web.sh: $wasm $(stat -c %s $wasm) bytes, $(gzip -9c $wasm | wc -c) gzipped"
echo "web.sh: the site is in $out/site"
