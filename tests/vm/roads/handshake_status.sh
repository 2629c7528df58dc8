# What the owner must see when the tunnel carries nothing. A peer that
# expects a key the server does not have: start brings the interface up,
# but no handshake comes, and get_status says so (latest_handshake -1, not
# connected) with the endpoint it sends to. A peer the server knows: a
# handshake, connected. Then the server stops, and within the handshake
# window get_status turns to not connected.

WINDOW=10

step "the provider's network and server, two peers added by hand"
net_up
server_up
key_pair stranger
key_pair client
server_allow "$(public_key client)" "$CLIENT_TUN4" "$CLIENT_TUN6"
sandbox_create
sandbox_uci set "wireguard.global.handshake_window=$WINDOW"
hand_peer client
good="$PEER"
# The server lets the second peer's client key in too: only the server key
# it expects is wrong.
key_pair wrong_key
hand_peer wrong_key "" stranger
server_allow "$(public_key wrong_key)" "$CLIENT_TUN4" "$CLIENT_TUN6"

step "start on the peer with the wrong server key"
apply start "{$PEER_IDS}"
expect_tunnel_up
expect_no_handshake "$ROUTER_NS" wgclient 7
call get_status
expect_members "status 1" "latest_handshake -1" "connected false" \
    "endpoint $PROVIDER_WAN4:$SERVER_PORT"
note "get_status: up, no handshake, not connected, sending to $(answer .endpoint)"

step "start on the peer the server knows"
apply start "{\"group_id\":$GROUP,\"peer_id\":$good}"
wait_handshake "$ROUTER_NS" wgclient 15
call get_status
expect_answer .connected true
[ "$(answer .latest_handshake)" -ge 0 ] && [ "$(answer .latest_handshake)" -lt "$WINDOW" ] ||
    fail "latest_handshake is $(answer .latest_handshake)"
note "get_status: connected, handshake $(answer .latest_handshake) s ago"

step "the server stops"
server_stop
waited_from="$(uptime_now)"
call get_status
until [ "$(answer .connected)" = false ]; do
    has_passed "$waited_from" $((WINDOW + 5)) && fail "still connected: $ANSWER"
    sleep 1
    call get_status
done
[ "$(answer .latest_handshake)" -ge "$WINDOW" ] || fail "not connected too early: $ANSWER"
note "get_status: not connected $(seconds_since "$waited_from") s after the server stopped," \
    "handshake $(answer .latest_handshake) s ago"
