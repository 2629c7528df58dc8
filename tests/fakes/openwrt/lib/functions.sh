# functions.sh - the part of OpenWrt's /lib/functions.sh that init scripts
# use to read their settings, for the rc.common stand-in beside it: the
# package is read with `uci` from PATH (over the root's /etc/config).
#
#   config_load PACKAGE
#   config_get VAR SECTION OPTION [DEFAULT]   an option or list, else DEFAULT
#   config_get_bool VAR SECTION OPTION [DEFAULT]
#                                   1 for 1/yes/on/true/enabled, 0 for
#                                   0/no/off/false/disabled, else DEFAULT
#   config_list_foreach SECTION OPTION FUNCTION   FUNCTION VALUE per value
#
# A package with no file makes config_load fail, as uci's does.

config_package=

config_load() {
	config_package="$1"
	[ -f "${WG_CLIENT_ROOT%/}/etc/config/$1" ] || {
		echo "config_load: no package '$1'" >&2
		return 1
	}
}

# The locals' names are the stand-in's own: a caller's VAR of the same name
# would otherwise be set in here, not in the caller.
config_get() {
	local __config_value
	if __config_value="$(uci -q get "$config_package.$2.$3")"; then
		eval "$1=\$__config_value"
	else
		__config_value="${4:-}"
		eval "$1=\$__config_value"
	fi
}

config_get_bool() {
	local __config_bool
	config_get __config_bool "$2" "$3" "${4:-}"
	case "$__config_bool" in
	1 | yes | on | true | enabled) __config_bool=1 ;;
	0 | no | off | false | disabled) __config_bool=0 ;;
	*) __config_bool="${4:-}" ;;
	esac
	eval "$1=\$__config_bool"
}

config_list_foreach() {
	local section="$1" option="$2" function="$3" shown value
	shown="$(uci -q show "$config_package.$section.$option")" || return 0
	# uci shows a list as PATH='one' 'two'.
	printf '%s\n' "${shown#*=}" | sed "s/^'//; s/'\$//; s/' '/\n/g" >"${WG_CLIENT_ROOT%/}/tmp/config_list.$$"
	while IFS= read -r value; do
		"$function" "$value"
	done <"${WG_CLIENT_ROOT%/}/tmp/config_list.$$"
	rm -f "${WG_CLIENT_ROOT%/}/tmp/config_list.$$"
}
