# calls.sh - the module's methods as the web page calls them, through
# rpc-host in the router namespace, with their answers read by jq. An
# answer holding `err_code` fails the road.

# call METHOD [PARAMS]: the answer in ANSWER; an error answer fails the road.
call() {
    ANSWER="$(rpc_call "$@")" || fail "rpc-host call wg_client $1 failed: $ANSWER"
    [ -z "$(answer '.err_code // empty')" ] ||
        fail "$1 answered $(answer .err_code): $(answer .err_msg)"
}

# answer FILTER: a member of the last answer, as jq's raw output.
answer() {
    printf '%s' "$ANSWER" | jq -r "$1" || fail "the answer is not JSON: $ANSWER"
}

# expect_answer FILTER VALUE: the member is VALUE.
expect_answer() {
    [ "$(answer "$1")" = "$2" ] || fail "$1 is $(answer "$1"), not $2, in $ANSWER"
}

# group_number NAME: the number of the group of that name.
group_number() {
    call get_group_list
    number="$(printf '%s' "$ANSWER" |
        jq -r --arg name "$1" '.groups[] | select(.group_name == $name) | .group_id')"
    [ -n "$number" ] || fail "no group $1 in $ANSWER"
    printf '%s' "$number"
}

# peer_number GROUP NAME: the number of the group's peer of that name.
peer_number() {
    call get_config_list "{\"group_id\":$1}"
    number="$(printf '%s' "$ANSWER" |
        jq -r --arg name "$2" '.peers[] | select(.name == $name) | .peer_id')"
    [ -n "$number" ] || fail "no peer $2 in group $1"
    printf '%s' "$number"
}

# upload FILE NAME: the file placed in the upload folder as the web host
# places an uploaded file, under NAME.
upload() {
    in_sandbox "$VM_BUILD/rpc-host" upload "$1" "$2" >/dev/null || fail "the upload of $2 failed"
}

# expect_members "MEMBER VALUE"...: each member of the last answer holds
# its value.
expect_members() {
    for member in "$@"; do
        expect_answer ".${member%% *}" "${member#* }"
    done
}
