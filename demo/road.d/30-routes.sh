# Route rules and settings: with the tunnel running on the first Home peer,
# rules are added, edited and listed, the peer's settings change, a rule is
# removed. The route-update script runs against the fake `ip`, reading the
# store with the build's quci.
saved_path=$PATH
PATH="$build:$PATH"
: >"$WG_CLIENT_ROOT/fake.log"
peer=$("$build/rpc-host" call wg_client get_config_list '{"group_id":'"$group"'}' |
       json_get 'd["peers"][0]["peer_id"]')
ids='"group_id":'"$group"',"peer_id":'"$peer"
step start '{'"$ids"',"not_reload_network":true}'
step add_route '{'"$ids"',"route_flag":4,"dest":"10.20.0.0/16","metric":30,"mtu":1400}'
step add_route '{'"$ids"',"route_flag":4,"dest":"172.16.0.0/12","gateway":"10.7.0.1"}'
step add_route '{'"$ids"',"route_flag":6,"dest":"2001:db8:7::/48"}'
rule=$("$build/rpc-host" call wg_client get_route_list '{'"$ids"'}' |
       json_get '[r["rule_id"] for r in d["ipv4_route_rules"] if r["dest"]=="172.16.0.0/12"][0]')
step set_route '{'"$ids"',"route_flag":4,"rule_id":'"$rule"',"dest":"172.16.0.0/16","gateway":"10.7.0.1","metric":5}'
step set_setting '{'"$ids"',"local_access":true,"default_metric":20,"mtu":1400}'
step get_setting '{'"$ids"'}'
step get_route_list '{'"$ids"'}'
step remove_route '{'"$ids"',"route_flag":4,"rule_id":'"$rule"'}'
step get_route_list '{'"$ids"'}'
step stop '{"not_reload_network":true}'
sleep 1
printf '\nPlatform commands the route and setting calls started (the script'"'"'s\nread-only ip calls left out):\n'
grep -v -e ' show ' "$WG_CLIENT_ROOT/fake.log"
PATH=$saved_path
