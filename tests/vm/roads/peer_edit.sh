# A peer edited while the tunnel runs on it: the server moves to another
# port, set_config gives the peer the new port, and start on the same peer
# applies the edit: the device sends to the new port and the handshake
# comes back.

NEW_PORT=51821

step "the provider's network and server, the tunnel up on a peer added by hand"
net_up
hand_tunnel_up
first_handshake="$(latest_handshake "$ROUTER_NS" wgclient)"

step "the server moves to port $NEW_PORT, and the peer with it"
in_ns "$SERVER_NS" wg set "$SERVER_DEV" listen-port "$NEW_PORT"
call set_config "$(hand_peer_params "$GROUP" client client "$PROVIDER_WAN4:$NEW_PORT" |
    jq -c --argjson peer "$PEER" '. + {peer_id: $peer}')"

step "start on the same peer"
apply start "{$PEER_IDS}"
expect_tunnel_up
expect_endpoint "$ROUTER_NS" wgclient "$PROVIDER_WAN4:$NEW_PORT"
wait_handshake "$ROUTER_NS" wgclient 15 "$first_handshake"
ping_through "$ROUTER_NS" wgclient "$SERVER_TUN4"
