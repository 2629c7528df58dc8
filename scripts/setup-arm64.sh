#!/bin/sh
# Installs what the AArch64 cross build and its emulated test run need:
# Debian's cross compiler, qemu's user-mode emulator and the arm64 builds of
# the libraries the module and its tests link. Does nothing when all are
# present; adds the arm64 architecture to dpkg only when it is missing.
#
# The programs run against the arm64 multiarch C and C++ runtimes, found by
# /lib/ld-linux-aarch64.so.1 as on a real system, not against the cross
# compiler's copies: qemu's -L prefix for those hangs every forked child.
set -eu

native="g++-aarch64-linux-gnu qemu-user"
# rpc-host's web server links cpp-httplib and libcrypto.
foreign="libc6:arm64 libstdc++6:arm64 libjansson-dev:arm64 libgtest-dev:arm64 \
libgmock-dev:arm64 libcpp-httplib-dev:arm64 libssl-dev:arm64"

installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

missing=""
for p in $native $foreign; do
    installed "$p" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "setup-arm64: missing packages:$missing (run as root to install them)" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
updated=no
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    dpkg --add-architecture arm64
    # The lists hold no arm64 packages until they are fetched again.
    apt-get update
    updated=yes
fi

# qemu-user alone: its binfmt companion would register handlers with the
# kernel for the whole machine, and the test run does not need them.
if ! apt-get install -y --no-install-recommends $missing; then
    [ "$updated" = yes ] && exit 1
    apt-get update
    apt-get install -y --no-install-recommends $missing
fi
