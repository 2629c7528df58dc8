#!/bin/sh
# qemu-wrap.sh BUILD_DIR PROGRAM... - lets programs of an AArch64 build be
# started by their usual path from the host, as the tests start rpc-host and
# quci (directly and through sh). Each program becomes a small script that runs
# the real binary, kept beside it as .PROGRAM.aarch64, under qemu-aarch64.
#
# ctest starts the test programs through the emulator itself; these are the
# programs the tests start in turn. The kernel's binfmt_misc could do the same
# for every aarch64 binary, but registering a handler there changes the whole
# machine and a container may not allow it at all.
set -eu

build="$(cd "$1" && pwd)"
shift
qemu="$(command -v qemu-aarch64 || command -v qemu-aarch64-static)" || {
    echo "qemu-wrap: no qemu-aarch64 on PATH (scripts/setup-arm64.sh installs it)" >&2
    exit 1
}
for name in "$@"; do
    program="$build/$name"
    real="$build/.$name.aarch64"
    # A fresh link has put the binary back in the wrapper's place.
    if [ "$(head -c 4 "$program" | tr -d '\177')" = "ELF" ]; then
        mv -f "$program" "$real"
    fi
    if [ ! -f "$real" ]; then
        echo "qemu-wrap: $real is missing; build first" >&2
        exit 1
    fi
    # -0 keeps argv[0] as the caller gave it; /proc/self/exe still names the
    # real binary, beside which rpc-host finds the module.
    cat >"$program.wrap" <<EOF
#!/bin/sh
exec '$qemu' -0 "\$0" '$real' "\$@"
EOF
    chmod 755 "$program.wrap"
    mv -f "$program.wrap" "$program"
done
