#!/usr/bin/env bash
# The bundled example files are exactly what the generator writes.
#   examples_regenerate.sh <make_examples> <examples dir> <scratch dir>
set -eu
rm -rf "$3" && mkdir -p "$3"
"$1" "$3" >/dev/null
for f in run_4dye.fsa run_5dye.fsa run_le.fsa plate_96.qdt plate_384.qdx fragments_4dye.fsa fragments_5dye.fsa qpcr_96.qdx qpcr_melt_96.qdx qpcr_study.qdx genotypes_384.qdx; do
  cmp "$2/$f" "$3/$f"
done
echo "examples_regenerate: 11 passed, 0 failed"
