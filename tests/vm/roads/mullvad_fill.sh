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
expect_provider_tunnel "$client_key" "$PROVIDER_WAN4"
