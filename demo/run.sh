#!/bin/sh
# The demo road: a fresh sandbox router root, then real method calls through
# rpc-host with their answers printed. Usage: demo/run.sh [BUILD_DIR]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)

root=$(mktemp -d /tmp/wg-client-demo-XXXXXX)
cp -a "$top/files/." "$root/"
cp -a "$top/tests/fixtures/root/." "$root/"
cp -a "$here/root/." "$root/"
cp -a "$top/tests/fakes/root/." "$root/"
mkdir -p "$root/tmp" "$root/usr/bin" "$root/etc/wireguard/token" "$root/fake/ubus"
chmod 600 "$root"/etc/config/*
ln -sf "$(command -v wg)" "$root/usr/bin/wg"

export WG_CLIENT_ROOT="$root"
export PATH="$top/tests/fakes/bin:$PATH"

step() {
    params=${2:-"{}"}
    printf '\n$ rpc-host call wg_client %s %s\n' "$1" "$params"
    "$build/rpc-host" call wg_client "$1" "$params"
}

# Reads one member of the last answer: the demo learns numbers as a caller would.
json_get() {
    python3 -c 'import json,sys; d=json.load(sys.stdin); exec("print(" + sys.argv[1] + ")")' "$1"
}

echo "Sandbox root: $root"
echo "Methods:"; "$build/rpc-host" list wg_client | tr '\n' ' '; echo

for road in "$here"/road.d/*.sh; do
    [ -f "$road" ] && . "$road"
done

printf '\nThe wireguard package now holds:\n'
"$build/quci" show wireguard | head -n 60
echo
echo "Demo root kept at $root"
