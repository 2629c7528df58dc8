#!/bin/sh
# setup-vm.sh DIR - what the VM suite needs: qemu, kmod and cpio installed
# as Debian packages, with dnsmasq (its program alone) as the router's DNS
# server in the guest and jq to read the module's answers; and two
# packages unpacked under DIR without being installed: Debian's current
# kernel (its WireGuard module is what the guest runs) and busybox-static
# (the guest's first shell). Neither may be installed here: the kernel is
# not this machine's, and busybox-static conflicts with the busybox package
# that the other suites use.
#
# A package already unpacked at its candidate version is not fetched again.
set -eu

dir="$1"
here="$(dirname "$0")"
sh "$here/setup-deps.sh" qemu-system-x86 kmod cpio dnsmasq-base jq

# linux-image-amd64 is only a pointer to the versioned kernel package.
kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1
}

candidate() {
    apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: //p' | grep -v '^(none)$' || true
}

# Fresh machines may have no package lists yet.
kernel="$(kernel_package)"
if [ -z "$kernel" ] || [ -z "$(candidate "$kernel")" ] || [ -z "$(candidate busybox-static)" ]; then
    apt-get update >/dev/null
    kernel="$(kernel_package)"
fi
[ -n "$kernel" ] || { echo "setup-vm: apt-cache names no kernel for linux-image-amd64" >&2; exit 1; }

# unpack PACKAGE: DIR/PACKAGE holds the package's files, DIR/PACKAGE.version
# the version they come from.
unpack() {
    package="$1"
    version="$(candidate "$package")"
    [ -n "$version" ] || { echo "setup-vm: no candidate for $package" >&2; exit 1; }
    [ "$(cat "$dir/$package.version" 2>/dev/null)" = "$version" ] && return 0
    rm -rf "$dir/$package" "$dir/$package.version" "$dir/download"
    mkdir -p "$dir/download"
    # The lists may name a version the mirror has replaced since.
    if ! (cd "$dir/download" && apt-get download -q "$package=$version" >/dev/null 2>&1); then
        apt-get update >/dev/null
        version="$(candidate "$package")"
        (cd "$dir/download" && apt-get download -q "$package=$version" >/dev/null)
    fi
    dpkg -x "$dir"/download/*.deb "$dir/$package"
    rm -rf "$dir/download"
    printf '%s\n' "$version" > "$dir/$package.version"
}

mkdir -p "$dir"
# Only one kernel is kept: the one linux-image-amd64 names now.
for old in "$dir"/linux-image-*; do
    case "$old" in
    "$dir/$kernel" | "$dir/$kernel.version" | "$dir/linux-image-*") ;;
    *) rm -rf "$old" ;;
    esac
done
unpack "$kernel"
unpack busybox-static
