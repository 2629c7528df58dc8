# The router namespace runs the built host and module against a sandbox
# root, with the real `wg` and `ip`: a fresh package answers a stopped
# tunnel.

step "the router's network and sandbox root"
net_up
sandbox_create
step "get_status through rpc-host"
answer="$(rpc_call get_status)"
note "$answer"
case "$answer" in
*'"status":0'*) ;;
*) fail "get_status did not answer a stopped tunnel: $answer" ;;
esac
