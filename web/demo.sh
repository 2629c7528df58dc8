#!/bin/sh
# demo.sh - `make demo-web`: the demo road's sandbox root, then the web page
# served on it until Ctrl-C. Usage: web/demo.sh [BUILD_DIR]
#   DEMO_WEB_LISTEN    address to listen on (default 127.0.0.1:8080)
#   DEMO_WEB_PASSWORD  the login password (default: a new random one, shown once)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
listen=${DEMO_WEB_LISTEN:-127.0.0.1:8080}

log=$(mktemp /tmp/wg-client-demo-web-XXXXXX.log)
sh "$top/demo/run.sh" "$build" >"$log" 2>&1 || { cat "$log"; exit 1; }
root=$(sed -n 's/^Demo root kept at //p' "$log" | tail -n 1)
[ -d "$root" ] || { echo "demo-web: the demo did not leave a root (see $log)" >&2; exit 1; }
rm -f "$log"

export WG_CLIENT_ROOT="$root"
export PATH="$top/tests/fakes/bin:$PATH"

# The fake bus reports the tunnel up on the loopback device once it is
# started, so the status panel shows live counters.
status="$root/fake/ubus/network.interface.wgclient.status"
[ -f "$status" ] || printf '{"up":true,"l3_device":"lo"}\n' >"$status"

password=${DEMO_WEB_PASSWORD:-$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')}
printf '%s\n' "$password" | "$build/rpc-host" passwd 2>/dev/null

echo "Demo root: $root"
if [ -z "${DEMO_WEB_PASSWORD:-}" ]; then
    echo "Log in with the demo password: $password"
fi
echo "Stop the server with Ctrl-C."
exec "$build/rpc-host" serve --listen "$listen" --web "$here"
