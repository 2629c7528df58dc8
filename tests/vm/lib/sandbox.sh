# sandbox.sh - the router's root for the module, laid out as the host suites
# lay theirs (tests/support/sandbox.cpp): the installed package files, the
# test fixtures and the fake init scripts and platform tools, then the
# guest's own replacements from tests/vm/root. The module runs in the router
# namespace with the real `wg` and iproute2's `ip`; only `ubus` is a fake.

# sandbox_create: a new root in SANDBOX_ROOT.
sandbox_create() {
    SANDBOX_ROOT="$(mktemp -d /tmp/wgc-vm.XXXXXX)"
    for tree in files tests/fixtures/root tests/fakes/root tests/vm/root; do
        cp -a "$VM_SOURCE/$tree/." "$SANDBOX_ROOT/"
    done
    for dir in /tmp /etc/wireguard/token /usr/bin /fake/ubus /fakebin; do
        mkdir -p "$SANDBOX_ROOT$dir"
    done
    chmod 600 "$SANDBOX_ROOT"/etc/config/*
    ln -s /usr/bin/wg "$SANDBOX_ROOT/usr/bin/wg"
    # The fake ubus finds log.sh beside its own folder.
    cp "$VM_SOURCE/tests/fakes/bin/ubus" "$SANDBOX_ROOT/fakebin/"
    cp "$VM_SOURCE/tests/fakes/log.sh" "$SANDBOX_ROOT/log.sh"
}

# in_sandbox COMMAND...: runs a command in the router namespace with the
# module's environment pointed at the sandbox.
in_sandbox() {
    in_ns "$ROUTER_NS" env WG_CLIENT_ROOT="$SANDBOX_ROOT" \
        PATH="$SANDBOX_ROOT/fakebin:$PATH" HOME="$SANDBOX_ROOT" "$@"
}

# rpc_call METHOD [PARAMS]: calls a method through the built host and
# module; prints the answer.
rpc_call() {
    params="${2:-}"
    [ -n "$params" ] || params='{}'
    in_sandbox "$VM_BUILD/rpc-host" call wg_client "$1" "$params"
}

# sandbox_uci ARGS...: the built quci on the sandbox's packages; it commits
# each change at once. The packages are files: no namespace is needed.
sandbox_uci() {
    WG_CLIENT_ROOT="$SANDBOX_ROOT" "$VM_BUILD/quci" "$@"
}

# sandbox_tunnel_peer SECTION END_POINT SERVER_PUBLIC_KEY: a peer section of
# the wireguard package, and network.wgclient running on it, as `start`
# leaves them.
sandbox_tunnel_peer() {
    sandbox_uci set "wireguard.$1=peers"
    sandbox_uci set "wireguard.$1.group_id=1"
    sandbox_uci set "wireguard.$1.name=$1"
    sandbox_uci set "wireguard.$1.end_point=$2"
    sandbox_uci set "wireguard.$1.public_key=$3"
    sandbox_uci set network.wgclient=interface
    sandbox_uci set network.wgclient.proto=wgclient
    sandbox_uci set "network.wgclient.config=$1"
    sandbox_uci set network.wgclient.disabled=0
}
