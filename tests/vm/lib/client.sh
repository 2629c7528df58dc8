# client.sh - a client tunnel made with the kernel's tools alone, as a
# protocol handler would make it: a WireGuard device in the router namespace
# configured by `wg setconf` from a file, with the client's tunnel addresses.

# raw_client_up DEV KEY SERVER_PUBLIC_KEY [ENDPOINT]: a client of the
# provider's server with the key pair KEY, sending to ENDPOINT (the
# provider's WAN address by default; wg resolves a name as it reads the
# file). Its keepalive makes it start a handshake at once. The target
# network is allowed through it, but no route leads there.
raw_client_up() {
    conf="$VM_WORK/$1.conf"
    endpoint="${4:-$PROVIDER_WAN4:$SERVER_PORT}"
    (
        umask 077
        cat > "$conf" <<CONF
[Interface]
PrivateKey = $(cat "$(private_key_file "$2")")

[Peer]
PublicKey = $3
Endpoint = $endpoint
AllowedIPs = $SERVER_TUN4/32, $SERVER_TUN6/128, $TARGET4/32, $TARGET6/128
PersistentKeepalive = 25
CONF
    )
    ip -n "$ROUTER_NS" link add "$1" type wireguard
    in_ns "$ROUTER_NS" wg setconf "$1" "$conf"
    ip -n "$ROUTER_NS" address add "$CLIENT_TUN4/24" dev "$1"
    ip -n "$ROUTER_NS" address add "$CLIENT_TUN6/64" dev "$1" nodad
    ip -n "$ROUTER_NS" link set "$1" up
}
