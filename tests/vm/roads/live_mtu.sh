# The tunnel's MTU, a setting of the running peer: set_setting applies it
# to the live device at once and stores it on the peer, from where the
# handler applies it when it builds the device again; 0 gives the device
# the default MTU, 1420, and removes the stored one. The tunnel carries
# traffic all the while.

step "the provider's network and server, the tunnel up on a peer added by hand"
net_up
hand_tunnel_up
expect_mtu 1420

step "set_setting with an MTU of 1380"
apply set_setting "{$PEER_IDS,\"mtu\":1380}"
expect_mtu 1380
call get_setting "{$PEER_IDS}"
expect_answer .mtu 1380
ping_through "$ROUTER_NS" wgclient "$SERVER_TUN6"

step "stop and start: the handler builds the device with the stored MTU"
apply stop
apply start "{$PEER_IDS}"
expect_tunnel_up
expect_mtu 1380
wait_handshake "$ROUTER_NS" wgclient 15
ping_through "$ROUTER_NS" wgclient "$SERVER_TUN4"

step "set_setting with an MTU of 0"
apply set_setting "{$PEER_IDS,\"mtu\":0}"
expect_mtu 1420
call get_setting "{$PEER_IDS}"
expect_answer 'has("mtu")' false
ping_through "$ROUTER_NS" wgclient "$SERVER_TUN4"
