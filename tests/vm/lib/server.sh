# server.sh - the provider's WireGuard server, a real kernel device "wg0".
# It is made in the provider namespace, so its UDP socket listens on the WAN
# at SERVER_PORT, and then moved into the server namespace, where its tunnel
# addresses live. Keys live in files of VM_WORK/keys, mode 0600, and reach
# wg only through files, never through a command line.

SERVER_DEV=wg0
SERVER_PORT=51820

# key_pair NAME: a fresh key pair, VM_WORK/keys/NAME.key and NAME.pub.
key_pair() {
    mkdir -p -m 0700 "$VM_WORK/keys"
    (umask 077 && wg genkey > "$VM_WORK/keys/$1.key")
    wg pubkey < "$VM_WORK/keys/$1.key" > "$VM_WORK/keys/$1.pub"
}

# public_key NAME: the public half of a key pair.
public_key() {
    cat "$VM_WORK/keys/$1.pub"
}

# private_key_file NAME: the file holding the private half.
private_key_file() {
    printf '%s' "$VM_WORK/keys/$1.key"
}

# server_up: the server with its key pair "server" (a new one the first
# time), listening and with its tunnel addresses, accepting no client yet.
server_up() {
    [ -f "$(private_key_file server)" ] || key_pair server
    ip -n "$PROVIDER_NS" link add "$SERVER_DEV" type wireguard
    in_ns "$PROVIDER_NS" wg set "$SERVER_DEV" private-key "$(private_key_file server)" \
        listen-port "$SERVER_PORT"
    ip -n "$PROVIDER_NS" link set "$SERVER_DEV" netns "$SERVER_NS"
    ip -n "$SERVER_NS" address add "$SERVER_TUN4/24" dev "$SERVER_DEV"
    ip -n "$SERVER_NS" address add "$SERVER_TUN6/64" dev "$SERVER_DEV" nodad
    ip -n "$SERVER_NS" link set "$SERVER_DEV" up
}

# server_allow PUBLIC_KEY ADDRESS4 ADDRESS6 [NETWORK...]: lets a client in
# with its tunnel addresses, and the networks behind it (a LAN it routes
# into the tunnel), with the routes back to them.
server_allow() {
    key="$1"
    address4="$2"
    address6="$3"
    shift 3
    set -- "$address4/32" "$address6/128" "$@"
    allowed=""
    for network in "$@"; do
        allowed="$allowed${allowed:+,}$network"
    done
    in_ns "$SERVER_NS" wg set "$SERVER_DEV" peer "$key" allowed-ips "$allowed"
    for network in "$@"; do
        case "$network" in
        *:*) ip -n "$SERVER_NS" -6 route replace "$network" dev "$SERVER_DEV" ;;
        *) ip -n "$SERVER_NS" route replace "$network" dev "$SERVER_DEV" ;;
        esac
    done
}

# server_stop: the server goes away; its clients' handshakes go unanswered.
server_stop() {
    ip -n "$SERVER_NS" link delete "$SERVER_DEV"
}

# server_address ADDRESS: the provider's WAN answers at ADDRESS too, an
# address of the WAN's /24 that a name can point at; the server's socket
# listens on every address of the provider.
server_address() {
    ip -n "$PROVIDER_NS" address add "$1/24" dev "$PROVIDER_WAN_DEV"
}

# server_moves OLD NEW: the server's address OLD gives way to NEW; at OLD
# nothing answers any more.
server_moves() {
    ip -n "$PROVIDER_NS" address del "$1/24" dev "$PROVIDER_WAN_DEV"
    server_address "$2"
}
