// tls_test.cpp - HTTPS with a certificate and key of the router's: the
// page and a login through real curl over TLS, plain HTTP refused on that
// port, and keys that do not fit refused at the start.

#include <gtest/gtest.h>

#include "web_server.h"

namespace web_testing {
namespace {

// A self-signed certificate for 127.0.0.1 and its key, in PEM.
struct Certificate {
    explicit Certificate(const testing_support::Sandbox &box, const std::string &name = "router")
        : key(box.path("/tls/" + name + ".key")), certificate(box.path("/tls/" + name + ".crt"))
    {
        int status = -1;
        box.shell("mkdir -p '" + box.path("/tls") + "' && openssl req -x509 -newkey ec "
                  "-pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=127.0.0.1 "
                  "-addext subjectAltName=IP:127.0.0.1 -keyout '" + key + "' -out '" +
                  certificate + "' 2>/dev/null",
                  &status);
        EXPECT_EQ(status, 0);
    }
    std::string key;
    std::string certificate;
};

TEST(WebTls, ThePageAndTheLoginGoOverHttps)
{
    testing_support::Sandbox files;
    Certificate tls(files);
    WebServer server(WebServer::Options{
        true, {"--tls-cert", tls.certificate, "--tls-key", tls.key}, "", ""});
    const std::string base = "https://127.0.0.1:" + std::to_string(server.port());
    const std::string curl = "curl -s --max-time 20 --cacert '" + tls.certificate + "' ";
    int status = -1;
    const std::string page = files.shell(curl + base + "/", &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(page.find("<html"), std::string::npos);
    const std::string login = files.shell(curl + "-H 'Content-Type: application/json' -H 'Origin: " +
                                              base + "' --data-binary @- " + base + "/rpc <<'EOF'\n" +
                                              login_body(WebServer::password) + "\nEOF",
                                          &status);
    EXPECT_NE(login.find("\"session\""), std::string::npos) << login;
    // A page served over HTTPS is its own origin: the plain one is foreign.
    const std::string foreign = files.shell(
        curl + "-H 'Content-Type: application/json' -H 'Origin: http://127.0.0.1:" +
            std::to_string(server.port()) + "' --data-binary '{}' -o /dev/null -w '%{http_code}' " + base +
            "/rpc");
    EXPECT_EQ(foreign, "403");
    // Plain HTTP on the HTTPS port gets no page.
    EXPECT_NE(http_request(server.port(), "GET", "/").status, 200);
}

TEST(WebTls, KeysThatDoNotFitStopTheStart)
{
    testing_support::Sandbox files;
    Certificate one(files, "one"), other(files, "other");
    files.write("/tls/empty.key", "");
    struct Case {
        const char *what;
        std::string certificate, key;
        int exit_code;
    };
    const std::vector<Case> cases = {
        {"a key of another certificate", one.certificate, other.key, 1},
        {"an empty key", one.certificate, files.path("/tls/empty.key"), 1},
        {"a missing key", one.certificate, files.path("/tls/missing.key"), 1},
        {"a key without a certificate", "", one.key, 2},
    };
    for (const Case &one_case : cases) {
        SCOPED_TRACE(one_case.what);
        // Bounded, should a server start after all.
        std::string line = "timeout 20 '" + testing_support::build_path("rpc-host") +
                           "' serve --listen 127.0.0.1:0 --web '" + testing_support::source_path("web") +
                           "' --tls-key '" + one_case.key + "'";
        if (!one_case.certificate.empty())
            line += " --tls-cert '" + one_case.certificate + "'";
        int status = -1;
        const std::string said = files.shell(line + " 2>&1", &status);
        EXPECT_EQ(status, one_case.exit_code) << said;
        EXPECT_EQ(said.find("serving"), std::string::npos) << said;
    }
}

} // namespace
} // namespace web_testing
