#!/bin/sh
# wgclient.sh - netifd protocol handler of the WireGuard client tunnel: builds
# the device from the peer section that the interface's `config` option names
# in the wireguard package, and takes it down again.
#
# Routing through the tunnel belongs to the policy routing and the
# route-update script, DNS to the VPN DNS setup: the handler adds neither
# routes nor DNS servers of its own, so a split tunnel stays split.

# The fixed paths are taken under $WG_CLIENT_ROOT like everywhere else in
# the system; on a router it is unset and they are the paths themselves.
WGCLIENT_ROOT="${WG_CLIENT_ROOT%/}"

[ -n "$INCLUDE_ONLY" ] || {
	. "$WGCLIENT_ROOT/lib/functions.sh"
	. ../netifd-proto.sh
	init_proto "$@"
}

WGCLIENT_ROUTE_UPDATE="$WGCLIENT_ROOT/etc/wireguard/scripts/wgclient-route-update.sh"
. "$WGCLIENT_ROOT/usr/share/wgclient/conf.sh"

proto_wgclient_init_config() {
	proto_config_add_string "config"
	available=1
	no_device=1
}

# Takes down what was built so far and lets netifd try again after a pause,
# as OpenWrt's own WireGuard handler does: the usual causes (the WAN not up
# yet, a server name that does not resolve at boot, a peer being edited)
# heal by themselves, and one failed setup never keeps the tunnel down.
wgclient_setup_failed() {
	local interface="$1" reason="$2"
	ip link del dev "$interface" 2>/dev/null
	proto_notify_error "$interface" "$reason"
	sleep 5
	proto_setup_failed "$interface"
	exit 1
}

# "10.64.1.2/32" -> 32; an address without a length gets the default.
wgclient_prefix_length() {
	case "$1" in
	*/*) echo "${1#*/}" ;;
	*) echo "$2" ;;
	esac
}

# The servers' addresses as wg resolved them, one a line: from
# "KEY<tab>198.51.100.7:51820" or "KEY<tab>[2001:db8::7]:51820"; a peer
# without an endpoint shows "(none)".
wgclient_endpoint_addresses() {
	wg show "$1" endpoints | while read -r key endpoint; do
		case "$endpoint" in
		\[*\]:*)
			endpoint="${endpoint#\[}"
			echo "${endpoint%%\]*}"
			;;
		*:*) echo "${endpoint%:*}" ;;
		esac
	done
}

proto_wgclient_setup() {
	local interface="$1" config address proxy_mode
	json_get_vars config

	wgclient_peer_load "$config" || wgclient_setup_failed "$interface" "PEER_CONFIG"

	ip link del dev "$interface" 2>/dev/null
	ip link add dev "$interface" type wireguard ||
		wgclient_setup_failed "$interface" "NO_DEVICE"
	if [ -n "$wgc_mtu" ]; then
		ip link set dev "$interface" mtu "$wgc_mtu" ||
			wgclient_setup_failed "$interface" "MTU"
	fi
	# The keys reach wg through a pipe; /proc/self/fd/0 is wg's own stdin.
	wgclient_conf | wgclient_conf_strip | wg setconf "$interface" /proc/self/fd/0 ||
		wgclient_setup_failed "$interface" "WG_CONFIG"

	# netifd pins a route to each server through the interface that reaches
	# it now (the WAN) and waits for that one, so the encrypted packets never
	# follow what the tunnel routes. An endpoint given by name counts by the
	# address wg resolved it to.
	for address in $(wgclient_endpoint_addresses "$interface"); do
		proto_add_host_dependency "$interface" "$address"
	done

	ip link set dev "$interface" up ||
		wgclient_setup_failed "$interface" "LINK_UP"

	proto_init_update "$interface" 1
	for address in $wgc_addresses; do
		case "$address" in
		*:*) proto_add_ipv6_address "${address%%/*}" "$(wgclient_prefix_length "$address" 128)" ;;
		*) proto_add_ipv4_address "${address%%/*}" "$(wgclient_prefix_length "$address" 32)" ;;
		esac
	done
	proto_send_update "$interface"

	# The peer's route rules go live with the tunnel, as they do when they
	# change while it runs; detached, so netifd does not wait on it.
	if [ -x "$WGCLIENT_ROUTE_UPDATE" ]; then
		proxy_mode="$(uci -q get vpnpolicy.route_policy.proxy_mode)"
		"$WGCLIENT_ROUTE_UPDATE" "$interface" "$proxy_mode" </dev/null >/dev/null 2>&1 &
	fi
}

# The device takes its routes along; the route-update script, finding it
# gone, drops its record of them, so no rule is reported live.
proto_wgclient_teardown() {
	local interface="$1"
	ip link del dev "$interface" 2>/dev/null
	[ -x "$WGCLIENT_ROUTE_UPDATE" ] &&
		"$WGCLIENT_ROUTE_UPDATE" "$interface" </dev/null >/dev/null 2>&1
	return 0
}

[ -n "$INCLUDE_ONLY" ] || add_protocol wgclient
