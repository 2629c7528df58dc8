// fuzz_methods.cpp - every method with params decoded from the input, in a
// router root that is put back before each call. Whatever the params, a
// call must answer an object with at most a catalogue error, leave every
// package readable, refuse without changing anything when it refuses before
// acting, and never run text of the caller as a command.
//
// The input: a method, a tunnel state, then params (key, kind, value), and
// the rest as the one file the method reads from outside (the upload for
// check_config, an accepted file for confirm_config, the cached relay list
// for get_recommend_config and get_country_list). Seeds use a readable form of the same:
// "METHOD STATE {JSON}" and, after a line end, that file.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <variant>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>
#include <iterator>
#include <jansson.h>

#include "fuzz_fail.h"
#include "parser.h"
#include "support/closed_port.h"
#include "support/method_table.h"
#include "support/router_root.h"

namespace {

using testing_support::Method;
using testing_support::methods;

// Every key any method reads.
const char *const keys[] = {
    "group_id",     "peer_id",        "rule_id",       "group_name",         "name",
    "address_v4",   "address_v6",     "private_key",   "public_key",         "end_point",
    "allowed_ips",  "dns",            "presharedkey_enable", "preshared_key", "persistent_keepalive",
    "mtu",          "listen_port",    "ipv6_enable",   "not_reload_network", "local_access",
    "masq",         "default_metric", "enable",        "route_flag",         "dest",
    "gateway",      "metric",         "scope",         "filename",           "username",
    "password",     "country_name",   "delete_key",
};

// Texts that reach commands, file names, batch lines and provider requests.
const char *const texts[] = {
    "",
    " ",
    "Home",
    "peer.conf",
    "peers.zip",
    "peers.tar",
    "peers.tar.gz",
    "Peers.TGZ",
    "notes.md",
    "it's home (1).conf",
    "../../etc/config/wireguard",
    ".",
    "..",
    "10.0.0.0/8",
    "0.0.0.0/0",
    "fd00::/64",
    "10.64.0.1",
    "link",
    "Sweden",
    "usa",
    "AzireVPN",
    "1234567890123456",
    "1234 5678-9012 3456",
    "yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=",
    "185.213.154.68:51820",
    "[2a03:1b20:3:f011::a01f]:51820",
    "a'b",
    "'; touch \"$WG_CLIENT_ROOT/injected\"; '",
    "$(touch \"$WG_CLIENT_ROOT/injected\")",
    "`touch \"$WG_CLIENT_ROOT/injected\"`",
    "x\n\toption injected '1'",
    "x\nconfig peers 'peer_9'",
    "Malm\xc3\xb6",
    "@/etc/shadow",
    "\"quoted\"\\",
};

[[noreturn]] void fail(const std::string &what) { fuzz::fail("methods: " + what); }

const int numbers[] = {0, 1, 2, 3, 4, 6, 60, 61, 62, 2001, 65534, 65535, -1, INT_MAX, INT_MIN};

// The package every call starts from, shared with the bad input table.
std::string base_package(const std::string &provider_url)
{
    std::string package = testing_support::fixture("robustness/wireguard");
    const std::string placeholder = "@PROVIDER_URL@";
    for (std::size_t at; (at = package.find(placeholder)) != std::string::npos;)
        package.replace(at, placeholder.size(), provider_url);
    return package;
}

const char *const relay_list =
    "{\"countries\":[{\"name\":\"Sweden\",\"code\":\"se\",\"cities\":[{\"name\":\"Malm\\u00f6\","
    "\"code\":\"mma\",\"relays\":[{\"hostname\":\"se-mma-wg-001\",\"ipv4_addr_in\":\"193.138.218.220\","
    "\"public_key\":\"5y66WShsFXqM6Rnm2xtTAm5cTiVeYi/QY64VYkDm2FY=\",\"multihop_port\":3017}]}]},"
    "{\"name\":\"USA\",\"code\":\"us\",\"cities\":[{\"name\":\"New York, NY\",\"relays\":[]}]}]}";

// The tunnel the call meets: none, enabled or stopped on a user peer, or
// enabled on a provider peer.
std::string network_package(const std::string &fixture, int tunnel_state)
{
    switch (tunnel_state) {
    case 1:
        return fixture + "config interface 'wgclient'\n\toption proto 'wgclient'\n"
                         "\toption config 'peer_1'\n\toption disabled '0'\n\n";
    case 2:
        return fixture + "config interface 'wgclient'\n\toption proto 'wgclient'\n"
                         "\toption config 'peer_1'\n\toption disabled '1'\n\n";
    case 3:
        return fixture + "config interface 'wgclient'\n\toption proto 'wgclient'\n"
                         "\toption config 'peer_3'\n\toption disabled '0'\n\n";
    default:
        return fixture;
    }
}

// A router root under /tmp with this process's environment pointed at it,
// and a provider endpoint that can never be reached.
struct World {
    testing_support::RouterRoot root{testing_support::RouterRoot::Options{.label = "fuzz"}};
    testing_support::ClosedPort provider;
    std::string wireguard;
    std::string network_fixture;
    std::string firewall;
};

World &world()
{
    static World *made = [] {
        auto *w = new World();
        std::atexit([] { delete &world(); });
        w->root.enter();
        setenv("HOME", w->root.root().c_str(), 1);
        w->wireguard = base_package(w->provider.url());
        w->network_fixture = w->root.read("/etc/config/network");
        w->firewall = w->root.read("/etc/config/firewall");
        return w;
    }();
    return *made;
}

json_t *text_value(const std::string &text)
{
    // The host hands methods only what it could decode: valid UTF-8.
    return json_stringn(text.data(), text.size());
}

json_t *decode_value(FuzzedDataProvider &input)
{
    switch (input.ConsumeIntegralInRange(0, 9)) {
    case 0:
        return json_integer(input.PickValueInArray(numbers));
    case 1:
        return json_integer(input.ConsumeIntegral<json_int_t>());
    case 2:
        return json_true();
    case 3:
        return json_false();
    case 4:
        return json_null();
    case 5:
        return text_value(input.ConsumeRandomLengthString(300));
    case 6:
        return text_value(input.PickValueInArray(texts));
    case 7:
        return json_real(input.ConsumeFloatingPoint<double>());
    case 8: {
        json_t *list = json_array();
        for (int item = input.ConsumeIntegralInRange(0, 4); item > 0; --item) {
            json_t *element = input.ConsumeBool() ? text_value(input.PickValueInArray(texts))
                                                  : json_integer(input.PickValueInArray(numbers));
            if (element)
                json_array_append_new(list, element);
        }
        return list;
    }
    default: {
        json_t *object = json_object();
        json_object_set_new(object, input.PickValueInArray(keys), json_integer(1));
        return object;
    }
    }
}

json_t *decode_params(FuzzedDataProvider &input)
{
    json_t *params = json_object();
    for (int count = input.ConsumeIntegralInRange(0, 12); count > 0; --count) {
        const std::string key = input.ConsumeIntegralInRange(0, 15) == 0
                                    ? input.ConsumeRandomLengthString(16)
                                    : input.PickValueInArray(keys);
        json_t *value = decode_value(input);
        if (value)
            json_object_set_new(params, key.c_str(), value);
    }
    return params;
}

// A file name the upload component could have placed in the upload folder.
bool is_upload_name(const char *name)
{
    const std::string text = name ? name : "";
    return !text.empty() && text.size() <= 200 && text != "." && text != ".." &&
           text.find('/') == std::string::npos;
}

void place_outside_file(const World &w, const char *method, json_t *params, const std::string &blob)
{
    const std::string name = method;
    if (name == "check_config") {
        json_t *filename = json_object_get(params, "filename");
        if (json_is_string(filename) && json_string_length(filename) == std::strlen(json_string_value(filename)) &&
            is_upload_name(json_string_value(filename))) {
            w.root.remove("/tmp/wg_upload");
            mkdir(w.root.path("/tmp/wg_upload").c_str(), 0700);
            w.root.write("/tmp/wg_upload/" + std::string(json_string_value(filename)), blob);
        }
    } else if (name == "confirm_config" && !blob.empty()) {
        mkdir(w.root.path("/tmp/wg_passed").c_str(), 0700);
        w.root.write("/tmp/wg_passed/fuzz peer.conf", blob);
    } else if (name == "get_recommend_config" || name == "get_country_list") {
        w.root.write("/tmp/mullvad", blob.empty() ? relay_list : blob);
        chmod(w.root.path("/tmp/mullvad").c_str(), 0644);
    }
}

void reset(const World &w, int tunnel_state)
{
    if (w.root.exists("/injected"))
        fail("a detached command ran text of the caller");
    w.root.write("/etc/config/wireguard", w.wireguard);
    w.root.write("/etc/config/network", network_package(w.network_fixture, tunnel_state));
    w.root.write("/etc/config/firewall", w.firewall);
    for (const char *leftover : {"/tmp/wg_upload", "/tmp/wg_passed", "/tmp/wg_unpassed",
                                 "/tmp/wg.uci.batch", "/tmp/mullvad.uci.batch", "/tmp/mullvad",
                                 "/fake.log", "/etc/wireguard/token"})
        w.root.remove(leftover);
    mkdir(w.root.path("/etc/wireguard/token").c_str(), 0700);
    w.root.write("/etc/wireguard/token/azire_token", "token");
}

// Errors found before anything is changed: the packages stay as they were.
bool refuses_before_acting(int code)
{
    static const std::set<int> early = {20001011, 20001012, 20001013, 20001014,
                                        20001015, 20001017, 20001018, 20001029};
    return early.count(code) != 0;
}

bool in_catalogue(json_int_t code)
{
    static const std::set<json_int_t> catalogue = {
        20001011, 20001012, 20001013, 20001014, 20001015, 20001017, 20001018, 20001024, 20001029,
        20001030, 20001100, 20001101, 20001102, 20001104, 20001107, 20001201, 20001205};
    return catalogue.count(code) != 0;
}

void check_answer(const char *method, json_t *result)
{
    char *text = json_dumps(result, JSON_COMPACT);
    if (!text)
        fail(std::string(method) + ": the answer cannot be written as JSON");
    std::free(text);
    json_t *code = json_object_get(result, "err_code");
    if (!code)
        return;
    if (!json_is_integer(code) || !in_catalogue(json_integer_value(code)) ||
        !json_is_string(json_object_get(result, "err_msg")))
        fail(std::string(method) + ": an error outside the catalogue");
}

void check_packages(const World &w, const char *method, int tunnel_state, bool unchanged)
{
    const std::string expected[] = {w.wireguard, network_package(w.network_fixture, tunnel_state),
                                    w.firewall};
    const char *names[] = {"wireguard", "network", "firewall"};
    for (int index = 0; index < 3; ++index) {
        const std::string file = "/etc/config/" + std::string(names[index]);
        const std::string content = w.root.read(file);
        auto parsed = quci::parse_package(content, names[index]);
        if (std::holds_alternative<quci::ParseError>(parsed))
            fail(std::string(method) + " left " + names[index] + " unreadable: " +
                 quci::describe(std::get<quci::ParseError>(parsed)));
        struct stat info {};
        if (lstat(w.root.path(file).c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
            (info.st_mode & 07777) != 0600)
            fail(std::string(method) + " changed what " + names[index] + " is or its mode");
        if (unchanged && content != expected[index])
            fail(std::string(method) + " refused but changed " + names[index]);
    }
}

} // namespace

// Flushing every file system on each call costs the run its speed and
// bears on nothing it checks; the crash tests keep the real sync.
extern "C" void sync(void) noexcept {}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    world();
    return 0;
}

namespace {

struct Call {
    const Method *entry = nullptr;
    int tunnel_state = 0;
    json_t *params = nullptr;
    std::string blob;
};

// "METHOD STATE {JSON}\nBLOB": the readable form the seeds are written in,
// the params as the host would hand them over.
bool decode_text_call(std::string_view text, Call &call)
{
    const std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos || blank + 3 > text.size())
        return false;
    for (const Method &entry : methods)
        if (text.substr(0, blank) == entry.name)
            call.entry = &entry;
    const char state = text[blank + 1];
    if (!call.entry || state < '0' || state > '3' || text[blank + 2] != ' ')
        return false;
    call.tunnel_state = state - '0';
    std::string_view rest = text.substr(blank + 3);
    const std::size_t line_end = rest.find('\n');
    const std::string_view json_text = rest.substr(0, line_end);
    json_error_t error;
    call.params = json_loadb(json_text.data(), json_text.size(), JSON_REJECT_DUPLICATES | JSON_ALLOW_NUL, &error);
    if (!json_is_object(call.params)) {
        json_decref(call.params);
        call.params = nullptr;
        return false;
    }
    if (line_end != std::string_view::npos)
        call.blob = std::string(rest.substr(line_end + 1));
    return true;
}

Call decode_call(const std::uint8_t *data, std::size_t size)
{
    Call call;
    if (decode_text_call(std::string_view(reinterpret_cast<const char *>(data), size), call))
        return call;
    call = Call{};
    FuzzedDataProvider input(data, size);
    call.entry = &methods[input.ConsumeIntegralInRange<std::size_t>(0, std::size(methods) - 1)];
    call.tunnel_state = input.ConsumeIntegralInRange(0, 3);
    call.params = decode_params(input);
    call.blob = input.ConsumeRemainingBytesAsString();
    return call;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    World &w = world();
    Call call = decode_call(data, size);
    const char *name = call.entry->name;

    reset(w, call.tunnel_state);
    place_outside_file(w, name, call.params, call.blob);
    json_t *result = json_object();
    if (call.entry->call(call.params, result) != 0)
        fail(std::string(name) + " returned non-zero");
    check_answer(name, result);
    json_t *code = json_object_get(result, "err_code");
    const bool refused = code && refuses_before_acting(static_cast<int>(json_integer_value(code)));
    check_packages(w, name, call.tunnel_state, refused);
    json_decref(result);
    json_decref(call.params);
    return 0;
}
