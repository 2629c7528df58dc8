# Import: a single file and a zip of a provider's files (one of them holds
# two servers and is refused) become peers of a new group.
upload() {
    printf '\n$ rpc-host upload %s %s\n' "$1" "$2"
    "$build/rpc-host" upload "$1" "$2"
}
step add_group '{"group_name":"Imported"}'
step get_group_list
imported=$("$build/rpc-host" call wg_client get_group_list '{}' |
           json_get '[g["group_id"] for g in d["groups"] if g["group_name"]=="Imported"][0]')
upload "$here/import/se-got-wg-001.conf" "se-got-wg-001.conf"
step check_config '{"group_id":'"$imported"',"filename":"se-got-wg-001.conf"}'
step confirm_config '{"group_id":'"$imported"'}'

step get_group_list
archive_dir=$(mktemp -d "$WG_CLIENT_ROOT/tmp/demo-archive-XXXXXX")
(cd "$here/import/provider" && zip -q -r "$archive_dir/provider.zip" .)
upload "$archive_dir/provider.zip" "provider.zip"
rm -r "$archive_dir"
step check_config '{"group_id":'"$imported"',"filename":"provider.zip"}'
step confirm_config '{"group_id":'"$imported"'}'
step get_config_list '{"group_id":'"$imported"'}'
