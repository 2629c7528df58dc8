# names.sh - host names as the router finds them: the router namespace's
# own hosts file and resolv.conf (`ip netns exec` binds the files of
# /etc/netns/router over those of /etc in the guest's writable root), and,
# when a road asks for it, a dnsmasq on the router's 127.0.0.1 as OpenWrt
# runs one, answering from that hosts file. The resolv.conf names only
# 127.0.0.1, so no look-up leaves the router namespace.

SERVER_NAME=vpn.wgclient.test
ROUTER_ETC="/etc/netns/$ROUTER_NS"

# name_points NAME ADDRESS...: the router's hosts file gives NAME these
# addresses and nothing else; a running dnsmasq reads it again.
name_points() {
    name="$1"
    shift
    mkdir -p "$ROUTER_ETC"
    printf 'nameserver 127.0.0.1\n' > "$ROUTER_ETC/resolv.conf"
    {
        printf '127.0.0.1 localhost\n::1 localhost\n'
        for address in "$@"; do
            printf '%s %s\n' "$address" "$name"
        done
    } > "$ROUTER_ETC/hosts"
    if [ -n "${DNS_PID:-}" ]; then
        kill -HUP "$DNS_PID"
        # dnsmasq reads the file again between two queries.
        sleep 0.2
    fi
}

# dns_up: dnsmasq answers on the router's 127.0.0.1:53 from the router's
# hosts file (written by name_points first), with no server above it: any
# other name of the test domain does not exist, and nothing is forwarded.
dns_up() {
    ip netns exec "$ROUTER_NS" dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv \
        --local=/test/ --listen-address=127.0.0.1 --bind-interfaces --port=53 \
        --user=root --pid-file= --log-facility=- >"$VM_WORK/dnsmasq.log" 2>&1 &
    DNS_PID=$!
    waited_from="$(uptime_now)"
    until in_ns "$ROUTER_NS" busybox nslookup localhost 127.0.0.1 >/dev/null 2>&1; do
        has_passed "$waited_from" 5 && fail "dnsmasq does not answer: $(cat "$VM_WORK/dnsmasq.log")"
        sleep 0.1
    done
}
