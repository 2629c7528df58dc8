# net.sh - the guest's networks: the "router" namespace, where the module
# runs, joined by a veth "WAN" link to the "provider" namespace, where the
# WireGuard server takes its UDP packets, and the "server" namespace behind
# that server, holding the tunnel's far addresses and a target network
# (TARGET4, TARGET6) that route rules can point at. The server namespace has
# no link but the tunnel, so whatever reaches it went through the tunnel.
#
# All addresses are documentation ranges; the guest has no network device of
# its own, so none of this traffic leaves it.

ROUTER_NS=router
PROVIDER_NS=provider
SERVER_NS=server

ROUTER_WAN_DEV=wan
PROVIDER_WAN_DEV=uplink
ROUTER_WAN4=192.0.2.2
PROVIDER_WAN4=192.0.2.1
ROUTER_WAN6=2001:db8:1::2
PROVIDER_WAN6=2001:db8:1::1

SERVER_TUN4=198.51.100.1
CLIENT_TUN4=198.51.100.2
SERVER_TUN6=2001:db8:2::1
CLIENT_TUN6=2001:db8:2::2
TARGET4=203.0.113.1
TARGET6=2001:db8:3::1

# in_ns NAMESPACE COMMAND...: runs a command in a namespace.
in_ns() {
    namespace="$1"
    shift
    ip netns exec "$namespace" "$@"
}

# net_up: the three namespaces and the WAN link. The router reaches the
# provider as its default gateway, as a router's WAN does.
net_up() {
    for namespace in "$ROUTER_NS" "$PROVIDER_NS" "$SERVER_NS"; do
        ip netns add "$namespace"
        ip -n "$namespace" link set lo up
    done
    ip link add "$ROUTER_WAN_DEV" netns "$ROUTER_NS" type veth \
        peer name "$PROVIDER_WAN_DEV" netns "$PROVIDER_NS"
    ip -n "$ROUTER_NS" address add "$ROUTER_WAN4/24" dev "$ROUTER_WAN_DEV"
    ip -n "$ROUTER_NS" address add "$ROUTER_WAN6/64" dev "$ROUTER_WAN_DEV" nodad
    ip -n "$ROUTER_NS" link set "$ROUTER_WAN_DEV" up
    ip -n "$PROVIDER_NS" address add "$PROVIDER_WAN4/24" dev "$PROVIDER_WAN_DEV"
    ip -n "$PROVIDER_NS" address add "$PROVIDER_WAN6/64" dev "$PROVIDER_WAN_DEV" nodad
    ip -n "$PROVIDER_NS" link set "$PROVIDER_WAN_DEV" up
    ip -n "$ROUTER_NS" route add default via "$PROVIDER_WAN4"
    ip -n "$ROUTER_NS" -6 route add default via "$PROVIDER_WAN6"
    ip -n "$SERVER_NS" address add "$TARGET4/32" dev lo
    ip -n "$SERVER_NS" address add "$TARGET6/128" dev lo
}
