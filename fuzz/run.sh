#!/bin/sh
# Runs every fuzz target for a bounded time, one after another, and prints
# what each did. New inputs found go to BUILD/fuzz-corpus/TARGET (the seeds
# in fuzz/corpus/TARGET are only read); a finding is saved as
# BUILD/fuzz-findings/TARGET-crash-... and fails the run.
# usage: sh fuzz/run.sh BUILD_DIR SECONDS_PER_TARGET
set -eu
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
targets="uci_reader uci_lexer conf_parser archive_listing provider_answers relay_list route_record wg_show methods"

# Nothing fuzzed may reach beyond this machine: where the kernel lets us,
# each target runs in a network namespace of its own with only loopback.
isolate=""
if unshare -n true 2>/dev/null; then
    isolate="unshare -n"
else
    echo "fuzz: no network namespace here; provider endpoints stay on a closed local port" >&2
fi

mkdir -p "$build/fuzz-corpus" "$build/fuzz-findings" "$build/fuzz-logs"
failed=""
printf '%-18s %12s %8s  %s\n' target executions seconds result
for target in $targets; do
    corpus="$build/fuzz-corpus/$target"
    log="$build/fuzz-logs/$target.log"
    mkdir -p "$corpus"
    dict=""
    [ -f "$here/dict/$target.dict" ] && dict="-dict=$here/dict/$target.dict"
    started=$(date +%s)
    result=ok
    # shellcheck disable=SC2086
    $isolate sh -c 'ip link set lo up 2>/dev/null; exec "$@"' fuzz \
        "$build/fuzz_$target" -max_total_time="$seconds" -timeout=60 \
        -print_final_stats=1 -close_fd_mask=3 \
        -artifact_prefix="$build/fuzz-findings/$target-" $dict \
        "$corpus" "$here/corpus/$target" >"$log" 2>&1 || result="FINDING (see $log)"
    ended=$(date +%s)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    printf '%-18s %12s %8s  %s\n' "$target" "${runs:-?}" "$((ended - started))" "$result"
    [ "$result" = ok ] || failed="$failed $target"
done
if [ -n "$failed" ]; then
    echo "fuzz: findings in:$failed" >&2
    exit 1
fi
