#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need
# (python3: the demo reads answers with it, a test crafts archives with it;
# binutils: readelf, for the libraries the packaged programs need;
# dnsmasq-base: the program alone, the router's DNS server in the tunnel's
# DNS tests).
# Runs as root on a fresh Debian 12; does nothing when all are present.
set -eu

packages="cmake g++ make pkg-config libjansson-dev libgtest-dev libgmock-dev \
libbenchmark-dev libcpp-httplib-dev libssl-dev libmicrohttpd-dev nettle-dev openssl \
wireguard-tools curl unzip zip tar iproute2 procps ca-certificates time busybox python3 binutils dnsmasq-base"

[ $# -gt 0 ] && packages="$packages $*"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "setup-deps: missing packages:$missing (run as root to install them)" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# The package lists may be absent or stale on a fresh machine.
if ! apt-get install -y --no-install-recommends $missing; then
    apt-get update
    apt-get install -y --no-install-recommends $missing
fi
