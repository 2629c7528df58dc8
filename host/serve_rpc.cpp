// serve_rpc.cpp - reading a JSON-RPC request, checking it step by step,
// and answering it; module calls are made one at a time.
#include "serve_rpc.h"

#include <cstdlib>

#include "password.h"
#include "serve_keys.h"
#include "serve_secrets.h"
#include "serve_upload.h"

namespace host {
namespace {

// Turns one JSON-RPC request body into one answer text, handed to the caller's callback. answer()
// checks the envelope and picks a handler, which checks its own params and, where needed, the
// session. Password checks and wg runs are then posted to host_threads, module calls and upload
// placement to module_thread, so the callback may run later and on another thread. A Reply carries
// the outcome, and an Answerer, copied into each job, joins it to the request's id. The parsed
// request is freed when answer() returns, so jobs keep their own copies or references.
constexpr const char *object_name = "wg_client";
// The provider sign-in: the one method whose empty password may stand for
// the stored one.
constexpr const char *sign_in_method = "get_third_config";
// Run before a sign-in that leaves its password out, to find the stored one.
constexpr const char *listing_method = "get_all_config_list";

// Empty when the value cannot be encoded; json_dumps allocates the text with malloc, so it is
// freed here after the copy.
std::string dump(json_t *value)
{
    char *text = json_dumps(value, JSON_COMPACT);
    if (!text)
        return "";
    std::string copy = text;
    std::free(text);
    return copy;
}

// json_object_set adds its own reference to id, so the caller keeps the one it has. A null id
// becomes JSON null.
JsonPtr envelope(json_t *id)
{
    JsonPtr answer(json_object());
    json_object_set_new(answer.get(), "jsonrpc", json_string("2.0"));
    json_object_set(answer.get(), "id", id ? id : json_null());
    return answer;
}

// Takes over data, which ends up inside the error object; id is only borrowed.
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

// Takes over the caller's reference. Unlike a unique owner, the result can be captured in a lambda
// that gets copied.
std::shared_ptr<json_t> shared(json_t *value)
{
    return std::shared_ptr<json_t>(value, json_decref);
}

// Takes over value, so a freshly made one can be passed directly.
json_t *object_with(const char *key, json_t *value)
{
    json_t *object = json_object();
    json_object_set_new(object, key, value);
    return object;
}

} // namespace

// The outcome of a call before it has an id. A code of 0 means success and only result counts;
// otherwise code, message and data do.
struct RpcEndpoint::Reply {
    JsonPtr result;      // the bus answer's object, on success
    int code = 0;        // an RpcError, on failure
    std::string message;
    JsonPtr data;        // extra facts about the failure, or null

    // Both makers take over the JSON value they are given.
    static Reply ok(json_t *result) { return Reply{JsonPtr(result), 0, "", nullptr}; }
    static Reply fail(int code, std::string message, json_t *data = nullptr)
    {
        return Reply{nullptr, code, std::move(message), JsonPtr(data)};
    }
};

// Turns a reply into the answer text for its request and hands it on.
class RpcEndpoint::Answerer {
public:
    // The id belongs to the request, so a reference is added here to keep it alive in jobs that
    // outlast the request.
    Answerer(json_t *id, Done done) : id_(shared(json_incref(id))), done_(std::move(done)) {}

    void operator()(Reply reply) const { done_(text(std::move(reply))); }

    // Builds the text without sending it, for an answer that has to wait. Success is written as
    // [0, OBJECT], for instance "result":[0,{}] after a logout.
    std::string text(Reply reply) const
    {
        if (reply.code != 0)
            return error_text(id_.get(), reply.code, reply.message, reply.data.release());
        JsonPtr answer = envelope(id_.get());
        json_t *result = json_array();
        json_array_append_new(result, json_integer(0));
        json_array_append_new(result, reply.result.release());
        json_object_set_new(answer.get(), "result", result);
        std::string text = dump(answer.get());
        // An answer that cannot be encoded would go out as an empty body; the client gets an
        // internal error under its own id instead.
        if (text.empty())
            return error_text(id_.get(), rpc_internal_error, "The answer cannot be encoded");
        return text;
    }

    // For sending a text made earlier by text(), as the delayed wrong-password answer does.
    const Done &done() const { return done_; }

private:
    std::shared_ptr<json_t> id_;
    Done done_;
};

// For a failure with no request id to name, so the id is null.
std::string rpc_error_answer(int code, const std::string &message)
{
    return error_text(nullptr, code, message);
}

RpcEndpoint::RpcEndpoint(Parts parts) : parts_(std::move(parts)) {}

void RpcEndpoint::answer(const std::string &body, const std::string &client, Done done)
{
    json_error_t parse_error;
    // JSON_DECODE_ANY lets a bare value such as 5 parse, so it is answered as an invalid request
    // and not as a parse error. A repeated key is a parse error.
    JsonPtr request(json_loadb(body.data(), body.size(),
                               JSON_REJECT_DUPLICATES | JSON_DECODE_ANY, &parse_error));
    if (!request)
        return done(error_text(nullptr, rpc_parse_error, "Parse error"));
    if (json_is_array(request.get()))
        return done(error_text(nullptr, rpc_invalid_request, "Batch requests are not supported"));
    if (!json_is_object(request.get()))
        return done(error_text(nullptr, rpc_invalid_request, "Invalid Request"));
    // Borrowed from request, as are version, method and params below. Until the id is known to be
    // usable, errors carry a null id.
    json_t *id = json_object_get(request.get(), "id");
    if (!is_usable_id(id))
        return done(error_text(nullptr, rpc_invalid_request,
                               "Invalid Request: a number or text id is required"));
    json_t *version = json_object_get(request.get(), "jsonrpc");
    json_t *method = json_object_get(request.get(), "method");
    if (!json_is_string(version) || std::string(json_string_value(version)) != "2.0" ||
        !json_is_string(method))
        return done(error_text(id, rpc_invalid_request, "Invalid Request"));

    const Answerer answerer(id, std::move(done));
    const std::string method_name = json_string_value(method);
    // May be null or of any type. The handlers can query it before checking it, because the
    // jansson getters return null or 0 for a wrong type.
    json_t *params = json_object_get(request.get(), "params");
    if (method_name == "call")
        call(params, answerer);
    else if (method_name == "login")
        login(params, client, answerer);
    else if (method_name == "logout")
        logout(params, answerer);
    else if (method_name == "keypair")
        keypair(params, answerer);
    else if (method_name == "pubkey")
        pubkey(params, answerer);
    else
        answerer(Reply::fail(rpc_method_not_found, "Method not found"));
}

// Passes the password file's present stamp with each check; login opened the session with the
// stamp of the password it checked, so a changed password can be told from the old one.
bool RpcEndpoint::session_is_live(const std::string &token)
{
    return parts_.sessions.touch(token, password_file_stamp());
}

// Runs on the module's thread, so a file is never put in place while a module call posted there is
// running. done gets an empty text on success, else the reason.
void RpcEndpoint::place_upload_between_calls(std::string name, std::string content, Done done)
{
    parts_.module_thread.post([name = std::move(name), content = std::move(content),
                               done = std::move(done)] {
        std::string error;
        done(place_upload(name, content, error) ? "" : error);
    });
}

void RpcEndpoint::login(json_t *params, const std::string &client, const Answerer &answer)
{
    json_t *password = json_object_get(params, "password");
    if (!json_is_object(params) || !json_is_string(password))
        return answer(Reply::fail(rpc_invalid_params,
                                  "Invalid params: {\"password\": TEXT} is required"));
    // Once admitted, a login must report back to the throttle: each outcome of the check below
    // calls one of the record functions for this client.
    const LoginThrottle::Admission admission = parts_.throttle.admit(client);
    if (admission.verdict == LoginThrottle::Admission::busy)
        return answer(Reply::fail(rpc_login_busy, "Another login from this address is being "
                                                  "checked; try again shortly"));
    if (admission.verdict == LoginThrottle::Admission::wait) {
        // Rounded up, so the client is not told to come back too early: 1500 ms gives 2 s, 1000 ms
        // gives 1 s. The exact figure goes in retry_after_ms.
        const long long seconds = (admission.retry_after.count() + 999) / 1000;
        return answer(Reply::fail(
            rpc_login_busy,
            "Too many wrong passwords from this address; try again in " +
                std::to_string(seconds) + " s",
            object_with("retry_after_ms", json_integer(admission.retry_after.count()))));
    }
    std::string given(json_string_value(password), json_string_length(password));
    // The job uses this, so the endpoint must outlive the jobs waiting in host_threads. The
    // password and client are copied because the request is gone by then.
    parts_.host_threads.post(
        [this, given = std::move(given), client, answer] {
            PasswordStamp stamp;
            switch (check_password(given, stamp)) {
            case PasswordCheck::not_set:
                // No password was compared, so this counts neither as a failure nor as a success.
                parts_.throttle.record_unchecked(client);
                return answer(Reply::fail(rpc_no_password,
                                          "No password is set; set one with: rpc-host passwd"));
            case PasswordCheck::wrong: {
                // The answer waits out the penalty on a timer: no thread and
                // no lock is held meanwhile, and other clients go on.
                const std::chrono::milliseconds delay = parts_.throttle.record_failure(client);
                // The text is made now and sent when the delay is over; delay_ms tells the client
                // how long it was held.
                std::string text = answer.text(Reply::fail(
                    rpc_login_failed, "Wrong password",
                    object_with("delay_ms", json_integer(delay.count()))));
                parts_.later(delay, [done = answer.done(), text = std::move(text)] { done(text); });
                return;
            }
            case PasswordCheck::matches:
                break;
            }
            parts_.throttle.record_success(client);
            // Opened with the stamp check_password filled in, not one read afresh: a password
            // changed since the check then does not lend its stamp to this session.
            const std::string token = parts_.sessions.open(stamp);
            if (token.empty())
                return answer(Reply::fail(rpc_internal_error, "No session can be made"));
            json_t *result = object_with("session", json_string(token.c_str()));
            json_object_set_new(result, "timeout",
                                json_integer(parts_.sessions.idle_timeout().count()));
            answer(Reply::ok(result));
        },
        static_cast<unsigned>(admission.failures));
}

// Does not ask whether the session was live, so logging out twice gets the same empty object.
void RpcEndpoint::logout(json_t *params, const Answerer &answer)
{
    json_t *session = json_object_get(params, "session");
    if (!json_is_object(params) || !json_is_string(session))
        return answer(Reply::fail(rpc_invalid_params,
                                  "Invalid params: {\"session\": TEXT} is required"));
    parts_.sessions.close(json_string_value(session));
    answer(Reply::ok(json_object()));
}

// A host call's params hold the session: false, and answered, unless it
// is given and live.
bool RpcEndpoint::host_call_allowed(json_t *params, const char *usage, const Answerer &answer)
{
    // Safe before the type check, since a params that is not an object yields null. On false the
    // answer has already been given, so the caller must just return.
    json_t *session = json_object_get(params, "session");
    if (!json_is_object(params) || !json_is_string(session)) {
        answer(Reply::fail(rpc_invalid_params, std::string("Invalid params: ") + usage +
                                                   " is required"));
        return false;
    }
    if (!session_is_live(json_string_value(session))) {
        answer(Reply::fail(rpc_access_denied, "Access denied: log in again"));
        return false;
    }
    return true;
}

void RpcEndpoint::keypair(json_t *params, const Answerer &answer)
{
    if (!host_call_allowed(params, "{\"session\": TEXT}", answer))
        return;
    // make_key_pair runs wg twice, each bounded by key_tool_time, so it could hold up the calling
    // thread for seconds.
    parts_.host_threads.post([answer] {
        std::string private_key, public_key, error;
        if (!make_key_pair(private_key, public_key, error))
            return answer(Reply::fail(rpc_internal_error, "No key pair can be made: " + error));
        json_t *result = object_with("private_key", json_string(private_key.c_str()));
        json_object_set_new(result, "public_key", json_string(public_key.c_str()));
        answer(Reply::ok(result));
    });
}

void RpcEndpoint::pubkey(json_t *params, const Answerer &answer)
{
    if (!host_call_allowed(params, "{\"session\": TEXT, \"private_key\": KEY}", answer))
        return;
    json_t *key = json_object_get(params, "private_key");
    // A missing key, or one that is not text, becomes "", which is_key_text refuses by its length.
    const std::string private_key = json_is_string(key) ? json_string_value(key) : "";
    // The second test compares the length jansson holds with that of the C string, so a key cut
    // short at a zero byte does not pass.
    if (!is_key_text(private_key) || json_string_length(key) != private_key.size())
        return answer(Reply::fail(rpc_invalid_params, "Invalid params: private_key must be 44 "
                                                      "base64 characters ending in \"=\""));
    parts_.host_threads.post([answer, private_key] {
        std::string public_key, error;
        // The form was checked above, so a refusal by wg is reported as a fault of the given key.
        if (!public_key_of(private_key, public_key, error))
            return answer(Reply::fail(rpc_invalid_params,
                                      "Invalid params: wg takes no such private key"));
        answer(Reply::ok(object_with("public_key", json_string(public_key.c_str()))));
    });
}

void RpcEndpoint::call(json_t *params, const Answerer &answer)
{
    // Zero for anything but an array, null included.
    const std::size_t count = json_array_size(params);
    if (!json_is_array(params) || count < 3 || count > 4 ||
        !json_is_string(json_array_get(params, 0)) ||
        !json_is_string(json_array_get(params, 1)) ||
        !json_is_string(json_array_get(params, 2)))
        return answer(Reply::fail(rpc_invalid_params, "Invalid params: [SESSION, \"wg_client\", "
                                                      "METHOD, {...}] is required"));
    // Checked before the object and method names, so a caller without a live session cannot find
    // out which methods exist.
    if (!session_is_live(json_string_value(json_array_get(params, 0))))
        return answer(Reply::fail(rpc_access_denied, "Access denied: log in again"));
    if (std::string(json_string_value(json_array_get(params, 1))) != object_name)
        return answer(Reply::fail(rpc_method_not_found, "Object not found"));
    const std::string method = json_string_value(json_array_get(params, 2));
    const MethodFn fn = parts_.module.find(method);
    if (!fn)
        return answer(Reply::fail(rpc_method_not_found, "Method not found"));
    // Arguments may be left out, but a fourth element must be an object: an explicit null is
    // refused.
    json_t *given = count == 4 ? json_array_get(params, 3) : nullptr;
    if (given && !json_is_object(given))
        return answer(Reply::fail(rpc_invalid_params,
                                  "Invalid params: the arguments must be an object"));

    // The job owns a copy of the arguments: a refill writes into them.
    JsonPtr arguments(given ? json_deep_copy(given) : json_object());
    if (!arguments)
        return answer(Reply::fail(rpc_internal_error, "The arguments cannot be copied"));
    // Null when the module has no such method; the refill is then skipped and the sign-in runs
    // with the arguments as given.
    const MethodFn listing = parts_.module.find(listing_method);
    parts_.module_thread.post([fn, listing, method, answer,
                               arguments = shared(arguments.release())] {
        // The listing and the sign-in run in one job, so no other job on this thread can change
        // the stored groups between them.
        if (method == sign_in_method && listing && is_refill(arguments.get())) {
            JsonPtr groups(json_object());
            JsonPtr no_arguments(json_object());
            listing(no_arguments.get(), groups.get());
            fill_stored_password(arguments.get(), groups.get());
        }
        JsonPtr result(json_object());
        fn(arguments.get(), result.get());
        // Applied to the result of every method, before anything is handed to the client.
        drop_stored_passwords(result.get());
        answer(Reply::ok(result.release()));
    });
}

} // namespace host
