# conf.sh - turns a peer section of the wireguard package into the
# tunnel's WireGuard configuration. Sourced by the wgclient protocol handler.
#
# wgclient_peer_load SECTION   reads the peer into wgc_* variables, and the
#                              interface addresses in use into wgc_addresses
# wgclient_ipv6_in_use FLAG    whether the tunnel carries IPv6 for a peer
#                              whose ipv6_enable is FLAG
# wgclient_conf                prints it in wg-quick's .conf form
# wgclient_conf_strip          filters that form down to what `wg setconf` reads
#
# The private and preshared keys only ever pass through shell variables,
# here-documents and pipes: never through a command's arguments, where any
# user of the router could read them in the process list.

WGCLIENT_PEER_OPTIONS="group_id private_key address_v4 address_v6 ipv6_enable mtu
listen_port public_key end_point allowed_ips preshared_key presharedkey_enable
persistent_keepalive dns"

# Provider peers carry no interface key, addresses or DNS of their own: their
# group holds the ones the provider assigned to the account.
WGCLIENT_GROUP_STAND_INS="private_key address_v4 address_v6 dns"

WGCLIENT_LINE_END='
'
WGCLIENT_CARRIAGE_RETURN="$(printf '\r')"

wgclient_error() {
	echo "wgclient: $*" >&2
}

# UCI's own rule for section names; anything else could make the dotted
# path name another section, option or package.
wgclient_valid_section_name() {
	case "$1" in
	"" | *[!A-Za-z0-9_]*) return 1 ;;
	esac
	return 0
}

# Every value becomes one line of the configuration: a value holding a line
# end would add lines of its own (another peer, another endpoint).
wgclient_single_line() {
	case "$1" in
	*"$WGCLIENT_LINE_END"* | *"$WGCLIENT_CARRIAGE_RETURN"*) return 1 ;;
	esac
	return 0
}

wgclient_peer_load() {
	local section="$1" option value group_section

	if ! wgclient_valid_section_name "$section"; then
		wgclient_error "the configured peer section name '$section' is not valid"
		return 1
	fi
	if [ "$(uci -q get "wireguard.$section")" != "peers" ]; then
		wgclient_error "there is no peer section '$section' in the wireguard package"
		return 1
	fi
	for option in $WGCLIENT_PEER_OPTIONS; do
		value="$(uci -q get "wireguard.$section.$option")"
		eval "wgc_$option=\$value"
	done

	case "$wgc_group_id" in
	"" | *[!0-9]*) group_section="" ;;
	*) group_section="group_$wgc_group_id" ;;
	esac
	if [ -n "$group_section" ]; then
		for option in $WGCLIENT_GROUP_STAND_INS; do
			eval "value=\$wgc_$option"
			[ -n "$value" ] && continue
			value="$(uci -q get "wireguard.$group_section.$option")"
			eval "wgc_$option=\$value"
		done
	fi

	for option in $WGCLIENT_PEER_OPTIONS; do
		eval "value=\$wgc_$option"
		if ! wgclient_single_line "$value"; then
			wgclient_error "option '$option' of '$section' holds a line end"
			return 1
		fi
	done
	if [ -z "$wgc_private_key" ]; then
		wgclient_error "'$section' has no private key, nor has its group"
		return 1
	fi
	if [ -z "$wgc_public_key" ]; then
		wgclient_error "'$section' has no public key"
		return 1
	fi
	# A stored MTU of 0 means none: the kernel's default stands.
	case "$wgc_mtu" in
	0) wgc_mtu="" ;;
	*[!0-9]*)
		wgclient_error "the MTU of '$section' is not a number: $wgc_mtu"
		return 1
		;;
	esac
	wgclient_load_addresses "$section"
}

# True when TEXT is the number 1 as the module reads numbers from the store:
# blanks, a sign, then the leading digits ("1", "+01", "1x"; not "-1", "10").
wgclient_reads_as_one() {
	local text="$1"
	while :; do
		case "$text" in
		[[:space:]]*) text="${text#?}" ;;
		*) break ;;
		esac
	done
	text="${text#+}"
	while [ "${text#0}" != "$text" ]; do
		text="${text#0}"
	done
	case "$text" in
	1 | 1[!0-9]*) return 0 ;;
	esac
	return 1
}

# The one rule for IPv6 on the tunnel, which the module's status follows
# too: the platform's IPv6 switch (qxipv6.globals.enabled) is on and the
# peer's ipv6_enable is "1". Otherwise the device gets no IPv6 address.
wgclient_ipv6_in_use() { # IPV6_ENABLE
	[ "$1" = "1" ] && wgclient_reads_as_one "$(uci -q get qxipv6.globals.enabled)"
}

# The IPv4 addresses, then the IPv6 ones when the tunnel uses IPv6, blank
# separated; a stored value may list several, separated by commas. Only
# address characters pass, so the list splits into words without globbing.
wgclient_load_addresses() {
	local list="$wgc_address_v4" address
	wgclient_ipv6_in_use "$wgc_ipv6_enable" && list="$list,$wgc_address_v6"
	case "$list" in
	*[!0-9A-Fa-f.:/,\ ]*)
		wgclient_error "the addresses of '$1' are not addresses: $list"
		return 1
		;;
	esac
	wgc_addresses=""
	for address in $(echo "$list" | tr ',' ' '); do
		wgc_addresses="${wgc_addresses:+$wgc_addresses }$address"
	done
	return 0
}

wgclient_conf() {
	local nl="$WGCLIENT_LINE_END" interface peer address addresses=""

	interface="PrivateKey = $wgc_private_key$nl"
	[ -n "$wgc_listen_port" ] && interface="${interface}ListenPort = $wgc_listen_port$nl"
	for address in $wgc_addresses; do
		addresses="${addresses:+$addresses, }$address"
	done
	[ -n "$addresses" ] && interface="${interface}Address = $addresses$nl"
	[ -n "$wgc_mtu" ] && interface="${interface}MTU = $wgc_mtu$nl"
	[ -n "$wgc_dns" ] && interface="${interface}DNS = $wgc_dns$nl"

	peer="PublicKey = $wgc_public_key$nl"
	[ "$wgc_presharedkey_enable" = "1" ] && [ -n "$wgc_preshared_key" ] &&
		peer="${peer}PresharedKey = $wgc_preshared_key$nl"
	[ -n "$wgc_allowed_ips" ] && peer="${peer}AllowedIPs = $wgc_allowed_ips$nl"
	[ -n "$wgc_end_point" ] && peer="${peer}Endpoint = $wgc_end_point$nl"
	[ -n "$wgc_persistent_keepalive" ] &&
		peer="${peer}PersistentKeepalive = $wgc_persistent_keepalive$nl"

	# A here-document, not echo or printf: dash's echo rewrites backslashes,
	# and a shell built without a printf builtin would run /usr/bin/printf
	# with the keys among its arguments.
	cat <<EOF
[Interface]
$interface
[Peer]
${peer%"$nl"}
EOF
}

# The interface lines that only wg-quick understands; the addresses and the
# MTU are set on the device by the caller, the DNS servers by the platform.
wgclient_conf_strip() {
	sed -e '/^Address = /d' -e '/^MTU = /d' -e '/^DNS = /d'
}
