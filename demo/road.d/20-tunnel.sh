# The tunnel: start on the first Home peer, status before and after the
# platform reports the interface up, the lists, then stop.
group=$("$build/rpc-host" call wg_client get_group_list '{}' |
        json_get '[g["group_id"] for g in d["groups"] if g["group_name"]=="Home (Amsterdam)"][0]')
peer=$("$build/rpc-host" call wg_client get_config_list '{"group_id":'"$group"'}' |
       json_get 'd["peers"][0]["peer_id"]')
step start '{"group_id":'"$group"',"peer_id":'"$peer"'}'
step get_status
# The platform's bus now reports the interface up (the fake bus answers
# from this file); the counters are those of a device of this machine.
printf '{"up":true,"l3_device":"lo","proto":"wgclient"}\n' \
    >"$WG_CLIENT_ROOT/fake/ubus/network.interface.wgclient.status"
step get_status
step get_config_list '{"group_id":'"$group"'}'
step get_all_config_list
step stop
step get_status
sleep 1
printf '\nPlatform commands the calls started:\n'
cat "$WG_CLIENT_ROOT/fake.log"
