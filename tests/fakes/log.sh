# Sourced by every fake: one line per call in $WG_CLIENT_ROOT/fake.log, so a
# test sees which platform commands ran, with which arguments, in order.
fake_log() {
    printf '%s\n' "$*" >> "${WG_CLIENT_ROOT:-/}/fake.log"
}
