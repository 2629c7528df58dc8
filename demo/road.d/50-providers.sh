# Provider accounts: an AzireVPN and a Mullvad group filled from a provider
# fake on 127.0.0.1 (build/provider-fake), stopped again at the end.

# Like step, but the params travel on standard input: credentials have no
# place in a command line.
step_stdin() {
    printf '\n$ rpc-host call wg_client %s - <<< %s\n' "$1" "$2"
    printf '%s' "$2" | "$build/rpc-host" call wg_client "$1" -
}

if [ ! -x "$build/provider-fake" ]; then
    printf '\n(provider accounts left out: %s/provider-fake is not built)\n' "$build"
else
    fake_port_file="$root/provider-fake.port"
    fake_log="$root/provider-fake.log"
    "$build/provider-fake" "$top/tests/fixtures/providers" "$fake_port_file" "$fake_log" &
    fake_pid=$!
    waited=0
    while [ ! -s "$fake_port_file" ] && [ "$waited" -lt 100 ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    fake_url="http://127.0.0.1:$(cat "$fake_port_file")"
    printf '\nProvider fake listening at %s\n' "$fake_url"
    "$build/quci" set "wireguard.global.azirevpn_api=$fake_url"
    "$build/quci" set "wireguard.global.mullvad_api=$fake_url"

    groups=$("$build/rpc-host" call wg_client get_group_list '{}')
    azire=$(printf '%s' "$groups" |
            json_get '[g["group_id"] for g in d["groups"] if g["group_name"]=="AzireVPN"][0]')
    mullvad=$(printf '%s' "$groups" |
              json_get '[g["group_id"] for g in d["groups"] if g["group_name"]=="Mullvad"][0]')

    step_stdin get_third_config '{"group_id":'"$azire"',"username":"demo@example.org","password":"demo p&ss"}'
    step get_config_list '{"group_id":'"$azire"'}'
    step_stdin get_third_config '{"group_id":'"$mullvad"',"username":"1234 5678 9012 3456"}'
    step get_recommend_config '{"group_id":'"$mullvad"',"country_name":["Sweden","uk"]}'
    step get_country_list '{"group_id":'"$mullvad"'}'
    step get_config_list '{"group_id":'"$mullvad"'}'

    printf '\nThe provider fake received:\n'
    cat "$fake_log"
    kill "$fake_pid"
    wait "$fake_pid" || true
fi
