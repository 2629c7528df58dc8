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
call get_third_config \
    "{\"group_id\":$group,\"username\":\"vm@example.org\",\"password\":\"test p&ss\"}"
client_key="$(registered_key /v2/ip key)"
server_allow "$client_key" "$CLIENT_TUN4" "$CLIENT_TUN6"
note "the module registered its key $client_key"
peer="$(peer_number "$group" AzireVPN_vm-test)"
note "peer $peer"

step "start on the location's peer"
apply start "{\"group_id\":$group,\"peer_id\":$peer}"
expect_provider_tunnel "$client_key" "$SERVER_NAME"
