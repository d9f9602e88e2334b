#!/usr/bin/env bash
# The converter page in headless Chromium (page_test.mjs) against the native
# tracelet. Uses the report browser test's locked packages (puppeteer-core),
# installed with npm ci into the scratch folder when the lock file changed.
# Skips (status 77) when the site is not built (scripts/web.sh), or Node,
# npm or Chromium is missing.
#   web_page.sh <tracelet> <source dir> <scratch dir>
set -u
tracelet=$1 source=$2 work=$3
site=$source/build-web/site
locks=$source/tests/browser
for file in index.html page.js dorovodoz-worker.js; do
  if [ ! -f "$site/$file" ]; then
    echo "SKIP: the site is not built (scripts/web.sh builds it into build-web/site)"
    exit 77
  fi
done
for tool in node npm; do
  if ! command -v $tool >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup.sh --tests installs Node.js and npm)"
    exit 77
  fi
done
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "SKIP: Chromium is not installed (scripts/setup.sh --tests installs Debian's chromium)"
  exit 77
fi
modules=$work/node
mkdir -p "$modules"
if ! cmp -s "$locks/package-lock.json" "$modules/package-lock.json" || ! cmp -s "$locks/package.json" "$modules/package.json" ||
  [ ! -f "$modules/node_modules/puppeteer-core/package.json" ]; then
  rm -f "$modules/package-lock.json"
  cp "$locks/package.json" "$locks/package-lock.json" "$modules/"
  if ! (cd "$modules" && npm ci --no-audit --no-fund --loglevel=error); then
    rm -f "$modules/package-lock.json"
    echo "SKIP: puppeteer-core could not be installed (npm ci in $modules failed)"
    exit 77
  fi
fi
rm -rf "$work/run" && mkdir -p "$work/run"
exec node "$(dirname "${BASH_SOURCE[0]}")/page_test.mjs" --site "$site" --tracelet "$tracelet" \
  --examples "$source/examples" --work "$work/run" --modules "$modules/node_modules" --chromium "$browser"
