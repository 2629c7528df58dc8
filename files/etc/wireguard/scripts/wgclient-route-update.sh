#!/bin/sh
# wgclient-route-update.sh - brings the live routes of the WireGuard client
# tunnel in line with the route rules of the peer the tunnel runs on, and
# records each rule's outcome.
#
# Usage: wgclient-route-update.sh IFACE [PROXY_MODE]
#
# IFACE names both the network section and the device ("wgclient"). The
# rules are the `route_rules` sections of the `wireguard` package whose
# peer_id is the number of the peer section network.IFACE.config names.
# Each becomes a route "DEST/MASK dev IFACE [via GATEWAY] metric M [mtu N]
# [scope S] proto 88" in the main table, IPv6 ones through "ip -6"; a
# default route (prefix length 0) of either family goes into table 8000,
# where the policy routing looks for the tunnel's default route, so the
# WAN's default route in main is never displaced.
#
# Only routes this script made are ever removed, one by one by exact match
# (destination, device, table, metric, gateway, proto) of what it recorded
# when it made them; never by a protocol filter or a flush of the device,
# which would also take the kernel's own routes. A destination that another
# device (or a route of the kernel's) holds in the same table with the same
# metric, as the kernel stores it, is left to its holder and the rule is
# refused. The kernel stores an IPv6 metric of 0 as 1024.
#
# It needs iproute2's ip (OpenWrt's ip-full): BusyBox's ip cannot reach
# table 8000 and ignores the filters a selective removal needs. With any
# other ip the script changes nothing and says so.
#
# The record is the state file ROOT/var/run/IFACE-routes.state, always
# replaced whole (a temp file renamed over it):
#   wgclient-routes 1
#   peer N                              the peer worked for, "-" for none
#   rule SECTION active
#   rule SECTION refused REASON         REASON is the rest of the line
#   route SECTION FAMILY TABLE PREFIX METRIC GATEWAY
# A route line is a route this script may have in the kernel for that rule
# (PREFIX canonical, METRIC as the kernel stores it, GATEWAY "-" for none).
# After a whole run each active rule has exactly one; a run cut short may
# leave more, and deleting one that is not there is harmless. When the
# device is gone, its routes went with it and the file is removed.
#
# PROXY_MODE is the route policy's proxy mode, for the platform's policy
# rules; the routes of the tunnel are the same in every mode.
#
# The store is read with `uci` where the router has it, else with the
# `quci` command (on PATH or beside this script); $WG_CLIENT_ROOT is the
# root of /etc/config and /var/run.

iface=${1:-}
proxy_mode=${2:-}
script_name=wgclient-route-update
route_proto=88
default_table=8000
state_header="wgclient-routes 1"
nl='
'
LC_ALL=C
export LC_ALL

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

root=${WG_CLIENT_ROOT:-/}
root=${root%/}
state_dir="$root/var/run"
state_file="$state_dir/$iface-routes.state"
config_dir=
[ -n "$root" ] && config_dir="$root/etc/config"
script_dir=$(cd "$(dirname "$0")" && pwd)

# Under another root the quci command, which takes $WG_CLIENT_ROOT itself,
# comes first; a real uci is given the root's /etc/config with -c.
if [ -n "$root" ] && command -v quci >/dev/null 2>&1; then
    store_tool=quci
elif command -v uci >/dev/null 2>&1; then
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

# Runs of the script one after another: each one reads the record the
# last one left.
if command -v flock >/dev/null 2>&1 && exec 9<"$0"; then
    flock 9
fi

# Why this ip cannot be used, or nothing when it is iproute2's.
ip_problem() {
    if ! command -v ip >/dev/null 2>&1; then
        echo "there is no ip command; ip-full (iproute2) is needed, no route was changed"
        return 0
    fi
    case "$(ip -V 2>/dev/null)" in
    *iproute2*) return 1 ;;
    esac
    echo "the ip command is not iproute2's (BusyBox's?); ip-full is needed, no route was changed"
}

# The peer's number and its rules, checked and in canonical form, one line
# each (every field free of blanks, "-" for an empty one):
#   peer N|-
#   ok SECTION FAMILY TABLE PREFIX METRIC GATEWAY MTU SCOPE
#   refused SECTION REASON
# Numbers are read as the module reads them (blanks, a sign, the leading
# digits); no stored text reaches ip as anything but the one value it names.
read_rules() {
    peer_section=$(store get "network.$iface.config")
    if ! package=$(store show wireguard); then
        say "the wireguard package cannot be read; routes left as they are"
        return 1
    fi
    rules=$(printf '%s\n' "$package" | peer_section="$peer_section" awk -v table="$default_table" '
        function unquote(value) {
            if (value ~ /^\047.*\047$/) {
                value = substr(value, 2, length(value) - 2)
                gsub(/\047\\\047\047/, "\047", value)
            }
            return value
        }
        function number_of(text,   sign, value) {
            sub(/^[ \t\r\n\v\f]+/, "", text)
            sign = 1
            if (text ~ /^[+-]/) {
                if (substr(text, 1, 1) == "-")
                    sign = -1
                text = substr(text, 2)
            }
            if (!match(text, /^[0-9]+/))
                return 0
            text = substr(text, 1, RLENGTH)
            sub(/^0+/, "", text)
            if (length(text) > 10 || text + 0 > 2147483648)
                return 0
            value = sign * text
            return value > 2147483647 ? 0 : value
        }
        # A dotted quad as inet_pton takes it (no leading zeros), or "".
        function ipv4(text,   part, i) {
            if (text !~ /^[0-9.]+$/ || split(text, part, ".") != 4)
                return ""
            for (i = 1; i <= 4; i++)
                if (part[i] !~ /^(0|[1-9][0-9]?[0-9]?)$/ || part[i] + 0 > 255)
                    return ""
            return text
        }
        function hex(text,   i, value) {
            if (text !~ /^[0-9A-Fa-f]+$/ || length(text) > 4)
                return -1
            value = 0
            for (i = 1; i <= length(text); i++)
                value = value * 16 + index("0123456789abcdef", tolower(substr(text, i, 1))) - 1
            return value
        }
        # The eight groups of an IPv6 address into group[1..8]; 0 when the
        # text is not one.
        function ipv6_groups(text, group,   quad, last, double, head, tail, nh, nt, hp, tp, i, n) {
            if (text !~ /^[0-9A-Fa-f:.]+$/ || index(text, ":") == 0)
                return 0
            if (index(text, ".")) {
                last = text
                sub(/^.*:/, "", last)
                if (ipv4(last) == "")
                    return 0
                split(last, quad, ".")
                text = substr(text, 1, length(text) - length(last)) \
                    sprintf("%x:%x", quad[1] * 256 + quad[2], quad[3] * 256 + quad[4])
            }
            double = index(text, "::")
            head = text
            tail = ""
            if (double) {
                head = substr(text, 1, double - 1)
                tail = substr(text, double + 2)
                if (index(tail, "::"))
                    return 0
            }
            nh = head == "" ? 0 : split(head, hp, ":")
            nt = tail == "" ? 0 : split(tail, tp, ":")
            if (double ? nh + nt > 7 : nh != 8)
                return 0
            n = 0
            for (i = 1; i <= nh; i++)
                if ((group[++n] = hex(hp[i])) < 0)
                    return 0
            for (i = nh + nt; i < 8; i++)
                group[++n] = 0
            for (i = 1; i <= nt; i++)
                if ((group[++n] = hex(tp[i])) < 0)
                    return 0
            return 1
        }
        # The network of an IPv6 prefix in RFC 5952 text: the bits beyond
        # the prefix length cleared (as the kernel does), the longest run of
        # zero groups written "::".
        function ipv6_network(group, bits,   i, keep, unit, best, best_length, j, out) {
            for (i = 1; i <= 8; i++) {
                unit = 1
                for (keep = bits - (i - 1) * 16; keep < 16; keep++)
                    unit *= 2
                group[i] -= group[i] % unit
            }
            best = 0
            best_length = 1
            for (i = 1; i <= 8; i++) {
                if (group[i] != 0)
                    continue
                for (j = i; j < 8 && group[j + 1] == 0; j++)
                    ;
                if (j - i + 1 > best_length) {
                    best = i
                    best_length = j - i + 1
                }
                i = j
            }
            out = ""
            for (i = 1; i <= 8; i++) {
                if (i == best) {
                    out = out "::"
                    i += best_length - 1
                } else {
                    out = out (out == "" || out ~ /:$/ ? "" : ":") sprintf("%x", group[i])
                }
            }
            return out
        }
        function refuse(section, reason) {
            print "refused " section " " reason
        }
        function check(section,   flag, dest, mask, gateway, metric, mtu, scope, group, width, prefix, via) {
            flag = number_of(option[section, "route_flag"])
            dest = option[section, "dest"]; mask = option[section, "mask"]
            gateway = option[section, "gateway"]; metric = option[section, "metric"]
            mtu = option[section, "mtu"]; scope = option[section, "scope"]
            if (flag != 4 && flag != 6)
                return refuse(section, "route_flag is neither 4 nor 6")
            if (dest == "")
                return refuse(section, "the rule has no destination")
            if (flag == 4 && ipv4(dest) == "")
                return refuse(section, "the destination is not an IPv4 address")
            if (flag == 6 && !ipv6_groups(dest, group))
                return refuse(section, "the destination is not an IPv6 address")
            width = flag == 4 ? 32 : 128
            if (mask !~ /^[0-9]+$/ || length(mask) > 3 || mask + 0 > width)
                return refuse(section, "the prefix length is not a number from 0 to " width)
            if (gateway != "" && (flag == 4 ? ipv4(gateway) == "" : !ipv6_groups(gateway, via)))
                return refuse(section, "the gateway is not an IPv" flag " address")
            sub(/^0+/, "", metric)
            if (option[section, "metric"] != "" && metric == "")
                metric = "0"
            if (metric !~ /^[0-9]*$/ || length(metric) > 10 || (length(metric) == 10 && metric > "4294967295"))
                return refuse(section, "the metric is not a number from 0 to 4294967295")
            if (mtu != "" && (mtu !~ /^[0-9]+$/ || length(mtu) > 5 || mtu + 0 > 65535))
                return refuse(section, "the MTU is not a number from 0 to 65535")
            if (scope != "" && scope !~ /^[a-z0-9]+$/)
                return refuse(section, "the scope is not a scope name")
            # The metric as the kernel keeps it: IPv6 turns 0 into 1024.
            if (metric == "" || metric == "0")
                metric = flag == 6 ? "1024" : "0"
            prefix = (flag == 4 ? dest : ipv6_network(group, mask + 0)) "/" (mask + 0)
            print "ok " section " " flag " " (mask + 0 == 0 ? table : "main") " " prefix " " \
                metric " " (gateway == "" ? "-" : gateway) " " (mtu == "" ? "-" : mtu) " " \
                (scope == "" ? "-" : scope)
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
            peer = ENVIRON["peer_section"]
            if (peer !~ /^peer_./) {
                print "peer -"
                exit
            }
            peer = number_of(substr(peer, 6, 5))
            print "peer " peer
            for (i = 1; i <= count; i++)
                if (number_of(option[order[i], "peer_id"]) == peer)
                    check(order[i])
        }')
    peer=${rules%%"$nl"*}
    peer=${peer#peer }
}

# The rules' lines of one kind, the kind dropped: "SECTION REST".
rules_of_kind() { # KIND
    printf '%s\n' "$rules" | sed -n "s/^$1 //p"
}

# The record of the last run: its rule and route lines.
old_rule_lines=
old_route_lines=
if [ -f "$state_file" ] && [ "$(sed -n 1p "$state_file")" = "$state_header" ]; then
    while read -r kind rest; do
        case "$kind" in
        rule) old_rule_lines="$old_rule_lines$kind $rest$nl" ;;
        route) old_route_lines="$old_route_lines$kind $rest$nl" ;;
        esac
    done <"$state_file"
fi

# Replaces the record whole: written beside it, then renamed over it, so a
# reader never sees half of one and a link in its place is not followed.
write_state() { # LINES
    mkdir -p "$state_dir" || return 1
    temp=$(mktemp "$state_dir/.$iface-routes.XXXXXX") || return 1
    if printf '%s\npeer %s\n%s' "$state_header" "$peer" "$1" >"$temp" && chmod 644 "$temp" &&
        mv -f "$temp" "$state_file"; then
        return 0
    fi
    rm -f "$temp"
    say "cannot write $state_file"
    return 1
}

if problem=$(ip_problem); then
    say "$problem"
    read_rules || exit 1
    lines=
    for section in $(printf '%s\n' "$rules" | awk '$1 != "peer" { print $2 }'); do
        lines="${lines}rule $section refused $problem$nl"
    done
    write_state "$lines$old_route_lines"
    exit 1
fi

# The device is gone and its routes with it.
if ! ip link show dev "$iface" >/dev/null 2>&1; then
    rm -f "$state_file"
    exit 0
fi

read_rules || exit 1
wanted=$(rules_of_kind ok)

# Before anything changes, the record lists every route this run may make,
# so that a run cut short still knows what is ours.
intent=$(printf '%s\n' "$wanted" | awk 'NF { print "route", $1, $2, $3, $4, $5, $6 }')
write_state "$old_rule_lines$old_route_lines${intent:+$intent$nl}" || exit 1

# The run's plan, from the record and the rules. A route is known in the
# kernel by its key: family, table, prefix and metric; each key gets a
# number, for the claims below. In this order:
#   remove SECTION FAMILY TABLE PREFIX METRIC GATEWAY
#       a route of ours that no rule wants any more: it goes first, so that
#       a destination another rule now wants is free for it
#   keep SECTION KEY
#       a route whose rule still wants the same key: the rule keeps its
#       claim on it and the route is brought up to date in place
#   want SECTION KEY FAMILY TABLE PREFIX METRIC GATEWAY MTU SCOPE
#       the rules that passed their checks, in package order
plan=$(printf '%s\n' "$old_route_lines" "$wanted" | awk '
    $1 == "route" && NF == 7 { old[++olds] = $0; next }
    NF == 8 {
        key = $2 " " $3 " " $4 " " $5
        if (!(key in number))
            number[key] = ++keys
        wants[$1] = key
        fields = $0
        sub(/^[^ ]+ /, "", fields)
        want[++wanteds] = "want " $1 " " number[key] " " fields
    }
    END {
        for (i = 1; i <= olds; i++) {
            split(old[i], field, " ")
            key = field[3] " " field[4] " " field[5] " " field[6]
            if (wants[field[2]] == key)
                keep[++keeps] = "keep " field[2] " " number[key]
            else
                print "remove " field[2] " " field[3] " " field[4] " " field[5] " " field[6] " " field[7]
        }
        for (i = 1; i <= keeps; i++)
            print keep[i]
        for (i = 1; i <= wanteds; i++)
            print want[i]
    }')

# How many routes (ours only, with "ours") hold a key in the kernel.
routes_at() { # FAMILY TABLE PREFIX METRIC [ours]
    local family="$1" table="$2" prefix="$3" metric="$4"
    if [ "${5:-}" = ours ]; then
        set -- dev "$iface" proto "$route_proto"
    else
        set --
    fi
    ip "-$family" route show exact "$prefix" table "$table" metric "$metric" "$@" 2>/dev/null |
        grep -vc '^[[:space:]]'
}

# Deletes one route of ours by its whole key; the gateway "-" leaves the
# next hop out of the match. Where the route is still there afterwards, its
# record line is kept.
remove_ours() { # SECTION FAMILY TABLE PREFIX METRIC GATEWAY
    local section="$1" family="$2" table="$3" prefix="$4" metric="$5" gateway="$6"
    set -- route del "$prefix" dev "$iface" table "$table" metric "$metric" proto "$route_proto"
    [ "$gateway" = - ] || set -- "$@" via "$gateway"
    ip "-$family" "$@" 2>/dev/null && return 0
    [ "$(routes_at "$family" "$table" "$prefix" "$metric" ours)" = 0 ] ||
        kept_routes="${kept_routes}route $section $family $table $prefix $metric $gateway$nl"
}

# What holds a key when it is not ours, for a refusal.
holder_at() { # FAMILY TABLE PREFIX METRIC
    ip "-$1" route show exact "$3" table "$2" metric "$4" 2>/dev/null |
        awk -v dev="$iface" -v proto="$route_proto" '
            /^[[:space:]]/ { next }
            {
                on = ""; by = ""
                for (i = 1; i < NF; i++) {
                    if ($i == "dev") on = $(i + 1)
                    if ($i == "proto") by = $(i + 1)
                }
                if (on == dev && by == proto)
                    next
                if (on == "")
                    print "a route without a device"
                else if (on == dev)
                    print "another route of " dev (by == "" ? "" : " (proto " by ")")
                else
                    print "another device (" on ")"
                exit
            }'
}

failed=0
rule_lines=
refuse() { # SECTION REASON
    say "$1: $2"
    rule_lines="${rule_lines}rule $1 refused $2$nl"
    failed=1
}

while read -r section reason; do
    [ -n "$section" ] && refuse "$section" "$reason"
done <<REFUSED
$(rules_of_kind refused)
REFUSED

# Makes the route of a rule that passed its checks, unless its key is
# another rule's or is held by another device.
install() { # SECTION KEY FAMILY TABLE PREFIX METRIC GATEWAY MTU SCOPE
    local section="$1" key="$2" family="$3" table="$4" prefix="$5" metric="$6" gateway="$7"
    local mtu="$8" scope="$9" owner present ours verb error
    eval "owner=\${claim_$key-}"
    if [ -n "$owner" ] && [ "$owner" != "$section" ]; then
        refuse "$section" "$prefix metric $metric is already routed by $owner"
        return
    fi
    present=$(routes_at "$family" "$table" "$prefix" "$metric")
    ours=$(routes_at "$family" "$table" "$prefix" "$metric" ours)
    if [ "$present" = 0 ]; then
        verb=add
    elif [ "$present" = "$ours" ]; then
        verb=replace
    else
        refuse "$section" "$prefix metric $metric is held by $(holder_at "$family" "$table" "$prefix" "$metric")"
        [ "$ours" = 0 ] || remove_ours "$section" "$family" "$table" "$prefix" "$metric" -
        return
    fi
    set -- "-$family" route "$verb" "$prefix" dev "$iface" table "$table" metric "$metric" \
        proto "$route_proto"
    [ "$gateway" = - ] || set -- "$@" via "$gateway"
    [ "$mtu" = - ] || set -- "$@" mtu "$mtu"
    [ "$scope" = - ] || set -- "$@" scope "$scope"
    if error=$(ip "$@" 2>&1 >/dev/null); then
        rule_lines="${rule_lines}rule $section active$nl"
        installed="${installed}route $section $family $table $prefix $metric $gateway$nl"
        eval "claim_$key=\$section"
    else
        refuse "$section" "ip refused the route: $(printf '%s\n' "$error" |
            awk 'NR == 1 { gsub(/[^ -~]/, ""); print; exit }')"
        [ "$verb" = add ] || remove_ours "$section" "$family" "$table" "$prefix" "$metric" -
    fi
}

kept_routes=
installed=
while read -r action section rest; do
    case "$action" in
    remove)
        # shellcheck disable=SC2086 # the plan's fields, none holding a blank
        remove_ours "$section" $rest
        ;;
    keep) eval "claim_$rest=\$section" ;;
    want)
        # shellcheck disable=SC2086
        install "$section" $rest
        ;;
    esac
done <<PLAN
$plan
PLAN

write_state "$rule_lines$kept_routes$installed" || exit 1
exit "$failed"
