// request_rules_test.cpp - only the router's own page may call: requests
// to /rpc and /upload under a foreign Host (DNS rebinding), from a foreign
// Origin, or to /rpc as a plain form or text, are refused before they reach
// the module; the page's own requests and the names given with
// --allow-host are taken.
#include <gtest/gtest.h>

#include "serve_guard.h"
#include "web_server.h"

namespace web_testing {
namespace {

using testing_support::Json;

// One row of the table: the two headers as sent, and whether the pair must be accepted. A null
// host stands for a request without that header.
struct Rule {
    const char *what;
    const char *host;
    const char *origin;  // null: none sent
    bool own;
};

TEST(WebRequestRules, HostAndOriginMustNameThisRouter)
{
    // The second member is tls. While it is false, an own origin has to be http and a port left
    // out means 80.
    host::OwnNames own{{"router.lan", "localhost", "192.168.8.1"}, false};
    const std::vector<Rule> rules = {
        {"the reached address", "10.0.0.1:8080", nullptr, true},
        {"the listen address", "192.168.8.1", "http://192.168.8.1", true},
        {"localhost with its port", "localhost:8080", "http://localhost:8080", true},
        {"an allowed name in capitals, with a trailing dot", "Router.LAN.", nullptr, true},
        {"an allowed name and its origin", "router.lan:8080", "http://ROUTER.lan:8080", true},
        {"the default port written out", "router.lan:80", "http://router.lan", true},
        {"a rebound name", "rebind.attacker.example", nullptr, false},
        {"a name that ends like ours", "evil-router.lan", nullptr, false},
        {"no Host", nullptr, nullptr, false},
        {"an empty Host", "", nullptr, false},
        {"a Host with a path", "router.lan/x", nullptr, false},
        {"a Host with two ports", "router.lan:80:80", nullptr, false},
        {"a Host with a user", "user@router.lan", nullptr, false},
        {"a foreign origin", "router.lan", "http://attacker.example", false},
        {"the origin of a sandboxed frame", "router.lan", "null", false},
        {"another port's origin", "router.lan:8080", "http://router.lan:8081", false},
        {"another scheme's origin", "router.lan", "https://router.lan", false},
        {"an origin with a path", "router.lan", "http://router.lan/", false},
    };
    for (const Rule &rule : rules) {
        SCOPED_TRACE(rule.what);
        std::string why;
        // The origin is looked at only once the host has passed, so a row with a foreign host is
        // decided by the host alone.
        const bool taken = host::host_is_own(rule.host, "10.0.0.1", own, why) &&
                           host::origin_is_own(rule.origin, rule.host, own, why);
        EXPECT_EQ(taken, rule.own) << why;
        // The reason must be filled in exactly when the request is refused. It is declared inside
        // the loop so that no row sees the text of an earlier one.
        EXPECT_EQ(why.empty(), rule.own);
    }
    std::string why;
    // An IPv6 host stands in brackets, which must come off, along with the port, before it can
    // equal the bare address reached.
    EXPECT_TRUE(host::host_is_own("[fd00::1]:8080", "fd00::1", own, why));
    EXPECT_FALSE(host::host_is_own("[fd00::2]", "fd00::1", own, why));
    // With tls on, the expected scheme turns to https and the default port to 443, so the plain
    // http origin that passed in the table is now refused.
    own.tls = true;
    EXPECT_TRUE(host::origin_is_own("https://router.lan", "router.lan:443", own, why));
    EXPECT_FALSE(host::origin_is_own("http://router.lan", "router.lan", own, why));
}

TEST(WebRequestRules, OnlyJsonIsJson)
{
    // Capitals, parameters and a space before the semicolon make no difference to the media type.
    for (const char *type : {"application/json", "Application/JSON", "application/json; charset=utf-8",
                             "application/json ;charset=UTF-8"})
        EXPECT_TRUE(host::is_json_content_type(type)) << type;
    // Neither a prefix nor a substring match would do: "application/jsonx" begins with the right
    // type, and the last entry holds it only inside a parameter.
    for (const char *type : {"text/plain", "application/x-www-form-urlencoded", "multipart/form-data",
                             "application/jsonx", "application/json-seq", "", "text/plain; a=application/json"})
        EXPECT_FALSE(host::is_json_content_type(type)) << type;
    // Null stands for a request without a Content-Type header.
    EXPECT_FALSE(host::is_json_content_type(nullptr));
}

TEST(WebRequestRules, ForeignRequestsNeverReachTheModule)
{
    WebServer server;
    const std::string session = server.login();
    // This copy is taken after the login and before the attempts, so any later difference in the
    // package comes from one of them.
    const std::string package_before = server.sandbox().read("/etc/config/wireguard");
    // Whatever the login left in the log goes first; otherwise the check for an empty log at the
    // end would prove nothing about the attempts.
    server.sandbox().clear_fake_log();
    const std::string port = std::to_string(server.port());
    // The session in these bodies is a real one, so a refusal has to come from the headers and not
    // from a missing login.
    const std::string add_group = R"({"jsonrpc":"2.0","id":1,"method":"call","params":[")" + session +
                                  R"(","wg_client","add_group",{"group_name":"Foreign"}]})";
    const std::string listing = R"({"jsonrpc":"2.0","id":1,"method":"call","params":[")" + session +
                                R"(","wg_client","get_config_list",{"group_id":1}]})";
    const MultipartBody form = multipart({{"session", session}}, "foreign.conf", "[Interface]\n");
    struct Attempt {
        const char *what;
        std::string request;
        int status;
    };
    // A foreign Host or Origin is answered with 403 and a wrong content type with 415. The 415
    // rows send the default host and no Origin, which leaves the type as the only thing wrong with
    // them.
    const std::vector<Attempt> attempts = {
        {"a rebound name reading keys",
         request_text("POST", "/rpc", listing, "application/json", "", false, "rebind.attacker.example"), 403},
        {"a rebound name logging in",
         request_text("POST", "/rpc", login_body(WebServer::password), "application/json", "", false,
                      "rebind.attacker.example:" + port),
         403},
        {"a rebound name asking for a key pair",
         request_text("POST", "/rpc", R"({"jsonrpc":"2.0","id":1,"method":"keypair","params":{"session":")" +
                                          session + "\"}}",
                      "application/json", "", false, "rebind.attacker.example"),
         403},
        {"a foreign page's fetch",
         request_text("POST", "/rpc", add_group, "application/json", "Origin: http://attacker.example\r\n"), 403},
        {"a sandboxed frame", request_text("POST", "/rpc", add_group, "application/json", "Origin: null\r\n"), 403},
        {"a no-cors text post", request_text("POST", "/rpc", add_group, "text/plain;charset=UTF-8"), 415},
        {"a plain form", request_text("POST", "/rpc", add_group, "application/x-www-form-urlencoded"), 415},
        {"a multipart form", request_text("POST", "/rpc", add_group, form.content_type), 415},
        {"an upload under a rebound name",
         request_text("POST", "/upload", form.body, form.content_type, "", false, "rebind.attacker.example"), 403},
        {"an upload from a foreign page",
         request_text("POST", "/upload", form.body, form.content_type, "Origin: http://attacker.example\r\n"), 403},
    };
    for (const Attempt &attempt : attempts) {
        SCOPED_TRACE(attempt.what);
        HttpAnswer answer = send_request(server.port(), attempt.request);
        EXPECT_EQ(answer.status, attempt.status);
        EXPECT_EQ(answer.headers["content-type"], "application/json");
        // The listing and key pair attempts would show a key here, and the login attempt, which
        // has the right password, would show a session in the next check.
        EXPECT_EQ(answer.body.find("private_key"), std::string::npos);
        EXPECT_EQ(answer.body.find("\"session\""), std::string::npos);
    }
    // The status alone does not prove that nothing was done, so the package, the upload folder and
    // the log of calls are each checked for traces.
    EXPECT_EQ(server.sandbox().read("/etc/config/wireguard"), package_before);
    EXPECT_FALSE(server.sandbox().exists("/tmp/wg_upload/foreign.conf"));
    EXPECT_TRUE(server.sandbox().fake_log().empty());
    // Each refusal is logged with its reason, and never with a password.
    const std::string log = server.log();
    // The host is logged without its port or with it, depending on the request; the closing quote
    // right after the name matches an attempt that sent none.
    EXPECT_NE(log.find("rebind.attacker.example\" is none of this router's names"), std::string::npos) << log;
    EXPECT_NE(log.find("\"http://attacker.example\" is not this router's page"), std::string::npos);
    EXPECT_EQ(log.find(WebServer::password), std::string::npos);
}

TEST(WebRequestRules, ThePagesOwnRequestsAndAllowedNamesAreTaken)
{
    // The name is given in capitals and requested in lower case below, so it is taken only if the
    // comparison ignores case.
    WebServer server(WebServer::Options{true, {"--allow-host", "Router.LAN"}, "", ""});
    const std::string port = std::to_string(server.port());
    struct Taken {
        const char *what;
        std::string host;
        std::string origin;
    };
    // The last row sends neither a port nor an origin: a client that is no browser may leave both
    // out and is still taken.
    const std::vector<Taken> takers = {
        {"the address with its port and origin", "127.0.0.1:" + port, "http://127.0.0.1:" + port},
        {"localhost", "localhost:" + port, "http://localhost:" + port},
        {"an allowed name", "router.lan:" + port, "http://router.lan:" + port},
        {"a client that sends no origin", "router.lan", ""},
    };
    for (const Taken &taker : takers) {
        SCOPED_TRACE(taker.what);
        // An empty origin must add no header line at all, since an Origin header with an empty
        // value would be a different case. request_text wants whole lines, hence the line ending.
        const std::string origin = taker.origin.empty() ? "" : "Origin: " + taker.origin + "\r\n";
        HttpAnswer answer = send_request(
            server.port(), request_text("POST", "/rpc", login_body(WebServer::password),
                                        "application/json; charset=utf-8", origin, false, taker.host));
        EXPECT_EQ(answer.status, 200);
        EXPECT_NE(answer.body.find("\"session\""), std::string::npos) << answer.body;
    }
    // A name with a space cannot be a host name, so the command has to end with a usage error
    // instead of starting to serve. Port 0 lets the system choose a free one, which keeps a port
    // in use from causing the failure.
    testing_support::HostRun bad_name =
        server.sandbox().host({"serve", "--allow-host", "a b", "--listen", "127.0.0.1:0"});
    EXPECT_EQ(bad_name.exit_code, 2);
    EXPECT_NE(bad_name.err.find("--allow-host takes a host name"), std::string::npos) << bad_name.err;
}

} // namespace
} // namespace web_testing
