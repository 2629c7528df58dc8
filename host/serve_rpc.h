// serve_rpc.h - the JSON-RPC 2.0 endpoint of the web host: login, logout
// and calls of wg_client's methods in the router bus shape
//   {"jsonrpc":"2.0","id":1,"method":"call",
//    "params":[SESSION,"wg_client",METHOD,{...}]}
//   -> {"jsonrpc":"2.0","id":1,"result":[0,{...}]}
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "module.h"
#include "password_throttle.h"
#include "session.h"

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
};

// A whole error answer with id null, for requests that never reach
// parsing (an oversized body).
std::string rpc_error_answer(int code, const std::string &message);

class RpcEndpoint {
public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    RpcEndpoint(const Module &module, SessionTable &sessions, LoginThrottle &throttle,
                Sleep sleep);

    // The answer text for one request body. Nothing reaches the module
    // unless the request is well formed, its session is live, and it names
    // one of the module's methods with a params object.
    std::string answer(const std::string &body);

    bool session_is_live(const std::string &token) { return sessions_.touch(token); }

    // Places an upload between module calls: the upload directory is one of
    // the module's fixed paths, emptied by get_group_list and read by
    // check_config.
    bool place_upload_between_calls(const std::string &name, const std::string &content,
                                    std::string &error);

private:
    struct Reply;
    Reply login(json_t *params);
    Reply logout(json_t *params);
    Reply call(json_t *params);

    const Module &module_;
    SessionTable &sessions_;
    LoginThrottle &throttle_;
    const Sleep sleep_;
    // The module keeps fixed temporary paths and expects one call at a time.
    std::mutex module_calls_;
};

} // namespace host
