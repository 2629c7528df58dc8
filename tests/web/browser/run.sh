#!/bin/sh
# run.sh - the browser test of the web page, for ctest: makes sure Debian's
# chromium, puppeteer-core and axe-core are there, checks the page's field
# rules against wg and ip (checks_test.mjs), then drives the page against
# `rpc-host serve` (page_test.js). With a second argument it runs that
# script of this folder instead (`make bench`: render_bench.js). Exits 77,
# which ctest counts as skipped, only when chromium cannot be installed on
# this machine.
# Usage: run.sh BUILD_DIR [SCRIPT]
set -eu

build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
chromium=/usr/bin/chromium

if [ ! -x "$chromium" ]; then
    log="$build/web-browser-setup.log"
    if ! sh "$top/scripts/setup-deps.sh" chromium >"$log" 2>&1 || [ ! -x "$chromium" ]; then
        echo "SKIPPED: chromium cannot be installed on this machine; see $log"
        tail -n 5 "$log" || true
        exit 77
    fi
fi
if ! command -v npm >/dev/null 2>&1; then
    sh "$top/scripts/setup-deps.sh" nodejs npm
fi

# The npm packages go into the build directory, never into the source tree;
# they are installed again only when the lock file changed.
modules="$build/web-browser"
mkdir -p "$modules"
if ! cmp -s "$here/package-lock.json" "$modules/package-lock.json" ||
   [ ! -d "$modules/node_modules/puppeteer-core" ] || [ ! -d "$modules/node_modules/axe-core" ]; then
    cp "$here/package.json" "$here/package-lock.json" "$modules/"
    (cd "$modules" && npm ci --no-audit --no-fund --loglevel=error)
fi

if [ -n "${2:-}" ]; then
    NODE_PATH="$modules/node_modules" exec node "$here/$2" "$build" "$top" "$chromium"
fi
node "$here/checks_test.mjs" "$build" "$top"
NODE_PATH="$modules/node_modules" exec node "$here/page_test.js" "$build" "$top" "$chromium"
