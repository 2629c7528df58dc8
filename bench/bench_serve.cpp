// bench_serve.cpp - the web host as the page reaches it.
#include "bench_serve.h"

#include <csignal>
#include <cstdio>
#include <httplib.h>
#include <jansson.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/child_process.h"
#include "common/json_ptr.h"

namespace bench {
namespace {

// Runs the web host as a child process and talks to it over HTTP as a logged-in client. The
// constructor goes through setting the password, starting the host, reading its port and logging
// in, and returns at the first step that fails; the session is stored last, so ready() is true
// only when all of them worked. Each call then posts that session with the method, and the
// destructor ends the child.
constexpr const char *password = "bench password";

// The port of a line "rpc-host: serving wg_client at http://127.0.0.1:PORT/".
int port_in(const std::string &line)
{
    const std::size_t colon = line.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
}

std::string rpc_body(const std::string &method, json_t *params)
{
    // "O" takes a reference of its own, so params still belongs to the caller; "o" would take over
    // the caller's and release it twice.
    common::JsonPtr request(json_pack("{s:s,s:i,s:s,s:O}", "jsonrpc", "2.0", "id", 1, "method", method.c_str(),
                                      "params", params));
    char *text = json_dumps(request.get(), JSON_COMPACT);
    std::string body = text ? text : "";
    std::free(text);
    return body;
}

} // namespace

ServedHost::ServedHost(const BenchRoot &root)
{
    root.enter();
    const std::string host = build_path("rpc-host");
    if (common::run_command({host, "passwd"}, std::string(password) + "\n", 30000, 1024).status != 0)
        return;
    int out[2];
    if (::pipe(out) != 0)
        return;
    output_ = common::UniqueFd(out[0]);
    pid_ = ::fork();
    // The child leaves this block only through execl or _exit, so it never runs the parent's
    // destructors or exit handlers.
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(host.c_str(), host.c_str(), "serve", "--listen", "127.0.0.1:0", "--web",
                source_path("web").c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0)
        return;
    std::string line;
    char c;
    // The parent has closed its copy of the write end, so a host that dies before printing a line
    // ends this loop with end of file instead of blocking it.
    while (line.size() < 256 && ::read(output_.get(), &c, 1) == 1 && c != '\n')
        line.push_back(c);
    port_ = port_in(line);
    // The host was started with port 0, which lets the system choose one, so the printed line is
    // where the real port comes from.
    if (port_ <= 0)
        return;
    httplib::Client client("127.0.0.1", port_);
    common::JsonPtr login_params(json_pack("{s:s}", "password", password));
    const auto answer = client.Post("/rpc", rpc_body("login", login_params.get()), "application/json");
    if (!answer || answer->status != 200)
        return;
    common::JsonPtr reply(json_loads(answer->body.c_str(), 0, nullptr));
    // The jansson getters return null for a null or wrongly typed value, so a malformed reply
    // falls through to a null session. The string belongs to reply and is copied before that goes.
    const char *session = json_string_value(json_object_get(json_array_get(json_object_get(reply.get(), "result"), 1),
                                                            "session"));
    if (session)
        session_ = session;
}

ServedHost::~ServedHost()
{
    // Without this check a pid of -1 would make kill signal every process it is allowed to reach.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::size_t ServedHost::call(const std::string &method, const std::string &params, const std::string &accept_encoding)
{
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60, 0);
    common::JsonPtr arguments(json_loads(params.c_str(), 0, nullptr));
    common::JsonPtr call_params(json_pack("[s,s,s,O]", session_.c_str(), "wg_client", method.c_str(), arguments.get()));
    const httplib::Headers headers = {{"Accept-Encoding", accept_encoding}};
    const auto answer = client.Post("/rpc", headers, rpc_body("call", call_params.get()), "application/json");
    return answer && answer->status == 200 ? answer->body.size() : 0;
}

} // namespace bench
