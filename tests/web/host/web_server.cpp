// web_server.cpp - the test's server over its sandbox, and its calls.
#include "web_server.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace web_testing {

using testing_support::build_path;
using testing_support::source_path;

// The values fill Options by position, so reordering its fields means changing this list as well.
WebServer::WebServer(bool with_password) : WebServer(Options{with_password, {}, "", ""}) {}

// Uses EXPECT rather than ASSERT, since a fatal assertion cannot return from a constructor. After
// a failed start the test body therefore still runs.
WebServer::WebServer(Options options)
{
    if (options.with_password) {
        // Finishes before the server starts, and in the same sandbox, so the password is in place
        // for the first login.
        testing_support::HostRun set = sandbox_.host({"passwd"}, std::string(password) + "\n");
        EXPECT_EQ(set.exit_code, 0) << set.err;
    }
    const std::string binary = options.binary.empty() ? build_path("rpc-host") : options.binary;
    std::vector<std::string> argv = {binary, "--module", build_path("wg_client.so"), "serve",
                                     "--listen", "127.0.0.1:0"};
    // With a binary of the caller's own, web_dir is ignored.
    if (options.binary.empty()) {
        argv.push_back("--web");
        argv.push_back(options.web_dir.empty() ? source_path("web") : options.web_dir);
    }
    argv.insert(argv.end(), options.arguments.begin(), options.arguments.end());
    log_path_ = sandbox_.path("/server.log");
    std::string announced;
    // log_path_ must be set by now, as the failure text reads it through log(). Being declared
    // last, process_ is destroyed before the sandbox it runs in.
    EXPECT_TRUE(process_.start(argv, sandbox_.environment(), log_path_, announced))
        << "the server did not announce its port: " << announced << log();
}

// Reads the file afresh on each call. A log that cannot be opened gives an empty string.
std::string WebServer::log() const
{
    std::ifstream in(log_path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

HttpAnswer WebServer::post_rpc(const std::string &body, const std::string &from) const
{
    return send_request(port(), request_text("POST", "/rpc", body, "application/json"), from);
}

testing_support::Json WebServer::rpc(const std::string &body, const std::string &from) const
{
    HttpAnswer answer = post_rpc(body, from);
    testing_support::Json parsed = testing_support::parse_json(answer.body);
    EXPECT_TRUE(json_is_object(parsed.get())) << body << " -> " << answer.body;
    // An unparsable body becomes an empty object, so callers can go on looking up keys. Valid JSON
    // of another kind, such as an array, fails the check above but is returned as it is.
    if (!parsed)
        return testing_support::Json(json_object());
    return parsed;
}

std::string WebServer::login(const std::string &from) const
{
    testing_support::Json answer = rpc(login_body(password), from);
    // The result is an array with the status at index 0 and the object holding the session at
    // index 1. A refused login fails the test and answers an empty token.
    json_t *session = json_object_get(json_array_get(json_object_get(answer.get(), "result"), 1),
                                      "session");
    EXPECT_TRUE(json_is_string(session)) << testing_support::dump_json(answer.get());
    return json_is_string(session) ? json_string_value(session) : "";
}

testing_support::Json WebServer::call(const std::string &session, const std::string &method,
                                      const std::string &params) const
{
    // Session, method and params are pasted in unescaped, and params must itself be JSON text. For
    // example, abc, check_config and {} give "params":["abc","wg_client","check_config",{}].
    testing_support::Json answer =
        rpc(R"({"jsonrpc":"2.0","id":7,"method":"call","params":[")" + session +
            R"(","wg_client",")" + method + "\"," + params + "]}");
    json_t *result = json_object_get(answer.get(), "result");
    // A missing result counts as size 0 and fails here. The status check below would not notice
    // it, because jansson reads a null integer as 0.
    EXPECT_EQ(json_array_size(result), 2u) << testing_support::dump_json(answer.get());
    EXPECT_EQ(json_integer_value(json_array_get(result, 0)), 0);
    json_t *object = json_array_get(result, 1);
    EXPECT_TRUE(json_is_object(object)) << testing_support::dump_json(answer.get());
    // The object is only borrowed from answer, which is released on return, so the returned handle
    // needs a reference of its own.
    return testing_support::Json(json_is_object(object) ? json_incref(object) : json_object());
}

} // namespace web_testing
