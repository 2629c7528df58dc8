# dns-plan.awk - what setup_vpn_dns does, planned from the facts it gathered
# and from the generated configuration of each dnsmasq instance:
#
#   awk -v mode=tunnel|own -f dns-plan.awk FACTS CONFIG...
#
# mode tunnel plans DNS through the tunnel, mode own dnsmasq's own servers.
#
# FACTS, one a line; each value is checked here before it goes anywhere:
#   iface IFACE          the tunnel's device (checked by the script)
#   index N|none         its interface index, none while it is not there
#   ipv6 1|0             whether the tunnel carries IPv6
#   routable6 1|0        whether IPv6 host routes can be made (iproute2)
#   dns WORD             a word of the peer's dns option
#   endpoint TEXT        the peer's end_point, "host:port" or "[v6]:port"
#   name TEXT            another name to ask dnsmasq's own servers for
#   resolv PATH          netifd's resolv.conf.auto: an instance's servers
#                        where its configuration names no resolv-file
#   route6 PREFIX        a host route of ours through IFACE, there now
# CONFIG: an instance's /var/etc/dnsmasq.conf.NAME, as dnsmasq reads it.
# FACTS is never empty (the iface line): awk tells the files apart by it.
#
# The plan, one a line:
#   say TEXT             to be said (standard error and the log)
#   server ADDRESS       a tunnel server in use, for the record, in order
#   route6 ADDRESS       an IPv6 server's host route through IFACE
#   unroute6 PREFIX      a host route of ours that must go
#   write PATH           an instance's file, with the text of the lines
#   line TEXT            that follow
#   remove PATH          an instance's file that must go
#   unusable CONFIG      an instance whose conf-dir cannot take the file

# A dotted quad as inet_pton takes it: no leading zeros, each at most 255.
function ipv4(text,   part, i) {
    if (text !~ /^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$/)
        return 0
    split(text, part, ".")
    for (i = 1; i <= 4; i++)
        if (part[i] !~ /^(0|[1-9][0-9]?[0-9]?)$/ || part[i] + 0 > 255)
            return 0
    return 1
}

function hex_group(text) {
    return text ~ /^[0-9A-Fa-f]+$/ && length(text) <= 4
}

# An IPv6 address as its eight groups of four lower-case hex digits, the
# one spelling of every way of writing it; "" when the text is not one.
function ipv6_key(text,   last, quad, double, head, tail, heads, tails, hp, tp, group, n, i, key) {
    if (text !~ /^[0-9A-Fa-f:.]+$/ || index(text, ":") == 0)
        return ""
    if (index(text, ".")) {
        last = text
        sub(/^.*:/, "", last)
        if (!ipv4(last))
            return ""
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
            return ""
    }
    heads = head == "" ? 0 : split(head, hp, ":")
    tails = tail == "" ? 0 : split(tail, tp, ":")
    if (double ? heads + tails > 7 : heads != 8)
        return ""
    n = 0
    for (i = 1; i <= heads; i++) {
        if (!hex_group(hp[i]))
            return ""
        group[++n] = hp[i]
    }
    for (i = heads + tails; i < 8; i++)
        group[++n] = "0"
    for (i = 1; i <= tails; i++) {
        if (!hex_group(tp[i]))
            return ""
        group[++n] = tp[i]
    }
    key = ""
    for (i = 1; i <= 8; i++)
        key = key (i > 1 ? ":" : "") substr("0000", 1, 4 - length(group[i])) tolower(group[i])
    return key
}

# Addresses a DNS server cannot have: unspecified, loopback (dnsmasq would
# ask itself), multicast; and for IPv6 also link-local, which needs a scope.
function ipv4_server(text) {
    return ipv4(text) && text !~ /^(0|127)\./ && text + 0 < 224
}

# :: and ::1, spelled out (no interval expressions: mawk has none).
function unspecified_or_loopback6(key) {
    return substr(key, 1, 38) == "0000:0000:0000:0000:0000:0000:0000:000" && substr(key, 39) ~ /^[01]$/
}

# Lower-case hex digits as their number (awks differ on "0x" texts).
function hex_value(text,   n, i) {
    n = 0
    for (i = 1; i <= length(text); i++)
        n = n * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
    return n
}

# An IPv4-mapped address (::ffff:a.b.c.d) is the IPv4 server behind it, and
# is judged as that one is.
function ipv6_server(key,   mapped) {
    if (substr(key, 1, 30) == "0000:0000:0000:0000:0000:ffff:") {
        mapped = hex_value(substr(key, 31, 2)) "." hex_value(substr(key, 33, 2)) "." \
            hex_value(substr(key, 36, 2)) "." hex_value(substr(key, 38, 2))
        return ipv4_server(mapped)
    }
    return key != "" && !unspecified_or_loopback6(key) && key !~ /^f[ef][0-9a-f][0-9a-f]:/
}

function device_name(text) {
    return text ~ /^[A-Za-z0-9_.-]+$/ && length(text) <= 15
}

# A plain host name, lower case, without a final dot; "" for anything else.
function host_name(text,   label, labels, i) {
    sub(/\.$/, "", text)
    if (text == "" || length(text) > 253)
        return ""
    labels = split(text, label, ".")
    for (i = 1; i <= labels; i++)
        if (label[i] !~ /^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?$/ || length(label[i]) > 63)
            return ""
    return tolower(text)
}

# A word as it may stand in a message: printable, not too long.
function shown(text) {
    gsub(/[^ -~]/, "?", text)
    return length(text) > 64 ? substr(text, 1, 61) "..." : text
}

function say(text) {
    said[++says] = text
}

# A name whose last label is all digits is an address to the resolver
# (inet_aton's forms), which asks no server for it.
function add_name(text, what,   name) {
    if (text ~ /^[0-9.]+$/)
        return
    name = host_name(text)
    if (name == "") {
        say(what " '" shown(text) "' is not a host name; it is asked through the tunnel")
        return
    }
    # dnsmasq takes /NAME/ for the name and every name below it: a single
    # label would send a whole top-level domain by the WAN.
    if (index(name, ".") == 0) {
        say(what " '" shown(text) "' is a single label; it is asked through the tunnel")
        return
    }
    if (!(name in named)) {
        named[name] = 1
        names = names "/" name
    }
}

# The host of an end point as wg takes it: in brackets an IPv6 address,
# else everything before the last colon; more colons make it an address.
function add_endpoint(text,   host) {
    if (text == "" || text ~ /^\[/)
        return
    host = text
    sub(/:[^:]*$/, "", host)
    if (index(host, ":"))
        return
    add_name(host, "the end point's host")
}

function add_tunnel_server(word,   key) {
    if (word == "")
        return
    if (ipv4(word)) {
        if (!ipv4_server(word)) {
            say("the DNS server " word " is not one a query can be sent to; left out")
        } else if (!((word) in used)) {
            used[word] = 1
            server[++servers] = word
        }
        return
    }
    key = ipv6_key(word)
    if (key == "") {
        if (host_name(word) != "")
            say("'" shown(word) "' in the DNS servers is a search domain; dnsmasq takes none, left out")
        else
            say("'" shown(word) "' in the DNS servers is not an address; left out")
        return
    }
    if (!ipv6_server(key))
        say("the DNS server " word " is not one a query can be sent to; left out")
    else if (!ipv6)
        say("the DNS server " word " is left out: the tunnel does not carry IPv6")
    else if (!routable6)
        say("the DNS server " word " is left out: iproute2's ip is needed for its route")
    else if (!(key in used)) {
        used[key] = 1
        server[++servers] = word
        server_key[servers] = key
    }
}

# TEXT cut at its first MARK into part[1] before it and part[2] after it
# ("" without one); whether it held the mark.
function cut_at(text, mark, part,   at) {
    at = index(text, mark)
    part[1] = at ? substr(text, 1, at - 1) : text
    part[2] = at ? substr(text, at + 1) : ""
    return at > 0
}

# One of an instance's own servers: ADDRESS[%SCOPE][#PORT][@DEVICE], as a
# resolv.conf nameserver line or a plain server= line gives it.
function add_upstream(instance, word,   address, port, device, scope, key, part) {
    if (cut_at(word, "@", part) && !device_name(part[2]))
        return
    device = part[2]
    if (cut_at(part[1], "#", part) && (part[2] !~ /^[1-9][0-9]*$/ || length(part[2]) > 5 || part[2] + 0 > 65535))
        return
    port = part[2]
    if (cut_at(part[1], "%", part) && !device_name(part[2]))
        return
    scope = part[2]
    address = part[1]
    if (ipv4(address)) {
        if (scope != "" || !ipv4_server(address))
            return
    } else {
        key = ipv6_key(address)
        if (key == "" || unspecified_or_loopback6(key) || key ~ /^ff/)
            return
        if (key ~ /^fe[89ab]/ && scope == "")
            return
        upstream_key[key] = 1
    }
    upstream[instance, ++upstreams[instance]] = address (scope == "" ? "" : "%" scope) \
        (port == "" ? "" : "#" port) (device == "" ? "" : "@" device)
}

# The name of our file in a conf-dir: "*.EXT" patterns let only their
# extensions in, other patterns keep theirs out. "" when none can be.
function file_name(patterns,   pattern, n, i, name, includes, excluded) {
    n = split(patterns, pattern, ",")
    name = "wgclient-dns.conf"
    includes = ""
    for (i = 1; i <= n; i++)
        if (pattern[i] ~ /^\*/)
            includes = includes " " substr(pattern[i], 2)
    if (includes != "" && index(includes " ", " .conf ") == 0) {
        split(substr(includes, 2), pattern, " ")
        name = "wgclient-dns" pattern[1]
    }
    if (name !~ /^[A-Za-z0-9._-]+$/)
        return ""
    for (i = 1; i <= n; i++) {
        if (pattern[i] ~ /^\*/ || pattern[i] == "")
            continue
        excluded = pattern[i]
        if (length(name) >= length(excluded) &&
            substr(name, length(name) - length(excluded) + 1) == excluded)
            return ""
    }
    return name
}

function read_resolv(instance, path,   line, field) {
    while ((getline line < path) > 0) {
        split(line, field, " ")
        if (field[1] == "nameserver")
            add_upstream(instance, field[2])
    }
    close(path)
}

BEGIN {
    servers = 0
    says = 0
    instances = 0
    names = ""
}

# The facts come first; every other file is an instance's configuration.
FNR == 1 && NR != 1 {
    instance = ++instances
    config[instance] = FILENAME
}

instances == 0 {
    word = $2
    rest = $0
    sub(/^[^ ]* ?/, "", rest)
    if ($1 == "iface") iface = word
    else if ($1 == "index") index_now = word ~ /^[0-9]+$/ ? word : "none"
    else if ($1 == "ipv6") ipv6 = word == "1"
    else if ($1 == "routable6") routable6 = word == "1"
    else if ($1 == "dns") add_tunnel_server(word)
    else if ($1 == "endpoint") add_endpoint(rest)
    else if ($1 == "name") add_name(rest, "the name")
    else if ($1 == "resolv") default_resolv = rest
    else if ($1 == "route6") route_now[++routes_now] = word
    next
}

{
    line = $0
    if (line == "no-resolv") {
        no_resolv[instance] = 1
    } else if (line ~ /^resolv-file=/) {
        resolv_files[instance] = resolv_files[instance] "\n" substr(line, 13)
    } else if (line ~ /^server=[^\/]/) {
        general[instance] = general[instance] " " substr(line, 8)
        add_upstream(instance, substr(line, 8))
    } else if (line ~ /^conf-dir=/ && !(instance in conf_dir)) {
        conf_dir[instance] = substr(line, 10)
    }
}

END {
    for (instance = 1; instance <= instances; instance++) {
        if (instance in no_resolv)
            continue
        if (resolv_files[instance] == "") {
            read_resolv(instance, default_resolv)
            continue
        }
        n = split(substr(resolv_files[instance], 2), files, "\n")
        for (i = 1; i <= n; i++)
            read_resolv(instance, files[i])
    }

    tunnel = mode == "tunnel"
    if (tunnel && servers == 0) {
        say("the tunnel has no DNS servers; dnsmasq keeps its own")
        tunnel = 0
    }
    if (tunnel && instances == 0) {
        say("no dnsmasq instance was found (/var/etc/dnsmasq.conf.*); DNS is left as it is")
        tunnel = 0
    }
    # An IPv6 server that is also one of dnsmasq's own would take the
    # names above into the tunnel with its host route.
    kept = 0
    for (i = 1; i <= servers; i++) {
        if (tunnel && (server_key[i] in upstream_key)) {
            say("the DNS server " server[i] " is left out: it is one of dnsmasq's own servers too")
            continue
        }
        server[++kept] = server[i]
        server_key[kept] = server_key[i]
    }
    servers = kept
    if (tunnel && servers == 0) {
        say("the tunnel has no DNS servers left; dnsmasq keeps its own")
        tunnel = 0
    }

    for (i = 1; i <= says; i++)
        print "say " said[i]
    if (tunnel) {
        for (i = 1; i <= servers; i++) {
            print "server " server[i]
            if (server_key[i] != "") {
                print "route6 " server[i]
                wanted_route[server_key[i]] = 1
            }
        }
    }
    for (i = 1; i <= routes_now; i++)
        if (!(ipv6_key(route_now[i]) in wanted_route))
            print "unroute6 " route_now[i]

    for (instance = 1; instance <= instances; instance++) {
        if (!(instance in conf_dir))
            continue
        dir = conf_dir[instance]
        patterns = ""
        if (index(dir, ",")) {
            patterns = substr(dir, index(dir, ",") + 1)
            dir = substr(dir, 1, index(dir, ",") - 1)
        }
        sub(/\/+$/, "", dir)
        name = file_name(patterns)
        if (dir !~ /^\/[A-Za-z0-9._\/-]*$/ || name == "") {
            print "unusable " config[instance]
            continue
        }
        if (!tunnel) {
            print "remove " dir "/" name
            continue
        }
        print "write " dir "/" name
        print "line # The WireGuard client tunnel's DNS (setup_vpn_dns): its servers, through"
        print "line # " iface "; the names the router needs while the tunnel is down, by the"
        print "line # servers of dnsmasq's own. It goes when the tunnel stops."
        print "line # device " iface " index " index_now
        print "line no-resolv"
        for (i = 1; i <= servers; i++)
            print "line server=" server[i] "@" iface
        if (names != "" && upstreams[instance] == 0)
            print "say " config[instance] ": no servers of its own to ask for " substr(names, 2) \
                "; they are asked through the tunnel"
        if (names != "")
            for (i = 1; i <= upstreams[instance]; i++)
                print "line server=" names "/" upstream[instance, i]
        if (general[instance] != "")
            print "say " config[instance] ": its own server=" substr(general[instance], 2) \
                " stays in use beside the tunnel's (a setting of the dhcp package)"
    }
}
