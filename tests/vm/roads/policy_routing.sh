# Default rules through the module, with the policy routing the platform
# stand-ins install: the LAN behind the router (a host in the "lan"
# namespace) reaches the target network behind the server only while the
# peer's default rules, v4 and v6, put the tunnel's default routes in
# table 8000, where the policy rules send forwarded traffic. The router's
# own traffic keeps to the WAN all the while. remove_route takes the v4
# default route away again (the v6 one: road route_removal_exact); stop
# takes the rest, policy rules included.

step "the provider's network and server, a LAN, the tunnel up on a peer added by hand"
net_up
lan_up
routing_before="$(routing_state)"
# The server routes the LAN's addresses back through the tunnel.
hand_tunnel_up "$LAN_NET4" "$LAN_NET6"
for rule in 7998 7999 8000; do
    [ -n "$(ip -n "$ROUTER_NS" -4 rule show priority "$rule")" ] &&
        [ -n "$(ip -n "$ROUTER_NS" -6 rule show priority "$rule")" ] ||
        fail "no policy rule at $rule"
done
note "policy rules 7998, 7999 and 8000 for both families"
for target in "$TARGET4" "$TARGET6"; do
    expect_unreachable "$LAN_NS" "$target"
done

step "add_route: the default rules"
call add_route "{$PEER_IDS,\"route_flag\":4,\"dest\":\"0.0.0.0/0\"}"
call add_route "{$PEER_IDS,\"route_flag\":6,\"dest\":\"::/0\"}"
wait_route present -4 "table 8000 default dev wgclient" 10
wait_route present -6 "table 8000 default dev wgclient" 10
lan_reaches "$TARGET4"
lan_reaches "$TARGET6"
for target in "$TARGET4" "$TARGET6"; do
    expect_unreachable "$ROUTER_NS" "$target"
done
ip -n "$ROUTER_NS" -4 route show default | grep -q "via $PROVIDER_WAN4 dev $ROUTER_WAN_DEV" &&
    ip -n "$ROUTER_NS" -6 route show default | grep -q "via $PROVIDER_WAN6 dev $ROUTER_WAN_DEV" ||
    fail "the WAN's default routes are not as they were"
note "the router's own traffic and the WAN's default routes keep to main"

step "remove_route: the v4 default rule"
call get_route_list "{$PEER_IDS}"
rule4="$(answer '.ipv4_route_rules[0].rule_id')"
call remove_route "{$PEER_IDS,\"route_flag\":4,\"rule_id\":$rule4}"
wait_route absent -4 "table 8000 default dev wgclient" 10
expect_unreachable "$LAN_NS" "$TARGET4"
lan_reaches "$TARGET6"

step "stop"
apply stop
expect_tunnel_gone "$routing_before"
expect_unreachable "$LAN_NS" "$TARGET6"
