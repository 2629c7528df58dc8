#!/bin/sh
# run-road.sh KERNEL INITRAMFS BUILD ROAD RESULTS - boots one guest under
# qemu (TCG, never KVM) and runs one road of tests/vm/roads in it.
#
# The guest sees this machine's "/" read-only and RESULTS read-write; it has
# no network device, so nothing a road sends leaves it. The road's log, its
# exit status and the guest's console come back in RESULTS. A guest still
# running after WG_VM_TIME_LIMIT seconds (150 by default) is killed.
#
# Exits with the road's status; 77 (skipped) when qemu cannot start a guest
# here, or 1 instead when WG_VM_REQUIRED is set, as in CI.
set -u

kernel="$1"
initramfs="$2"
build="$3"
road="$4"
results="$5"
limit="${WG_VM_TIME_LIMIT:-150}"
source="$(cd "$(dirname "$0")/../.." && pwd)"

cannot_run() {
    echo "vm: $*" >&2
    [ -n "${WG_VM_REQUIRED:-}" ] && exit 1
    exit 77
}

show_console() {
    echo "vm: last lines of the guest's console:"
    tail -n 30 "$results/console.log" 2>/dev/null | sed 's/^/    /'
}

qemu="$(command -v qemu-system-x86_64)" ||
    cannot_run "qemu-system-x86_64 is not installed (scripts/setup-vm.sh installs it)"
[ -f "$kernel" ] && [ -f "$initramfs" ] ||
    cannot_run "no guest kernel or initramfs (make test-vm builds them)"

rm -rf "$results"
mkdir -p "$results"
# The guest's init reads these values; they are quoted for its shell.
quote() {
    printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}
{
    echo "VM_ROAD=$(quote "$road")"
    echo "VM_RESULTS=$(quote "$results")"
    echo "VM_SOURCE=$(quote "$source")"
    echo "VM_BUILD=$(quote "$build")"
} > "$results/job"

# -virtfs doubles a comma inside a value.
share() {
    printf '%s' "$1" | sed 's/,/,,/g'
}

started="$(date +%s.%N)"
timeout -k 5 "$limit" "$qemu" -accel tcg -cpu max -smp 1 -m 512 \
    -nodefaults -no-user-config -display none -monitor none -no-reboot \
    -serial "file:$results/console.log" \
    -kernel "$kernel" -initrd "$initramfs" \
    -append "console=ttyS0 quiet panic=-1" \
    -virtfs "local,path=/,mount_tag=host,readonly=on,security_model=none,multidevs=remap" \
    -virtfs "local,path=$(share "$results"),mount_tag=results,security_model=none" \
    </dev/null >"$results/qemu.out" 2>&1 &
guest=$!
# A runner stopped from outside takes its guest with it; timeout passes
# the signal on to qemu.
trap 'kill "$guest" 2>/dev/null; wait "$guest"; exit 1' INT TERM HUP
wait "$guest"
qemu_status=$?
trap - INT TERM HUP
finished="$(date +%s.%N)"

if [ "$qemu_status" -eq 124 ] || [ "$qemu_status" -eq 137 ]; then
    [ -f "$results/road.log" ] && cat "$results/road.log"
    echo "vm: the guest did not finish within ${limit} s and was killed"
    show_console
    exit 1
fi
if [ ! -f "$results/booted" ]; then
    if [ ! -s "$results/console.log" ]; then
        cannot_run "qemu could not start a guest: $(tr '\n' ' ' < "$results/qemu.out")"
    fi
    echo "vm: the guest did not boot"
    show_console
    exit 1
fi

[ -f "$results/road.log" ] && cat "$results/road.log"
awk -v started="$started" -v finished="$finished" -v booted="$(cat "$results/booted")" \
    'BEGIN { printf "vm: guest ran %.1f s, its kernel booted in %.1f s\n", finished - started, booted }'
if [ ! -f "$results/status" ]; then
    echo "vm: the road did not finish"
    show_console
    exit 1
fi
# A road's failure is a failure, whatever status its last command left.
[ "$(cat "$results/status")" = 0 ] || exit 1
