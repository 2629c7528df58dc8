# A client that names a key the server does not have: its handshake
# initiations reach the server and go unanswered: no handshake over the
# first initiation and WireGuard's retry 5 s later (a server that knows the
# client answers the first within a second), and nothing passes the tunnel.

step "the provider's network and server"
net_up
server_up
key_pair stranger
step "a client that expects another server key"
key_pair client
server_allow "$(public_key client)" "$CLIENT_TUN4" "$CLIENT_TUN6"
received_before="$(udp_received "$PROVIDER_NS")"
raw_client_up wgclient client "$(public_key stranger)"
step "no handshake"
expect_no_handshake "$ROUTER_NS" wgclient 7
[ "$(latest_handshake "$SERVER_NS" "$SERVER_DEV")" -eq 0 ] ||
    fail "the server made a handshake with a client that had the wrong key"
[ "$(sent_bytes "$ROUTER_NS" wgclient)" -gt 0 ] ||
    fail "the client sent no handshake initiation"
[ "$(udp_received "$PROVIDER_NS")" -gt "$received_before" ] ||
    fail "the client's initiations did not reach the server"
note "the client sent $(sent_bytes "$ROUTER_NS" wgclient) bytes of initiations; the server took them in"
step "nothing passes the tunnel"
expect_unreachable "$ROUTER_NS" "$SERVER_TUN4"
