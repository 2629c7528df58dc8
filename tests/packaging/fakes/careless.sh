#!/bin/sh
# A protocol handler that gets netifd's API wrong in every way the harness
# must catch, as netifd does.
. "${WG_CLIENT_ROOT%/}/lib/functions.sh"
. ../netifd-proto.sh
init_proto "$@"

proto_careless_init_config() {
	proto_config_add_string "config"
	proto_config_add_int "mtu"
	proto_config_add_boolean "nohostroute"
	available=1
	no_device=1
}

proto_careless_setup() {
	local interface="$1" config mtu nohostroute
	json_get_vars config mtu nohostroute
	printf 'config=[%s] mtu=[%s] nohostroute=[%s]\n' "$config" "$mtu" "$nohostroute"
	proto_add_host_dependency "$interface" vpn.example.net
	proto_add_host_dependency wan 198.51.100.7
	proto_send_update "$interface"
	proto_init_update "$interface" 1
	proto_add_ipv4_address 10.0.0.2 33
	proto_add_ipv4_address 10.0.0.3 255.255.255.0
	proto_add_ipv4_address 010.0.0.4 32
	proto_add_ipv6_address fd00::2 64
	proto_add_ipv6_address 10.0.0.5 64
	proto_add_dns_server 10.64.0.1
	proto_send_update "$interface"
}

proto_careless_teardown() {
	proto_add_host_dependency "$1" 198.51.100.7
	proto_setup_failed "$1"
}

add_protocol careless
