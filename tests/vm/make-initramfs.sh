#!/bin/sh
# make-initramfs.sh PACKAGES OUTPUT - the guest's initramfs: busybox-static,
# the guest's /init, and the kernel modules the guest loads (virtio and 9p to
# reach this machine's files, overlayfs for a writable root over them, veth
# and WireGuard for the roads), with the order to load them in.
#
# PACKAGES is the folder scripts/setup-vm.sh unpacked the kernel and
# busybox-static into. depmod writes its tables into that unpacked tree, never
# into this machine's /lib/modules.
set -eu

packages="$(cd "$1" && pwd)"
output="$2"
here="$(cd "$(dirname "$0")" && pwd)"
modules="virtio_pci 9pnet_virtio 9p overlay veth wireguard"

# setup-vm.sh keeps a single kernel, linux-image-VERSION.
set -- "$packages"/linux-image-*-amd64
kernel_tree="$1"
version="${kernel_tree##*/linux-image-}"
[ -d "$kernel_tree/lib/modules/$version" ] ||
    { echo "make-initramfs: no kernel modules under $packages" >&2; exit 1; }

stage="$(mktemp -d "${output}.stage.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/bin" "$stage/dev" "$stage/proc" "$stage/sys" "$stage/lib/modules"
cp "$packages/busybox-static/bin/busybox" "$stage/bin/busybox"
cp "$here/guest/init" "$stage/init"
chmod 755 "$stage/init" "$stage/bin/busybox"

# modprobe lists each module after the ones it needs; a module needed twice
# is loaded at its first place.
depmod -b "$kernel_tree" "$version"
for module in $modules; do
    modprobe -d "$kernel_tree" -S "$version" --show-depends "$module"
done | sed -n "s|^insmod $kernel_tree/lib/modules/$version/||p" | sed 's/ .*//' |
    awk '!seen[$0]++' > "$stage/lib/modules/load-order"
while read -r module; do
    cp "$kernel_tree/lib/modules/$version/$module" "$stage/lib/modules/"
done < "$stage/lib/modules/load-order"
sed -i 's|.*/||' "$stage/lib/modules/load-order"

(cd "$stage" && find . | LC_ALL=C sort | cpio --quiet -o -H newc -R 0:0) > "$output.new"
mv -f "$output.new" "$output"
