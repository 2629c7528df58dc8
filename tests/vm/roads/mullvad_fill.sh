# A Mullvad account filled through the module from the provider fake,
# whose relay list names the provider's server by its key and WAN address:
# get_third_config registers the group's new key and answers the country,
# get_recommend_config writes its relay as a peer, and start on that peer
# makes a handshake with the key the module registered, with the address
# Mullvad assigned on the device.

step "the provider's network, server and API"
net_up
server_up
sandbox_create
provider_answers "$PROVIDER_WAN4"
provider_up
step "the account filled"
group="$(group_number Mullvad)"
call get_third_config "{\"group_id\":$group,\"username\":\"1234567890123456\"}"
expect_answer '.countries | map("\(.country_name) \(.server_count)") | join(", ")' "Documentation 1"
client_key="$(registered_key /wg/ pubkey)"
server_allow "$client_key" "$CLIENT_TUN4" "$CLIENT_TUN6"
note "the module registered its key $client_key"
step "the country picked"
call get_recommend_config "{\"group_id\":$group,\"country_name\":[\"documentation\"]}"
peer="$(peer_number "$group" documentation_zz-tst-wg-001)"
note "peer $peer"

step "start on the relay's peer"
apply start "{\"group_id\":$group,\"peer_id\":$peer}"
expect_tunnel_up
[ "$(in_ns "$ROUTER_NS" wg show wgclient public-key)" = "$client_key" ] ||
    fail "wgclient does not run the key the module registered"
ip -n "$ROUTER_NS" address show dev wgclient | grep -q "inet $CLIENT_TUN4/32" ||
    fail "wgclient does not have the address Mullvad assigned"
wait_handshake "$ROUTER_NS" wgclient 15
call get_status
for member in "status 1" "ipv4 $CLIENT_TUN4/32" "domain $PROVIDER_WAN4" "port $SERVER_PORT"; do
    expect_answer ".${member%% *}" "${member#* }"
done
note "get_status: tunnel up, $(answer .ipv4), server $(answer .domain):$(answer .port)"
