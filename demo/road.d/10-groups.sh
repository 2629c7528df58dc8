# Groups and peers: provider groups appear, a user group gets two peers.
step get_group_list
step add_group '{"group_name":"Home (NL)"}'
step add_group '{"group_name":"Bob'"'"'s VPN"}'
group=$("$build/rpc-host" call wg_client get_group_list '{}' |
        json_get '[g["group_id"] for g in d["groups"] if g["group_name"]=="Home (NL)"][0]')
step add_config '{"group_id":'"$group"',"name":"Amsterdam 1","address_v4":"10.7.0.2/32",
  "private_key":"'"$(wg genkey)"'","end_point":"198.51.100.7:51820","allowed_ips":"0.0.0.0/0,::/0",
  "public_key":"'"$(wg genkey | wg pubkey)"'","presharedkey_enable":true,"dns":"10.7.0.1"}'
step add_config '{"group_id":'"$group"',"name":"Amsterdam 2","address_v4":"10.7.0.3/32",
  "private_key":"'"$(wg genkey)"'","end_point":"198.51.100.8:51820","allowed_ips":"0.0.0.0/0",
  "public_key":"'"$(wg genkey | wg pubkey)"'","presharedkey_enable":false,"mtu":1400}'
step set_group '{"group_id":'"$group"',"group_name":"Home (Amsterdam)"}'
step get_group_list
