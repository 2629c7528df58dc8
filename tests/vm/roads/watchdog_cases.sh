# What the endpoint watchdog leaves alone, and the router's own way of
# resolving a name. A client sends to an address where no server answers,
# so it has never had a handshake and the watchdog would act at once; the
# stored peer says otherwise in one value at a time, each run by dash with
# this machine's tools and by busybox's ash with busybox's alone. No case
# may move the endpoint or add a peer to the device. Last, the stored name
# is resolved as on OpenWrt, by busybox's nslookup through the router's
# dnsmasq, to the server's IPv6 address, and a handshake follows.

DEAD4=192.0.2.99
STORED_END_POINT="$SERVER_NAME:$SERVER_PORT"

step "the provider's server, known by name on the router's DNS server"
net_up
server_up
name_points "$SERVER_NAME" "$PROVIDER_WAN6"
dns_up
sandbox_create
sandbox_tunnel_peer peer_7 "$STORED_END_POINT" "$(public_key server)"
step "no tunnel device"
for kind in dash busybox; do
    watchdog_run "$kind" 0
    expect_watchdog 0
done
step "a client of an address where nothing answers"
key_pair client
key_pair stranger
server_allow "$(public_key client)" "$CLIENT_TUN4" "$CLIENT_TUN6"
raw_client_up wgclient client "$(public_key server)" "$DEAD4:$SERVER_PORT"

step "stored values the watchdog leaves alone"
# PATH|VALUE|STATUS|MESSAGE: the store path is set to VALUE (deleted when
# VALUE is empty) for one pair of runs and then set back.
while IFS='|' read -r path value status message; do
    [ -n "$path" ] || continue
    saved="$(sandbox_uci get "$path" || true)"
    if [ -n "$value" ]; then
        sandbox_uci set "$path=$value"
    else
        sandbox_uci delete "$path"
    fi
    for kind in dash busybox; do
        watchdog_run "$kind" 0
        expect_watchdog "$status" "$message"
    done
    expect_endpoint "$ROUTER_NS" wgclient "$DEAD4:$SERVER_PORT" >/dev/null
    [ "$(in_ns "$ROUTER_NS" wg show wgclient peers | wc -l)" -eq 1 ] ||
        fail "the watchdog added a peer to wgclient for $path '$value'"
    note "$path '$value': status $status${message:+, \"$message\"}"
    sandbox_uci set "$path=$saved"
done <<CASES
network.wgclient.disabled|1|0|
network.wgclient.config||0|
network.wgclient.config|peer_7.end_point|1|is not a section name
network.wgclient.config|peer_8|1|which is no peer section
wireguard.peer_7.end_point||0|
wireguard.peer_7.end_point|192.0.2.98:51820|0|
wireguard.peer_7.end_point|[2001:db8:1::98]:51820|0|
wireguard.peer_7.end_point|2001:db8:1::98:51820|0|
wireguard.peer_7.end_point|-$STORED_END_POINT|1|is not a host name and a port
wireguard.peer_7.end_point|\$(reboot).wgclient.test:51820|1|is not a host name and a port
wireguard.peer_7.end_point|vpn..wgclient.test:51820|1|is not a host name and a port
wireguard.peer_7.end_point|$SERVER_NAME|1|is not a host name and a port
wireguard.peer_7.end_point|:51820|1|is not a host name and a port
wireguard.peer_7.end_point|$SERVER_NAME:0|1|is not a host name and a port
wireguard.peer_7.end_point|$SERVER_NAME:65536|1|is not a host name and a port
wireguard.peer_7.end_point|$SERVER_NAME:5182x|1|is not a host name and a port
wireguard.peer_7.end_point|$SERVER_NAME:|1|is not a host name and a port
wireguard.peer_7.end_point|nowhere.wgclient.test:51820|1|nowhere.wgclient.test gives no address
wireguard.peer_7.public_key|$(public_key server | cut -c 2-)|1|public_key is not a WireGuard key
wireguard.peer_7.public_key|$(public_key stranger)|0|wgclient does not run the server key of peer_7
CASES
for max_age in 1x 08 -1 1234567890; do
    watchdog_run dash "$max_age"
    expect_watchdog 2 usage
done
note "a MAX_AGE that is not plainly a number of seconds: status 2"

step "the name resolved by busybox's nslookup, as on OpenWrt"
watchdog_run busybox
expect_watchdog 0 "peer_7: $SERVER_NAME now gives [$PROVIDER_WAN6]"
expect_endpoint "$ROUTER_NS" wgclient "[$PROVIDER_WAN6]:$SERVER_PORT"
wait_handshake "$ROUTER_NS" wgclient 10
ping_through "$ROUTER_NS" wgclient "$SERVER_TUN6"
