# A server known by name: the router's hosts file gives its address, wg
# resolves the name as the client is built, and a handshake follows. Then
# the server moves to another address and its name with it. The client,
# which resolved the name once, goes on sending to the old address: no
# handshake. The watchdog leaves the peer alone while its handshake is
# fresh; once it is old, it resolves the name again and sets the new
# address, and the handshake comes back.
#
# The server is brought up anew at its new address: it knows no session
# and no address of the client, so only the client can find it again. (A
# server that kept its session would write to the client from its new
# address, and WireGuard would follow it without any name.)

SERVER_OLD4=192.0.2.11
SERVER_NEW4=192.0.2.12

step "the provider's network and server, known by name"
net_up
server_up
server_address "$SERVER_OLD4"
name_points "$SERVER_NAME" "$SERVER_OLD4"
step "a client of the name, configured with wg setconf"
key_pair client
server_allow "$(public_key client)" "$CLIENT_TUN4" "$CLIENT_TUN6"
raw_client_up wgclient client "$(public_key server)" "$SERVER_NAME:$SERVER_PORT"
expect_endpoint "$ROUTER_NS" wgclient "$SERVER_OLD4:$SERVER_PORT"
sandbox_create
sandbox_tunnel_peer peer_7 "$SERVER_NAME:$SERVER_PORT" "$(public_key server)"
step "handshake"
wait_handshake "$ROUTER_NS" wgclient 15
ping_through "$ROUTER_NS" wgclient "$SERVER_TUN4"

step "the server moves to $SERVER_NEW4"
server_stop
server_moves "$SERVER_OLD4" "$SERVER_NEW4"
server_up
server_allow "$(public_key client)" "$CLIENT_TUN4" "$CLIENT_TUN6"
name_points "$SERVER_NAME" "$SERVER_NEW4"
watchdog_run dash
expect_watchdog 0
expect_endpoint "$ROUTER_NS" wgclient "$SERVER_OLD4:$SERVER_PORT"
note "the watchdog leaves a fresh handshake alone"
step "no handshake at the old address"
first_handshake="$(latest_handshake "$ROUTER_NS" wgclient)"
expect_unreachable "$ROUTER_NS" "$SERVER_TUN4"
wait_unanswered_initiation "$ROUTER_NS" wgclient 25

step "the watchdog, with a handshake older than 5 s"
watchdog_run dash 5
expect_watchdog 0 "peer_7: $SERVER_NAME now gives $SERVER_NEW4"
expect_endpoint "$ROUTER_NS" wgclient "$SERVER_NEW4:$SERVER_PORT"
step "handshake again"
wait_handshake "$ROUTER_NS" wgclient 15 "$first_handshake"
ping_through "$ROUTER_NS" wgclient "$SERVER_TUN4"
watchdog_run dash 5
expect_watchdog 0
note "the watchdog leaves the new handshake alone"
