# watchdog.sh - the endpoint watchdog run as the router's cron runs it: in
# the router namespace, as root, on the sandbox's store, by this machine's
# shell and tools or by busybox alone as on OpenWrt.

WATCHDOG="$VM_SOURCE/packaging/openwrt/wg-client/files/usr/bin/wgclient-watchdog"

# The tools on the watchdog's PATH: VM_WORK/tools adds quci for the store
# to this machine's; VM_WORK/router-tools holds busybox's applets, wg and
# quci and nothing else, as a router's PATH does, so names are resolved by
# busybox's nslookup.
watchdog_tools() {
    mkdir -p "$VM_WORK/tools" "$VM_WORK/router-tools"
    ln -sf "$VM_BUILD/quci" "$VM_WORK/tools/quci"
    busybox --install -s "$VM_WORK/router-tools"
    ln -sf "$(command -v wg)" "$VM_WORK/router-tools/wg"
    ln -sf "$VM_BUILD/quci" "$VM_WORK/router-tools/quci"
}

# watchdog_run KIND [MAX_AGE]: one run, KIND "dash" (this machine's shell
# and tools) or "busybox" (busybox's ash and tools). Its status goes into
# WATCHDOG_STATUS, its messages into WATCHDOG_ERRORS; it must print nothing
# else.
watchdog_run() {
    [ -d "$VM_WORK/router-tools" ] || watchdog_tools
    kind="$1"
    shift
    case "$kind" in
    dash) set -- env PATH="$VM_WORK/tools:$PATH" dash "$WATCHDOG" "$@" ;;
    busybox) set -- env PATH="$VM_WORK/router-tools" "$(command -v busybox)" sh "$WATCHDOG" "$@" ;;
    esac
    WATCHDOG_STATUS=0
    in_sandbox "$@" >"$VM_WORK/watchdog.out" 2>"$VM_WORK/watchdog.err" || WATCHDOG_STATUS=$?
    WATCHDOG_ERRORS="$(cat "$VM_WORK/watchdog.err")"
    [ ! -s "$VM_WORK/watchdog.out" ] ||
        fail "the watchdog printed on its standard output: $(cat "$VM_WORK/watchdog.out")"
}

# expect_watchdog STATUS [MESSAGE]: the last run ended with STATUS, and
# its messages hold MESSAGE, or are empty when none is given.
expect_watchdog() {
    [ "$WATCHDOG_STATUS" -eq "$1" ] ||
        fail "the watchdog ended with $WATCHDOG_STATUS, not $1: $WATCHDOG_ERRORS"
    if [ -z "${2:-}" ]; then
        [ -z "$WATCHDOG_ERRORS" ] || fail "the watchdog said: $WATCHDOG_ERRORS"
    else
        case "$WATCHDOG_ERRORS" in
        *"$2"*) ;;
        *) fail "the watchdog did not say \"$2\": $WATCHDOG_ERRORS" ;;
        esac
    fi
}
