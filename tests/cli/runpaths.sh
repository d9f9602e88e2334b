#!/usr/bin/env bash
# Every program and library the build makes searches for libraries only in
# absolute folders or folders relative to itself ($ORIGIN): no empty entry
# (which means the current folder) and no relative one in its RUNPATH or
# RPATH.
#   runpaths.sh <build dir> <tracelet> <library folder, relative to the prefix>
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
build=$1 tracelet=$2 libdir=$3
command -v readelf >/dev/null || { echo "runpaths: skipped (readelf is not installed)"; exit 77; }

elves=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  elves=$((elves + 1))
  while IFS= read -r path; do
    bad=$(awk -v RS=: '$0 == "" || ($0 !~ /^\// && $0 !~ /^\$ORIGIN(\/|$)/ && $0 !~ /^\$\{ORIGIN\}(\/|$)/) { print "[" $0 "]" }' <<<"$path"$'\n')
    check "${file#"$build"/}: search path '$path' has only absolute and \$ORIGIN entries" test -z "$(tr -d '\n' <<<"$bad")"
  done < <(readelf -d "$file" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
done < <(find "$build" -type f ! -path '*/CMakeFiles/*' ! -path "$build/tests/cli/work/*" \( -perm -u+x -o -name '*.so' -o -name '*.so.*' \) -print0)
check "the build's programs and libraries were found ($elves)" test "$elves" -ge 10
check "tracelet finds the library beside it, as installed" \
  test "$(readelf -d "$tracelet" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')" = "\$ORIGIN/../$libdir"
checks_done runpaths
