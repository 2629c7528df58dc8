// serve_rpc.h - the JSON-RPC 2.0 endpoint of the web host: login, logout,
// key pairs and calls of wg_client's methods in the router bus shape
//   {"jsonrpc":"2.0","id":1,"method":"call",
//    "params":[SESSION,"wg_client",METHOD,{...}]}
//   -> {"jsonrpc":"2.0","id":1,"result":[0,{...}]}
// Requests are read on the server's thread; module calls run one at a time
// on the module's thread, password checks and `wg` on the host's threads.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "json_ptr.h"
#include "module.h"
#include "password_throttle.h"
#include "session.h"
#include "work_queue.h"

namespace host {

// The error codes of the endpoint's answers. The first five are JSON-RPC's
// own; the others are this server's.
enum RpcError {
    rpc_parse_error = -32700,
    rpc_invalid_request = -32600,
    rpc_method_not_found = -32601,
    rpc_invalid_params = -32602,
    rpc_internal_error = -32603,
    rpc_login_failed = -32000,
    rpc_access_denied = -32001,
    rpc_no_password = -32002,
    rpc_login_busy = -32003,
    rpc_too_large = -32004,
    rpc_forbidden = -32005,
};

// A whole error answer with id null, for requests that never reach
// parsing (an oversized body, a refused Host).
std::string rpc_error_answer(int code, const std::string &message);

class RpcEndpoint {
public:
    // Gets the answer text, exactly once, on any thread.
    using Done = std::function<void(std::string)>;
    // Runs a job on the server's thread after a delay.
    using Later = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    struct Parts {
        const Module &module;
        SessionTable &sessions;
        LoginThrottle &throttle;
        WorkQueue &module_thread;  // one thread: the module's fixed paths
        WorkQueue &host_threads;   // password checks and `wg`
        Later later;
    };
    explicit RpcEndpoint(Parts parts);

    // Answers one request body from client (the key its failed logins are
    // counted by). Nothing reaches the module unless the request is well
    // formed, its session is live, and it names one of the module's
    // methods with a params object.
    void answer(const std::string &body, const std::string &client, Done done);

    bool session_is_live(const std::string &token);

    // Places an upload between module calls: the upload directory is one of
    // the module's fixed paths, emptied by get_group_list and read by
    // check_config. done gets "" on success, else the reason.
    void place_upload_between_calls(std::string name, std::string content, Done done);

private:
    struct Reply;
    class Answerer;
    void login(json_t *params, const std::string &client, const Answerer &answer);
    void logout(json_t *params, const Answerer &answer);
    bool host_call_allowed(json_t *params, const char *usage, const Answerer &answer);
    void keypair(json_t *params, const Answerer &answer);
    void pubkey(json_t *params, const Answerer &answer);
    void call(json_t *params, const Answerer &answer);

    Parts parts_;
};

} // namespace host
