# providers.sh - the provider accounts' APIs as the module meets them: the
# provider fake (the build's provider-fake) on the router namespace's
# 127.0.0.1, answering the AzireVPN and Mullvad paths with answers that name
# the provider's server, and the module's API settings pointing at it. The
# fake logs every request; the key the module registered is read from
# there, as the provider's own servers learn it.

PROVIDER_ANSWERS="$VM_WORK/provider-answers"
PROVIDER_LOG="$VM_WORK/provider-requests.log"

# provider_answers HOST: the answers of both providers: one location or
# relay, the server with its key at HOST (AzireVPN's pool) or at the WAN
# address (Mullvad's relays carry an address), and the client's tunnel
# addresses as the registrations assign them.
provider_answers() {
    mkdir -p "$PROVIDER_ANSWERS"
    cat > "$PROVIDER_ANSWERS/azirevpn-locations.json" <<JSON
{"status":"success","locations":[{"name":"vm-test","city":"Testing","country":"Documentation",
 "iso":"zz","pool":"$1","pubkey":"$(public_key server)","status":"online"}]}
JSON
    cat > "$PROVIDER_ANSWERS/azirevpn-ip.json" <<JSON
{"status":"success","ipv4":{"address":"$CLIENT_TUN4","netmask":32},
 "ipv6":{"address":"$CLIENT_TUN6","netmask":128},"dns":["$SERVER_TUN4"]}
JSON
    cat > "$PROVIDER_ANSWERS/mullvad-relays.json" <<JSON
{"countries":[{"name":"Documentation","code":"zz","cities":[{"name":"Testing","code":"tst",
 "relays":[{"hostname":"zz-tst-wg-001","ipv4_addr_in":"$PROVIDER_WAN4",
 "public_key":"$(public_key server)","multihop_port":$SERVER_PORT}]}]}]}
JSON
    printf '%s/32,%s/128\n' "$CLIENT_TUN4" "$CLIENT_TUN6" > "$PROVIDER_ANSWERS/mullvad-wg.txt"
}

# provider_up: the fake answering what provider_answers wrote, and the
# module's API settings pointing at it.
provider_up() {
    port_file="$VM_WORK/provider.port"
    in_ns "$ROUTER_NS" "$VM_BUILD/provider-fake" "$PROVIDER_ANSWERS" "$port_file" "$PROVIDER_LOG" &
    waited_from="$(uptime_now)"
    until [ -s "$port_file" ]; do
        has_passed "$waited_from" 10 && fail "the provider fake did not start"
        sleep 0.1
    done
    url="http://127.0.0.1:$(cat "$port_file")"
    sandbox_uci set "wireguard.global.azirevpn_api=$url"
    sandbox_uci set "wireguard.global.mullvad_api=$url"
    note "the provider fake answers at $url"
}

# registered_key PATH FIELD: the public key the module registered at PATH,
# from the fake's log ("POST /wg/ account=... pubkey=KEY"); the last one.
registered_key() {
    key="$(awk -v path="$1" -v field="$2=" '
        $1 == "POST" && $2 == path {
            for (i = 3; i <= NF; i++)
                if (index($i, field) == 1)
                    key = substr($i, length(field) + 1)
        }
        END { print key }' "$PROVIDER_LOG")"
    [ -n "$key" ] ||
        fail "the module registered no key at $1; requests:" \
            "$(awk '{ print $1, $2 }' "$PROVIDER_LOG" | tr '\n' ';')"
    printf '%s' "$key"
}

# expect_provider_tunnel KEY DOMAIN: the tunnel the module started on a
# provider's peer runs the key it registered (KEY) with the IPv4 address
# the provider assigned, sends to the server's WAN address, has a
# handshake, and get_status answers it with the server as DOMAIN.
expect_provider_tunnel() {
    expect_tunnel_up
    [ "$(in_ns "$ROUTER_NS" wg show wgclient public-key)" = "$1" ] ||
        fail "wgclient does not run the key the module registered"
    ip -n "$ROUTER_NS" address show dev wgclient | grep -q "inet $CLIENT_TUN4/32" ||
        fail "wgclient does not have the address the provider assigned"
    expect_endpoint "$ROUTER_NS" wgclient "$PROVIDER_WAN4:$SERVER_PORT"
    wait_handshake "$ROUTER_NS" wgclient 15
    call get_status
    expect_members "status 1" "ipv4 $CLIENT_TUN4/32" "domain $2" "port $SERVER_PORT"
    note "get_status: tunnel up, $(answer .ipv4), server $(answer .domain):$(answer .port)"
}
