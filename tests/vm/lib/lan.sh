# lan.sh - a LAN behind the router: the "lan" namespace with one host,
# joined to the router namespace by a veth whose router end is br-lan, the
# name and the addresses of OpenWrt's LAN in the fixtures. The router
# forwards between its LAN and its other links, as a router does.

LAN_NS=lan
ROUTER_LAN_DEV=br-lan
LAN_HOST_DEV=eth0
ROUTER_LAN4=192.168.8.1
LAN_HOST4=192.168.8.2
LAN_NET4=192.168.8.0/24
ROUTER_LAN6=2001:db8:8::1
LAN_HOST6=2001:db8:8::2
LAN_NET6=2001:db8:8::/64

# lan_up: the LAN and its host, whose default routes lead to the router.
lan_up() {
    namespace_up "$LAN_NS"
    link_up "$ROUTER_NS" "$ROUTER_LAN_DEV" "$ROUTER_LAN4" "$ROUTER_LAN6" \
        "$LAN_NS" "$LAN_HOST_DEV" "$LAN_HOST4" "$LAN_HOST6"
    ip -n "$LAN_NS" route add default via "$ROUTER_LAN4"
    ip -n "$LAN_NS" -6 route add default via "$ROUTER_LAN6"
    in_ns "$ROUTER_NS" sysctl -qw net.ipv4.ip_forward=1 net.ipv6.conf.all.forwarding=1
}

# lan_reaches ADDRESS: the LAN host's ping to ADDRESS is answered, and the
# answer reached the router through the tunnel.
lan_reaches() {
    tunnel_received_before="$(received_packets "$ROUTER_NS" wgclient)"
    tries=0
    until in_ns "$LAN_NS" busybox ping -c 1 -W 2 "$1" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -lt 3 ] || fail "$1 does not answer a ping from the LAN"
    done
    [ "$(received_packets "$ROUTER_NS" wgclient)" -gt "$tunnel_received_before" ] ||
        fail "$1 answered the LAN, but not through wgclient"
    note "$1 answers the LAN through wgclient"
}
