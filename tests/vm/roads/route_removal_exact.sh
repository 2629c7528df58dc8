# remove_route takes away exactly its own rule's routes: an IPv6 default
# rule's route in table 8000, where the route-update script puts it, so
# the LAN no longer reaches the target network through the tunnel; and of
# two rules for one destination with different metrics, the route of the
# rule removed, while the other stays and carries the router's traffic.

step "the provider's network and server, a LAN, the tunnel up on a peer added by hand"
net_up
lan_up
hand_tunnel_up "$LAN_NET4" "$LAN_NET6"

step "an IPv6 default rule, and two rules for one destination"
call add_route "{$PEER_IDS,\"route_flag\":6,\"dest\":\"::/0\"}"
call add_route "{$PEER_IDS,\"route_flag\":4,\"dest\":\"$TARGET4/32\",\"metric\":10}"
call add_route "{$PEER_IDS,\"route_flag\":4,\"dest\":\"$TARGET4/32\",\"metric\":20}"
wait_route present -6 "table 8000 default dev wgclient" 10
wait_route present -4 "$TARGET4 dev wgclient metric 10" 10
wait_route present -4 "$TARGET4 dev wgclient metric 20" 10
lan_reaches "$TARGET6"
call get_route_list "{$PEER_IDS}"
rule6="$(answer '.ipv6_route_rules[0].rule_id')"
rule20="$(answer '.ipv4_route_rules[] | select(.metric == 20) | .rule_id')"

step "remove_route on the IPv6 default rule"
call remove_route "{$PEER_IDS,\"route_flag\":6,\"rule_id\":$rule6}"
wait_route absent -6 "table 8000 default dev wgclient" 10
expect_unreachable "$LAN_NS" "$TARGET6"

step "remove_route on the rule of metric 20"
call remove_route "{$PEER_IDS,\"route_flag\":4,\"rule_id\":$rule20}"
wait_route absent -4 "$TARGET4 dev wgclient metric 20" 10
wait_route present -4 "$TARGET4 dev wgclient metric 10" 1
ping_through "$ROUTER_NS" wgclient "$TARGET4"
