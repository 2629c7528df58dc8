# netifd-proto.sh - netifd's shell API for protocol handlers, as the netifd
# harness gives it (see the comment at the top of `netifd`). The handler
# sources it as ../netifd-proto.sh; the harness links it there.
#
# Each proto_* call is logged with its arguments. What netifd refuses, this
# refuses too (a line "netifd refused CALL: WHY" and a non-zero status, as
# the ubus notification fails); what netifd silently drops, this drops with a
# line "netifd ignored ...". In apply mode (NETIFD_MODE=apply) the host
# dependencies, addresses and routes are really applied with `ip` in the
# current network namespace, as netifd applies them, and recorded so that
# the harness takes them away after teardown.
#
# Environment from the harness: NETIFD_HARNESS_DIR, NETIFD_STATE (its state
# folder for this interface), NETIFD_LOG, NETIFD_INTERFACE, NETIFD_PHASE
# (setup or teardown), NETIFD_MODE (log or apply).

. "$NETIFD_HARNESS_DIR/jshn.sh"

_netifd_log() {
	printf '%s\n' "$*" >>"$NETIFD_LOG"
}

_netifd_refuse() { # CALL... -- the last word is why
	_netifd_log "netifd refused $*"
	return 1
}

# What the harness acts on once the handler has run, one word a line.
_netifd_notify() {
	printf '%s\n' "$*" >>"$NETIFD_STATE/notify"
}

_netifd_applying() {
	[ "${NETIFD_MODE:-log}" = apply ]
}

# The notification goes to the interface's own ubus object: a handler that
# names another interface reaches nothing.
_netifd_own() { # INTERFACE CALL
	[ -n "$1" ] && [ "$1" = "$NETIFD_INTERFACE" ] && return 0
	_netifd_refuse "$2 '$1': not the interface being set up ($NETIFD_INTERFACE)"
}

# inet_pton's verdicts: 4 or 6 for an address of that family, else nothing.
_netifd_family() {
	printf '%s\n' "$1" | awk '
		function ipv4(text,   part, i) {
			if (text !~ /^[0-9.]+$/ || split(text, part, ".") != 4)
				return 0
			for (i = 1; i <= 4; i++)
				if (part[i] !~ /^(0|[1-9][0-9]?[0-9]?)$/ || part[i] + 0 > 255)
					return 0
			return 1
		}
		function groups_ok(list, count,   part, i) {
			if (list == "")
				return count == 0
			if (split(list, part, ":") != count)
				return 0
			for (i = 1; i <= count; i++)
				if (part[i] !~ /^[0-9A-Fa-f]+$/ || length(part[i]) > 4)
					return 0
			return 1
		}
		function ipv6(text,   last, double, head, tail, nh, nt) {
			if (text !~ /^[0-9A-Fa-f:.]+$/ || index(text, ":") == 0)
				return 0
			if (index(text, ".")) {
				last = text
				sub(/^.*:/, "", last)
				if (!ipv4(last))
					return 0
				text = substr(text, 1, length(text) - length(last)) "0:0"
			}
			double = index(text, "::")
			head = double ? substr(text, 1, double - 1) : text
			tail = double ? substr(text, double + 2) : ""
			if (index(tail, "::"))
				return 0
			nh = head == "" ? 0 : split(head, scratch, ":")
			nt = tail == "" ? 0 : split(tail, scratch, ":")
			if (double ? nh + nt > 7 : nh != 8)
				return 0
			return groups_ok(head, nh) && groups_ok(tail, nt)
		}
		NR == 1 { print ipv4($0) ? 4 : ipv6($0) ? 6 : ""; exit }'
}

# netifd's netmask reading: a prefix length up to the family's width, or
# for IPv4 a dotted netmask, as the prefix length it stands for.
_netifd_prefix() { # FAMILY MASK
	case "$2" in
	'' | *[!0-9.]*) return 1 ;;
	*.*)
		[ "$1" = 4 ] && [ "$(_netifd_family "$2")" = 4 ] || return 1
		printf '%s\n' "$2" | awk -F. '{
			bits = ""
			for (i = 1; i <= 4; i++) {
				value = $i + 0
				for (weight = 128; weight >= 1; weight /= 2)
					if (value >= weight) {
						bits = bits "1"
						value -= weight
					} else
						bits = bits "0"
			}
			if (bits !~ /^1*0*$/)
				exit 1
			print index(bits "0", "0") - 1
		}'
		;;
	*)
		[ "${#2}" -le 3 ] && [ "$2" -le "$([ "$1" = 4 ] && echo 32 || echo 128)" ] || return 1
		expr "$2" + 0
		;;
	esac
}

# Protocol registration: the dump the harness runs once.
proto_config_add_string() { printf 'option %s string\n' "$1"; }
proto_config_add_int() { printf 'option %s int\n' "$1"; }
proto_config_add_boolean() { printf 'option %s boolean\n' "$1"; }
proto_config_add_array() { printf 'option %s array\n' "$1"; }

init_proto() {
	proto="$1"
	cmd="$2"
	shift 2
	case "$cmd" in
	dump)
		add_protocol() {
			no_device=0
			available=0
			echo "protocol $1"
			eval "proto_$1_init_config"
			echo "flag no_device $no_device"
			echo "flag available $available"
		}
		;;
	setup | teardown)
		interface="$1"
		data="$2"
		ifname="$3"
		add_protocol() {
			[ "$proto" = "$1" ] || return 0
			json_load "$data" || exit 1
			eval "proto_$1_$cmd \"\$interface\" \"\$ifname\""
		}
		;;
	*)
		echo "netifd-proto.sh: unknown command '$cmd'" >&2
		exit 1
		;;
	esac
}

proto_init_update() { # IFNAME UP [EXTERNAL]
	_netifd_log proto_init_update "$@"
	[ -n "$1" ] || _netifd_refuse "proto_init_update: no device name" || return
	case "$2" in
	0 | 1) ;;
	*) _netifd_refuse "proto_init_update $1 '$2': link-up is not 0 or 1" || return ;;
	esac
	PROTO_INIT=1
	PROTO_IFNAME="$1"
	PROTO_UP="$2"
	PROTO_IPADDR=
	PROTO_IP6ADDR=
	PROTO_ROUTE=
	PROTO_ROUTE6=
	PROTO_DNS=
}

proto_add_ipv4_address() { # ADDRESS MASK [BROADCAST] [PTP]
	_netifd_log proto_add_ipv4_address "$@"
	append PROTO_IPADDR "$1/$2"
}

proto_add_ipv6_address() { # ADDRESS MASK [PREFERRED] [VALID] [OFFLINK] [CLASS]
	_netifd_log proto_add_ipv6_address "$@"
	append PROTO_IP6ADDR "$1/$2"
}

proto_add_ipv4_route() { # TARGET MASK [GATEWAY] [SOURCE] [METRIC]
	_netifd_log proto_add_ipv4_route "$@"
	append PROTO_ROUTE "$1/$2/${3:--}/${5:--}"
}

proto_add_ipv6_route() { # TARGET MASK [GATEWAY] [METRIC] [VALID] [SOURCE] [TABLE]
	_netifd_log proto_add_ipv6_route "$@"
	append PROTO_ROUTE6 "$1/$2/${3:--}/${4:--}"
}

proto_add_dns_server() {
	_netifd_log proto_add_dns_server "$@"
	append PROTO_DNS "$1"
}

proto_add_dns_search() {
	_netifd_log proto_add_dns_search "$@"
}

# Applies one address or route and records how to take it away again.
_netifd_apply() { # KIND FAMILY PREFIX REST...
	local kind="$1" family="$2" prefix="$3"
	shift 3
	if ip "-$family" "$kind" add "$prefix" "$@"; then
		printf '%s %s %s %s\n' "$kind" "$family" "$prefix" "$*" >>"$NETIFD_STATE/applied"
		return 0
	fi
	_netifd_log "netifd could not add $kind $prefix $*"
	return 1
}

# Each address or route as netifd takes it from the update; a bad one is
# dropped, the others stay.
_netifd_take_addresses() { # FAMILY LIST
	local family="$1" entry address mask
	for entry in $2; do
		address="${entry%/*}"
		if [ "$(_netifd_family "$address")" != "$family" ] ||
			! mask=$(_netifd_prefix "$family" "${entry##*/}"); then
			_netifd_log "netifd ignored IPv$family address '$entry'"
			continue
		fi
		_netifd_notify "address$family $address $mask"
		_netifd_applying && _netifd_apply addr "$family" "$address/$mask" dev "$PROTO_IFNAME"
	done
}

_netifd_take_routes() { # FAMILY LIST
	local family="$1" entry target mask gateway metric
	for entry in $2; do
		IFS=/ read -r target mask gateway metric <<-EOF
			$entry
		EOF
		if [ "$(_netifd_family "$target")" != "$family" ] || ! mask=$(_netifd_prefix "$family" "$mask") ||
			{ [ "$gateway" != - ] && [ "$(_netifd_family "$gateway")" != "$family" ]; }; then
			_netifd_log "netifd ignored IPv$family route '$entry'"
			continue
		fi
		_netifd_notify "route$family $target/$mask $gateway $metric"
		_netifd_applying || continue
		set -- dev "$PROTO_IFNAME" proto static
		[ "$gateway" = - ] || set -- "$@" via "$gateway"
		[ "$metric" = - ] || set -- "$@" metric "$metric"
		_netifd_apply route "$family" "$target/$mask" "$@"
	done
}

proto_send_update() { # INTERFACE
	local entry
	_netifd_log proto_send_update "$@"
	_netifd_own "$1" proto_send_update || return
	[ -n "$PROTO_INIT" ] || _netifd_refuse "proto_send_update $1: no proto_init_update before" || return
	_netifd_take_addresses 4 "$PROTO_IPADDR"
	_netifd_take_addresses 6 "$PROTO_IP6ADDR"
	_netifd_take_routes 4 "$PROTO_ROUTE"
	_netifd_take_routes 6 "$PROTO_ROUTE6"
	for entry in $PROTO_DNS; do
		_netifd_notify "dns $entry"
	done
	_netifd_notify "update $PROTO_UP $PROTO_IFNAME"
}

# netifd pins a host route to the server through the interface that routes
# it now, and takes it away when the dependency goes.
_netifd_pin_host() { # HOST
	local family=4 bits=32 via="" dev="" word previous=""
	case "$1" in *:*) family=6 bits=128 ;; esac
	for word in $(ip "-$family" route get "$1" 2>/dev/null | sed -n 1p); do
		case "$previous" in
		via) via="$word" ;;
		dev) dev="$word" ;;
		esac
		previous="$word"
	done
	if [ -z "$dev" ] || [ "$dev" = lo ] || [ "$dev" = "$NETIFD_INTERFACE" ]; then
		_netifd_log "netifd has no route to $1 yet: the dependency waits"
		return 0
	fi
	if [ -n "$via" ]; then
		set -- "$1/$bits" via "$via" dev "$dev" proto static
	else
		set -- "$1/$bits" dev "$dev" proto static
	fi
	_netifd_apply route "$family" "$@" 2>/dev/null
}

proto_add_host_dependency() { # INTERFACE HOST [IFNAME]
	_netifd_log proto_add_host_dependency "$@"
	_netifd_own "$1" proto_add_host_dependency || return
	[ "$NETIFD_PHASE" != teardown ] ||
		_netifd_refuse "proto_add_host_dependency $*: the interface is being torn down" || return
	if [ -n "$2" ] && [ -z "$(_netifd_family "$2")" ]; then
		_netifd_refuse "proto_add_host_dependency $*: '$2' is not an address" || return
	fi
	_netifd_notify "host ${2:-any}"
	if _netifd_applying && [ -n "$2" ]; then
		_netifd_pin_host "$2"
	fi
	return 0
}

proto_notify_error() { # INTERFACE CODE...
	_netifd_log proto_notify_error "$@"
	_netifd_own "$1" proto_notify_error || return
	[ $# -ge 2 ] || _netifd_refuse "proto_notify_error $1: no error code" || return
	shift
	_netifd_notify "error $*"
}

proto_block_restart() { # INTERFACE
	_netifd_log proto_block_restart "$@"
	_netifd_own "$1" proto_block_restart || return
	_netifd_notify block
}

proto_setup_failed() { # INTERFACE
	_netifd_log proto_setup_failed "$@"
	_netifd_own "$1" proto_setup_failed || return
	[ "$NETIFD_PHASE" != teardown ] ||
		_netifd_refuse "proto_setup_failed $1: the interface is being torn down" || return
	_netifd_notify failed
}

proto_set_available() { # INTERFACE 0|1
	_netifd_log proto_set_available "$@"
	_netifd_own "$1" proto_set_available || return
	_netifd_notify "available $2"
}

# The pause a handler takes before it reports a failed setup: logged, and in
# log mode not waited for, so a test of the retry takes no time.
_netifd_applying || sleep() {
	_netifd_log sleep "$@"
}
