// rpc_test.cpp - POST /rpc as a caller meets it: every malformed or
// unauthorised request gets its JSON-RPC error and never reaches the
// module; login, logout and calls in the router bus shape.
#include <gtest/gtest.h>

#include "web_server.h"

namespace web_testing {
namespace {

using testing_support::dump_json;
using testing_support::Json;

// One row of a refusal table, used by two tests that loop over such rows. The id is compared as
// dumped JSON text, so a string id keeps its quotes: the number 3 is "3" here, while the string a
// is "\"a\"".
struct Refusal {
    const char *what;
    std::string body;  // "SESSION" is replaced by a live session token
    int code;
    const char *id;    // the id the answer must carry, as JSON
};

// Takes the body by value, so the const table row keeps its placeholder. A body without the
// placeholder comes back unchanged, which lets the loops pass every row through here.
std::string with_session(std::string body, const std::string &session)
{
    std::size_t at = body.find("SESSION");
    // Only the first occurrence is replaced, so a row can hold the placeholder once. The 7 in the
    // replace is the length of that word.
    if (at != std::string::npos)
        body.replace(at, 7, session);
    return body;
}

TEST(WebRpc, MalformedAndUnauthorisedRequestsGetErrorsAndNeverReachTheModule)
{
    WebServer server;
    // A real login first: the rows that carry a live token are then refused for their own fault
    // and not for a dead session.
    const std::string session = server.login();
    // The baseline is read after the login and the fake log is cleared after it, so whatever start
    // and login did does not count against the refusals.
    const std::string package_before = server.sandbox().read("/etc/config/wireguard");
    server.sandbox().clear_fake_log();

    // The shared tail closes the params array but not the request object, so each row adds the
    // last brace itself, and the batch row a bracket as well. It is a working add_group call: if a
    // row were let through, the group would show up in the package file.
    const std::string add = R"("add_group",{"group_name":"Never"}])";
    // The expected id is null wherever no usable id can be read: broken JSON, a text that is no
    // object, a batch, a missing or null id. Otherwise the request's own id comes back, even when
    // the version is wrong. Duplicate keys count as a parse error, so neither 3 nor 4 is echoed.
    const std::vector<Refusal> refusals = {
        {"not JSON", "{\"jsonrpc\":", -32700, "null"},
        {"empty body", "", -32700, "null"},
        {"a JSON text that is no object", R"("call")", -32600, "null"},
        {"a batch", R"([{"jsonrpc":"2.0","id":1,"method":"call","params":["SESSION","wg_client",)" + add + "}]",
         -32600, "null"},
        {"no id", R"({"jsonrpc":"2.0","method":"call","params":["SESSION","wg_client",)" + add + "}",
         -32600, "null"},
        {"a null id", R"({"jsonrpc":"2.0","id":null,"method":"call","params":["SESSION","wg_client",)" + add + "}",
         -32600, "null"},
        {"no version", R"({"id":3,"method":"call","params":["SESSION","wg_client",)" + add + "}", -32600, "3"},
        {"version 1.0", R"({"jsonrpc":"1.0","id":3,"method":"call","params":["SESSION","wg_client",)" + add + "}",
         -32600, "3"},
        {"duplicate keys", R"({"jsonrpc":"2.0","id":3,"id":4,"method":"call","params":[]})", -32700, "null"},
        {"an unknown bus method", R"({"jsonrpc":"2.0","id":"a","method":"exec","params":["SESSION","wg_client",)" + add + "}",
         -32601, "\"a\""},
        {"params not an array", R"({"jsonrpc":"2.0","id":5,"method":"call","params":{"group_name":"x"}})", -32602, "5"},
        {"params too short", R"({"jsonrpc":"2.0","id":5,"method":"call","params":["SESSION","wg_client"]})", -32602, "5"},
        {"params too long", R"({"jsonrpc":"2.0","id":5,"method":"call","params":["SESSION","wg_client","add_group",{},{}]})",
         -32602, "5"},
        {"an unknown session", R"({"jsonrpc":"2.0","id":6,"method":"call","params":["00112233","wg_client",)" + add + "}",
         -32001, "6"},
        {"an empty session", R"({"jsonrpc":"2.0","id":6,"method":"call","params":["","wg_client",)" + add + "}", -32001, "6"},
        {"another object", R"({"jsonrpc":"2.0","id":8,"method":"call","params":["SESSION","network",)" + add + "}",
         -32601, "8"},
        {"an unknown method", R"({"jsonrpc":"2.0","id":8,"method":"call","params":["SESSION","wg_client","rm_rf",{}]})",
         -32601, "8"},
        {"an export that is no method", R"({"jsonrpc":"2.0","id":8,"method":"call","params":["SESSION","wg_client","get_peer_key",{}]})",
         -32601, "8"},
        {"the shared clear routine", R"({"jsonrpc":"2.0","id":8,"method":"call","params":["SESSION","wg_client","do_clear_config_list",{"group_id":1}]})",
         -32601, "8"},
        {"arguments that are no object", R"({"jsonrpc":"2.0","id":9,"method":"call","params":["SESSION","wg_client","add_group",["x"]]})",
         -32602, "9"},
        {"login without a password", R"({"jsonrpc":"2.0","id":10,"method":"login","params":{}})", -32602, "10"},
        {"login with a number", R"({"jsonrpc":"2.0","id":10,"method":"login","params":{"password":12}})", -32602, "10"},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        // The raw HTTP answer is needed here because the content type is checked along with the
        // body.
        HttpAnswer answer = server.post_rpc(with_session(refusal.body, session));
        EXPECT_EQ(answer.headers["content-type"], "application/json");
        Json parsed = testing_support::parse_json(answer.body);
        EXPECT_EQ(dump_json(json_object_get(parsed.get(), "jsonrpc")), "\"2.0\"");
        EXPECT_EQ(dump_json(json_object_get(parsed.get(), "id")), refusal.id);
        // Jansson returns a null pointer only for a key that is absent; a result of JSON null
        // would be a real pointer and fail this check.
        EXPECT_EQ(json_object_get(parsed.get(), "result"), nullptr);
        // This is a borrowed reference into parsed, so it must not be used after parsed is gone.
        json_t *error = json_object_get(parsed.get(), "error");
        // A missing error object or code reads as 0, which no row expects, so a malformed answer
        // fails here and does not crash.
        EXPECT_EQ(json_integer_value(json_object_get(error, "code")), refusal.code) << answer.body;
        EXPECT_TRUE(json_is_string(json_object_get(error, "message")));
    }
    // Checked once after the loop, so a change made by any of the rows is caught, though the trace
    // no longer tells which row made it.
    EXPECT_EQ(server.sandbox().read("/etc/config/wireguard"), package_before);
    EXPECT_TRUE(server.sandbox().fake_log().empty());
}

// Both bodies would be valid add_group calls of a live session, so their size is the only ground
// for refusing them. The unchanged package file shows that neither call was carried out.
TEST(WebRpc, OversizedBodiesGetAnErrorWithoutBeingRead)
{
    WebServer server;
    const std::string session = server.login();
    const std::string package_before = server.sandbox().read("/etc/config/wireguard");
    // The prefix ends inside the open group_name string. The filler becomes the name, and the
    // closing quote and brackets are added after it for each size.
    const std::string call_prefix =
        R"({"jsonrpc":"2.0","id":1,"method":"call","params":[")" + session +
        R"(","wg_client","add_group",{"group_name":")";
    // Both elements are spelled as std::size_t because a braced list in a range for needs a single
    // element type.
    for (std::size_t size : {std::size_t{70 * 1024}, std::size_t{3 * 1024 * 1024}}) {
        SCOPED_TRACE(size);
        HttpAnswer answer = server.post_rpc(call_prefix + std::string(size, 'a') + "\"}]}");
        // The refusal shows twice, as HTTP status 413 and as a JSON-RPC error in the body, so a
        // caller that reads only one of them still learns of it.
        EXPECT_EQ(answer.status, 413);
        Json parsed = testing_support::parse_json(answer.body);
        EXPECT_EQ(json_integer_value(json_object_get(json_object_get(parsed.get(), "error"), "code")),
                  -32004);
    }
    EXPECT_EQ(server.sandbox().read("/etc/config/wireguard"), package_before);
}

TEST(WebRpc, CallsAnswerTheModulesResultInTheBusShape)
{
    WebServer server;
    const std::string session = server.login();
    // The id is a string here, and it must come back as a string and not as a number or null.
    HttpAnswer answer = server.post_rpc(
        R"({"jsonrpc":"2.0","id":"req-1","method":"call","params":[")" + session +
        R"(","wg_client","add_group",{"group_name":"Home"}]})");
    EXPECT_EQ(answer.status, 200);
    // The whole body is compared as text, which fixes the key order and the absence of spaces too.
    // The result is an array: a bus status of 0, then the method's object, empty for add_group.
    EXPECT_EQ(answer.body, R"({"jsonrpc":"2.0","id":"req-1","result":[0,{}]})");

    // Without arguments the method gets an empty params object.
    Json listed = server.rpc(R"({"jsonrpc":"2.0","id":2,"method":"call","params":[")" + session +
                             R"(","wg_client","get_group_list"]})");
    // Element 0 of the result is the status, so the method's object is taken from index 1.
    json_t *groups = json_object_get(json_array_get(json_object_get(listed.get(), "result"), 1),
                                     "groups");
    bool found = false;
    // A missing groups list has size 0 in Jansson, so the loop is skipped and found stays false,
    // which fails the test with the dumped answer.
    for (std::size_t i = 0; i < json_array_size(groups); ++i)
        found |= std::string(json_string_value(json_object_get(json_array_get(groups, i),
                                                               "group_name"))) == "Home";
    EXPECT_TRUE(found) << dump_json(listed.get());

    // A method's own failure is a successful call whose object holds it.
    Json failed = server.call(session, "remove_group", "{}");
    // What call() returns is the method's own object, without the JSON-RPC envelope, so err_code
    // is looked up at the top level. With rpc() it would sit under result, index 1.
    EXPECT_EQ(json_integer_value(json_object_get(failed.get(), "err_code")), 20001011);
    EXPECT_TRUE(json_is_string(json_object_get(failed.get(), "err_msg")));
}

TEST(WebRpc, LoginChecksThePasswordAndSlowsDownRepeatedFailures)
{
    // A fresh server starts with no failures counted, which the first expected delay of 500
    // depends on.
    WebServer server;
    const std::string wrong = R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"password":"guess"}})";
    // Each failure in a row waits twice as long as the one before.
    for (int expected_delay : {500, 1000, 2000}) {
        SCOPED_TRACE(expected_delay);
        Json answer = server.rpc(wrong);
        json_t *error = json_object_get(answer.get(), "error");
        EXPECT_EQ(json_integer_value(json_object_get(error, "code")), -32000);
        // The delay is reported in the error's data, so the test reads it there and does not
        // measure time.
        EXPECT_EQ(json_integer_value(json_object_get(json_object_get(error, "data"), "delay_ms")),
                  expected_delay);
        EXPECT_EQ(json_object_get(answer.get(), "result"), nullptr);
    }
    const std::string session = server.login();
    // The token is 64 characters of lower-case hex; the next check rejects any other character.
    EXPECT_EQ(session.size(), 64u);
    EXPECT_EQ(session.find_first_not_of("0123456789abcdef"), std::string::npos);
    // A success ends the run of failures.
    Json again = server.rpc(wrong);
    // Had the count gone on, this fourth failure would report 4000. Getting 500 shows that the
    // login between them cleared it.
    EXPECT_EQ(json_integer_value(json_object_get(
                  json_object_get(json_object_get(again.get(), "error"), "data"), "delay_ms")),
              500);
    // The password in the request is never kept anywhere under the root.
    EXPECT_EQ(server.sandbox().shell("grep -rl 'correct horse' '" + server.sandbox().root() +
                                     "' || true"),
              "");
}

TEST(WebRpc, EverySessionIsItsOwnAndEndsAtLogout)
{
    WebServer server;
    const std::string first = server.login();
    const std::string second = server.login();
    EXPECT_NE(first, second);
    // Logout names its session in a params object, whereas a call carries it as the first element
    // of the params array.
    Json logged_out = server.rpc(R"({"jsonrpc":"2.0","id":1,"method":"logout","params":{"session":")" +
                                 first + "\"}}");
    EXPECT_EQ(dump_json(json_object_get(logged_out.get(), "result")), "[0,{}]");
    // The request is well formed and the token was valid a moment ago, so only the logout can be
    // the reason for the refusal.
    Json refused = server.rpc(R"({"jsonrpc":"2.0","id":2,"method":"call","params":[")" + first +
                              R"(","wg_client","get_status",{}]})");
    EXPECT_EQ(json_integer_value(json_object_get(json_object_get(refused.get(), "error"), "code")),
              -32001);
    // The second session still works, so a logout ends the one session it names and not all of
    // them.
    Json status = server.call(second, "get_status");
    EXPECT_TRUE(json_is_integer(json_object_get(status.get(), "status")));
}

TEST(WebRpc, WithoutAPasswordNobodyLogsIn)
{
    WebServer server(false);
    // An empty password is the one guess that would match if a missing password were treated as an
    // empty one.
    Json answer = server.rpc(R"({"jsonrpc":"2.0","id":1,"method":"login","params":{"password":""}})");
    json_t *error = json_object_get(answer.get(), "error");
    EXPECT_EQ(json_integer_value(json_object_get(error, "code")), -32002);
    // The message must name the command that sets a password, so changing its wording can break
    // this check.
    EXPECT_NE(std::string(json_string_value(json_object_get(error, "message"))).find("rpc-host passwd"),
              std::string::npos);
}

TEST(WebRpc, ANewPasswordEndsEverySession)
{
    WebServer server;
    const std::string first = server.login();
    // The second session is opened with another client address, so the check below covers sessions
    // of different clients.
    const std::string second = server.login("127.0.0.2");
    // The password is changed by a separate run of the host program while the server keeps
    // running, so the server has to notice the change without a restart.
    testing_support::HostRun set = server.sandbox().host({"passwd"}, "a new password\n");
    ASSERT_EQ(set.exit_code, 0) << set.err;
    for (const std::string &session : {first, second}) {
        Json refused = server.rpc(R"({"jsonrpc":"2.0","id":2,"method":"call","params":[")" + session +
                                  R"(","wg_client","get_status",{}]})");
        EXPECT_EQ(json_integer_value(json_object_get(json_object_get(refused.get(), "error"), "code")),
                  -32001);
    }
    // The old password now fails as any wrong one does. That counts as a failure for this client,
    // so the login with the new password below uses another address and has no penalty to wait
    // out.
    EXPECT_EQ(rpc_error_code(server.post_rpc(login_body(WebServer::password)).body), -32000);
    Json again = server.rpc(login_body("a new password"), "127.0.0.3");
    EXPECT_EQ(json_object_get(again.get(), "error"), nullptr) << dump_json(again.get());
}

// `wg pubkey` of a key, run by the test itself.
std::string public_key_by_wg(const WebServer &server, const std::string &private_key)
{
    std::string key = server.sandbox().shell("printf '%s\\n' '" + private_key + "' | wg pubkey");
    // Cuts the line end that wg prints. If there is none, find gives npos and substr returns the
    // whole text.
    return key.substr(0, key.find('\n'));
}

// Reads a string from the object at index 1 of the result. An error answer has no result, and
// Jansson's getters pass a null along, so the outcome is an empty string and a failed comparison,
// not a crash.
std::string member(const Json &answer, const char *name)
{
    json_t *value = json_object_get(json_array_get(json_object_get(answer.get(), "result"), 1), name);
    return json_is_string(value) ? json_string_value(value) : "";
}

TEST(WebRpc, KeyPairsAreMadeByWgForALiveSession)
{
    WebServer server;
    const std::string session = server.login();
    Json pair = server.rpc(R"({"jsonrpc":"2.0","id":1,"method":"keypair","params":{"session":")" +
                           session + "\"}}");
    const std::string private_key = member(pair, "private_key");
    const std::string public_key = member(pair, "public_key");
    // A 32-byte key is 44 characters in base64, 43 and one padding sign. This must hold before
    // going on, because the rows below cut the key at 42 and 43 characters.
    ASSERT_EQ(private_key.size(), 44u) << dump_json(pair.get());
    // The expected value comes from a separate wg run, not from the server, so a matching pair is
    // really proved.
    EXPECT_EQ(public_key, public_key_by_wg(server, private_key));
    EXPECT_NE(member(server.rpc(R"({"jsonrpc":"2.0","id":1,"method":"keypair","params":{"session":")" +
                                session + "\"}}"), "private_key"),
              private_key);

    Json derived = server.rpc(R"({"jsonrpc":"2.0","id":2,"method":"pubkey","params":{"session":")" +
                              session + R"(","private_key":")" + private_key + "\"}}");
    EXPECT_EQ(member(derived, "public_key"), public_key);
    // The private key goes to wg on a pipe; it is in no log.
    EXPECT_EQ(server.log().find(private_key), std::string::npos);

    // The right length and ending, but no proper key: 43 characters carry 258 bits and a key has
    // 256, so the last two bits must be zero. The B sets one of them, which leaves the refusal to
    // wg itself.
    const std::string no_key_for_wg = std::string(42, 'A') + "B=";
    // A good key with an unknown session still gets the session error. The key without its padding
    // and the one with a line end are both 44 characters long, so a length check alone would let
    // them through.
    const std::vector<Refusal> refusals = {
        {"keypair without a session", R"({"jsonrpc":"2.0","id":3,"method":"keypair","params":{}})", -32602, "3"},
        {"keypair for an unknown session",
         R"({"jsonrpc":"2.0","id":3,"method":"keypair","params":{"session":"00ff"}})", -32001, "3"},
        {"pubkey for an unknown session",
         R"({"jsonrpc":"2.0","id":3,"method":"pubkey","params":{"session":"00ff","private_key":")" +
             private_key + "\"}}", -32001, "3"},
        {"pubkey without a key", R"({"jsonrpc":"2.0","id":4,"method":"pubkey","params":{"session":"SESSION"}})",
         -32602, "4"},
        {"a short key", R"({"jsonrpc":"2.0","id":4,"method":"pubkey","params":{"session":"SESSION","private_key":"short"}})",
         -32602, "4"},
        {"a key without its =",
         R"({"jsonrpc":"2.0","id":4,"method":"pubkey","params":{"session":"SESSION","private_key":")" +
             private_key.substr(0, 43) + "A\"}}", -32602, "4"},
        {"a key with a line end",
         R"({"jsonrpc":"2.0","id":4,"method":"pubkey","params":{"session":"SESSION","private_key":")" +
             private_key.substr(0, 42) + "\\n=\"}}", -32602, "4"},
        {"a key wg refuses",
         R"({"jsonrpc":"2.0","id":4,"method":"pubkey","params":{"session":"SESSION","private_key":")" +
             no_key_for_wg + "\"}}", -32602, "4"},
    };
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        Json answer = server.rpc(with_session(refusal.body, session));
        EXPECT_EQ(dump_json(json_object_get(answer.get(), "id")), refusal.id);
        EXPECT_EQ(json_integer_value(json_object_get(json_object_get(answer.get(), "error"), "code")),
                  refusal.code) << dump_json(answer.get());
    }
}

TEST(WebRpc, StopsCleanlyOnSigterm)
{
    WebServer server;
    // The login leaves a session open, so the exit code of 0 is expected from a server that still
    // has one.
    server.login();
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
} // namespace web_testing
