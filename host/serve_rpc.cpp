// serve_rpc.cpp - reading a JSON-RPC request, checking it step by step,
// and answering it; module calls are made one at a time.
#include "serve_rpc.h"

#include <cstdlib>
#include <memory>

#include "json_ptr.h"
#include "password.h"
#include "serve_upload.h"

namespace host {
namespace {

constexpr const char *object_name = "wg_client";

std::string dump(json_t *value)
{
    char *text = json_dumps(value, JSON_COMPACT);
    if (!text)
        return "";
    std::string copy = text;
    std::free(text);
    return copy;
}

JsonPtr envelope(json_t *id)
{
    JsonPtr answer(json_object());
    json_object_set_new(answer.get(), "jsonrpc", json_string("2.0"));
    json_object_set(answer.get(), "id", id ? id : json_null());
    return answer;
}

std::string error_text(json_t *id, int code, const std::string &message, json_t *data = nullptr)
{
    JsonPtr answer = envelope(id);
    json_t *error = json_object();
    json_object_set_new(error, "code", json_integer(code));
    json_object_set_new(error, "message", json_string(message.c_str()));
    if (data)
        json_object_set_new(error, "data", data);
    json_object_set_new(answer.get(), "error", error);
    return dump(answer.get());
}

// A request id is a number or a text; anything else (null included) is
// not one this server answers to.
bool is_usable_id(json_t *id)
{
    return id && (json_is_integer(id) || json_is_real(id) || json_is_string(id));
}

} // namespace

struct RpcEndpoint::Reply {
    JsonPtr result;      // the bus answer's object, on success
    int code = 0;        // an RpcError, on failure
    std::string message;
    JsonPtr data;        // extra facts about the failure, or null

    static Reply ok(json_t *result) { return Reply{JsonPtr(result), 0, "", nullptr}; }
    static Reply fail(int code, std::string message, json_t *data = nullptr)
    {
        return Reply{nullptr, code, std::move(message), JsonPtr(data)};
    }
};

std::string rpc_error_answer(int code, const std::string &message)
{
    return error_text(nullptr, code, message);
}

RpcEndpoint::RpcEndpoint(const Module &module, SessionTable &sessions, LoginThrottle &throttle,
                         Sleep sleep)
    : module_(module), sessions_(sessions), throttle_(throttle), sleep_(std::move(sleep))
{
}

std::string RpcEndpoint::answer(const std::string &body)
{
    json_error_t parse_error;
    JsonPtr request(json_loadb(body.data(), body.size(),
                               JSON_REJECT_DUPLICATES | JSON_DECODE_ANY, &parse_error));
    if (!request)
        return error_text(nullptr, rpc_parse_error, "Parse error");
    if (json_is_array(request.get()))
        return error_text(nullptr, rpc_invalid_request, "Batch requests are not supported");
    if (!json_is_object(request.get()))
        return error_text(nullptr, rpc_invalid_request, "Invalid Request");
    json_t *id = json_object_get(request.get(), "id");
    if (!is_usable_id(id))
        return error_text(nullptr, rpc_invalid_request,
                          "Invalid Request: a number or text id is required");
    json_t *version = json_object_get(request.get(), "jsonrpc");
    json_t *method = json_object_get(request.get(), "method");
    if (!json_is_string(version) || std::string(json_string_value(version)) != "2.0" ||
        !json_is_string(method))
        return error_text(id, rpc_invalid_request, "Invalid Request");

    const std::string method_name = json_string_value(method);
    json_t *params = json_object_get(request.get(), "params");
    Reply reply = method_name == "call"     ? call(params)
                  : method_name == "login"  ? login(params)
                  : method_name == "logout" ? logout(params)
                                            : Reply::fail(rpc_method_not_found, "Method not found");
    if (reply.code != 0)
        return error_text(id, reply.code, reply.message, reply.data.release());

    JsonPtr answer = envelope(id);
    json_t *result = json_array();
    json_array_append_new(result, json_integer(0));
    json_array_append_new(result, reply.result.release());
    json_object_set_new(answer.get(), "result", result);
    std::string text = dump(answer.get());
    if (text.empty())
        return error_text(id, rpc_internal_error, "The answer cannot be encoded");
    return text;
}

bool RpcEndpoint::place_upload_between_calls(const std::string &name, const std::string &content,
                                             std::string &error)
{
    std::lock_guard<std::mutex> one_at_a_time(module_calls_);
    return place_upload(name, content, error);
}

RpcEndpoint::Reply RpcEndpoint::login(json_t *params)
{
    json_t *password = json_object_get(params, "password");
    if (!json_is_object(params) || !json_is_string(password))
        return Reply::fail(rpc_invalid_params, "Invalid params: {\"password\": TEXT} is required");
    std::unique_lock<std::mutex> attempt(throttle_.attempt_lock(), std::try_to_lock);
    if (!attempt.owns_lock())
        return Reply::fail(rpc_login_busy, "Another login is being checked; try again shortly");

    const std::string given(json_string_value(password), json_string_length(password));
    switch (check_password(given)) {
    case PasswordCheck::not_set:
        return Reply::fail(rpc_no_password,
                           "No password is set; set one with: rpc-host passwd");
    case PasswordCheck::wrong: {
        const std::chrono::milliseconds delay = throttle_.record_failure();
        sleep_(delay);
        json_t *data = json_object();
        json_object_set_new(data, "delay_ms", json_integer(delay.count()));
        return Reply::fail(rpc_login_failed, "Wrong password", data);
    }
    case PasswordCheck::matches:
        break;
    }
    throttle_.record_success();
    std::string token = sessions_.open();
    if (token.empty())
        return Reply::fail(rpc_internal_error, "No session can be made");
    json_t *result = json_object();
    json_object_set_new(result, "session", json_string(token.c_str()));
    json_object_set_new(result, "timeout", json_integer(sessions_.idle_timeout().count()));
    return Reply::ok(result);
}

RpcEndpoint::Reply RpcEndpoint::logout(json_t *params)
{
    json_t *session = json_object_get(params, "session");
    if (!json_is_object(params) || !json_is_string(session))
        return Reply::fail(rpc_invalid_params, "Invalid params: {\"session\": TEXT} is required");
    sessions_.close(json_string_value(session));
    return Reply::ok(json_object());
}

RpcEndpoint::Reply RpcEndpoint::call(json_t *params)
{
    const std::size_t count = json_array_size(params);
    if (!json_is_array(params) || count < 3 || count > 4 ||
        !json_is_string(json_array_get(params, 0)) ||
        !json_is_string(json_array_get(params, 1)) ||
        !json_is_string(json_array_get(params, 2)))
        return Reply::fail(rpc_invalid_params,
                           "Invalid params: [SESSION, \"wg_client\", METHOD, {...}] is required");
    if (!sessions_.touch(json_string_value(json_array_get(params, 0))))
        return Reply::fail(rpc_access_denied, "Access denied: log in again");
    if (std::string(json_string_value(json_array_get(params, 1))) != object_name)
        return Reply::fail(rpc_method_not_found, "Object not found");
    const std::string method = json_string_value(json_array_get(params, 2));
    MethodFn fn = module_.find(method);
    if (!fn)
        return Reply::fail(rpc_method_not_found, "Method not found");
    json_t *arguments = count == 4 ? json_array_get(params, 3) : nullptr;
    if (arguments && !json_is_object(arguments))
        return Reply::fail(rpc_invalid_params, "Invalid params: the arguments must be an object");

    JsonPtr no_arguments(json_object());
    JsonPtr result(json_object());
    {
        std::lock_guard<std::mutex> one_at_a_time(module_calls_);
        fn(arguments ? arguments : no_arguments.get(), result.get());
    }
    return Reply::ok(result.release());
}

} // namespace host
