#!/usr/bin/env bash
# The pictures as a browser shows them: tracelet -g draws every example,
# headless Chromium renders each SVG to PNG, and the PNG holds pixels of
# every colour the picture promises (each dye of a trace, each detector of
# a plate, each call of a cluster plot) in its drawing area. Skips (status 77) without Chromium.
#   svg_chromium.sh <tracelet> <examples dir> <scratch dir>
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
tracelet=$1 examples=$2 work=$3
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "SKIP: Chromium is not installed (scripts/setup.sh --tests installs Debian's chromium)"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work"

"$tracelet" -s -g -o "$work" -i "$examples/run_*.fsa" "$examples/plate_*"; rc=$?
check "tracelet -g draws every example" test $rc -eq 0

# png_has <png> <x0> <y0> <x1> <y1> <#RRGGBB...>: every colour has pixels
# close to it inside the box. A small PNG reader (8-bit RGB or RGBA, no
# interlace), so that no imaging library is needed.
png_has() {
  python3 - "$@" <<'PY'
import struct, sys, zlib
path, box, colours = sys.argv[1], [int(v) for v in sys.argv[2:6]], sys.argv[6:]
data = open(path, "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
pos, idat = 8, b""
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    chunk = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
    elif kind == b"IDAT":
        idat += chunk
    pos += 12 + length
assert depth == 8 and ctype in (2, 6) and interlace == 0, (depth, ctype, interlace)
bpp = 3 if ctype == 2 else 4
raw, stride = zlib.decompress(idat), width * bpp
rows, prev, at = [], bytearray(stride), 0
for _ in range(height):
    kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
    at += 1 + stride
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b, c = prev[i], (prev[i - bpp] if i >= bpp else 0)
        if kind == 1: line[i] = (line[i] + a) & 255
        elif kind == 2: line[i] = (line[i] + b) & 255
        elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line)
    prev = line
seen = set()
for y in range(box[1], min(box[3], height)):
    line = rows[y]
    for x in range(box[0], min(box[2], width)):
        seen.add(bytes(line[x * bpp:x * bpp + 3]))
assert len(seen) > 2, "a blank picture"
for colour in colours:
    want = bytes.fromhex(colour.lstrip("#"))
    if not any(sum(abs(p - q) for p, q in zip(want, got)) <= 30 for got in seen):
        sys.exit("no pixel of %s in %s" % (colour, path))
PY
}

shot() {  # shot <svg> <png> <width> <height>
  timeout 60 "$browser" --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size="$3,$4" \
    --screenshot="$2" "file://$1" >/dev/null 2>&1
}

for f in run_4dye run_5dye run_le; do
  shot "$work/$f.fsa.svg" "$work/$f.png" 1400 520
  check "$f renders to PNG" test -s "$work/$f.png"
  # The plot area below the calls: the four dye colours.
  check "$f shows every dye" png_has "$work/$f.png" 70 92 1380 476 "#1F4FD8" "#1A9E3A" "#B8860B" "#D62728"
done
check "the five-dye run shows its fifth dye" png_has "$work/run_5dye.png" 70 92 1380 476 "#FF7F0E"
for f in plate_96.qdt plate_384.qdx; do
  shot "$work/$f.svg" "$work/$f.png" 1400 520
  check "$f renders to PNG" test -s "$work/$f.png"
  # Used wells are filled with their detector's colour.
  colours=$(grep -o 'class="well used"[^>]*fill="#[0-9A-F]*"' "$work/$f.svg" | sed 's/.*fill="//;s/"//' | sort -u)
  check "$f has filled wells" test -n "$colours"
  check "$f shows its detectors' colours" png_has "$work/$f.png" 0 0 1400 520 $colours
done

# The cluster plots of the allelic discrimination examples: each call's
# colour in the picture.
mkdir -p "$work/ad"
"$tracelet" -s -g --genotypes -o "$work/ad" "$examples/plate_96.qdt" "$examples/genotypes_384.qdx"; rc=$?
check "tracelet -g --genotypes draws the allelic discrimination examples" test $rc -eq 0
for f in plate_96.qdt genotypes_384.qdx; do
  svg=$work/ad/$f.genotypes.svg
  height=$((520 * $(grep -c '<g class="marker">' "$svg")))
  shot "$svg" "$work/ad/$f.png" 800 $height
  check "$f's cluster plot renders to PNG" test -s "$work/ad/$f.png"
  colours=$(grep -o '<g class="calls [a-z_]*" [a-z]*="#[0-9A-F]*"' "$svg" | sed 's/.*="//;s/"//' | sort -u)
  check "$f's cluster plot marks its calls" test -n "$colours"
  check "$f's cluster plot shows each call's colour" png_has "$work/ad/$f.png" 0 0 800 $height $colours
done

checks_done svg_chromium
