// package_scripts_test.cpp - the packages' services and maintainer scripts
// on a router root that holds the installed tree, run by dash and by
// busybox's ash under stand-ins of OpenWrt's rc.common and procd
// (tests/fakes/openwrt, as strict as procd about what a service gives it):
// the web service's command line from its settings and the key pair it
// makes, the real server it starts answering HTTPS with that pair, the
// watchdog's service, and the postinst and prerm scripts of the Makefile as
// an install, a removal and an upgrade run them.
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <map>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "package_makefile.h"
#include "shell_script.h"

using namespace packaging_tests;
using testing_support::Sandbox;

namespace {

const std::string tree = WG_PACKAGE_TREE;
using Words = std::vector<std::string>;

std::string replace_all(std::string text, const std::string &from, const std::string &to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

class InstalledRouter : public testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        if (!shell_available(GetParam()))
            GTEST_SKIP() << GetParam() << " is not installed (scripts/setup-deps.sh)";
        install_uci(sandbox);
        // The packages' files as opkg leaves them, then the platform the
        // stand-ins give: rc.common, /lib/functions.sh, px5g; and the
        // logging platform tools again in the place of the packaged ones,
        // which would act on this machine.
        for (const char *from : {"", "tests/fakes/openwrt", "tests/fakes/root"})
            sandbox.shell("cp -a " + quoted(*from ? testing_support::source_path(from) : tree) + "/. " +
                          quoted(sandbox.root()) + "/");
        sandbox.shell("mkdir -p " + quoted(sandbox.path("/tmp")));
        sandbox.write("/etc/config/system", "config system\n\toption hostname 'Router1'\n");
        sandbox.write("/etc/config/dhcp", "config dnsmasq\n\toption domain 'lan'\n");
    }

    // `/etc/init.d/NAME ACTION`, as its "#!/bin/sh /etc/rc.common" line runs it.
    ScriptRun service(const std::string &name, const std::string &action) const
    {
        return run_script(sandbox, GetParam(),
                          std::string(GetParam()) + " " + quoted(sandbox.path("/etc/rc.common")) + " " +
                              quoted(sandbox.path("/etc/init.d/" + name)) + " " + action + "\n");
    }

    // The values procd keeps of an instance's param, in order.
    Words param(const std::string &service_name, const std::string &name,
                const std::string &instance = "instance1") const
    {
        Words values;
        const std::string state = sandbox.read("/var/run/procd/" + service_name + "/" + instance);
        std::size_t at = 0;
        while (at < state.size()) {
            const std::size_t end = state.find('\n', at);
            const std::string line = state.substr(at, end - at);
            at = end == std::string::npos ? state.size() : end + 1;
            if (line.rfind(name + "\t", 0) == 0)
                values.push_back(line.substr(name.size() + 1));
        }
        return values;
    }

    // `uci ARGS` on the root's packages, its output.
    std::string uci(const std::string &args) const
    {
        return run_script(sandbox, GetParam(), "uci " + args + "\n").out;
    }

    std::string procd_log() const
    {
        return sandbox.exists("/procd.log") ? sandbox.read("/procd.log") : "";
    }

    // A maintainer script of the Makefile, run as default_postinst and
    // default_prerm run it: sourced in a subshell.
    ScriptRun maintainer_script(const std::string &package, const std::string &script,
                                const std::string &environment) const
    {
        const PackageMakefile makefile =
            read_package_makefile(testing_support::read_file(package_makefile_path()));
        EXPECT_EQ(makefile.faults, std::vector<std::string>{});
        const std::string text = makefile.packages.at(package).scripts.at(script);
        const std::string path = "/usr/lib/opkg/info/" + package + "." + script + "-pkg";
        sandbox.write(path, text, 0644);
        return run_script(sandbox, GetParam(),
                          environment + "\n( . " + quoted(sandbox.path(path)) + " )\n");
    }

    Sandbox sandbox;
};

// --- the web service ------------------------------------------------------

using WebService = InstalledRouter;

TEST_P(WebService, StartsServeFromItsSettings)
{
    const std::string own_pair = "--tls-cert ROOT/etc/wg_client/web.crt --tls-key ROOT/etc/wg_client/web.key";
    struct Case {
        const char *name;
        const char *settings;      // the wg_client_web package
        bool pair_given;           // ROOT/given.crt and ROOT/given.key exist
        bool px5g;                 // px5g on PATH
        int px5g_runs;             // how often it made a pair
        std::string command;       // blank separated, "" when not started
        const char *message;       // on stderr
    } cases[] = {
        {"defaults", "config web 'main'\n\toption listen '0.0.0.0:8443'\n\toption tls '1'\n", false, true, 1,
         "ROOT/usr/bin/rpc-host serve --listen 0.0.0.0:8443 --allow-host Router1 --allow-host Router1.lan " +
             own_pair, ""},
        {"an empty section", "config web 'main'\n", false, true, 1,
         "ROOT/usr/bin/rpc-host serve --listen 0.0.0.0:8443 --allow-host Router1 --allow-host Router1.lan " +
             own_pair, ""},
        {"plain HTTP and more names",
         "config web 'main'\n\toption listen '[::]:80'\n\toption tls 'off'\n"
         "\tlist allow_host 'vpn.example'\n\tlist allow_host 'bad name'\n\tlist allow_host 'a;b'\n",
         false, true, 0,
         "ROOT/usr/bin/rpc-host serve --listen [::]:80 --allow-host Router1 --allow-host Router1.lan "
         "--allow-host vpn.example",
         "allow_host 'bad name' is not a host name"},
        {"a given pair", "config web 'main'\n\toption tls_cert 'ROOT/given.crt'\n\toption tls_key 'ROOT/given.key'\n",
         true, true, 0,
         "ROOT/usr/bin/rpc-host serve --listen 0.0.0.0:8443 --allow-host Router1 --allow-host Router1.lan "
         "--tls-cert ROOT/given.crt --tls-key ROOT/given.key", ""},
        {"half a given pair", "config web 'main'\n\toption tls_cert 'ROOT/given.crt'\n", true, true, 0, "",
         "tls_cert and tls_key must both name PEM files"},
        {"a given pair not there", "config web 'main'\n\toption tls_cert 'ROOT/none.crt'\n\toption tls_key 'ROOT/none.key'\n",
         false, true, 0, "", "tls_cert and tls_key must both name PEM files"},
        {"no px5g", "config web 'main'\n", false, false, 0, "", "px5g is needed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.remove("/etc/wg_client");
        sandbox.remove("/var/run/procd");
        sandbox.remove("/fake.log");
        sandbox.write("/etc/config/wg_client_web", replace_all(c.settings, "ROOT", sandbox.root()));
        if (c.pair_given) {
            sandbox.write("/given.crt", "-----BEGIN CERTIFICATE-----\n");
            sandbox.write("/given.key", "-----BEGIN PRIVATE KEY-----\n");
        }
        sandbox.shell(c.px5g ? "mv -f " + quoted(sandbox.path("/px5g")) + " " + quoted(sandbox.path("/bin/px5g"))
                             : "mv -f " + quoted(sandbox.path("/bin/px5g")) + " " + quoted(sandbox.path("/px5g")));

        const ScriptRun run = service("wg-client-web", "start");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        const std::vector<std::string> log = sandbox.fake_log();
        const int px5g_runs = static_cast<int>(std::count_if(
            log.begin(), log.end(),
            [](const std::string &line) { return line.rfind("px5g selfsigned", 0) == 0; }));
        EXPECT_EQ(px5g_runs, c.px5g_runs);
        if (c.command.empty()) {
            EXPECT_NE(run.status, 0);
            EXPECT_FALSE(sandbox.exists("/var/run/procd/wg-client-web/instance1"));
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        std::string words;
        for (const std::string &word : param("wg-client-web", "command"))
            words += (words.empty() ? "" : " ") + word;
        EXPECT_EQ(words, replace_all(c.command, "ROOT", sandbox.root()));
        EXPECT_EQ(param("wg-client-web", "respawn"), Words{""});
        EXPECT_EQ(param("wg-client-web", "stderr"), Words{"1"});
        if (c.px5g_runs) {
            // A PEM pair that only root reads, in a folder only root enters.
            struct stat key {}, folder {};
            ASSERT_EQ(::stat(sandbox.path("/etc/wg_client/web.key").c_str(), &key), 0);
            ASSERT_EQ(::stat(sandbox.path("/etc/wg_client").c_str(), &folder), 0);
            EXPECT_EQ(key.st_mode & 077, 0u);
            EXPECT_EQ(folder.st_mode & 07777, 0700u);
            EXPECT_EQ(sandbox.read("/etc/wg_client/web.crt").rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
            EXPECT_EQ(sandbox.read("/etc/wg_client/web.key").rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
            EXPECT_FALSE(sandbox.exists("/etc/wg_client/web.key.new"));
            // Made once: the next start takes the pair there is.
            const std::string key_text = sandbox.read("/etc/wg_client/web.key");
            EXPECT_EQ(service("wg-client-web", "restart").status, 0);
            EXPECT_EQ(sandbox.read("/etc/wg_client/web.key"), key_text);
        }
    }
}

TEST_P(WebService, FollowsItsSettingsThroughItsLife)
{
    EXPECT_EQ(service("wg-client-web", "enable").status, 0);
    EXPECT_TRUE(sandbox.exists("/etc/rc.d/S99wg-client-web"));
    EXPECT_NE(service("wg-client-web", "running").status, 0);

    ASSERT_EQ(service("wg-client-web", "start").status, 0);
    EXPECT_EQ(procd_log(), "start wg-client-web instance1\ntrigger wg-client-web config wg_client_web\n");
    EXPECT_EQ(service("wg-client-web", "running").status, 0);

    // Started again unchanged, it keeps running; a changed setting and the
    // reload its trigger makes restart it on the new command line.
    sandbox.remove("/procd.log");
    EXPECT_EQ(service("wg-client-web", "start").status, 0);
    EXPECT_EQ(procd_log(), "trigger wg-client-web config wg_client_web\n");
    uci("set wg_client_web.main.listen=192.168.8.1:9443 && uci commit wg_client_web");
    sandbox.remove("/procd.log");
    EXPECT_EQ(service("wg-client-web", "reload").status, 0);
    EXPECT_EQ(procd_log(), "restart wg-client-web instance1\ntrigger wg-client-web config wg_client_web\n");
    EXPECT_EQ(param("wg-client-web", "command").at(3), "192.168.8.1:9443");

    sandbox.remove("/procd.log");
    EXPECT_EQ(service("wg-client-web", "stop").status, 0);
    EXPECT_EQ(procd_log(), "stop wg-client-web instance1\n");
    EXPECT_NE(service("wg-client-web", "running").status, 0);
    EXPECT_EQ(service("wg-client-web", "disable").status, 0);
    EXPECT_FALSE(sandbox.exists("/etc/rc.d/S99wg-client-web"));
}

pid_t start_in_background(const Sandbox &sandbox, const Words &command, const std::string &environment)
{
    std::string line = environment;
    const std::string emulator = WG_EMULATOR;
    if (!emulator.empty())
        line += quoted(emulator) + " ";
    for (const std::string &word : command)
        line += quoted(word) + " ";
    const std::string pid = sandbox.shell(line + ">" + quoted(sandbox.path("/serve.log")) +
                                          " 2>&1 </dev/null & echo $!");
    return static_cast<pid_t>(std::stol(pid));
}

int free_port()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// The command procd was given, run for real: the installed rpc-host serves
// the installed page over HTTPS with the PEM pair the service made, and
// the certificate it presents is that one.
TEST_P(WebService, ServesThePageOverHttpsWithThePairItMade)
{
    const std::string port = std::to_string(free_port());
    sandbox.write("/etc/config/wg_client_web", "config web 'main'\n\toption listen '127.0.0.1:" + port + "'\n");
    ASSERT_EQ(service("wg-client-web", "start").status, 0);
    const pid_t server = start_in_background(
        sandbox, param("wg-client-web", "command"),
        "LD_LIBRARY_PATH=" + quoted(sandbox.path("/usr/lib")) + " ");
    std::string page;
    for (int tries = 0; tries < 100 && page.find("<html") == std::string::npos; ++tries) {
        usleep(100 * 1000);
        page = sandbox.shell("curl -s --max-time 2 --cacert " + quoted(sandbox.path("/etc/wg_client/web.crt")) +
                             " --resolve router1:" + port + ":127.0.0.1 https://router1:" + port + "/");
    }
    ::kill(server, SIGTERM);
    for (int tries = 0; tries < 100 && ::kill(server, 0) == 0; ++tries)
        usleep(50 * 1000);
    EXPECT_EQ(page, sandbox.read("/usr/share/wg_client/www/index.html")) << sandbox.read("/serve.log");
}

INSTANTIATE_TEST_SUITE_P(Shells, WebService, testing::ValuesIn(shells), shell_name);

// --- the procd stand-in -----------------------------------------------------

// It takes no more than procd does: each mistake of a service fails its
// start and leaves nothing running.
using ProcdStandIn = InstalledRouter;

TEST_P(ProcdStandIn, RefusesWhatProcdRefuses)
{
    struct Case {
        const char *name;
        const char *start_service;
        const char *refusal;
    } cases[] = {
        {"a param outside an instance", "procd_set_param command /bin/true", "outside an instance"},
        {"an unknown param", "procd_open_instance\nprocd_set_param command /bin/true\n"
                             "procd_set_param restart 1\nprocd_close_instance", "knows no param"},
        {"no command", "procd_open_instance\nprocd_set_param respawn\nprocd_close_instance", "has no command"},
        {"a relative command", "procd_open_instance\nprocd_set_param command true\nprocd_close_instance",
         "not an absolute path"},
        {"a command that is not there", "procd_open_instance\nprocd_set_param command /nonexistent/x\n"
                                        "procd_close_instance", "not an executable file"},
        {"an instance left open", "procd_open_instance\nprocd_set_param command /bin/true", "never closed"},
        {"two instances open", "procd_open_instance\nprocd_open_instance", "while instance1 is open"},
        {"respawn words", "procd_open_instance\nprocd_set_param command /bin/true\n"
                          "procd_set_param respawn often\nprocd_close_instance", "respawn takes numbers"},
        {"stderr words", "procd_open_instance\nprocd_set_param command /bin/true\n"
                         "procd_set_param stderr yes\nprocd_close_instance", "stderr takes 0 or 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.write("/etc/init.d/careless", std::string("#!/bin/sh /etc/rc.common\nSTART=50\nUSE_PROCD=1\n"
                                                          "start_service() {\n") +
                                                  c.start_service + "\n}\n",
                      0755);
        const ScriptRun run = service("careless", "start");
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
        EXPECT_FALSE(sandbox.exists("/var/run/procd/careless"));
    }
    sandbox.write("/etc/init.d/careless",
                  "#!/bin/sh /etc/rc.common\nUSE_PROCD=1\nservice_triggers() {\n"
                  "procd_add_reload_trigger nothing_here\n}\n", 0755);
    EXPECT_NE(service("careless", "start").err.find("has no file in /etc/config"), std::string::npos);
    EXPECT_NE(service("careless", "enable").status, 0) << "no START";
    sandbox.write("/etc/init.d/careless", "#!/bin/sh /etc/rc.common\nSTART=50\n", 0755);
    EXPECT_NE(service("careless", "start").err.find("not a procd service"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Shells, ProcdStandIn, testing::ValuesIn(shells), shell_name);

// --- the endpoint watchdog's service ---------------------------------------

using WatchdogService = InstalledRouter;

TEST_P(WatchdogService, RunsTheWatchdogEveryMinute)
{
    ASSERT_EQ(service("wgclient-watchdog", "start").status, 0);
    EXPECT_EQ(param("wgclient-watchdog", "command"),
              (Words{"/bin/sh", "-c", "while sleep 60; do \"$0\"; done",
                     sandbox.path("/usr/bin/wgclient-watchdog")}));
    EXPECT_EQ(param("wgclient-watchdog", "respawn"), Words{""});
    EXPECT_EQ(service("wgclient-watchdog", "enable").status, 0);
    EXPECT_TRUE(sandbox.exists("/etc/rc.d/S99wgclient-watchdog"));
}

INSTANTIATE_TEST_SUITE_P(Shells, WatchdogService, testing::ValuesIn(shells), shell_name);

// --- postinst and prerm ----------------------------------------------------

using PackageScripts = InstalledRouter;

TEST_P(PackageScripts, AFirstInstallTellsTheOwnerHowNetifdTakesUpTheHandler)
{
    struct Case {
        const char *name;
        const char *environment;
        bool handler_known;  // netifd's bus answer lists wgclient
        bool told;
    } cases[] = {
        {"first install", "", false, true},
        {"installed again, netifd knows the handler", "", true, false},
        {"upgrade", "export PKG_UPGRADE=1", false, false},
        {"into an image", "export IPKG_INSTROOT=/build/root", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.remove("/fake/ubus");
        if (c.handler_known)
            sandbox.write("/fake/ubus/network.get_proto_handlers",
                          "{\"static\":{},\"dhcp\":{},\"wgclient\":{\"no_device\":true}}\n");
        sandbox.clear_fake_log();
        const ScriptRun run = maintainer_script("wg-client", "postinst", c.environment);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.find("/etc/init.d/network") != std::string::npos, c.told) << run.out;
        // Nothing is restarted behind the owner's back.
        for (const std::string &line : sandbox.fake_log())
            EXPECT_EQ(line.find("/etc/init.d/"), std::string::npos) << line;
    }
}

// What `start` of the module made for the tunnel, and what a removal, an
// upgrade and an image build leave of it; a forwarding the owner made to
// the zone stays.
TEST_P(PackageScripts, RemovalTakesWhatTheModuleMadeAndNothingElse)
{
    struct Case {
        const char *name;
        const char *environment;
        bool removed;
    } cases[] = {
        {"removal", "", true},
        {"upgrade", "export PKG_UPGRADE=1", false},
        {"into an image", "export IPKG_INSTROOT=/build/root", false},
    };
    const std::string owner_firewall =
        "\nconfig forwarding 'lan2vpn'\n\toption src 'lan'\n\toption dest 'wgclient'\n";
    sandbox.write("/etc/config/wireguard",
                  sandbox.read("/etc/config/wireguard") +
                      "\nconfig groups 'group_3'\n\toption group_name 'Home'\n\toption group_type '2'\n"
                      "\nconfig peers 'peer_12'\n\toption group_id '3'\n\toption name 'Amsterdam'\n"
                      "\toption end_point 'vpn.example.net:51820'\n");
    sandbox.write("/etc/config/firewall", sandbox.read("/etc/config/firewall") + owner_firewall);
    const std::string network_before = sandbox.read("/etc/config/network");
    const std::string firewall_before = sandbox.read("/etc/config/firewall");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case from a router whose tunnel was never started.
        sandbox.write("/etc/config/network", network_before);
        sandbox.write("/etc/config/firewall", firewall_before);
        sandbox.clear_fake_log();
        testing_support::Json answer = sandbox.call("start", R"j({"group_id":3,"peer_id":12})j");
        ASSERT_EQ(testing_support::err_code(answer), 0);
        // The commands start left detached have all run.
        for (const char *command : {"/usr/bin/clean_client_conntrack", "/etc/init.d/killswitch reload",
                                    "/etc/init.d/network reload"})
            ASSERT_TRUE(sandbox.wait_for_log(command));
        sandbox.write("/tmp/resolv.conf.d/resolv.conf.wg", "nameserver 10.64.0.1\n");
        const std::string network = sandbox.read("/etc/config/network");
        const std::string firewall = sandbox.read("/etc/config/firewall");
        const std::string wireguard = sandbox.read("/etc/config/wireguard");
        ASSERT_NE(firewall.find("config zone 'wgclient'"), std::string::npos);
        sandbox.clear_fake_log();

        const ScriptRun run = maintainer_script("wg-client", "prerm", c.environment);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(sandbox.read("/etc/config/wireguard"), wireguard);
        if (!c.removed) {
            EXPECT_EQ(sandbox.read("/etc/config/network"), network);
            EXPECT_EQ(sandbox.read("/etc/config/firewall"), firewall);
            EXPECT_TRUE(sandbox.exists("/tmp/resolv.conf.d/resolv.conf.wg"));
            EXPECT_EQ(sandbox.fake_log(), std::vector<std::string>{});
            continue;
        }
        EXPECT_EQ(uci("-q show network.wgclient; uci -q show firewall | grep wgclient"),
                  "firewall.lan2vpn.dest='wgclient'\n")
            << "only the owner's forwarding still names the zone";
        EXPECT_NE(sandbox.read("/etc/config/network").find("config interface 'lan'"), std::string::npos);
        EXPECT_NE(sandbox.read("/etc/config/firewall").find("config zone 'lan'"), std::string::npos);
        EXPECT_FALSE(sandbox.exists("/tmp/resolv.conf.d/resolv.conf.wg"));
        EXPECT_EQ(sandbox.fake_log(), (std::vector<std::string>{"ubus call network.interface.wgclient down",
                                                                "/etc/init.d/killswitch reload",
                                                                "/etc/init.d/firewall reload",
                                                                "/etc/init.d/network reload"}));
        // Removed again, nothing is left to take.
        sandbox.clear_fake_log();
        EXPECT_EQ(maintainer_script("wg-client", "prerm", "").status, 0);
        EXPECT_EQ(sandbox.read("/etc/config/firewall").find("config zone 'wgclient'"), std::string::npos);
    }
}

TEST_P(PackageScripts, AnInterfaceOfTheNameThatIsNotTheTunnelStays)
{
    sandbox.write("/etc/config/network", sandbox.read("/etc/config/network") +
                                             "\nconfig interface 'wgclient'\n\toption proto 'wireguard'\n");
    sandbox.write("/etc/config/firewall", sandbox.read("/etc/config/firewall") +
                                              "\nconfig zone 'wgclient'\n\toption name 'vpn'\n");
    const std::string network = sandbox.read("/etc/config/network");
    const std::string firewall = sandbox.read("/etc/config/firewall");
    EXPECT_EQ(maintainer_script("wg-client", "prerm", "").status, 0);
    EXPECT_EQ(sandbox.read("/etc/config/network"), network);
    EXPECT_EQ(uci("-q show firewall.wgclient"),
              "firewall.wgclient=zone\nfirewall.wgclient.name='vpn'\n");
    EXPECT_EQ(sandbox.fake_log().size(), 2u) << "the reloads only";
}

// An upgrade keeps the owner's settings and moves a running web service
// onto the new rpc-host; a stopped one stays stopped.
TEST_P(PackageScripts, AnUpgradeKeepsTheSettingsAndRestartsTheRunningPage)
{
    sandbox.write("/etc/config/wg_client_web", "config web 'main'\n\toption listen '192.168.8.1:9443'\n");
    const std::string settings = sandbox.read("/etc/config/wg_client_web");
    const ScriptRun stopped = maintainer_script("wg-client-web", "postinst", "export PKG_UPGRADE=1");
    EXPECT_EQ(stopped.status, 0);
    EXPECT_EQ(procd_log(), "");

    ASSERT_EQ(service("wg-client-web", "start").status, 0);
    sandbox.remove("/procd.log");
    const ScriptRun running = maintainer_script("wg-client-web", "postinst", "export PKG_UPGRADE=1");
    EXPECT_EQ(running.status, 0) << running.err;
    EXPECT_EQ(procd_log(), "stop wg-client-web instance1\nstart wg-client-web instance1\n"
                           "trigger wg-client-web config wg_client_web\n");
    EXPECT_EQ(running.out, "");
    EXPECT_EQ(sandbox.read("/etc/config/wg_client_web"), settings);

    // A first install points the owner at the password and the page.
    const ScriptRun first = maintainer_script("wg-client-web", "postinst", "");
    EXPECT_NE(first.out.find("rpc-host passwd"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Shells, PackageScripts, testing::ValuesIn(shells), shell_name);

// --- the platform's connection-tracking clean-up ---------------------------

using ConntrackCleanUp = InstalledRouter;

// OpenWrt's kernel takes "f" on /proc/net/nf_conntrack; elsewhere the
// conntrack tool flushes. A logging conntrack stands first on PATH in every
// case: the machine's own table is never touched.
TEST_P(ConntrackCleanUp, FlushesTheTableByTheKernelOrTheTool)
{
    struct Case {
        const char *name;
        bool proc_table;
        int conntrack_status;
        int status;
        const char *log;
    } cases[] = {
        {"OpenWrt's kernel", true, 0, 0, ""},
        {"the conntrack tool", false, 0, 0, "conntrack -F\n"},
        {"neither", false, 1, 1, "conntrack -F\n"},
    };
    const std::string script = tree + "/usr/bin/clean_client_conntrack";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.remove("/proc");
        sandbox.remove("/conntrack.log");
        if (c.proc_table)
            sandbox.write("/proc/net/nf_conntrack", "");
        sandbox.write("/bin/conntrack",
                      "#!/bin/sh\necho \"conntrack $*\" >>\"$WG_CLIENT_ROOT/conntrack.log\"\nexit " +
                          std::to_string(c.conntrack_status) + "\n",
                      0755);
        const ScriptRun run = run_script(sandbox, GetParam(), std::string(GetParam()) + " " + quoted(script) + "\n");
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(sandbox.exists("/conntrack.log") ? sandbox.read("/conntrack.log") : "", c.log);
        if (c.proc_table) {
            EXPECT_EQ(sandbox.read("/proc/net/nf_conntrack"), "f\n");
        }
        EXPECT_EQ(run.err.empty(), c.status == 0) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Shells, ConntrackCleanUp, testing::ValuesIn(shells), shell_name);

} // namespace
