# A peer whose server is given by name, started through the module. While
# the router's DNS server (dnsmasq on its 127.0.0.1, answering from its
# hosts file) has no address for the name, wg cannot build the device: the
# setup fails, get_status answers the tunnel enabled but not up, and netifd
# tries again after the handler's pause. Once the name gives the server's
# address, the next setup resolves it: netifd pins the route to that
# address, the handshake follows, and get_status answers the name.

SERVER_AT4=192.0.2.11

step "the provider's network and server, a name with no address yet"
net_up
server_up
server_address "$SERVER_AT4"
name_points "$SERVER_NAME"
dns_up
key_pair client
server_allow "$(public_key client)" "$CLIENT_TUN4" "$CLIENT_TUN6"
sandbox_create
hand_peer client "$SERVER_NAME:$SERVER_PORT"

step "start while the name gives no address"
call start "{$PEER_IDS}"
waited_from="$(uptime_now)"
until grep -q '^reload 1$' "$(netifd_state)/done" 2>/dev/null; do
    has_passed "$waited_from" 20 && fail "the setup did not fail: $(cat "$(netifd_state)/done")"
    sleep 0.2
done
note "the setup failed after $(seconds_since "$waited_from") s: $(interface_status | jq -c .errors)"
call get_status
expect_answer .status 2
note "get_status: status 2, the tunnel enabled but not up"

step "the name gives the server's address"
name_points "$SERVER_NAME" "$SERVER_AT4"
waited_from="$(uptime_now)"
until [ "$(interface_status | jq -r .up)" = true ] && [ ! -e "$(netifd_state)/busy" ]; do
    has_passed "$waited_from" 20 && fail "netifd's retries did not bring the tunnel up"
    sleep 0.2
done
note "netifd's retry: $(tail -n 1 "$(netifd_state)/done"), $(seconds_since "$waited_from") s later"
expect_tunnel_up
expect_endpoint "$ROUTER_NS" wgclient "$SERVER_AT4:$SERVER_PORT"
wait_route present -4 "$SERVER_AT4 dev $ROUTER_WAN_DEV proto static" 1
wait_handshake "$ROUTER_NS" wgclient 15
ping_through "$ROUTER_NS" wgclient "$SERVER_TUN4"
call get_status
expect_members "status 1" "domain $SERVER_NAME" "port $SERVER_PORT"
note "get_status: status 1, server $(answer .domain):$(answer .port)"
