#!/usr/bin/env bash
# tracelet's man page, made from its help at build time. The generator on
# small helps of both layouts (options in one list, options in groups
# headed by a line ending in ':') against the pages they must give; then
# the built page against tracelet: every option of the help is an option
# of the page, it renders without warnings, and its compressed copy is the
# same page. Skipped (77) without groff.
#   man_page.sh <tracelet> <built page> <man_page.awk> <cases folder> <scratch dir>
set -u
source "$(dirname "${BASH_SOURCE[0]}")/check.sh"
tracelet=$1 page=$2 generator=$3 cases=$4 work=$5
command -v groff >/dev/null || { echo "man_page: skipped (groff is not installed)"; exit 77; }
rm -rf "$work" && mkdir -p "$work"

warnings() { groff -man -ww -z "$1" 2>&1; }

# Each case: NAME.help and the page NAME.1 it gives.
count=0
for help in "$cases"/*.help; do
  name=$(basename "$help" .help)
  count=$((count + 1))
  awk -f "$generator" -v name=prog -v section=1 -v version=2.1 -v "summary=dumps files" \
    -v "manual=User Commands" <"$help" >"$work/$name.1"
  check "$name: the page" diff "$cases/$name.1" "$work/$name.1"
  check "$name: renders without warnings" test -z "$(warnings "$work/$name.1")"
done
check "both layouts were tried" test "$count" -ge 2

version=$("$tracelet" --version | sed 's/^tracelet //')
check "the page is tracelet's, of its version" \
  grep -qxF ".TH TRACELET 1 \"\" \"tracelet $version\" \"User Commands\"" "$page"
check "the installed copy is the page" cmp -s <(gzip -dc "$page.gz") "$page"
check "the page renders without warnings" test -z "$(warnings "$page")"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS; do
  check "the page has $section" grep -qx ".SH $section" "$page"
done
# The names of the options: in the help, an indented line starting with
# '-', names up to two spaces; in the page, the bold words of the tags.
"$tracelet" -h | awk '/^  *-/ { sub(/^ +/, ""); sub(/  .*/, ""); n = split($0, names, /, +/)
  for (i = 1; i <= n; i++) { sub(/[ [=].*/, "", names[i]); print names[i] } }' | sort >"$work/help.options"
sed -n '/^\.TP$/{n;p;}' "$page" | sed 's/\\-/-/g' | grep -o '\\fB[^\\]*\\fR' | sed 's/^\\fB//; s/\\fR$//' |
  sort >"$work/page.options"
check "the help has options ($(wc -l <"$work/help.options"))" test "$(wc -l <"$work/help.options")" -ge 20
check "the page has every option of the help, and no other" diff "$work/help.options" "$work/page.options"
checks_done man_page
