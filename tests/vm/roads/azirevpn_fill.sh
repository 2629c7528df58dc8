# An AzireVPN account filled through the module from the provider fake,
# whose locations name the provider's server by its key and by a host name
# (as AzireVPN's pools are names), and whose registration assigns the
# client's addresses: get_third_config registers the group's new key and
# writes the location as a peer, and start on that peer makes a handshake
# with the registered key, the server found by its name.

step "the provider's network, server and API"
net_up
server_up
name_points "$SERVER_NAME" "$PROVIDER_WAN4"
sandbox_create
provider_answers "$SERVER_NAME"
provider_up
step "the account filled"
group="$(group_number AzireVPN)"
call get_third_config "{\"group_id\":$group,\"username\":\"vm@example.org\",\"password\":\"test p&ss\"}"
client_key="$(registered_key /v2/ip key)"
server_allow "$client_key" "$CLIENT_TUN4" "$CLIENT_TUN6"
note "the module registered its key $client_key"
peer="$(peer_number "$group" AzireVPN_vm-test)"
note "peer $peer"

step "start on the location's peer"
apply start "{\"group_id\":$group,\"peer_id\":$peer}"
expect_tunnel_up
[ "$(in_ns "$ROUTER_NS" wg show wgclient public-key)" = "$client_key" ] ||
    fail "wgclient does not run the key the module registered"
ip -n "$ROUTER_NS" address show dev wgclient | grep -q "inet $CLIENT_TUN4/32" ||
    fail "wgclient does not have the address AzireVPN assigned"
expect_endpoint "$ROUTER_NS" wgclient "$PROVIDER_WAN4:$SERVER_PORT"
wait_handshake "$ROUTER_NS" wgclient 15
call get_status
for member in "status 1" "ipv4 $CLIENT_TUN4/32" "domain $SERVER_NAME" "port $SERVER_PORT"; do
    expect_answer ".${member%% *}" "${member#* }"
done
note "get_status: tunnel up, $(answer .ipv4), server $(answer .domain):$(answer .port)"
