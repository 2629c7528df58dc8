# A peer entered by hand for the provider's server, started through the
# module: netifd builds the real wgclient device with the package's
# handler, pins a route to the server and brings the policy routing; the
# handshake follows, pings v4 and v6 reach the server's tunnel addresses,
# and get_status answers the tunnel up with counters that grow. stop takes
# the device away with every route and rule the tunnel brought: the
# router's routing is as it was before.

step "the provider's network and server"
net_up
server_up
key_pair client
server_allow "$(public_key client)" "$CLIENT_TUN4" "$CLIENT_TUN6"
step "a peer added by hand"
sandbox_create
hand_peer client
note "peer $PEER of group $GROUP"
routing_before="$(routing_state)"

step "start"
apply start "{$PEER_IDS}"
expect_tunnel_up
wait_route present -4 "$PROVIDER_WAN4 dev $ROUTER_WAN_DEV proto static" 1
[ -n "$(ip -n "$ROUTER_NS" rule show priority 8000)" ] || fail "no policy rule at 8000"
wait_handshake "$ROUTER_NS" wgclient 15

step "get_status, and pings through the tunnel"
call get_status
expect_members "status 1" "ipv4 $CLIENT_ADDRESS4" "ipv6 $CLIENT_ADDRESS6" \
    "group_id $GROUP" "peer_id $PEER" "name client" "domain $PROVIDER_WAN4" "port $SERVER_PORT"
rx_before="$(answer .rx_bytes)"
tx_before="$(answer .tx_bytes)"
ping_through "$ROUTER_NS" wgclient "$SERVER_TUN4"
ping_through "$ROUTER_NS" wgclient "$SERVER_TUN6"
call get_status
[ "$(answer .rx_bytes)" -gt "$rx_before" ] && [ "$(answer .tx_bytes)" -gt "$tx_before" ] ||
    fail "the counters did not grow: $ANSWER"
note "rx_bytes $rx_before -> $(answer .rx_bytes), tx_bytes $tx_before -> $(answer .tx_bytes)"

step "stop"
apply stop
expect_tunnel_gone "$routing_before"
call get_status
expect_answer .status 0
expect_unreachable "$ROUTER_NS" "$SERVER_TUN4"
