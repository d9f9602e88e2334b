#!/usr/bin/env bash
# The HTML report in headless Chromium (report_test.mjs): installs the Node
# test's locked packages (npm ci) into the build tree when the lock file
# changed, then runs it. Skips (status 77) without Chromium, Node or npm.
#   report_browser.sh <tracelet> <make_report_fixtures> <source dir> <work dir> [--bench | --pictures DIR]
# --pictures DIR makes the README's pictures of the report in DIR instead of
# checking (the build's target report_pictures).
set -u
tracelet=$1 fixtures=$2 src=$3 work=$4
shift 4
here=$src/tests/browser

browser=$(command -v chromium || command -v chromium-browser || true)
for tool in node npm; do
  if ! command -v $tool >/dev/null; then
    echo "SKIP: $tool is not installed (scripts/setup.sh --tests installs Node.js and npm)"
    exit 77
  fi
done
if [ -z "$browser" ]; then
  echo "SKIP: Chromium is not installed (scripts/setup.sh --tests installs Debian's chromium)"
  exit 77
fi

# The packages live beside the work folder, outside the source tree.
modules=$(dirname "$work")/node
mkdir -p "$modules"
if ! cmp -s "$here/package-lock.json" "$modules/package-lock.json" || ! cmp -s "$here/package.json" "$modules/package.json" ||
  [ ! -f "$modules/node_modules/puppeteer-core/package.json" ]; then
  rm -f "$modules/package-lock.json"
  cp "$here/package.json" "$here/package-lock.json" "$modules/"
  # npm ci keeps to the lock; a failed install leaves no lock copy behind, so
  # the next run tries again.
  if ! (cd "$modules" && npm ci --no-audit --no-fund --loglevel=error); then
    rm -f "$modules/package-lock.json"
    echo "FAIL: npm ci in $modules"
    exit 1
  fi
fi

exec node "$here/report_test.mjs" --tracelet "$tracelet" --fixtures "$fixtures" --source "$src" --work "$work" \
  --modules "$modules/node_modules" --chromium "$browser" "$@"
