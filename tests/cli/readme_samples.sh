#!/usr/bin/env bash
# The README's samples of output are what real commands print. Before each
# sample block the README holds, in an HTML comment, the command that
# produces the block:
#
#   <!-- sample: $TRACELET -l -i examples/plate_384.qdx | excerpt '^Plate_' -->
#   ```
#   (the command's standard output, exactly)
#   ```
#
# The comment may run over several lines; its lines are the script. Each
# sample runs under bash in a fresh folder holding a copy of examples/
# (every file dated SOURCE_DATE_EPOCH), with TRACELET (the converter),
# SOURCE (the source tree), SOURCE_DATE_EPOCH, TZ=UTC and LC_ALL=C set and
# these helpers:
#   excerpt ERE...  the lines that match one of the expressions (or lie
#                   in a range written /FROM/,/TO/, both ends included),
#                   with a line "..." for each run of lines left out
#   clip WIDTH      a line longer than WIDTH cut at its last blank before
#                   WIDTH, followed by " ..."
# A sample that needs another program (`<!-- sample needs=snakemake: ...`)
# is skipped, with a note, unless --all is given and the program is there.
#
#   readme_samples.sh [--update] [--all] <tracelet> <source dir> [<scratch dir>]
#
# Without --update every sample is compared with its block, and a block
# that differs fails the run with a diff that names the sample's line.
# With --update the README's blocks are rewritten with what the commands
# print (then review the change with git diff).
set -u
update=0 all=0
while [ $# -gt 0 ]; do
  case $1 in
    --update) update=1; shift ;;
    --all) all=1; shift ;;
    *) break ;;
  esac
done
if [ $# -lt 2 ]; then
  echo "usage: $0 [--update] [--all] <tracelet> <source dir> [<scratch dir>]" >&2
  exit 1
fi
tracelet=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
source=$(cd "$2" && pwd)
readme=$source/README.md
[ -x "$tracelet" ] || { echo "no converter at $tracelet" >&2; exit 1; }
if [ $# -ge 3 ]; then
  work=$(realpath -m "$3")
  # The scratch folder is emptied first: never the tree itself.
  case $source/ in "$work"/*) echo "the scratch folder $work holds the source tree" >&2; exit 1 ;; esac
  rm -rf "$work" && mkdir -p "$work" || exit 1
else
  work=$(mktemp -d) && trap 'rm -rf "$work"' EXIT
fi

export TRACELET=$tracelet SOURCE=$source SOURCE_DATE_EPOCH=1796000000 TZ=UTC LC_ALL=C

excerpt() {
  awk 'BEGIN {
         for (i = 1; i < ARGC; i++) {
           a = ARGV[i]; from[i] = a
           if (a ~ /^\/.*\/,\/.*\/$/) {
             j = index(a, "/,/"); from[i] = substr(a, 2, j - 2); to[i] = substr(a, j + 3, length(a) - j - 3); range[i] = 1
           }
         }
         n = ARGC - 1; ARGC = 1
       }
       {
         keep = 0
         for (i = 1; i <= n; i++) {
           if (!range[i]) { if ($0 ~ from[i]) keep = 1; continue }
           if (!on[i] && $0 ~ from[i]) on[i] = 1
           if (on[i]) { keep = 1; if ($0 ~ to[i]) on[i] = 0 }
         }
       }
       keep { if (gap) print "..."; gap = 0; print; next }
       { gap = 1 }
       END { if (gap) print "..." }' "$@"
}
clip() {
  awk -v width="$1" 'length($0) <= width { print; next }
       { cut = substr($0, 1, width); while (cut != "" && substr(cut, length(cut)) != " ") cut = substr(cut, 1, length(cut) - 1)
         if (cut == "") cut = substr($0, 1, width) " "
         print cut "..." }'
}
export -f excerpt clip

mapfile -t lines <"$readme"
total=${#lines[@]}
out=()         # the README as --update writes it
failed=0 ran=0 skipped=0
i=0
while [ $i -lt $total ]; do
  line=${lines[$i]}
  out+=("$line")
  if [[ ! $line =~ ^( *)'<!-- sample'(' needs='([A-Za-z0-9_.-]+))?':'(.*)$ ]]; then
    i=$((i + 1))
    continue
  fi
  at=$((i + 1))  # the comment's line number, for the messages
  indent=${BASH_REMATCH[1]}  # of a sample inside a list item
  needs=${BASH_REMATCH[3]}
  command=${BASH_REMATCH[4]}
  # The command runs to the line that closes the comment.
  while [[ $command != *'-->'* ]]; do
    i=$((i + 1))
    if [ $i -ge $total ]; then echo "README.md:$at: the sample comment is not closed" >&2; exit 1; fi
    out+=("${lines[$i]}")
    command+=$'\n'${lines[$i]}
  done
  command=${command%%-->*}
  i=$((i + 1))
  if [ $i -ge $total ] || [[ ${lines[$i]} != "$indent"'```'* ]]; then
    echo "README.md:$at: the sample comment is not followed by a \`\`\` block" >&2
    exit 1
  fi
  out+=("${lines[$i]}")
  i=$((i + 1))
  expected=()
  while [ $i -lt $total ] && [ "${lines[$i]}" != "$indent"'```' ]; do
    expected+=("${lines[$i]#"$indent"}")
    i=$((i + 1))
  done
  if [ $i -ge $total ]; then echo "README.md:$at: the sample block is not closed" >&2; exit 1; fi

  if [ -n "$needs" ] && { [ $all -eq 0 ] || ! command -v "$needs" >/dev/null; }; then
    echo "SKIP: README.md:$at needs $needs (run with --all where it is installed)"
    skipped=$((skipped + 1))
    for l in "${expected[@]}"; do out+=("${l:+$indent}$l"); done
    continue
  fi

  dir=$work/sample-$at
  mkdir -p "$dir" && cp -RL "$source/examples" "$dir/" && find "$dir/examples" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  (cd "$dir" && timeout 120 bash -c "$command") >"$dir.out" 2>"$dir.err"
  ran=$((ran + 1))
  mapfile -t actual <"$dir.out"
  if [ ${#actual[@]} -eq 0 ]; then
    echo "FAIL: README.md:$at: the sample's command printed nothing:$command"
    sed 's/^/  stderr: /' "$dir.err"
    failed=$((failed + 1))
    for l in "${expected[@]}"; do out+=("${l:+$indent}$l"); done
    continue
  fi
  for l in "${actual[@]}"; do out+=("${l:+$indent}$l"); done
  if [ $update -eq 0 ] && ! diff -q <(printf '%s\n' "${expected[@]}") <(printf '%s\n' "${actual[@]}") >/dev/null; then
    echo "FAIL: README.md:$at: the sample differs from what its command prints:$command"
    diff -u --label "README.md:$at (the README)" --label "README.md:$at (the command)" \
      <(printf '%s\n' "${expected[@]}") <(printf '%s\n' "${actual[@]}")
    [ -s "$dir.err" ] && sed 's/^/  stderr: /' "$dir.err"
    failed=$((failed + 1))
  fi
done

if [ $update -eq 1 ]; then
  printf '%s\n' "${out[@]}" >"$work/README.md"
  if cmp -s "$work/README.md" "$readme"; then
    echo "readme_samples: $ran samples, the README already shows them"
  else
    cp "$work/README.md" "$readme"
    echo "readme_samples: $ran samples, README.md rewritten (see git diff README.md)"
  fi
  [ $failed -eq 0 ]
  exit
fi
[ $ran -gt 0 ] || { echo "FAIL: no sample found in README.md"; failed=1; }
echo "readme_samples: $((ran - failed)) passed, $failed failed, $skipped skipped"
[ $failed -eq 0 ]
