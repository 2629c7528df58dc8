# tunnel.sh - the tunnel as the module runs it: the work a call gives the
# router's netifd (tests/vm/bin/netifd), the interface's status on the bus,
# and the device, routes and rules it leaves in the router namespace.

netifd_state() {
    printf '%s' "$SANDBOX_ROOT/tmp/vm-netifd"
}

# The number of actions asked of netifd so far.
netifd_asked() {
    asked="$(netifd_state)/asked"
    if [ -f "$asked" ]; then
        wc -l < "$asked"
    else
        echo 0
    fi
}

# apply METHOD [PARAMS]: call, then wait until netifd has done what the
# call asked of it; the module starts the reload after it has answered.
apply() {
    asked_before="$(netifd_asked)"
    call "$@"
    waited_from="$(uptime_now)"
    until [ "$(netifd_asked)" -gt "$asked_before" ] && [ ! -e "$(netifd_state)/busy" ]; do
        has_passed "$waited_from" 30 && fail "netifd did not finish the work $1 gave it within 30 s"
        sleep 0.1
    done
    note "$1: netifd ran $(tail -n "+$((asked_before + 1))" "$(netifd_state)/done" |
        awk '{ printf "%s%s (status %s)", (NR > 1 ? ", " : ""), $1, $2 }')," \
        "done $(seconds_since "$waited_from") s after the answer"
}

# interface_status: the interface's status as netifd answers it on the bus.
interface_status() {
    cat "$SANDBOX_ROOT/fake/ubus/network.interface.wgclient.status" 2>/dev/null
}

# expect_tunnel_up: netifd has the interface up on the device wgclient, and
# the device is a WireGuard device.
expect_tunnel_up() {
    [ "$(interface_status | jq -r '"\(.up) \(.l3_device)"')" = "true wgclient" ] ||
        fail "netifd has no wgclient up: $(interface_status); $(tail -n 20 "$(netifd_state)/log")"
    in_ns "$ROUTER_NS" wg show wgclient >/dev/null 2>&1 || fail "wgclient is no WireGuard device"
    note "netifd has wgclient up"
}

# routing_state: every route of every table and every rule of the router
# namespace, both families; taken once the router's links have finished
# checking their IPv6 addresses, whose local routes come only then.
routing_state() {
    waited_from="$(uptime_now)"
    while [ -n "$(ip -n "$ROUTER_NS" -6 address show tentative)" ]; do
        has_passed "$waited_from" 5 && fail "the router's IPv6 addresses are still tentative"
        sleep 0.1
    done
    for family in -4 -6; do
        ip -n "$ROUTER_NS" "$family" route show table all
        ip -n "$ROUTER_NS" "$family" rule show
    done
}

# expect_tunnel_gone ROUTING: the device is gone, netifd has the interface
# down, and the routes and rules are those of ROUTING (a routing_state
# taken before the tunnel came).
expect_tunnel_gone() {
    ! ip -n "$ROUTER_NS" link show dev wgclient >/dev/null 2>&1 || fail "wgclient is still there"
    [ "$(interface_status | jq -r .up)" = false ] ||
        fail "netifd has wgclient up: $(interface_status)"
    now="$(routing_state)"
    [ "$now" = "$1" ] ||
        fail "the routes and rules are not those before the tunnel: $(printf '%s\n' "$1" "$now" |
            sort | uniq -u | tr '\n' ';')"
    note "wgclient is gone, with its routes and rules"
}

# wait_route present|absent FAMILY SELECTOR SECONDS: within SECONDS, `ip
# FAMILY route show SELECTOR` (its words split) in the router namespace
# lists a route, or lists none.
wait_route() {
    waited_from="$(uptime_now)"
    while :; do
        # A table that does not exist yet lists nothing.
        # shellcheck disable=SC2086 # the words of an ip route selector
        listed="$(ip -n "$ROUTER_NS" "$2" route show $3 2>/dev/null)" || listed=""
        case "$1:$listed" in
        present:?* | absent:) break ;;
        esac
        has_passed "$waited_from" "$4" && fail "route $3 not $1 after $4 s: $listed"
        sleep 0.1
    done
    note "route $3 $1${listed:+: $listed}"
}

# hand_peer CLIENT [ENDPOINT [SERVER]]: a peer of the group Home (made the
# first time) entered by hand for the server, named CLIENT, with the client
# key pair CLIENT (hand_peer_params). GROUP and PEER number them, PEER_IDS
# holds the members of params naming them.
hand_peer() {
    call get_group_list
    GROUP="$(answer '.groups[] | select(.group_name == "Home") | .group_id')"
    if [ -z "$GROUP" ]; then
        call add_group '{"group_name":"Home"}'
        GROUP="$(group_number Home)"
    fi
    call add_config "$(hand_peer_params "$GROUP" "$1" "$@")"
    PEER="$(answer .peer_id)"
    PEER_IDS="\"group_id\":$GROUP,\"peer_id\":$PEER"
}

# hand_tunnel_up [NETWORK...]: the server up, letting in the client key
# pair "client" with its tunnel addresses and the NETWORKs behind it; the
# router's root; and the tunnel started on a peer entered by hand for that
# client (hand_peer client), up with a handshake.
hand_tunnel_up() {
    server_up
    key_pair client
    server_allow "$(public_key client)" "$CLIENT_TUN4" "$CLIENT_TUN6" "$@"
    sandbox_create
    hand_peer client
    apply start "{$PEER_IDS}"
    expect_tunnel_up
    wait_handshake "$ROUTER_NS" wgclient 15
}

# expect_mtu MTU: the live device has that MTU.
expect_mtu() {
    mtu="$(in_ns "$ROUTER_NS" cat /sys/class/net/wgclient/mtu)"
    [ "$mtu" = "$1" ] || fail "wgclient has the MTU $mtu, not $1"
    note "wgclient has the MTU $1"
}
