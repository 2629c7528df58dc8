# platform.sh - what the platform pieces of the WireGuard client tunnel
# share: their messages, their checks of the interface name and of the ip
# tool, their lock, and their reading of the tunnel's state and switches.
# Sourced by setup_vpn_dns, wgclient-policy-routing and the killswitch
# service; each sets platform_tag to its own name first.
#
# The switches live in the wireguard package's global section:
#   global_proxy "1"   everything the router forwards goes through the tunnel
#   killswitch "1"     what the tunnel is to carry never falls back to the WAN
#                      while the tunnel is enabled; absent or anything else: off
# The tunnel is enabled while network.IFACE.disabled is "0".
#
# Paths are taken under $WG_CLIENT_ROOT like everywhere in the system; on a
# router it is unset and they are the paths themselves. The store is read
# with `uci`, as the tunnel's protocol handler reads it.

platform_root="${WG_CLIENT_ROOT%/}"
platform_tag="${platform_tag:-wgclient-platform}"
# The protocol number of every route these pieces make: the route-update
# script's are 88, the kernel's and netifd's others, so a removal by it
# never takes a route that is not ours.
platform_proto=89

platform_say() {
	printf '%s: %s\n' "$platform_tag" "$*" >&2
	command -v logger >/dev/null 2>&1 && logger -t "$platform_tag" -- "$*"
	return 0
}

# A device and interface name as netifd and the kernel take it.
platform_valid_iface() {
	case "$1" in
	'' | *[!A-Za-z0-9_.-]* | ????????????????*) return 1 ;;
	esac
	return 0
}

# iproute2's ip (OpenWrt's ip-full): BusyBox's knows neither table 8000,
# nor negated or suppressing rules, and ignores the protocol of a route.
platform_iproute2() {
	case "$(ip -V 2>/dev/null)" in
	*iproute2*) return 0 ;;
	esac
	return 1
}

# Runs of one script one after another: each sees what the last one left.
# The script's own file is the lock, so there is no lock file to plant.
platform_lock() { # SCRIPT
	command -v flock >/dev/null 2>&1 && exec 9<"$1" && flock 9
	return 0
}

platform_enabled() { # IFACE
	[ "$(uci -q get "network.$1.disabled")" = 0 ]
}

# The device is there and up: routes through it can be made.
platform_device_up() { # IFACE
	[ -n "$(ip link show dev "$1" up 2>/dev/null)" ]
}

# The global section of the wireguard package, as `uci show` prints it;
# nothing for a package without one (all switches off). Fails when the
# package cannot be read.
platform_global_section() {
	uci -q show wireguard.global && return 0
	uci -q show wireguard >/dev/null
}

# A switch of that section's text is on: its value is exactly "1".
platform_switch_on() { # SECTION_TEXT OPTION
	printf '%s\n' "$1" | grep -qx "wireguard\.global\.$2='1'"
}

# The kill switch as the owner left it: on in the package, and not lifted
# by the killswitch service's stop (which holds until its next start or
# reload, whatever events come meanwhile).
platform_killswitch_lifted="$platform_root/var/run/wgclient-killswitch.lifted"
platform_killswitch_on() { # SECTION_TEXT
	[ ! -e "$platform_killswitch_lifted" ] && platform_switch_on "$1" killswitch
}
