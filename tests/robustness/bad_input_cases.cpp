// bad_input_cases.cpp - the methods and the bad values of the bad input table.
#include "robustness/bad_input_cases.h"

#include "wg_client.h"

namespace robustness {
namespace {

// Holds the data that drives the bad input tests: working calls, replacement values, kernel
// limits, packages read and params text the host must refuse. A test parses a method's working
// JSON, swaps one key for a value from another table and compares the answer with what the row
// allows. Rows are joined by the method's function pointer, so a new method needs a row in both
// method_cases() and packages_read(). Each table is built on the first call of its accessor and
// then shared read-only.
constexpr Kind I = Kind::integer;
constexpr Kind B = Kind::boolean;
constexpr Kind T = Kind::text;

// Shared by add_config and set_config. The keys match those in PEER_VALUES one for one; a key
// present only there would be sent in every call but never given a bad value.
const std::vector<Param> peer_params = {
    {"name", T},        {"address_v4", T},  {"private_key", T},
    {"end_point", T},   {"allowed_ips", T}, {"public_key", T},
    {"presharedkey_enable", B}, {"persistent_keepalive", I}, {"mtu", I},
    {"listen_port", I}, {"dns", T},         {"address_v6", T},
    {"ipv6_enable", B}, {"preshared_key", T},
};

// Puts a method's own ids in front of a shared list. The first list is taken by value, so the
// shared one stays unchanged: one id and the 14 peer params make 15 for add_config, which the 44
// bad values turn into 660 calls.
std::vector<Param> with(std::vector<Param> first, const std::vector<Param> &rest)
{
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// A macro, not a constant, so that the compiler can join it with the literals around it. It has no
// braces and no comma at either end: the row supplies the opening brace, the ids with a trailing
// comma, and the closing brace. The true ipv6_enable matters to kernel_limits(), whose 1279 and
// 1280 rows rely on a peer that asks for IPv6.
#define PEER_VALUES                                                                     \
    "\"name\":\"laptop\",\"address_v4\":\"10.0.0.3/32\","                                 \
    "\"private_key\":\"mHyIaepDDwcnaR8vn2zDUp1jkwlEJu1Ui2dn2Q9hdVk=\","                   \
    "\"end_point\":\"vpn.example.net:51820\",\"allowed_ips\":\"0.0.0.0/0,::/0\","        \
    "\"public_key\":\"yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=\","                    \
    "\"presharedkey_enable\":false,\"persistent_keepalive\":25,\"mtu\":1380,"             \
    "\"listen_port\":51821,\"dns\":\"10.0.0.1\",\"address_v6\":\"fd00::3/128\","          \
    "\"ipv6_enable\":true,\"preshared_key\":\"R5FCJvzdqCKDYqPsh7u86F2VoXVTU7MXPCDE6U0mV2M=\""

// Joined into a row's literal as PEER_VALUES is, so it too must begin and end without a comma.
#define ROUTE_VALUES                                                                    \
    "\"dest\":\"192.168.50.0/24\",\"gateway\":\"10.0.0.1\",\"metric\":10,\"mtu\":1400,"   \
    "\"scope\":\"global\""

// Keep in step with the keys of ROUTE_VALUES; the ids and route_flag are added by each row.
const std::vector<Param> route_options = {
    {"dest", T}, {"gateway", T}, {"metric", I}, {"mtu", I}, {"scope", T}};

} // namespace

// Must not be first called while another file's globals are being initialised, since the rows copy
// peer_params and route_options, which may not be built by then.
const std::vector<MethodCase> &method_cases()
{
    // An error outside a row's set fails the test, so an empty set means that no bad value may be
    // refused. 31 is in no set because the packages are readable in these calls. The flag after
    // the set is true where two equal calls may differ in drawn numbers; it turns off the
    // comparison of a wrapping id with 0. A row without a final number expects its working call to
    // answer 0.
    static const std::vector<MethodCase> table = {
        {add_group, R"({"group_name":"Travel"})", {{"group_name", T}},
         {11, 12, 13, 30}, true},
        {set_group, R"({"group_id":2,"group_name":"Desk"})",
         {{"group_id", I}, {"group_name", T}}, {11, 12, 13, 30}, false},
        {remove_group, R"({"group_id":2})", {{"group_id", I}},
         {11, 12, 17, 30}, false},
        {get_group_list, "{}", {}, {30}, true},
        {add_config, "{\"group_id\":1," PEER_VALUES "}",
         with({{"group_id", I}}, peer_params), {11, 12, 13, 14, 30}, true},
        {set_config, "{\"group_id\":1,\"peer_id\":2," PEER_VALUES "}",
         with({{"group_id", I}, {"peer_id", I}}, peer_params), {11, 12, 13, 14, 30}, false},
        {get_config_list, R"({"group_id":1})", {{"group_id", I}}, {11}, false},
        {get_all_config_list, "{}", {}, {}, false},
        {remove_config, R"({"group_id":1,"peer_id":2})",
         {{"group_id", I}, {"peer_id", I}}, {11, 17, 30}, false},
        {clear_config_list, R"({"group_id":2,"delete_key":true})",
         {{"group_id", I}, {"delete_key", B}}, {11, 17, 30}, false},
        {clear_user_pass, R"({"group_id":2,"delete_key":true})",
         {{"group_id", I}, {"delete_key", B}}, {11, 17, 30}, false},
        {start, R"({"group_id":1,"peer_id":2,"not_reload_network":true})",
         {{"group_id", I}, {"peer_id", I}, {"not_reload_network", B}},
         {11, 14, 15, 18, 29, 30}, false},
        {stop, R"({"not_reload_network":true})", {{"not_reload_network", B}}, {30}, false},
        {get_status, "{}", {}, {}, false},
        {set_setting,
         R"({"group_id":1,"peer_id":2,"local_access":true,"masq":false,"default_metric":20,"mtu":1400})",
         {{"group_id", I}, {"peer_id", I}, {"local_access", B}, {"masq", B},
          {"default_metric", I}, {"mtu", I}},
         {11, 12, 13, 30}, false},
        {get_setting, R"({"group_id":1,"peer_id":1})",
         {{"group_id", I}, {"peer_id", I}}, {11}, false},
        {set_proxy, R"({"enable":true})", {{"enable", B}}, {12, 30}, false},
        {add_route,
         "{\"group_id\":1,\"peer_id\":2,\"route_flag\":4," ROUTE_VALUES "}",
         with({{"group_id", I}, {"peer_id", I}, {"route_flag", I}}, route_options),
         {11, 12, 13, 30}, true},
        {set_route,
         "{\"group_id\":1,\"peer_id\":1,\"route_flag\":4,\"rule_id\":1," ROUTE_VALUES "}",
         with({{"group_id", I}, {"peer_id", I}, {"route_flag", I}, {"rule_id", I}}, route_options),
         {11, 12, 13, 30}, false},
        {get_route_list, R"({"group_id":1,"peer_id":1})",
         {{"group_id", I}, {"peer_id", I}}, {11}, false},
        {remove_route, R"({"group_id":1,"peer_id":1,"route_flag":4,"rule_id":1})",
         {{"group_id", I}, {"peer_id", I}, {"route_flag", I}, {"rule_id", I}}, {11, 13, 30}, false},
        {check_config, R"({"group_id":1,"filename":"peer.conf"})",
         {{"group_id", I}, {"filename", T}}, {11, 12, 201}, false},
        {confirm_config, R"({"group_id":1})", {{"group_id", I}}, {11, 30}, true},
        {get_third_config,
         R"({"group_id":61,"username":"user","password":"secret"})",
         {{"group_id", I}, {"username", T}, {"password", T}},
         {11, 12, 14, 17, 24, 30, 100, 101, 102, 104, 107, 205}, true,
         // The provider endpoint refuses every connection: no locations.
         104},
        {get_recommend_config,
         R"({"group_id":60,"country_name":["Sweden"]})",
         {{"group_id", I}, {"country_name", Kind::list}}, {11, 12, 17, 30, 107}, true},
        {get_country_list, R"({"group_id":60})", {{"group_id", I}},
         {11, 12, 14, 101, 104, 107}, false},
    };
    return table;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MethodCase.
void PrintTo(const MethodCase &method, std::ostream *out) { *out << method.name(); }

const std::vector<PackagesRead> &packages_read()
{
    // These must be the names listed in read_packages_names: the test loops over that array, so a
    // package named only here would never be made unreadable.
    constexpr const char *W = "wireguard", *N = "network", *F = "firewall", *V = "vpnpolicy",
                         *Q = "qxipv6";
    // A row is checked both ways. With wireguard and network listed, remove_group must answer 31
    // when either is unreadable, and give its usual answer when firewall, vpnpolicy or qxipv6 is.
    // A package too many fails as surely as one too few. The first row for a method decides, so a
    // second one would be ignored.
    static const std::vector<PackagesRead> table = {
        {add_group, {W}},
        {set_group, {W}},
        {remove_group, {W, N}},
        {get_group_list, {W}},
        // The IPv6 switch, for an MTU too small for IPv6.
        {add_config, {W, Q}},
        {set_config, {W, Q}},
        {get_config_list, {W}},
        {get_all_config_list, {W}},
        {remove_config, {W, N}},
        {clear_config_list, {W, N}},
        {clear_user_pass, {W, N}},
        {start, {W, N, V, F}},
        // Taking the tunnel down needs no peer.
        {stop, {N, F}},
        {get_status, {W, N, Q}},
        {set_setting, {W, N, F, Q}},
        {get_setting, {W}},
        {set_proxy, {W}},
        {add_route, {W, N, V}},
        {set_route, {W, N, V}},
        // The rules' states, while the tunnel runs on the peer.
        {get_route_list, {W, N, V}},
        {remove_route, {W, N, V}},
        // Sorting uploaded files reads no package.
        {check_config, {}},
        {confirm_config, {W}},
        // A refill keeps or guards the tunnel's peer.
        {get_third_config, {W, N}},
        {get_recommend_config, {W, N}},
        {get_country_list, {W}},
    };
    return table;
}

const std::vector<BadValue> &bad_values()
{
    // Built by a lambda run once, because several rows are put together from the strings below.
    static const std::vector<BadValue> table = [] {
        // 1 << 20 is 1048576 characters, before the JSON quotes are added.
        const std::string megabyte(1 << 20, 'a');
        // Passes through two decoders. The C++ literal yields a backslash and a quote, which JSON
        // turns into a plain quote, so a shell would see "$WG_CLIENT_ROOT/injected" and create
        // that file in the test's root. The name must agree with injection_mark, which the test
        // looks for after each call.
        const std::string mark = "\\\"$WG_CLIENT_ROOT/injected\\\"";
        // Some labels and texts are matched by the test, so rewording them weakens it silently.
        // Labels starting with "2^32", and "int32 max + 1", select the check that an id was read
        // as 0: 4294967297 cut to 32 bits would be 1, an existing id. A \n in the JSON text
        // selects the search for split lines, which looks for the option "injected" and the
        // section "peer_9" used in the two line end rows.
        return std::vector<BadValue>{
            {"absent", "", false},
            {"null", "null", false},
            {"true", "true", false},
            {"false", "false", false},
            {"zero", "0", false},
            {"minus one", "-1", false},
            {"real", "1.5", false},
            {"empty text", "\"\"", false},
            {"text", "\"x\"", false},
            {"digits as text", "\"1\"", false},
            {"empty array", "[]", false},
            {"array of text", "[\"Sweden\",\"x\"]", false},
            {"array of number", "[1]", false},
            {"object", "{\"group_id\":1}", true},
            {"int32 max", "2147483647", false},
            {"int32 min", "-2147483648", false},
            {"int32 max + 1", "2147483648", true},
            {"int32 min - 1", "-2147483649", false},
            {"2^32 + 1 (wraps to 1)", "4294967297", true},
            {"2^32 + 2 (wraps to 2)", "4294967298", false},
            {"int64 max", "9223372036854775807", false},
            {"int64 min", "-9223372036854775808", false},
            {"huge real", "1e300", false},
            {"1 MB", "\"" + megabyte + "\"", true},
            {"300 bytes", "\"" + std::string(300, 'n') + "\"", false},
            {"NUL inside", "\"a\\u0000b\"", true},
            {"NUL alone", "\"\\u0000\"", false},
            {"single quotes", "\"'; touch " + mark + "; '\"", true},
            {"command substitution", "\"$(touch " + mark + ")\"", true},
            {"back quotes", "\"`touch " + mark + "`\"", false},
            {"semicolon", "\"a;touch " + mark + "\"", false},
            {"pipe and and", "\"a|touch " + mark + "&&touch " + mark + "\"", false},
            {"redirection", "\"a>" + mark + "\"", false},
            {"option-like", "\"-K/etc/passwd\"", false},
            {"at-file", "\"@/etc/passwd\"", false},
            {"double quote and backslash", "\"\\\"\\\\\"", false},
            {"line feed", "\"a\\nb\"", false},
            {"CR LF", "\"a\\r\\nb\"", false},
            {"line end starting an option", "\"x'\\n\\toption injected '1\"", true},
            {"line end starting a section", "\"x\\nconfig peers 'peer_9'\"", false},
            {"non-ASCII", "\"Malm\\u00f6 \\u2713 \\u65e5\\u672c\"", true},
            {"astral character", "\"\\ud83d\\ude00\"", false},
            {"right-to-left mark", "\"a\\u200fb\"", false},
            {"path", "\"../../etc/config/wireguard\"", false},
        };
    }();
    return table;
}

const std::vector<KernelLimit> &kernel_limits()
{
    // Each row gives the method, the key, the value as JSON text, the expected error and, if IPv6
    // is to be on, true. The test takes the rest of the call from the method's row in
    // method_cases().
    static const std::vector<KernelLimit> table = [] {
        std::vector<KernelLimit> limits;
        // An MTU: 0 keeps its stored meaning, 68 to 65535 the kernel sets;
        // one beyond int32 is not read as the number its low bits spell.
        for (testing_support::MethodFn method : {add_config, set_config, set_setting, add_route, set_route}) {
            // 67 and 65536 lie one step outside the range. 4294968716 is 2^32 + 1420, so a reader
            // keeping only the low 32 bits would see a valid MTU of 1420.
            for (const char *refused : {"-1", "67", "65536", "4294968716"})
                limits.push_back({method, "mtu", refused, 12});
            // The switch is off in these rows, so 68 passes even for a peer that asks for IPv6.
            for (const char *fits : {"0", "68", "65535"})
                limits.push_back({method, "mtu", fits, 0});
        }
        // The working peer asks for IPv6, which needs 1280 at least.
        for (testing_support::MethodFn method : {add_config, set_config}) {
            // The three rows fix both sides of the limit: with the switch on, 1279 is refused and
            // 1280 goes through.
            limits.push_back({method, "mtu", "1279", 12, true});
            limits.push_back({method, "mtu", "1280", 0, true});
            // The same peer and MTU pass with the switch off, so the peer's own ipv6_enable is not
            // enough to cause a refusal.
            limits.push_back({method, "mtu", "1279", 0, false});
        }
        // A metric the kernel keeps unsigned, within the option's 7 digits.
        for (const char *refused : {"-1", "10000000", "4294967296", "4294967316"})
            limits.push_back({set_setting, "default_metric", refused, 12});
        // 9999999 is the largest number of 7 digits. Among the refused values, 4294967296 and
        // 4294967316 would wrap to 0 and 20, both of which would fit.
        for (const char *fits : {"0", "9999999"})
            limits.push_back({set_setting, "default_metric", fits, 0});
        return limits;
    }();
    return table;
}

const std::vector<HostRefusal> &host_refusals()
{
    // Each text goes unchanged to the host's standard input, once for set_group and once for
    // add_group. The UTF-8 row is an ordinary literal because a raw one would keep \xc3 as four
    // characters; as bytes, c3 opens a two-byte sequence that 28 cannot continue. The surrogate
    // row is raw for the opposite reason: the host has to decode the escape itself. The first
    // row's number has 20 digits, while the int64 maximum has 19.
    static const std::vector<HostRefusal> table = {
        {"integer beyond int64", R"({"group_id":99999999999999999999,"group_name":"x"})"},
        {"bytes that are not UTF-8", "{\"group_id\":1,\"group_name\":\"\xc3\x28\"}"},
        {"a lone surrogate", R"({"group_id":1,"group_name":"\ud800"})"},
        {"a key twice", R"({"group_id":1,"group_id":2,"group_name":"x"})"},
        {"not an object", R"(["group_id",1])"},
        {"cut off", R"({"group_id":1,"group_name":"x)"},
        {"trailing text", R"({"group_id":1} {"group_id":2})"},
    };
    return table;
}

} // namespace robustness
