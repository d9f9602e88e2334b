#!/usr/bin/env bash
# Builds tracelet and dumps the bundled example trace files and plate
# documents into out/ (text and XML, verbose, with the header section),
# then exports them for analysis into out/exports and draws their pictures
# (chromatograms and plate maps, SVG) into out/pictures.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Only the library and tracelet: no tests, benchmarks, fuzzers or Python
# module, so none of their packages are needed (scripts/test.sh turns them
# back on in the same folder).
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOROVODOZ_BUILD_TESTS=OFF \
  -DDOROVODOZ_BUILD_BENCH=OFF -DDOROVODOZ_BUILD_FUZZ=OFF -DDOROVODOZ_PYTHON=OFF -DDOROVODOZ_SANITIZE=OFF >/dev/null
cmake --build build -j "$(nproc)" --target tracelet
mkdir -p out
build/bin/tracelet -s -t -x -v -l -o out -i 'examples/*.fsa' 'examples/*.qd?'
echo "tracelet wrote:"
ls -l out
for f in out/*.xml; do xmllint --noout "$f"; done
echo "all XML outputs parse; first lines of out/run_4dye.fsa.txt:"
head -n 24 out/run_4dye.fsa.txt | cut -c1-120
echo
echo "structured report and feature table of run_4dye.fsa (also in out/report/run_4dye.fsa.txt):"
build/bin/tracelet -s -r -f -t -o out/report -i examples/run_4dye.fsa
sed -n '/^1.2 RUN/,/scan rate/p;/^Start of Feature Table/,/^$/p' out/report/run_4dye.fsa.txt
echo
echo "the detectors and the first wells of plate_384.qdx (also in out/plate_384.qdx.txt):"
sed -n '/^Detectors_Size/,/^3\t/p' out/plate_384.qdx.txt
sed -n '/^Plate_Size/,+4p' out/plate_384.qdx.txt | head -n 5 | cut -c1-120
echo
echo "exports of the examples into out/exports (FASTQ, SCF, tables, JSON) and a batch summary:"
build/bin/tracelet -s --fastq --scf --tsv --json --summary out/exports/summary.tsv -o out/exports \
  -i 'examples/*.fsa' 'examples/*.qd?'
cut -c1-100 out/exports/run_4dye.fsa.fastq
head -n 3 out/exports/run_4dye.fsa.tsv
head -n 3 out/exports/plate_96.qdt.tsv
cut -f1-3,5-12 out/exports/summary.tsv
echo
echo "pictures of every example into out/pictures (open them in a browser):"
build/bin/tracelet -s -g -o out/pictures -i 'examples/*.fsa' 'examples/*.qd?'
for f in out/pictures/*.svg; do xmllint --noout "$f"; done
ls -l out/pictures
