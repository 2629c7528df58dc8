# sandbox.sh - the router's root for the module, laid out as the host suites
# lay theirs (tests/support/sandbox.cpp): the installed package files (the
# module's, its handler's and the platform stand-ins' policy routing), the
# test fixtures and the fake init scripts and platform tools, then the
# guest's own replacements from tests/vm/root. The module runs in the router
# namespace with the real `wg` and iproute2's `ip`; the bus and netifd are
# the guest's stand-ins of tests/vm/bin, which drive the netifd harness.

# sandbox_create: a new root in SANDBOX_ROOT, with the platform's IPv6
# switch on, as the router's WAN has IPv6.
sandbox_create() {
    SANDBOX_ROOT="$(mktemp -d /tmp/wgc-vm.XXXXXX)"
    for tree in files packaging/openwrt/wg-client/files packaging/openwrt/wg-client/platform-files \
        tests/fixtures/root tests/fakes/root tests/vm/root; do
        cp -a "$VM_SOURCE/$tree/." "$SANDBOX_ROOT/"
    done
    for dir in /tmp /etc/wireguard/token /usr/bin /fake/ubus /fakebin /vmbin; do
        mkdir -p "$SANDBOX_ROOT$dir"
    done
    chmod 600 "$SANDBOX_ROOT"/etc/config/*
    ln -s /usr/bin/wg "$SANDBOX_ROOT/usr/bin/wg"
    # The fake ubus finds log.sh beside its own folder.
    cp "$VM_SOURCE/tests/fakes/bin/ubus" "$SANDBOX_ROOT/fakebin/"
    cp "$VM_SOURCE/tests/fakes/log.sh" "$SANDBOX_ROOT/log.sh"
    cp "$VM_SOURCE/tests/vm/bin/netifd" "$VM_SOURCE/tests/vm/bin/ubus" "$SANDBOX_ROOT/vmbin/"
    # The handler, the harness and the route-update script read the store
    # with `uci`; quci takes the root from WG_CLIENT_ROOT.
    ln -s "$VM_BUILD/quci" "$SANDBOX_ROOT/vmbin/uci"
    ln -s "$VM_BUILD/quci" "$SANDBOX_ROOT/vmbin/quci"
    sandbox_uci set qxipv6.globals.enabled=1
}

# in_sandbox COMMAND...: runs a command in the router namespace with the
# module's environment pointed at the sandbox.
in_sandbox() {
    in_ns "$ROUTER_NS" env WG_CLIENT_ROOT="$SANDBOX_ROOT" \
        VM_NETIFD="$SANDBOX_ROOT/vmbin/netifd" HOME="$SANDBOX_ROOT" \
        PATH="$SANDBOX_ROOT/vmbin:$SANDBOX_ROOT/fakebin:$PATH" "$@"
}

# rpc_call METHOD [PARAMS]: calls a method through the built host and
# module; prints the answer. The params go on standard input, as keys and
# passwords must not stand in a command line.
rpc_call() {
    params="${2:-}"
    [ -n "$params" ] || params='{}'
    printf '%s' "$params" | in_sandbox "$VM_BUILD/rpc-host" call wg_client "$1" -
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
