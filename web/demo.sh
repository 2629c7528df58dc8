#!/bin/sh
# demo.sh - `make demo-web`: the demo road's sandbox root, then the web page
# served on it until Ctrl-C, with a provider fake on 127.0.0.1 behind the
# AzireVPN and Mullvad forms for as long as it serves.
# Usage: web/demo.sh [BUILD_DIR]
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

# The demo road's own provider fake has stopped; this one lives as long as
# the server (it ends with the process that started it, which becomes the
# server below).
if [ -x "$build/provider-fake" ]; then
    port_file="$root/provider-fake-web.port"
    PROVIDER_FAKE_LIFE=0 "$build/provider-fake" "$top/tests/fixtures/providers" "$port_file" \
        "$root/provider-fake-web.log" &
    waited=0
    while [ ! -s "$port_file" ] && [ "$waited" -lt 100 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    [ -s "$port_file" ] || { echo "demo-web: the provider fake did not start" >&2; exit 1; }
    fake_url="http://127.0.0.1:$(cat "$port_file")"
    "$build/quci" set "wireguard.global.azirevpn_api=$fake_url"
    "$build/quci" set "wireguard.global.mullvad_api=$fake_url"
    echo "Provider fake (AzireVPN and Mullvad) at $fake_url"
fi

password=${DEMO_WEB_PASSWORD:-$(od -An -N9 -tx1 /dev/urandom | tr -d ' \n')}
printf '%s\n' "$password" | "$build/rpc-host" passwd 2>/dev/null

echo "Demo root: $root"
if [ -z "${DEMO_WEB_PASSWORD:-}" ]; then
    echo "Log in with the demo password: $password"
fi
echo "Stop the server with Ctrl-C."
exec "$build/rpc-host" serve --listen "$listen" --web "$here"
