// serve_http.cpp - the library's callbacks, the routes, the request time
// limit, and the loop that runs them all on one thread.
#if WG_WEB_HOST
#include "serve_http.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <microhttpd.h>
#include <poll.h>
#include <sys/socket.h>
#include <unordered_set>

#include "json_ptr.h"
#include "serve_address.h"
#include "serve_form.h"
#include "serve_limits.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char *json_type = "application/json";
constexpr const char *text_type = "text/plain; charset=utf-8";
constexpr const char *not_own_page = "Forbidden: the request does not come from this router's page";
// Only TLS 1.2 and 1.3.
constexpr const char *tls_priorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

// One TCP connection, from its accept to its close.
struct Connection {
    MHD_socket fd = MHD_INVALID_SOCKET;
    // When the connection became ready for its current request: accepted,
    // or done with the answer before.
    Clock::time_point ready_since;
    // While this is true the request time limit does not apply: it bounds the arrival of a
    // request, not the work on its answer.
    bool request_in = false;  // the whole current request has arrived
    // Keeps the socket from being shut down twice, and keeps wait_ms from returning 0 over and
    // over until the library closes the connection.
    bool cut = false;         // shut down for taking too long
    std::string client;       // the client's address, for the log
    std::string login_key;    // whom its failed logins count against
    std::string reached;      // the address of ours it connected to
};

// One request on a connection, from its header to its answer.
struct Exchange {
    enum class Route { rpc, upload, page };
    // Kept so that dispatch can suspend the connection and settle, called from the loop, can
    // resume it.
    MHD_Connection *mhd = nullptr;
    Connection *connection = nullptr;
    Route route = Route::rpc;
    std::size_t received = 0;  // body bytes so far
    std::string body;          // /rpc only
    std::unique_ptr<UploadForm> form;
    MHD_PostProcessor *form_parser = nullptr;
    // The usual path is dispatched, suspended, answered, sent. A refusal sets answered without a
    // suspension, and settle clears suspended again.
    bool dispatched = false;  // handed to the endpoint
    bool suspended = false;   // waiting for its answer
    bool answered = false;    // the answer is there
    bool sent = false;        // and handed to the library
    unsigned status = 200;
    std::string text;

    ~Exchange()
    {
        // The parser holds a pointer to the form and may hand on a last piece while it is
        // destroyed. This body runs before the members go, so the form is still there.
        if (form_parser)
            MHD_destroy_post_processor(form_parser);
    }
};

std::string compact(json_t *answer)
{
    JsonPtr owned(answer);
    char *dumped = json_dumps(answer, JSON_COMPACT);
    // json_pack gives null for text that is not UTF-8, and json_dumps then gives null too; the
    // client gets an empty object instead.
    std::string body = dumped ? dumped : "{}";
    std::free(dumped);
    return body;
}

std::string upload_refused(const std::string &reason)
{
    return compact(json_pack("{s:{s:s}}", "error", "message", reason.c_str()));
}

std::string upload_placed(const std::string &file_name, std::size_t size)
{
    // "s%" takes a pointer and then a size_t length, and "I" reads a json_int_t, so the argument
    // types and the cast must match the format. A 12-byte a.bin gives
    // {"result":{"filename":"a.bin","size":12}}.
    return compact(json_pack("{s:{s:s%,s:I}}", "result", "filename", file_name.data(),
                             file_name.size(), "size", static_cast<json_int_t>(size)));
}

void add_security_headers(MHD_Response *response)
{
    // Framing is forbidden twice, by X-Frame-Options and by frame-ancestors, since older browsers
    // know only the first.
    static const std::pair<const char *, const char *> headers[] = {
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy",
         "default-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; "
         "form-action 'none'; frame-ancestors 'none'"},
    };
    for (const auto &[name, value] : headers)
        MHD_add_response_header(response, name, value);
}

// The library calls this when it frees the response, which ends the ownership send_text handed
// over.
void free_text(void *text) { delete static_cast<std::string *>(text); }

MHD_Result send_response(MHD_Connection *mhd, unsigned status, MHD_Response *response,
                         const char *content_type)
{
    // Callers may pass on the result of a failed creation unchecked; MHD_NO makes the library
    // close the connection.
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, content_type);
    add_security_headers(response);
    const MHD_Result queued = MHD_queue_response(mhd, status, response);
    // A queued response has a reference of its own, so this drops only ours. When queueing failed,
    // it frees the response together with its text or descriptor.
    MHD_destroy_response(response);
    return queued;
}

// The text is handed over whole, not copied: a listing can be megabytes.
MHD_Result send_text(MHD_Connection *mhd, unsigned status, std::string text,
                     const char *content_type)
{
    // The library reads the buffer after this function has returned, so the string must live on
    // the heap until free_text is called.
    auto *owned = new std::string(std::move(text));
    MHD_Response *response = MHD_create_response_from_buffer_with_free_callback_cls(
        owned->size(), owned->data(), free_text, owned);
    // Without a response free_text is never called, so the string is deleted here; send_response
    // then turns the null into MHD_NO.
    if (!response)
        delete owned;
    return send_response(mhd, status, response, content_type);
}

Connection *connection_of(MHD_Connection *mhd)
{
    // The socket context is the pointer on_connection stored at accept, the same for every request
    // on that connection.
    const MHD_ConnectionInfo *info =
        MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Connection *>(info->socket_context) : nullptr;
}

const char *header(MHD_Connection *mhd, const char *name)
{
    return MHD_lookup_connection_value(mhd, MHD_HEADER_KIND, name);
}

// The declared body length, or 0 when none is declared (chunked bodies are
// counted as they come).
std::uint64_t declared_length(MHD_Connection *mhd)
{
    const char *length = header(mhd, MHD_HTTP_HEADER_CONTENT_LENGTH);
    // A number too large for the type becomes the largest value, so it still counts as over the
    // limit.
    return length ? std::strtoull(length, nullptr, 10) : 0;
}

bool header_block_fits(MHD_Connection *mhd)
{
    // With no iterator the library only counts the header lines.
    const int lines = MHD_get_connection_values(mhd, MHD_HEADER_KIND, nullptr, nullptr);
    const MHD_ConnectionInfo *size =
        MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    return lines >= 0 && static_cast<std::size_t>(lines) <= limits::header_lines && size &&
           size->header_size <= limits::header_block_bytes;
}

std::string reached_address(MHD_socket fd)
{
    // Large enough for either address family. When getsockname fails the text is empty, and then
    // only a Host from the configured names passes.
    sockaddr_storage local {};
    socklen_t length = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return "";
    return address_text(reinterpret_cast<sockaddr *>(&local));
}

} // namespace

// What the library's callbacks share, on one thread. on_request drives a request through begin,
// take_body for each piece, and dispatch. The endpoint's answer returns by way of the loop to
// settle, which resumes the connection so that on_request is called again and sends it. The
// library holds this object's address, so it must stay in place until the daemon has stopped.
struct HttpServer::State {
    State(const PageFolder &pages_, RpcEndpoint &endpoint_, ServeLoop &loop_, OwnNames own_)
        : pages(pages_), endpoint(endpoint_), loop(loop_), own(std::move(own_))
    {
    }

    const PageFolder &pages;
    RpcEndpoint &endpoint;
    ServeLoop &loop;
    const OwnNames own;
    TlsFiles tls;  // read by the library for as long as it runs
    MHD_Daemon *daemon = nullptr;
    // Holds the pointers on_connection creates and deletes, so that the time limit can be applied
    // to connections with no request yet.
    std::unordered_set<Connection *> connections;
    bool connection_closed = false;  // since the last run of the library
    // Requests kept past their header and not yet completed; finish waits for this to become
    // empty.
    std::unordered_set<Exchange *> exchanges;
    // Those of exchanges that wait for an answer. finish must settle them before the daemon may
    // stop.
    std::unordered_set<Exchange *> suspended;

    // The steps of one request, in the order they happen.
    MHD_Result begin(MHD_Connection *mhd, Connection &connection, const char *url,
                     const char *method, void **request_context);
    MHD_Result keep(std::unique_ptr<Exchange> exchange, void **request_context);
    MHD_Result take_body(Exchange &exchange, const char *data, std::size_t size);
    void dispatch(Exchange &exchange);
    void settle(Exchange &exchange, unsigned status, std::string text);
    MHD_Result refuse(Exchange &exchange, unsigned status, std::string text);

    MHD_Result serve_page(MHD_Connection *mhd, const char *url);
    bool comes_from_own_page(MHD_Connection *mhd, const Connection &connection,
                             const char *method, const char *url);
    void cut_overdue_connections();
    int wait_ms();
};

namespace {

// Called several times for one request: first with the header alone and a null context, then for
// each piece of the body, then with a size of 0 once all is in. After a resume it is called with a
// size of 0 again.
MHD_Result on_request(void *cls, MHD_Connection *mhd, const char *url, const char *method,
                      const char *, const char *upload_data, std::size_t *upload_size,
                      void **request_context)
{
    auto &state = *static_cast<HttpServer::State *>(cls);
    Connection *connection = connection_of(mhd);
    if (!connection)
        return MHD_NO;
    auto *exchange = static_cast<Exchange *>(*request_context);
    if (!exchange)
        return state.begin(mhd, *connection, url, method, request_context);
    if (*upload_size != 0) {
        // Saved first, because the size is set to 0 to tell the library that all bytes were taken;
        // it would hand on the remaining ones again.
        const std::size_t size = *upload_size;
        *upload_size = 0;
        return state.take_body(*exchange, upload_data, size);
    }
    // The whole request is in: it is answered now, or once its answer is
    // posted back and the connection resumed.
    connection->request_in = true;
    if (exchange->route == Exchange::Route::page)
        return state.serve_page(mhd, url);
    // A request refused during its body is already answered and must not reach the endpoint.
    if (!exchange->answered && !exchange->dispatched)
        state.dispatch(*exchange);
    // Returning without a response is allowed here because dispatch has suspended the connection.
    // When dispatch refuses at once, answered is set and the answer goes out in this same call.
    if (!exchange->answered || exchange->sent)
        return MHD_YES;
    // The text is moved out below, so a second send would carry an empty body.
    exchange->sent = true;
    return send_text(mhd, exchange->status, std::move(exchange->text), json_type);
}

void on_completed(void *cls, MHD_Connection *mhd, void **request_context,
                  MHD_RequestTerminationCode)
{
    auto &state = *static_cast<HttpServer::State *>(cls);
    auto *exchange = static_cast<Exchange *>(*request_context);
    // The context is null when begin answered the request itself, since only keep hands an
    // exchange over.
    if (exchange) {
        // Both sets must forget the pointer before the delete, as finish follows the pointers in
        // suspended.
        state.exchanges.erase(exchange);
        state.suspended.erase(exchange);
        delete exchange;
        *request_context = nullptr;
    }
    if (Connection *connection = connection_of(mhd)) {
        // On a connection that stays open, the time for the next request starts now, so an idle
        // client is cut in the end too.
        connection->request_in = false;
        connection->ready_since = Clock::now();
    }
}

void on_connection(void *cls, MHD_Connection *mhd, void **socket_context,
                   MHD_ConnectionNotificationCode code)
{
    auto &state = *static_cast<HttpServer::State *>(cls);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        auto *connection = static_cast<Connection *>(*socket_context);
        state.connections.erase(connection);
        // Makes run call the library once more, so that it accepts clients that waited for a free
        // place.
        state.connection_closed = true;
        delete connection;
        *socket_context = nullptr;
        return;
    }
    auto *connection = new Connection;
    const MHD_ConnectionInfo *fd = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo *client =
        MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    connection->fd = fd ? fd->connect_fd : MHD_INVALID_SOCKET;
    connection->ready_since = Clock::now();
    // The addresses are read once, at accept, and then serve all requests of the connection. For
    // an IPv6 client the log gets the full address, while the login key is only its /64.
    connection->client = client ? address_text(client->client_addr) : "";
    connection->login_key = client ? login_client_key(client->client_addr) : "";
    connection->reached = reached_address(connection->fd);
    state.connections.insert(connection);
    *socket_context = connection;
}

MHD_Result on_form_field(void *cls, MHD_ValueKind, const char *key, const char *file_name,
                         const char *, const char *, const char *data, std::uint64_t off,
                         std::size_t size)
{
    // MHD_NO stops the parser: MHD_post_process then fails in take_body, which asks the form for
    // its reason.
    return static_cast<UploadForm *>(cls)->take(key, file_name, data, off, size) ? MHD_YES : MHD_NO;
}

} // namespace

bool HttpServer::State::comes_from_own_page(MHD_Connection *mhd, const Connection &connection,
                                            const char *method, const char *url)
{
    std::string why;
    const char *host_header = header(mhd, MHD_HTTP_HEADER_HOST);
    // The Origin is looked at only after the Host has passed, so why names the first check that
    // failed.
    if (host_is_own(host_header, connection.reached, own, why) &&
        origin_is_own(header(mhd, MHD_HTTP_HEADER_ORIGIN), host_header, own, why))
        return true;
    std::fprintf(stderr, "rpc-host: refused %s %s from %s: %s\n", method, url,
                 connection.client.c_str(), why.c_str());
    return false;
}

MHD_Result HttpServer::State::serve_page(MHD_Connection *mhd, const char *url)
{
    PageFile file;
    if (!pages.open_file(url, file))
        return send_text(mhd, MHD_HTTP_NOT_FOUND, "Not found\n", text_type);
    // A Range header is not read: the whole file goes out, once.
    MHD_Response *response = MHD_create_response_from_fd(file.size, file.fd.get());
    // The response closes the descriptor when it is destroyed, so it is let go only once there is
    // a response. Otherwise file keeps it and closes it on return.
    if (response)
        file.fd.release();
    return send_response(mhd, MHD_HTTP_OK, response, file.mime_type);
}

MHD_Result HttpServer::State::begin(MHD_Connection *mhd, Connection &connection, const char *url,
                                    const char *method, void **request_context)
{
    const bool post = std::strcmp(method, MHD_HTTP_METHOD_POST) == 0;
    const bool rpc = std::strcmp(url, "/rpc") == 0;
    const bool upload = std::strcmp(url, "/upload") == 0;
    // A GET of /rpc or /upload is not a page and is answered with 405 below.
    const bool page = !rpc && !upload && (std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 ||
                                          std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0);
    // An answer given here, before the body, closes the connection after
    // it: what is refused at its header is never read further.
    connection.request_in = true;
    if (!header_block_fits(mhd))
        return send_text(mhd, MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE,
                         "Request header fields too large\n", text_type);
    if (!page && !post)
        return send_text(mhd, MHD_HTTP_METHOD_NOT_ALLOWED, "Method not allowed\n", text_type);
    // Until keep releases it, the exchange belongs to this function: each refusal below frees it
    // and leaves the request context null.
    auto exchange = std::make_unique<Exchange>();
    exchange->mhd = mhd;
    exchange->connection = &connection;
    if (page) {
        exchange->route = Exchange::Route::page;
        return keep(std::move(exchange), request_context);
    }
    if (!comes_from_own_page(mhd, connection, method, url))
        return send_text(mhd, MHD_HTTP_FORBIDDEN,
                         rpc ? rpc_error_answer(rpc_forbidden, not_own_page)
                             : upload_refused(not_own_page),
                         json_type);
    if (rpc && !is_json_content_type(header(mhd, MHD_HTTP_HEADER_CONTENT_TYPE)))
        return send_text(mhd, MHD_HTTP_UNSUPPORTED_MEDIA_TYPE,
                         rpc_error_answer(rpc_invalid_request,
                                          "Invalid Request: the Content-Type must be "
                                          "application/json"),
                         json_type);
    // An early test that spares reading the body. A chunked body declares no length and passes
    // here; take_body counts what really arrives.
    if (declared_length(mhd) > (rpc ? limits::rpc_body_bytes : limits::upload_body_bytes))
        return send_text(mhd, MHD_HTTP_CONTENT_TOO_LARGE,
                         rpc ? rpc_error_answer(rpc_too_large, "Request too large")
                             : upload_refused("the file is larger than the upload limit"),
                         json_type);

    exchange->route = rpc ? Exchange::Route::rpc : Exchange::Route::upload;
    if (upload) {
        // The form asks for the session while the body streams, when the file's first piece
        // arrives, so the check runs inside take_body or dispatch.
        exchange->form = std::make_unique<UploadForm>(
            [this](const std::string &token) { return endpoint.session_is_live(token); });
        // The parser keeps this pointer to the form. Moving the exchange's unique_ptr later leaves
        // the form where it is.
        exchange->form_parser =
            MHD_create_post_processor(mhd, 16 * 1024, on_form_field, exchange->form.get());
        // The library gives no parser when the Content-Type is neither of the two form encodings.
        if (!exchange->form_parser)
            return send_text(mhd, MHD_HTTP_BAD_REQUEST,
                             upload_refused("a form with session and file is required"), json_type);
    }
    return keep(std::move(exchange), request_context);
}

// A request that goes on past its header: its body, if any, is still to
// come, and the request time runs until it has.
MHD_Result HttpServer::State::keep(std::unique_ptr<Exchange> exchange, void **request_context)
{
    // Undoes what begin set, so the time limit covers the body as well.
    exchange->connection->request_in = false;
    // Ownership passes to the request context; on_completed takes it back and deletes the
    // exchange.
    exchanges.insert(exchange.get());
    *request_context = exchange.release();
    return MHD_YES;
}

// The library takes an answer only before a body or after all of it, so
// a request refused halfway is read to its end, and dropped, first; the
// request time limit bounds how long that may take.
MHD_Result HttpServer::State::refuse(Exchange &exchange, unsigned status, std::string text)
{
    // Once this is set, take_body drops the remaining pieces and on_request sends the stored
    // answer after the last one.
    exchange.answered = true;
    exchange.status = status;
    exchange.text = std::move(text);
    return MHD_YES;
}

MHD_Result HttpServer::State::take_body(Exchange &exchange, const char *data, std::size_t size)
{
    const bool rpc = exchange.route == Exchange::Route::rpc;
    const bool page = exchange.route == Exchange::Route::page;
    const std::size_t limit = rpc || page ? limits::rpc_body_bytes : limits::upload_body_bytes;
    // Dropped bytes count too: a refused request or a page may send up to twice the limit before
    // MHD_NO ends the connection.
    exchange.received += size;
    // A page request has no use for a body: it is dropped as it comes.
    if (exchange.answered || page)
        return exchange.received <= 2 * limit ? MHD_YES : MHD_NO;
    // A body of exactly the limit still passes.
    if (exchange.received > limit)
        return refuse(exchange, MHD_HTTP_CONTENT_TOO_LARGE,
                      rpc ? rpc_error_answer(rpc_too_large, "Request too large")
                          : upload_refused("the file is larger than the upload limit"));
    if (rpc) {
        exchange.body.append(data, size);
        return MHD_YES;
    }
    // Fails when the form refused a piece, and also when the body cannot be parsed.
    if (MHD_post_process(exchange.form_parser, data, size) == MHD_YES)
        return MHD_YES;
    unsigned status = MHD_HTTP_BAD_REQUEST;
    std::string reason = "a form with session and file is required";
    // Overwrites the defaults when the form was refused or has no file. If only the parser failed
    // after a file had begun, finish returns true and the 400 above stands.
    exchange.form->finish(status, reason);
    return refuse(exchange, status, upload_refused(reason));
}

void HttpServer::State::dispatch(Exchange &exchange)
{
    // Set before the endpoint is called, so the call of on_request that follows a resume does not
    // start the work twice.
    exchange.dispatched = true;
    // The answer comes back through the loop, so it is always taken on this
    // thread, after the exchange has been suspended below.
    auto answer = [this, target = &exchange](unsigned status, std::string text) {
        // The exchange is held by a bare pointer: the library does not complete a request while
        // its connection is suspended, so the exchange stays until settle resumes it.
        loop.post([this, target, status, text = std::move(text)]() mutable {
            settle(*target, status, std::move(text));
        });
    };
    if (exchange.route == Exchange::Route::rpc) {
        // The login key is passed, not the logged address, so failed logins from one IPv6 /64
        // count together.
        endpoint.answer(exchange.body, exchange.connection->login_key,
                        [answer](std::string text) { answer(MHD_HTTP_OK, std::move(text)); });
    } else {
        unsigned status = MHD_HTTP_BAD_REQUEST;
        std::string reason = "the form is cut off";
        // Destroying the parser hands on what it still buffers, which may call the form's take
        // once more. So this must come before finish, and MHD_NO means the body ended inside the
        // form.
        const bool whole = MHD_destroy_post_processor(exchange.form_parser) == MHD_YES;
        // Keeps the destructor of Exchange from destroying the parser again.
        exchange.form_parser = nullptr;
        // When the form is cut off, finish is not asked and the reason above stands.
        if (!whole || !exchange.form->finish(status, reason)) {
            // Nothing is suspended yet, so on_request sends this refusal as soon as dispatch
            // returns.
            refuse(exchange, status, upload_refused(reason));
            return;
        }
        // Name and size are taken before the content is moved away, as the answer needs both
        // afterwards.
        const std::string name = exchange.form->file_name();
        const std::size_t size = exchange.form->content().size();
        endpoint.place_upload_between_calls(
            name, std::move(exchange.form->content()), [answer, name, size](std::string error) {
                // An empty error means that the file was placed.
                if (error.empty())
                    answer(MHD_HTTP_OK, upload_placed(name, size));
                else
                    answer(MHD_HTTP_BAD_REQUEST, upload_refused(error));
            });
    }
    // settle ignores an exchange without this mark, so it has to be set before the loop runs the
    // posted answer.
    exchange.suspended = true;
    suspended.insert(&exchange);
    MHD_suspend_connection(exchange.mhd);
}

void HttpServer::State::settle(Exchange &exchange, unsigned status, std::string text)
{
    // Only the first answer counts; a second would overwrite the text and resume a connection that
    // is no longer suspended.
    if (exchange.answered || !exchange.suspended)
        return;
    exchange.answered = true;
    exchange.status = status;
    exchange.text = std::move(text);
    exchange.suspended = false;
    suspended.erase(&exchange);
    // The library calls on_request again in a later run, which finds the answer stored above.
    MHD_resume_connection(exchange.mhd);
}

void HttpServer::State::cut_overdue_connections()
{
    const Clock::time_point now = Clock::now();
    for (Connection *connection : connections) {
        if (connection->request_in || connection->cut ||
            now - connection->ready_since < limits::request_time)
            continue;
        // The library sees the end of the stream and closes the connection
        // itself; the descriptor stays its own until then.
        ::shutdown(connection->fd, SHUT_RDWR);
        connection->cut = true;
    }
}

// How long the loop may sleep: until the library's next timeout, the next
// timer, or the next request deadline, whichever is first.
int HttpServer::State::wait_ms()
{
    // A finite start value: an hour is 3,600,000 ms, which fits the int poll takes.
    std::chrono::milliseconds wait = std::chrono::hours(1);
    MHD_UNSIGNED_LONG_LONG library_wait = 0;
    // MHD_NO means the library has no deadline, and library_wait is then not used.
    if (MHD_get_timeout(daemon, &library_wait) == MHD_YES &&
        library_wait < static_cast<MHD_UNSIGNED_LONG_LONG>(wait.count()))
        wait = std::chrono::milliseconds(library_wait);
    if (const auto timer = loop.time_to_next_timer())
        wait = std::min(wait, *timer);
    const Clock::time_point now = Clock::now();
    for (const Connection *connection : connections) {
        if (connection->request_in || connection->cut)
            continue;
        // Rounded up, since 0.4 ms left would otherwise become 0 and the loop would spin until the
        // deadline. A deadline already past gives a negative value, which poll would take as no
        // limit, so it is raised to 0.
        const auto left = connection->ready_since + limits::request_time - now;
        wait = std::min(wait, std::max(std::chrono::ceil<std::chrono::milliseconds>(left),
                                       std::chrono::milliseconds{0}));
    }
    return static_cast<int>(wait.count());
}

HttpServer::HttpServer(const PageFolder &pages, RpcEndpoint &endpoint, ServeLoop &loop,
                       OwnNames own)
    : state_(std::make_unique<State>(pages, endpoint, loop, std::move(own)))
{
}

HttpServer::~HttpServer()
{
    // finish clears the daemon, so a server already finished, or never started, is not stopped
    // again.
    if (state_->daemon)
        finish();
}

bool HttpServer::start(Listener listener, const TlsFiles &tls, std::string &error)
{
    State &state = *state_;
    // Copied because the TLS options below point into these strings while the daemon runs.
    state.tls = tls;
    // A key decides for TLS; without one the server speaks plain HTTP.
    const bool secure = !tls.key_pem.empty();
    if (secure && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
        error = "this build of libmicrohttpd has no TLS";
        return false;
    }
    // Each entry has an option, a number and a pointer. The two notify options carry the function
    // as the number and the state as the pointer that comes back as cls.
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_LISTEN_SOCKET, listener.socket.get(), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, limits::connections, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits::connections_per_address, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(limits::idle_time.count()), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(limits::connection_memory),
         nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&on_completed), &state},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&on_connection), &state},
        {MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1, nullptr},
    };
    if (secure) {
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, state.tls.key_pem.data()});
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, state.tls.certificate_pem.data()});
        options.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char *>(tls_priorities)});
    }
    // Ends the array; the argument list of MHD_start_daemon needs an end of its own.
    options.push_back({MHD_OPTION_END, 0, nullptr});
    // No threading flag is given, so the library works, and calls back, only inside the calls made
    // to it. Suspending a connection needs its own flag.
    const unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | (secure ? MHD_USE_TLS : 0);
    state.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &on_request, &state,
                                    MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (!state.daemon) {
        error = secure ? "the server cannot start (is the key the certificate's?)"
                       : "the server cannot start";
        return false;
    }
    listener.socket.release();  // the library's now
    return true;
}

void HttpServer::run(int stop_fd)
{
    State &state = *state_;
    // The one epoll descriptor stands for the listening socket and the connections together.
    const MHD_DaemonInfo *info = MHD_get_daemon_info(state.daemon, MHD_DAEMON_INFO_EPOLL_FD);
    if (!info)
        return;
    const int traffic_fd = info->epoll_fd;
    for (;;) {
        pollfd ready[3] = {{traffic_fd, POLLIN, 0}, {state.loop.wake_fd(), POLLIN, 0},
                           {stop_fd, POLLIN, 0}};
        // A signal only ends the sleep early. The revents are then still 0 from the initialiser,
        // so stop_fd does not look ready.
        if (::poll(ready, 3, state.wait_ms()) < 0 && errno != EINTR)
            break;
        // An error or a hangup on stop_fd ends the loop just as data does.
        if (ready[2].revents != 0)
            break;
        // A job may resume a connection, and a closed connection makes room
        // below the connection limit: the library takes up the one, and
        // listens again for the waiting others, only in a run, while its
        // descriptors may say nothing meanwhile. So it runs again until
        // neither happened.
        do {
            // Cleared before the run, because on_connection sets it during the run.
            state.connection_closed = false;
            MHD_run(state.daemon);
        } while (state.loop.run_due() || state.connection_closed);
        // Comes after the library's run, so a request whose last bytes were waiting is counted as
        // arrived and not cut.
        state.cut_overdue_connections();
    }
    // The library stops accepting and gives the listening socket back, so closing it falls to us.
    // Open connections go on until finish.
    const MHD_socket listening = MHD_quiesce_daemon(state.daemon);
    if (listening != MHD_INVALID_SOCKET)
        ::close(listening);
}

void HttpServer::finish()
{
    State &state = *state_;
    // Answers already posted are settled first, so those requests get their result and not the 503
    // below.
    state.loop.run_due();
    state.loop.drop_timers();
    // A copy, because settle erases from suspended and would invalidate the iterator of a loop
    // over it.
    const std::vector<Exchange *> waiting(state.suspended.begin(), state.suspended.end());
    for (Exchange *exchange : waiting) {
        const std::string stopping = "The server is stopping";
        state.settle(*exchange, MHD_HTTP_SERVICE_UNAVAILABLE,
                     exchange->route == Exchange::Route::rpc
                         ? rpc_error_answer(rpc_internal_error, stopping)
                         : upload_refused(stopping));
    }
    // The answers get at most about a second to go out. The poll wakes every 100 ms, so the
    // deadline is seen even when no client reads.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(1);
    const MHD_DaemonInfo *info = MHD_get_daemon_info(state.daemon, MHD_DAEMON_INFO_EPOLL_FD);
    while (info && !state.exchanges.empty() && Clock::now() < deadline) {
        pollfd ready = {info->epoll_fd, POLLIN, 0};
        ::poll(&ready, 1, 100);
        MHD_run(state.daemon);
    }
    // The library must not be stopped with suspended connections, which is why they were settled
    // above. It still calls on_completed and on_connection for what is open, so the state must
    // exist here.
    MHD_stop_daemon(state.daemon);
    // Tells the destructor that there is nothing left to stop.
    state.daemon = nullptr;
}

} // namespace host
#endif
