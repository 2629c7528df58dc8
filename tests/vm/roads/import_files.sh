# Peers imported from files made for the provider's server: a .conf, and a
# zip of two more with a text file that is no configuration, go through
# check_config and confirm_config into a group. start on the .conf's peer
# gives a handshake and pings, v4 and v6; start on a peer of the zip while
# the tunnel runs rebuilds it with that peer's key and addresses:
# handshake and ping again.

SECOND4=198.51.100.3
SECOND6=2001:db8:2::3
THIRD4=198.51.100.4
THIRD6=2001:db8:2::4

step "the provider's network and server, and three clients of it"
net_up
server_up
for client in single zipped_a zipped_b; do
    key_pair "$client"
done
server_allow "$(public_key single)" "$CLIENT_TUN4" "$CLIENT_TUN6"
server_allow "$(public_key zipped_a)" "$THIRD4" "$THIRD6"
server_allow "$(public_key zipped_b)" "$SECOND4" "$SECOND6"
client_conf_file "$VM_WORK/single.conf" single
mkdir -m 0700 "$VM_WORK/archive"
client_conf_file "$VM_WORK/archive/se-a.conf" zipped_a "$THIRD4/24" "$THIRD6/64"
client_conf_file "$VM_WORK/archive/se-b.conf" zipped_b "$SECOND4/24" "$SECOND6/64"
echo "a provider's notes, no configuration" > "$VM_WORK/archive/readme.txt"
(cd "$VM_WORK/archive" && umask 077 && zip -q ../servers.zip se-a.conf se-b.conf readme.txt)

step "the .conf imported"
sandbox_create
call add_group '{"group_name":"Imported"}'
group="$(group_number Imported)"
upload "$VM_WORK/single.conf" single.conf
call check_config "{\"group_id\":$group,\"filename\":\"single.conf\"}"
expect_answer '.passed | join(" ")' single.conf
call confirm_config "{\"group_id\":$group}"
single="$(peer_number "$group" single)"
step "the zip imported"
# As the page does before an upload: the upload folder is emptied.
call get_group_list
upload "$VM_WORK/servers.zip" servers.zip
call check_config "{\"group_id\":$group,\"filename\":\"servers.zip\"}"
expect_answer '.passed | sort | join(" ")' "se-a.conf se-b.conf"
expect_answer '.unpassed | join(" ")' readme.txt
call confirm_config "{\"group_id\":$group}"
zipped="$(peer_number "$group" se-b)"
note "peers: single $single, se-a $(peer_number "$group" se-a), se-b $zipped"

step "start on the .conf's peer"
apply start "{\"group_id\":$group,\"peer_id\":$single}"
expect_tunnel_up
wait_handshake "$ROUTER_NS" wgclient 15
ping_through "$ROUTER_NS" wgclient "$SERVER_TUN4"
ping_through "$ROUTER_NS" wgclient "$SERVER_TUN6"

step "start on a peer of the zip"
apply start "{\"group_id\":$group,\"peer_id\":$zipped}"
expect_tunnel_up
[ "$(in_ns "$ROUTER_NS" wg show wgclient public-key)" = "$(public_key zipped_b)" ] ||
    fail "wgclient does not run the key of se-b"
wait_handshake "$ROUTER_NS" wgclient 15
ping_through "$ROUTER_NS" wgclient "$SERVER_TUN4"
ping_through "$ROUTER_NS" wgclient "$SERVER_TUN6"
ip -n "$ROUTER_NS" address show dev wgclient | grep -q "inet $SECOND4/24" ||
    fail "wgclient does not have the address of se-b"
note "wgclient runs se-b's key and address"
