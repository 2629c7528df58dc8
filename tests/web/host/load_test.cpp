// load_test.cpp - a bounded load on the web host: 2000 mixed requests from
// eight loopback addresses, each holding as many kept-alive connections as
// the server takes from one address, all at once; every answer must be
// well formed and right for its kind, and the package whole afterwards.
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "web_server.h"

namespace web_testing {
namespace {

using testing_support::dump_json;
using testing_support::Json;

// With ten kinds this gives 200 exchanges of each. Spread over 64 connections it is 31 requests
// each and 16 left over, so connections 0 to 15 send 32.
constexpr int request_count = 2000;
constexpr int client_addresses = 8;
constexpr int connections_per_address = 8;  // the server's limit

// A new kind needs an entry in kinds, a case in make_exchange and one in judge. Without the entry
// it is never sent, and without the case in judge its answer fails as "unexpected kind".
enum class Kind { page, script, status, groups, add_group, bad_json, stranger, unknown_method,
                  upload, peers };
constexpr Kind kinds[] = {Kind::page,      Kind::script,   Kind::status,         Kind::groups,
                          Kind::add_group, Kind::bad_json, Kind::stranger,       Kind::unknown_method,
                          Kind::upload,    Kind::peers};

// The number ties everything together: it is the index in the vector, the JSON-RPC id, and the
// part of a group or file name that makes it unique.
struct Exchange {
    Kind kind;
    int number;
    std::string request;
    HttpAnswer answer;
};

// Nothing is escaped here, and params is spliced in as JSON text rather than as a string. With
// session "s", method "get_status", params "{}" and id 12 the params array becomes
// ["s","wg_client","get_status",{}].
std::string rpc_body(const std::string &session, const std::string &method,
                     const std::string &params, int id)
{
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"call","params":[")" +
           session + R"(","wg_client",")" + method + "\"," + params + "]}";
}

Exchange make_exchange(Kind kind, int number, const std::string &session)
{
    std::string path = "/rpc", body, content_type = "application/json";
    switch (kind) {
    case Kind::page: path = "/"; break;
    case Kind::script: path = "/app.js"; break;
    case Kind::status: body = rpc_body(session, "get_status", "{}", number); break;
    case Kind::groups: body = rpc_body(session, "get_group_list", "{}", number); break;
    case Kind::add_group:
        body = rpc_body(session, "add_group",
                        R"({"group_name":"load-)" + std::to_string(number) + "\"}", number);
        break;
    // The text stops in the middle of an object, so it carries no id, and judge compares none for
    // this kind.
    case Kind::bad_json: body = "{\"jsonrpc\":"; break;
    case Kind::stranger:
        // The call is well formed except for a session that login did not hand out. The test later
        // looks for the group name "never" to prove that the refusal also left the package alone.
        body = rpc_body(std::string(64, 'f'), "add_group", R"({"group_name":"never"})", number);
        break;
    case Kind::unknown_method: body = rpc_body(session, "get_peer_key", "{}", number); break;
    case Kind::upload: {
        MultipartBody form = multipart({{"session", session}},
                                       "load-" + std::to_string(number) + ".conf",
                                       "[Interface]\nPrivateKey = x\n");
        path = "/upload";
        body = form.body;
        content_type = form.content_type;
        break;
    }
    case Kind::peers: body = rpc_body(session, "get_config_list", R"({"group_id":1})", number); break;
    }
    const std::string method = path == "/rpc" || path == "/upload" ? "POST" : "GET";
    // Keep-alive must be asked for, since run_all sends about 31 requests over each connection and
    // a close after the first answer would lose the rest.
    return Exchange{kind, number, request_text(method, path, body, content_type, "", true), {}};
}

// Each connection sends its share of the requests one after another and
// reads each answer before the next; the connections all run at once.
void run_all(std::vector<Exchange> &exchanges, int port)
{
    const int connections = client_addresses * connections_per_address;
    std::vector<std::thread> clients;
    for (int index = 0; index < connections; ++index) {
        clients.emplace_back([&exchanges, port, index, connections] {
            const std::string from = "127.0.0." + std::to_string(2 + index / connections_per_address);
            Client client(port, from);
            // Connection 5 takes exchanges 5, 69, 133 and so on. No two threads touch the same
            // element and the vector does not grow while they run, so the answers need no lock.
            for (std::size_t at = static_cast<std::size_t>(index); at < exchanges.size();
                 at += static_cast<std::size_t>(connections)) {
                // The exchanges this connection has not sent yet keep status 0, which judge
                // reports as missing answers.
                if (!client.send(exchanges[at].request))
                    break;
                exchanges[at].answer = client.read_answer();
            }
        });
    }
    // The threads hold references to exchanges, and only after the joins may the caller read the
    // answers.
    for (std::thread &client : clients)
        client.join();
}

// The bus answer's result object, or null when the answer is not one.
json_t *result_object(json_t *answer)
{
    // A good answer holds [0, {...}]: a zero status, then the object. The pointer returned is
    // borrowed from answer and is valid only while the parsed document lives.
    json_t *result = json_object_get(answer, "result");
    if (json_array_size(result) != 2 || json_integer_value(json_array_get(result, 0)) != 0)
        return nullptr;
    return json_is_object(json_array_get(result, 1)) ? json_array_get(result, 1) : nullptr;
}

int error_code(json_t *answer)
{
    // A missing error or code comes out as 0, which equals none of the codes judge expects.
    return static_cast<int>(json_integer_value(json_object_get(json_object_get(answer, "error"), "code")));
}

// Empty when the answer is right for the request's kind, else what is wrong.
std::string judge(const Exchange &exchange)
{
    const HttpAnswer &answer = exchange.answer;
    if (answer.status == 0)
        return "no well-formed HTTP answer";
    // The page and the script are not JSON, so they have to be settled before the parse below.
    if (exchange.kind == Kind::page)
        return answer.status == 200 && answer.body.find("<html") != std::string::npos ? "" : "bad page";
    if (exchange.kind == Kind::script)
        return answer.status == 200 && !answer.body.empty() ? "" : "bad script";
    json_error_t error;
    Json parsed(json_loads(answer.body.c_str(), 0, &error));
    if (!json_is_object(parsed.get()))
        return "no JSON object: " + answer.body.substr(0, 200);
    json_t *result = result_object(parsed.get());
    // A missing id reads as 0. That cannot pass for a match, because number 0 is a page request
    // and returned above.
    const bool same_id = json_integer_value(json_object_get(parsed.get(), "id")) == exchange.number;
    switch (exchange.kind) {
    case Kind::status:
        return same_id && result && json_is_integer(json_object_get(result, "status")) ? "" : "bad status";
    case Kind::groups:
        return same_id && result && json_is_array(json_object_get(result, "groups")) ? "" : "bad groups";
    case Kind::add_group:
        return same_id && result && json_object_size(result) == 0 ? "" : "bad add_group";
    case Kind::peers:
        return same_id && result && json_is_array(json_object_get(result, "peers")) ? "" : "bad peers";
    case Kind::bad_json: return error_code(parsed.get()) == -32700 ? "" : "bad JSON not refused";
    case Kind::stranger: return same_id && error_code(parsed.get()) == -32001 ? "" : "stranger not refused";
    case Kind::unknown_method:
        return same_id && error_code(parsed.get()) == -32601 ? "" : "unknown method not refused";
    // An upload answers with a plain object as its result, not with the status and object pair, so
    // result_object would give null here.
    case Kind::upload: {
        json_t *placed = json_object_get(parsed.get(), "result");
        return answer.status == 200 && json_is_string(json_object_get(placed, "filename")) ? "" : "bad upload";
    }
    default: return "unexpected kind";
    }
}

TEST(WebLoad, TwoThousandMixedRequestsOnSixtyFourConnectionsAreAllAnsweredAndThePackageStaysWhole)
{
    WebServer server;
    const std::string session = server.login();
    std::vector<Exchange> exchanges;
    exchanges.reserve(request_count);
    // The kinds take turns: number % 10 == 4 is add_group, which makes the groups load-4, load-14
    // and so on up to load-1994.
    for (int number = 0; number < request_count; ++number)
        exchanges.push_back(make_exchange(kinds[number % std::size(kinds)], number, session));

    run_all(exchanges, server.port());

    std::set<std::string> added_names;
    for (const Exchange &exchange : exchanges) {
        const std::string wrong = judge(exchange);
        EXPECT_EQ(wrong, "") << "request " << exchange.number;
        if (exchange.kind == Kind::add_group)
            added_names.insert("load-" + std::to_string(exchange.number));
    }

    // Every group added is there once, the stranger's never; the package
    // still reads as a whole.
    Json listed = server.call(session, "get_group_list");
    // A multiset keeps duplicates, so a group written twice by concurrent requests counts 2 and
    // fails the check for exactly one.
    std::multiset<std::string> names;
    json_t *groups = json_object_get(listed.get(), "groups");
    for (std::size_t i = 0; i < json_array_size(groups); ++i) {
        const char *name = json_string_value(json_object_get(json_array_get(groups, i), "group_name"));
        names.insert(name ? name : "");
    }
    for (const std::string &name : added_names)
        EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_EQ(names.count("never"), 0u);
    // A separate program reads the package here, so damage to the file shows even if the server
    // could still list its groups.
    int shown = 0;
    std::string shown_package = server.sandbox().shell(
        "'" + testing_support::build_path("quci") + "' show wireguard", &shown);
    EXPECT_EQ(shown, 0) << shown_package;
    EXPECT_NE(shown_package.find("wireguard.global.global_proxy"), std::string::npos);
    EXPECT_EQ(server.stop(), 0);
}

} // namespace
} // namespace web_testing
