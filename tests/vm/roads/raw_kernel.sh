# The kernel's WireGuard alone, with no part of the module: a client set up
# with `wg setconf` completes a handshake with the provider's server and
# carries pings, v4 and v6, to the server's tunnel addresses; the target
# network behind the server answers only once a route leads into the tunnel.

step "the provider's network and server"
net_up
server_up
step "a client configured with wg setconf"
key_pair client
server_allow "$(public_key client)" "$CLIENT_TUN4" "$CLIENT_TUN6"
raw_client_up wgclient client "$(public_key server)"
step "handshake"
wait_handshake "$ROUTER_NS" wgclient 15
[ "$(latest_handshake "$SERVER_NS" "$SERVER_DEV")" -ne 0 ] ||
    fail "the server has no handshake with the client"
step "pings through the tunnel"
ping_through "$ROUTER_NS" wgclient "$SERVER_TUN4"
ping_through "$ROUTER_NS" wgclient "$SERVER_TUN6"
step "the target network behind the server"
expect_unreachable "$ROUTER_NS" "$TARGET4"
expect_unreachable "$ROUTER_NS" "$TARGET6"
ip -n "$ROUTER_NS" route add "$TARGET4/32" dev wgclient
ip -n "$ROUTER_NS" -6 route add "$TARGET6/128" dev wgclient
ping_through "$ROUTER_NS" wgclient "$TARGET4"
ping_through "$ROUTER_NS" wgclient "$TARGET6"
