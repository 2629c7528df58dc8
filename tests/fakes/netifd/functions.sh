# functions.sh - the part of OpenWrt's /lib/functions.sh that netifd's shell
# API and the protocol handlers here use, for the netifd harness (see the
# comment at the top of `netifd`).

# append VAR VALUE [SEPARATOR]: VAR gets VALUE added, separated by a blank.
append() {
	local var="$1" value="$2" sep="${3:- }"
	eval "export -- \"$var=\${$var:+\${$var}\${value:+\$sep}}\$value\""
}
