#!/usr/bin/env bash
# The browser build's API at its limits (limits.js). Skips (status 77) when
# the site is not built (scripts/web.sh) or Node.js is missing.
#   web_limits.sh <source dir>
set -u
source=$1
site=$source/build-web/site
if [ ! -f "$site/dorovodoz-module.js" ] || [ ! -f "$site/dorovodoz.js" ]; then
  echo "SKIP: the site is not built (scripts/web.sh builds it into build-web/site)"
  exit 77
fi
if ! command -v node >/dev/null; then
  echo "SKIP: Node.js is not installed"
  exit 77
fi
exec node "$(dirname "${BASH_SOURCE[0]}")/limits.js" "$site" "$source/examples"
