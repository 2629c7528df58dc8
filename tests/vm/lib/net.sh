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

# namespace_up NAMESPACE...: new namespaces, each with its loopback up.
namespace_up() {
    for namespace in "$@"; do
        ip netns add "$namespace"
        ip -n "$namespace" link set lo up
    done
}

# link_up NAMESPACE DEV ADDRESS4 ADDRESS6 PEER_NAMESPACE PEER_DEV
# PEER_ADDRESS4 PEER_ADDRESS6: a veth between two namespaces, up, with an
# address of a /24 and of a /64 at each end.
link_up() {
    ip link add "$2" netns "$1" type veth peer name "$6" netns "$5"
    for end in "$1 $2 $3 $4" "$5 $6 $7 $8"; do
        # shellcheck disable=SC2086 # the four words of one end
        set -- $end
        ip -n "$1" address add "$3/24" dev "$2"
        ip -n "$1" address add "$4/64" dev "$2" nodad
        ip -n "$1" link set "$2" up
    done
}

# net_up: the three namespaces and the WAN link. The router reaches the
# provider as its default gateway, as a router's WAN does.
net_up() {
    namespace_up "$ROUTER_NS" "$PROVIDER_NS" "$SERVER_NS"
    link_up "$ROUTER_NS" "$ROUTER_WAN_DEV" "$ROUTER_WAN4" "$ROUTER_WAN6" \
        "$PROVIDER_NS" "$PROVIDER_WAN_DEV" "$PROVIDER_WAN4" "$PROVIDER_WAN6"
    ip -n "$ROUTER_NS" route add default via "$PROVIDER_WAN4"
    ip -n "$ROUTER_NS" -6 route add default via "$PROVIDER_WAN6"
    ip -n "$SERVER_NS" address add "$TARGET4/32" dev lo
    ip -n "$SERVER_NS" address add "$TARGET6/128" dev lo
}
