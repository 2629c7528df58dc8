#!/bin/sh
# Installs what the AArch64 cross build and its emulated test run need:
# Debian's cross compiler, qemu's user-mode emulator and the arm64 builds of
# the libraries the module and its tests link. Adds the arm64 architecture
# to dpkg when it is missing; the rest is setup-deps.sh, which installs only
# what is missing.
#
# The programs run against the arm64 multiarch C and C++ runtimes, found by
# /lib/ld-linux-aarch64.so.1 as on a real system, not against the cross
# compiler's copies: qemu's -L prefix for those hangs every forked child.
# qemu-user comes without its binfmt companion, which would register
# handlers with the kernel for the whole machine; the run does not need them.
set -eu

# rpc-host's web server links libmicrohttpd (with GnuTLS) and nettle.
packages="g++-aarch64-linux-gnu qemu-user libc6:arm64 libstdc++6:arm64 \
libjansson-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64 \
libmicrohttpd-dev:arm64 nettle-dev:arm64"

if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "setup-arm64: dpkg has no arm64 architecture (run as root to add it)" >&2
        exit 1
    fi
    dpkg --add-architecture arm64
    # The lists hold no arm64 packages until they are fetched again.
    apt-get update
fi

exec sh "$(dirname "$0")/setup-deps.sh" $packages
