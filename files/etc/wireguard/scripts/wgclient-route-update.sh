#!/bin/sh
# wgclient-route-update.sh - brings the live routes of the WireGuard client
# tunnel in line with the route rules of the peer the tunnel runs on.
#
# Usage: wgclient-route-update.sh IFACE [PROXY_MODE]
#
# IFACE names both the network section and the device ("wgclient"). The
# rules are the `route_rules` sections of the `wireguard` package whose
# peer_id is the number of the peer section network.IFACE.config names.
# Each becomes "ip route replace DEST/MASK dev IFACE [via GATEWAY]
# [metric M] [mtu N] [scope S]" ("ip -6" for route_flag 6); an IPv4 default
# route (address 0.0.0.0) goes into table 8000, where the platform's policy
# routing looks for the tunnel's default route, so the WAN's stays in main.
#
# Every route this script makes carries one of its two route protocol
# numbers, the one not in use at the start of a run; routes still carrying
# the other one at the end were not asked for again and are removed. So the
# script removes only routes it made itself, and it never replaces a route
# of another device that holds the same destination and metric.
#
# PROXY_MODE is the route policy's proxy mode; the platform's policy rules
# act on it, the routes of the tunnel are the same in every mode.
#
# The store is read with `uci` where the router has it, else with the
# `quci` command (on PATH or beside this script); both honour
# $WG_CLIENT_ROOT as the root of /etc/config.

iface=${1:-}
proxy_mode=${2:-}
script_name=wgclient-route-update
first_proto=87
second_proto=88
default_table=8000

say() {
    printf '%s: %s\n' "$script_name" "$*" >&2
}

case "$iface" in
'' | *[!A-Za-z0-9_.-]* | ????????????????*)
    say "usage: $0 IFACE [PROXY_MODE]"
    exit 2
    ;;
esac
case "$proxy_mode" in
*[!0-9]*)
    say "proxy mode '$proxy_mode' is not a number"
    exit 2
    ;;
esac

script_dir=$(cd "$(dirname "$0")" && pwd)
config_dir=
case "${WG_CLIENT_ROOT:-/}" in
/) ;;
*) config_dir="${WG_CLIENT_ROOT%/}/etc/config" ;;
esac

if command -v uci >/dev/null 2>&1; then
    store_tool=uci
elif command -v quci >/dev/null 2>&1; then
    store_tool=quci
elif [ -x "$script_dir/quci" ]; then
    store_tool="$script_dir/quci"
else
    say "neither uci nor quci found"
    exit 1
fi

store() {
    if [ "$store_tool" = uci ] && [ -n "$config_dir" ]; then
        uci -q -c "$config_dir" "$@"
    else
        "$store_tool" -q "$@"
    fi
}

# Runs of the script one after another: each one reads which protocol
# number is in use and sweeps the other.
if command -v flock >/dev/null 2>&1 && exec 9<"$0"; then
    flock 9
fi

ip link show dev "$iface" >/dev/null 2>&1 || exit 0

# The peer's number: what follows "peer_", at most five characters, read
# by its leading digits.
peer_section=$(store get "network.$iface.config")
peer=
case "$peer_section" in
peer_?*)
    peer=$(printf '%.5s' "${peer_section#peer_}")
    peer=${peer%%[!0-9]*}
    ;;
esac

if ! package=$(store show wireguard); then
    say "the wireguard package cannot be read; routes left as they are"
    exit 1
fi

# One line per rule of the peer: SECTION|FLAG|DEST|MASK|GATEWAY|METRIC|MTU|SCOPE.
# Each value is checked against what its field can hold, so no stored text
# reaches ip as anything but the one value it names; a rule that fails is
# reported and left out.
rules=$(printf '%s\n' "$package" | awk -v peer="$peer" -v name="$script_name" '
    function unquote(value) {
        if (value ~ /^\047.*\047$/) {
            value = substr(value, 2, length(value) - 2)
            gsub(/\047\\\047\047/, "\047", value)
        }
        return value
    }
    function refuse(section, what) {
        printf "%s: %s: %s, rule left out\n", name, section, what > "/dev/stderr"
    }
    {
        equals = index($0, "=")
        if (equals == 0)
            next
        path = substr($0, 1, equals - 1)
        value = substr($0, equals + 1)
        parts = split(path, part, ".")
        if (parts == 2 && value == "route_rules") {
            order[++count] = part[2]
            is_rule[part[2]] = 1
        } else if (parts == 3 && (part[2] in is_rule)) {
            option[part[2], part[3]] = unquote(value)
        }
    }
    END {
        if (peer == "")
            exit
        address = "^[0-9A-Fa-f.:]+$"
        number = "^[0-9]+$"
        for (i = 1; i <= count; i++) {
            s = order[i]
            if (option[s, "peer_id"] + 0 != peer + 0)
                continue
            flag = option[s, "route_flag"] + 0
            dest = option[s, "dest"]; mask = option[s, "mask"]
            gateway = option[s, "gateway"]; metric = option[s, "metric"]
            mtu = option[s, "mtu"]; scope = option[s, "scope"]
            if (flag != 4 && flag != 6)
                refuse(s, "route_flag is neither 4 nor 6")
            else if (dest !~ address || mask !~ number)
                refuse(s, "no usable destination")
            else if (gateway != "" && gateway !~ address)
                refuse(s, "gateway is not an address")
            else if ((metric != "" && metric !~ number) || (mtu != "" && mtu !~ number))
                refuse(s, "metric or mtu is not a number")
            else if (scope != "" && scope !~ /^[a-z0-9]+$/)
                refuse(s, "scope is not a scope name")
            else
                print s "|" flag "|" dest "|" mask "|" gateway "|" metric "|" mtu "|" scope
        }
    }')

if [ -n "$({ ip -4 route show dev "$iface" proto "$first_proto" table all
             ip -6 route show dev "$iface" proto "$first_proto" table all; } 2>/dev/null)" ]; then
    new_proto=$second_proto old_proto=$first_proto
else
    new_proto=$first_proto old_proto=$second_proto
fi

# True when another device (or a route without one, such as an unreachable
# route) holds this destination in this table with this metric: replacing
# it would take that route away.
held_elsewhere() { # FAMILY PREFIX TABLE METRIC
    ip "$1" route show exact "$2" table "$3" 2>/dev/null |
        awk -v dev="$iface" -v want="$4" -v family="$1" '
            /^[ \t]/ { next }
            {
                # An IPv4 route of metric 0 is shown without one.
                metric = family == "-6" ? 1024 : 0
                other = 1
                for (i = 1; i < NF; i++) {
                    if ($i == "dev" && $(i + 1) == dev)
                        other = 0
                    if ($i == "metric")
                        metric = $(i + 1)
                }
                if (other && metric + 0 == want + 0)
                    found = 1
            }
            END { exit found ? 0 : 1 }'
}

apply_rule() { # SECTION FLAG DEST MASK GATEWAY METRIC MTU SCOPE
    section=$1 dest=$3 mask=$4 gateway=$5 metric=$6 mtu=$7 scope=$8
    family=-4 table=main kernel_metric=0
    if [ "$2" = 6 ]; then
        family=-6 kernel_metric=1024
    elif [ "$dest" = 0.0.0.0 ]; then
        table=$default_table
    fi
    prefix="$dest/$mask"
    if held_elsewhere "$family" "$prefix" "$table" "${metric:-$kernel_metric}"; then
        say "$section: $prefix is routed by another device, left alone"
        return 1
    fi
    set -- route replace "$prefix" dev "$iface"
    [ -n "$gateway" ] && set -- "$@" via "$gateway"
    [ -n "$metric" ] && set -- "$@" metric "$metric"
    [ -n "$mtu" ] && set -- "$@" mtu "$mtu"
    [ -n "$scope" ] && set -- "$@" scope "$scope"
    if ! ip "$family" "$@" table "$table" proto "$new_proto"; then
        say "$section: ip refused the route to $prefix"
        return 1
    fi
}

failed=0
while IFS='|' read -r section flag dest mask gateway metric mtu scope; do
    [ -n "$section" ] || continue
    apply_rule "$section" "$flag" "$dest" "$mask" "$gateway" "$metric" "$mtu" "$scope" ||
        failed=1
done <<RULES
$rules
RULES

ip -4 route flush dev "$iface" proto "$old_proto" table all 2>/dev/null
ip -6 route flush dev "$iface" proto "$old_proto" table all 2>/dev/null

exit "$failed"
