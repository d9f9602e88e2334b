#!/usr/bin/env bash
# The tree follows .clang-format: every C++ source and header, as formatted
# by clang-format, is unchanged.
#   format_check.sh <clang-format> <source dir>
set -u
format=$1 root=$2
cd "$root" || exit 1
mapfile -t files < <(find apps bench examples fuzz include python src tests -name '*.cpp' -o -name '*.h' | sort)
bad=0
for f in "${files[@]}"; do
  if ! "$format" --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "not formatted: $f (run: $format -i $f)"
    bad=$((bad + 1))
  fi
done
echo "format_check: $((${#files[@]} - bad)) passed, $bad failed"
test $bad -eq 0
