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

# The client's side as the module keeps it: all traffic allowed through the
# tunnel (what the route rules and the policy routing send there), and the
# client's tunnel addresses with the prefix lengths of the server's network.
CLIENT_ADDRESS4="$CLIENT_TUN4/24"
CLIENT_ADDRESS6="$CLIENT_TUN6/64"
CLIENT_ALLOWED_IPS="0.0.0.0/0, ::/0"

# client_conf_file FILE KEY [ADDRESS4 ADDRESS6]: a WireGuard configuration
# file for the server, as a provider hands them out, for the client key
# pair KEY with its tunnel addresses (CLIENT_ADDRESS4 and CLIENT_ADDRESS6 by
# default); mode 0600, as it holds the private key.
client_conf_file() {
    (
        umask 077
        cat > "$1" <<CONF
[Interface]
PrivateKey = $(cat "$(private_key_file "$2")")
Address = ${3:-$CLIENT_ADDRESS4}, ${4:-$CLIENT_ADDRESS6}
DNS = $SERVER_TUN4

[Peer]
PublicKey = $(public_key server)
AllowedIPs = $CLIENT_ALLOWED_IPS
Endpoint = $PROVIDER_WAN4:$SERVER_PORT
PersistentKeepalive = 25
CONF
    )
}

# hand_peer_params GROUP NAME KEY [ENDPOINT [SERVER]]: the params of
# add_config for a peer entered by hand for the server, with the client key
# pair KEY, expecting the server's key pair SERVER ("server" by default).
hand_peer_params() {
    cat <<PARAMS
{"group_id":$1,"name":"$2","address_v4":"$CLIENT_ADDRESS4","address_v6":"$CLIENT_ADDRESS6",
 "ipv6_enable":true,"private_key":"$(cat "$(private_key_file "$3")")",
 "public_key":"$(public_key "${5:-server}")","end_point":"${4:-$PROVIDER_WAN4:$SERVER_PORT}",
 "allowed_ips":"$CLIENT_ALLOWED_IPS","presharedkey_enable":false}
PARAMS
}
