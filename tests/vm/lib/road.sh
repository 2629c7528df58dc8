#!/bin/sh
# road.sh RESULTS - runs the road named in RESULTS/job inside the guest with
# the road helpers loaded, its output in RESULTS/road.log and its exit status
# in RESULTS/status. A failed road adds the state of every namespace to the
# log. Run by the guest's init in this machine's root, as root.
set -u

# The job names VM_ROAD, VM_RESULTS, VM_SOURCE and VM_BUILD (the main build).
. "$1/job"
VM_LIB="$VM_SOURCE/tests/vm/lib"
VM_WORK="$(mktemp -d /tmp/road.XXXXXX)"
export VM_ROAD VM_RESULTS VM_SOURCE VM_BUILD VM_LIB VM_WORK
export PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C

for helper in report net lan server client checks sandbox calls tunnel providers \
    names watchdog; do
    . "$VM_LIB/$helper.sh"
done

exec >"$VM_RESULTS/road.log" 2>&1
report_begin "$VM_ROAD"
trap 'report_end $?' EXIT
set -e
. "$VM_SOURCE/tests/vm/roads/$VM_ROAD.sh"
