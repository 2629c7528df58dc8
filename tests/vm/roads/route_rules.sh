# Route rules of the running peer, through the module: the target network
# behind the server answers the router only while a rule leads there
# through the tunnel. add_route has the route-update script route the
# destination into wgclient, remove_route takes the route away again; v4
# and v6.

step "the provider's network and server, the tunnel up on a peer added by hand"
net_up
hand_tunnel_up
expect_unreachable "$ROUTER_NS" "$TARGET4"
expect_unreachable "$ROUTER_NS" "$TARGET6"

step "add_route, v4 and v6"
call add_route "{$PEER_IDS,\"route_flag\":4,\"dest\":\"$TARGET4/32\"}"
wait_route present -4 "$TARGET4 dev wgclient" 10
call add_route "{$PEER_IDS,\"route_flag\":6,\"dest\":\"$TARGET6/128\"}"
wait_route present -6 "$TARGET6 dev wgclient" 10
ping_through "$ROUTER_NS" wgclient "$TARGET4"
ping_through "$ROUTER_NS" wgclient "$TARGET6"
call get_route_list "{$PEER_IDS}"
rule4="$(answer '.ipv4_route_rules[0].rule_id')"
rule6="$(answer '.ipv6_route_rules[0].rule_id')"
expect_answer '.ipv4_route_rules | map("\(.dest) \(.scope)") | join(", ")' "$TARGET4/32 link"
expect_answer '.ipv6_route_rules | map("\(.dest) \(.scope)") | join(", ")' "$TARGET6/128 link"
note "rules $rule4 and $rule6 listed"

step "remove_route, v4 and v6"
call remove_route "{$PEER_IDS,\"route_flag\":4,\"rule_id\":$rule4}"
wait_route absent -4 "$TARGET4 dev wgclient" 10
expect_unreachable "$ROUTER_NS" "$TARGET4"
ping_through "$ROUTER_NS" wgclient "$TARGET6"
call remove_route "{$PEER_IDS,\"route_flag\":6,\"rule_id\":$rule6}"
wait_route absent -6 "$TARGET6 dev wgclient" 10
expect_unreachable "$ROUTER_NS" "$TARGET6"
call get_route_list "{$PEER_IDS}"
expect_answer '(.ipv4_route_rules + .ipv6_route_rules) | length' 0
