#!/usr/bin/env bash
# The browser build's API against the native tracelet (compare.js) on the
# examples and the fuzz seed corpora. Skips (status 77) when the site is not
# built (scripts/web.sh) or Node.js is missing.
#   web_api.sh <tracelet> <source dir> <scratch dir>
set -u
tracelet=$1 source=$2 work=$3
site=$source/build-web/site
if [ ! -f "$site/dorovodoz-module.js" ] || [ ! -f "$site/dorovodoz.js" ]; then
  echo "SKIP: the site is not built (scripts/web.sh builds it into build-web/site)"
  exit 77
fi
if ! command -v node >/dev/null; then
  echo "SKIP: Node.js is not installed"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work"
exec node "$(dirname "${BASH_SOURCE[0]}")/compare.js" "$site" "$tracelet" "$work" \
  "$source/examples" "$source"/fuzz/corpus/*/
