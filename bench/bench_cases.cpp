// bench_cases.cpp - params and set-up of every measured call.
#include "bench_cases.h"

#include <cstdlib>
#include <httplib.h>
#include <memory>
#include <thread>

namespace bench {
namespace {

// Supplies the rows the benchmark program registers and times, plus the JSON params and files they
// need. A row's params callback returns text that is parsed ahead of the timed loop; its first
// hook runs before that loop, and its second before each call with the clock paused, after a
// writer's package has been put back. Recording a method's external commands goes through the same
// hooks in the same order, so both must stand being repeated on one root. The provider fake is the
// only process-wide state here.
std::string fixed(const char *text)
{
    return text;
}

// The once-only hook of get_status, but the per-call hook of stop, so that each timed stop begins
// with the wgclient interface present and not disabled.
void enable_tunnel(const BenchRoot &root)
{
    root.write("/etc/config/network", "\nconfig interface 'lan'\n\toption proto 'static'\n\n"
                                      "config interface 'wgclient'\n\toption proto 'wgclient'\n"
                                      "\toption config 'peer_1'\n\toption disabled '0'\n\n");
}

// Spreads the relays over ten countries by integer division: 500 gives 50 each, 505 still gives 50
// each, and fewer than ten leaves every relays array empty.
std::string relay_list(int relays)
{
    std::string text = R"({"countries":[)";
    const int countries = 10;
    for (int country = 0; country < countries; ++country) {
        text += (country ? "," : "") + std::string(R"({"name":"Country )") + std::to_string(country) +
                R"(","code":"c)" + std::to_string(country) + R"(","cities":[{"name":"City, C)" +
                std::to_string(country) + R"(","code":"cc","relays":[)";
        // Country 3, relay 7 becomes host c3-wg-7 with port 31007: the literal ends in the digit 3
        // and 1000 + 7 follows it as text. The modulo keeps the last octet within 0 to 249.
        for (int relay = 0; relay < relays / countries; ++relay) {
            text += (relay ? "," : "") + std::string(R"({"hostname":"c)") + std::to_string(country) +
                    "-wg-" + std::to_string(relay) + R"(","ipv4_addr_in":"185.65.)" +
                    std::to_string(country) + "." + std::to_string(relay % 250) +
                    R"(","public_key":"k)" + std::string(42, 'A') + R"(=","multihop_port":3)" +
                    std::to_string(1000 + relay) + "}";
        }
        // Closes, in turn, the relays array, the city, the cities array and the country.
        text += "]}]}";
    }
    return text + "]}";
}

// The names have to match the "Country 0" to "Country 9" that relay_list writes, so its country
// count and the loop bound here change together.
std::string picked_countries()
{
    std::string text = R"({"group_id":60,"country_name":[)";
    for (int country = 0; country < 10; ++country)
        text += (country ? "," : "") + std::string("\"Country ") + std::to_string(country) + "\"";
    return text + "]}";
}

// Runs with the clock paused, and before command recording begins, so neither this shell line nor
// the check counts towards confirm_config's time or floor.
void upload_archive(const BenchRoot &root)
{
    // The 200 files were zipped once; every run checks the archive anew.
    const std::string upload = root.path("/tmp/wg_upload");
    // All three folders go first, which clears what the previous call left behind; the copy is
    // tried only if the new folder could be made.
    std::system(("rm -rf '" + upload + "' '" + root.path("/tmp/wg_passed") + "' '" +
                 root.path("/tmp/wg_unpassed") + "'; mkdir -m 700 '" + upload + "' && cp '" +
                 root.path("/bench/import.zip") + "' '" + upload + "/'").c_str());
    // Comes last because confirm_config works on the files this check has sorted.
    call_method(check_config, R"({"group_id":1,"filename":"import.zip"})");
}

void make_archive(const BenchRoot &root)
{
    // The hook is called for the recording and again for each benchmark run on the same root, so
    // an archive already built is reused.
    if (root.exists("/bench/import.zip"))
        return;
    const std::string dir = root.path("/bench/files");
    std::system(("mkdir -p '" + dir + "'").c_str());
    // Each n gives its own file name and addresses. After fc00:: the decimal digits are read as
    // hexadecimal (10 means 0x10), which still keeps them distinct.
    for (int n = 0; n < 200; ++n) {
        root.write("/bench/files/se-got-wg-" + std::to_string(n) + ".conf",
                   "[Interface]\nPrivateKey = p" + std::string(42, 'B') + "=\nAddress = 10.66." +
                       std::to_string(n / 250) + "." + std::to_string(n % 250) +
                       "/32,fc00::" + std::to_string(n) + "/128\nDNS = 10.64.0.1\n\n[Peer]\n"
                       "PublicKey = k" + std::string(42, 'C') + "=\nAllowedIPs = 0.0.0.0/0,::/0\n"
                       "Endpoint = 185.213.154.69:51820\n");
    }
    // Zipping from inside the folder keeps its path out of the entry names, and the relative
    // target puts the archive beside the files, where the check above looks for it.
    std::system(("cd '" + dir + "' && zip -q -r ../import.zip .").c_str());
}

} // namespace

// Drops the answer, err_code included; the timed loop calls the method directly so that it can
// look at that code.
void call_method(MethodFn method, const std::string &params_text)
{
    // The text has to be valid JSON: on a parse error jansson returns null, and the method would
    // be handed that. Both objects are owned and released here.
    json_t *params = json_loads(params_text.c_str(), 0, nullptr);
    json_t *result = json_object();
    method(params, result);
    json_decref(result);
    json_decref(params);
}

// Asked for once per package size; the first call starts the server and later ones return the same
// port. The check takes no lock, so calls must not overlap.
std::string provider_fake_address()
{
    static std::unique_ptr<httplib::Server> server;
    static int port = 0;
    if (server)
        return "http://127.0.0.1:" + std::to_string(port);
    server = std::make_unique<httplib::Server>();
    std::string locations = R"({"status":"success","locations":[)";
    for (int n = 0; n < 50; ++n)
        locations += (n ? "," : "") + std::string(R"({"name":"se-l)") + std::to_string(n) +
                     R"(","city":"Stockholm","country":"Sweden","iso":"se","pool":"l)" +
                     std::to_string(n) + R"(.wg.example","pubkey":"k)" + std::string(42, 'D') + R"(="})";
    locations += "]}";
    // Captured by value, since the handler runs on server threads after this function's local
    // string is gone.
    server->Get("/v2/locations", [locations](const httplib::Request &, httplib::Response &res) {
        res.set_content(locations, "application/json");
    });
    auto registration = [](const httplib::Request &, httplib::Response &res) {
        res.set_content(R"({"status":"success","ipv4":{"address":"10.0.0.5","netmask":32},)"
                        R"("ipv6":{"address":"fc00::5","netmask":128},"dns":["10.0.0.1"]})",
                        "application/json");
    };
    server->Post("/v2/ip", registration);
    server->Get("/v2/ip", registration);
    // Binding before the thread starts means the port is known by the time the address is
    // returned.
    port = server->bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks while serving, hence a thread of its own. The server is static, so
    // the lambda needs no capture and the object outlives this call.
    std::thread([] { server->listen_after_bind(); }).detach();
    return "http://127.0.0.1:" + std::to_string(port);
}

// Names key the benchmarks, floors and report rows, so they must be unique. The caller has to keep
// the vector alive through the run, because the registered benchmarks hold references to its
// elements.
std::vector<MethodCase> method_cases()
{
    // The extra text is spliced in before the closing brace, so it must be empty or begin with a
    // comma, as in set_config's peer_id.
    const auto peer_params = [](const char *extra) {
        return std::string(R"({"group_id":1,"name":"bench","address_v4":"10.9.0.2/32",)"
                           R"("private_key":"p=","end_point":"198.51.100.9:51820",)"
                           R"("allowed_ips":"0.0.0.0/0","public_key":"k=","presharedkey_enable":false)") +
               extra + "}";
    };
    // What a detached start costs in this process, measured apart.
    const std::string detached_start =
        "a fork copies this bench process of about 140 MB, page table by page table, and the intermediate "
        "child's exit unmaps it: about 8.5 ms a start here, 0.5 ms in a process of the host's 6 MB";
    // The two hooks share a type and are told apart by position alone: once first, then per call.
    // The writer flag also picks the floor and the limit, 1.5 against 1.2 for most readers.
    return {
        {"get_group_list", get_group_list, false, [](auto &) { return fixed("{}"); }, {}, {},
         "it empties the upload folder (file system calls) before it lists, and reads each group through the C "
         "interface"},
        {"get_config_list", get_config_list, false, [](auto &) { return fixed(R"({"group_id":1})"); }, {}, {},
         "to find the group's peers it reads every peer's group_id through the C interface, one call a value, "
         "then 16 options of each of them"},
        {"get_all_config_list", get_all_config_list, false, [](auto &) { return fixed("{}"); }, {}, {},
         "16 reads a peer through the C interface (a third of its time) and a JSON object of 15 members a peer "
         "(jansson allocates every member and text); the values are copied into compact records first, so that the "
         "store is freed before the answer is built"},
        {"get_route_list", get_route_list, false,
         [](auto &) { return fixed(R"({"group_id":1,"peer_id":1})"); }, {}, {},
         "it reads the peer_id of every route rule (two a peer) through the C interface to find the peer's rules"},
        {"get_setting", get_setting, false, [](auto &) { return fixed(R"({"group_id":1,"peer_id":1})"); }, {}, {}},
        {"get_status", get_status, false, [](auto &) { return fixed("{}"); }, enable_tunnel, {},
         "the floor holds its ubus and wg show; over it, it loads the wireguard package twice (the live state and "
         "the configured peer each read it through a handle of their own), about one load more at 20,000 peers"},
        {"add_group", add_group, true, [](auto &) { return fixed(R"({"group_name":"bench"})"); }, {}, {}},
        {"add_config", add_config, true, [=](auto &) { return peer_params(""); }, {}, {}},
        {"set_config", set_config, true, [=](auto &) { return peer_params(R"(,"peer_id":1)"); }, {}, {}},
        {"remove_config", remove_config, true,
         [](auto &) { return fixed(R"({"group_id":1,"peer_id":1})"); }, {}, {}},
        {"clear_config_list", clear_config_list, true,
         [](auto &) { return fixed(R"({"group_id":2})"); }, {}, {}},
        {"add_route", add_route, true,
         [](auto &) { return fixed(R"({"group_id":1,"peer_id":1,"route_flag":4,"dest":"10.99.0.0/24","metric":5})"); },
         {}, {}},
        {"set_setting", set_setting, true,
         [](auto &) { return fixed(R"({"group_id":1,"peer_id":1,"local_access":false,"masq":true,"default_metric":20,"mtu":1400})"); },
         {}, {},
         "at 1000 peers half its time is the detached start of the firewall reload (" + detached_start +
             "); at 20,000 its commit is heavier than the floor's (writing the temp file 16 %, the re-read 28 %) "
             "and it reads all 40,000 rules' peer_id through the C interface to fill the default metric (6 %)"},
        {"start", start, true,
         [](auto &) { return fixed(R"({"group_id":1,"peer_id":1,"not_reload_network":true})"); }, {}, {},
         "four fifths of its time at 1000 peers is starting its two detached commands (the killswitch reload and "
         "the tunnel's shell line), left out of the floor as the method does not wait for them: " +
             detached_start},
        {"stop", stop, true, [](auto &) { return fixed(R"({"not_reload_network":true})"); }, {}, enable_tunnel,
         "nearly all its time at 1000 peers is starting its two detached commands (the killswitch reload and the "
         "tunnel's shell line), left out of the floor as the method does not wait for them: " +
             detached_start},
        {"confirm_config_200_files", confirm_config, true,
         [](auto &) { return fixed(R"({"group_id":1})"); }, make_archive, upload_archive,
         "no external command: it moves the 200 checked files out of the sorting folders (a rename and an unlink "
         "each, half its time), reads and parses them (12 %) and syncs, the same at every size"},
        {"get_recommend_config_500", get_recommend_config, true, [](auto &) { return picked_countries(); },
         [](const BenchRoot &root) { root.write("/tmp/mullvad", relay_list(500)); }, {}},
        {"azirevpn_fill_50", get_third_config, true,
         [](auto &) { return fixed(R"({"group_id":61,"username":"bench","password":"secret"})"); }, {}, {},
         "its two curl runs and wg genkey and pubkey are in its floor; it commits once, and each of its two "
         "requests reads its endpoint setting through a handle of its own"},
    };
}

// Shares its name with a row of the main table; the size suffix given at registration keeps the
// two results apart.
MethodCase one_group_listing_case()
{
    return {"get_config_list", get_config_list, false, [](auto &) { return fixed(R"({"group_id":1})"); }, {}, {}};
}

std::vector<MethodCase> draw_method_cases()
{
    const auto params = [](auto &) {
        return fixed(R"({"group_id":1,"name":"draw","address_v4":"10.9.0.2/32","private_key":"p=",)"
                     R"("end_point":"198.51.100.9:51820","allowed_ips":"0.0.0.0/0","public_key":"k=",)"
                     R"("presharedkey_enable":false})");
    };
    // The order matters: the caller registers the first on the crowded package and the second on
    // the sparse one. Both send the same params, so the time ratio reflects the packages.
    return {{"add_config_crowded", add_config, true, params, {}, {}},
            {"add_config_sparse", add_config, true, params, {}, {}}};
}

} // namespace bench
