# report.sh - a road's log: timed steps, failures with the step they ended,
# and the state of the guest's namespaces after a failure.

uptime_now() {
    cut -d ' ' -f 1 /proc/uptime
}

# seconds_since START: the time since an uptime_now reading, in tenths.
seconds_since() {
    awk -v start="$1" '{ printf "%.1f", $1 - start }' /proc/uptime
}

report_begin() {
    REPORT_START="$(uptime_now)"
    echo "road $1 (the guest has been up $REPORT_START s)"
}

# step TEXT: the road's next step, logged with the time since it began.
step() {
    printf '%s' "$*" > "$VM_WORK/step"
    printf '%6s s  %s\n' "$(seconds_since "$REPORT_START")" "$*"
}

# note TEXT: a figure or fact within the current step.
note() {
    printf '          %s\n' "$*"
}

# fail TEXT: ends the road. The text goes to standard error, so that it
# reaches the log from within a command substitution too.
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# report_end STATUS: the road's verdict, and its status for the host.
report_end() {
    set +e
    if [ "$1" -eq 0 ]; then
        echo "road $VM_ROAD passed in $(seconds_since "$REPORT_START") s"
    else
        echo "road $VM_ROAD failed (status $1) in step: $(cat "$VM_WORK/step" 2>/dev/null)"
        report_state
    fi
    echo "$1" > "$VM_RESULTS/status"
}

# The addresses, routes, rules and WireGuard devices of every namespace, and
# the sandbox's record of platform calls; the sandbox's packages are kept in
# RESULTS/sandbox-config. wg show prints no private key.
report_state() {
    for namespace in $(ip netns list | cut -d ' ' -f 1); do
        echo "--- namespace $namespace"
        ip -n "$namespace" address
        ip -n "$namespace" route show table all
        ip -n "$namespace" rule
        ip -n "$namespace" -6 rule
        ip netns exec "$namespace" wg show all
    done 2>&1
    [ -n "${SANDBOX_ROOT:-}" ] || return 0
    echo "--- platform calls in the sandbox"
    cat "$SANDBOX_ROOT/fake.log" 2>/dev/null
    cp -r "$SANDBOX_ROOT/etc/config" "$VM_RESULTS/sandbox-config"
}
