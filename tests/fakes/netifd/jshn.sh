# jshn.sh - the part of libubox's jshn that protocol handlers use to read
# their configuration, for the netifd harness (see the comment at the top of
# `netifd`): json_load of a flat JSON object (strings, numbers, booleans as
# 1 and 0, null), json_get_var and json_get_vars. Anything else in the
# object (arrays, objects, \u escapes past ASCII) fails loudly instead of
# being read wrong.

_jshn_keys=""

json_load() {
	local key assignments
	for key in $_jshn_keys; do
		unset "_jshn_value_$key"
	done
	assignments="$(printf '%s\n' "$1" | awk '
		function fail(why) {
			printf "json_load: %s\n", why > "/dev/stderr"
			failed = 1
			exit 1
		}
		function skip_blanks() {
			while (at <= n && index(" \t\r\n", substr(text, at, 1)))
				at++
		}
		function string_value(   out, c, code) {
			at++
			out = ""
			while (at <= n) {
				c = substr(text, at, 1)
				if (c == "\"") {
					at++
					return out
				}
				if (c != "\\") {
					out = out c
					at++
					continue
				}
				c = substr(text, at + 1, 1)
				at += 2
				if (c == "n") out = out "\n"
				else if (c == "t") out = out "\t"
				else if (c == "r") out = out "\r"
				else if (c == "b") out = out "\b"
				else if (c == "f") out = out "\f"
				else if (c == "\"" || c == "\\" || c == "/") out = out c
				else if (c == "u") {
					code = substr(text, at, 4)
					at += 4
					if (code !~ /^00[0-7][0-9A-Fa-f]$/)
						fail("\\u" code " is past ASCII")
					code = tolower(code)
					out = out sprintf("%c", (index(hex, substr(code, 3, 1)) - 1) * 16 + \
						index(hex, substr(code, 4, 1)) - 1)
				} else
					fail("bad escape \\" c)
			}
			fail("unterminated string")
		}
		function quoted(value) {
			gsub(/\047/, "\047\\\047\047", value)
			return "\047" value "\047"
		}
		{ text = text $0 "\n" }
		END {
			hex = "0123456789abcdef"
			n = length(text)
			at = 1
			skip_blanks()
			if (substr(text, at, 1) != "{")
				fail("not an object")
			at++
			skip_blanks()
			if (substr(text, at, 1) == "}")
				exit 0
			while (1) {
				skip_blanks()
				if (substr(text, at, 1) != "\"")
					fail("a member name is not a string")
				key = string_value()
				if (key !~ /^[A-Za-z0-9_]+$/)
					fail("member name \"" key "\" is not a shell word")
				skip_blanks()
				if (substr(text, at++, 1) != ":")
					fail("no colon after \"" key "\"")
				skip_blanks()
				c = substr(text, at, 1)
				if (c == "\"")
					value = string_value()
				else if (substr(text, at, 4) == "true") {
					value = "1"
					at += 4
				} else if (substr(text, at, 5) == "false") {
					value = "0"
					at += 5
				} else if (substr(text, at, 4) == "null") {
					value = ""
					at += 4
					key = ""
				} else if (match(substr(text, at), /^-?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)?/)) {
					value = substr(text, at, RLENGTH)
					at += RLENGTH
				} else
					fail("the value of \"" key "\" is not a string, number or boolean")
				if (key != "")
					print "_jshn_value_" key "=" quoted(value) "; _jshn_keys=\"$_jshn_keys " key "\""
				skip_blanks()
				c = substr(text, at++, 1)
				if (c == "}")
					break
				if (c != ",")
					fail("no comma after \"" key "\"")
			}
			skip_blanks()
			if (at <= n)
				fail("text after the object")
		}')" || return 1
	_jshn_keys=""
	eval "$assignments"
}

# json_get_var VAR KEY: VAR gets the member's value ("" when absent); true
# when the member is there.
json_get_var() {
	eval "export -- \"$1=\${_jshn_value_$2-}\"; [ -n \"\${_jshn_value_$2+x}\" ]"
}

# json_get_vars NAME[:DEFAULT]...: each member into the variable of its name.
json_get_vars() {
	local name default
	for name in "$@"; do
		default="${name#*:}"
		name="${name%%:*}"
		if [ "$default" = "$name" ]; then
			json_get_var "$name" "$name"
		else
			json_get_var "$name" "$name" || eval "export -- \"$name=\$default\""
		fi
	done
}
