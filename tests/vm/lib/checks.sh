# checks.sh - what a road asserts about a live tunnel: handshakes (bounded
# waits on `wg show DEV latest-handshakes`) and pings that must, or must not,
# be answered. Each check fails the road with a sentence naming what is
# missing.

# has_passed START SECONDS: true once SECONDS have gone by since an
# uptime_now reading.
has_passed() {
    awk -v start="$1" -v limit="$2" '{ exit !($1 - start >= limit) }' /proc/uptime
}

# latest_handshake NAMESPACE DEV: the time of the newest handshake of any
# peer of DEV; 0 when there has been none.
latest_handshake() {
    in_ns "$1" wg show "$2" latest-handshakes |
        awk 'BEGIN { newest = 0 } $2 > newest { newest = $2 } END { print newest }'
}

# wait_handshake NAMESPACE DEV SECONDS [AFTER]: waits at most SECONDS for a
# handshake on DEV newer than the time AFTER (by default: any handshake);
# WireGuard retries its initiation every 5 s.
wait_handshake() {
    waited_from="$(uptime_now)"
    while [ "$(latest_handshake "$1" "$2")" -le "${4:-0}" ]; do
        has_passed "$waited_from" "$3" && fail "no handshake on $2 within $3 s"
        sleep 0.2
    done
    note "handshake on $2 after $(seconds_since "$waited_from") s"
}

# expect_no_handshake NAMESPACE DEV SECONDS: DEV has no handshake during the
# whole of SECONDS.
expect_no_handshake() {
    waited_from="$(uptime_now)"
    until has_passed "$waited_from" "$3"; do
        [ "$(latest_handshake "$1" "$2")" -eq 0 ] ||
            fail "a handshake on $2 after $(seconds_since "$waited_from") s"
        sleep 0.5
    done
    note "no handshake on $2 in $3 s"
}

# sent_bytes NAMESPACE DEV: bytes DEV has sent to its peers, handshake
# initiations included.
sent_bytes() {
    in_ns "$1" wg show "$2" transfer | awk '{ sent += $3 } END { print sent + 0 }'
}

# udp_received NAMESPACE: UDP datagrams the namespace has taken in,
# WireGuard's included.
udp_received() {
    in_ns "$1" awk '$1 == "Udp:" && $2 ~ /^[0-9]+$/ { print $2 }' /proc/net/snmp
}

received_packets() {
    in_ns "$1" cat "/sys/class/net/$2/statistics/rx_packets"
}

# ping_through NAMESPACE DEV ADDRESS: ADDRESS answers a ping from the
# namespace, and the answer came in on DEV. The first packets may wait for
# a handshake, so three pings are tried.
ping_through() {
    received_before="$(received_packets "$1" "$2")"
    tries=0
    until in_ns "$1" busybox ping -c 1 -W 2 "$3" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -lt 3 ] || fail "$3 does not answer a ping from $1"
    done
    [ "$(received_packets "$1" "$2")" -gt "$received_before" ] ||
        fail "$3 answered, but not through $2"
    note "$3 answers through $2"
}

# expect_unreachable NAMESPACE ADDRESS: ADDRESS does not answer a ping.
expect_unreachable() {
    ! in_ns "$1" busybox ping -c 1 -W 1 "$2" >/dev/null 2>&1 ||
        fail "$2 answers a ping from $1"
    note "$2 does not answer a ping from $1"
}

# endpoint_in_use NAMESPACE DEV: the address and port DEV sends its one
# peer's packets to.
endpoint_in_use() {
    in_ns "$1" wg show "$2" endpoints | awk '{ print $2 }'
}

expect_endpoint() { # NAMESPACE DEV ENDPOINT
    [ "$(endpoint_in_use "$1" "$2")" = "$3" ] ||
        fail "$2 sends to $(endpoint_in_use "$1" "$2"), not to $3"
    note "$2 sends to $3"
}

# A handshake initiation is 148 bytes on the wire; a data packet or a
# keepalive is 32 bytes and a multiple of 16 more. Sent bytes that are a
# multiple of 148, below 592, are initiations alone.
HANDSHAKE_INITIATION_BYTES=148

# wait_unanswered_initiation NAMESPACE DEV SECONDS: within SECONDS, DEV
# sends nothing but handshake initiations, at least one, and gets no
# handshake. WireGuard starts one 15 s after data it sent went unanswered.
wait_unanswered_initiation() {
    sent_before="$(sent_bytes "$1" "$2")"
    handshake_before="$(latest_handshake "$1" "$2")"
    waited_from="$(uptime_now)"
    while [ "$(sent_bytes "$1" "$2")" -eq "$sent_before" ]; do
        has_passed "$waited_from" "$3" && fail "$2 started no new handshake within $3 s"
        sleep 0.5
    done
    sent=$(($(sent_bytes "$1" "$2") - sent_before))
    [ $((sent % HANDSHAKE_INITIATION_BYTES)) -eq 0 ] ||
        fail "$2 sent $sent bytes, which are not handshake initiations"
    [ "$(latest_handshake "$1" "$2")" -eq "$handshake_before" ] ||
        fail "$2 made a handshake"
    note "$2 sent a handshake initiation after $(seconds_since "$waited_from") s; no answer"
}
