// serve_form.h - an upload form (multipart/form-data, or url-encoded
// without a file) taken in as it streams: the session field must come
// before the file, and the file is held only once that session is live,
// so a client without a login can make the server hold nothing but a few
// bytes of a session field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace host {

class UploadForm {
public:
    using SessionCheck = std::function<bool(const std::string &token)>;
    explicit UploadForm(SessionCheck session_is_live)
        : session_is_live_(std::move(session_is_live))
    {
    }

    // One piece of a field's value, at offset off, as the form parser hands
    // it on. False once the form is refused: nothing more is taken.
    bool take(const char *key, const char *file_name, const char *data, std::uint64_t off,
              std::size_t size);

    // When the form is done: true with file_name and content when it held a
    // live session and then one file within the upload limit; else false
    // with the HTTP status and the reason.
    bool finish(unsigned &status, std::string &reason) const;

    const std::string &file_name() const { return file_name_; }
    std::string &content() { return content_; }

private:
    bool refuse(unsigned status, std::string reason);

    SessionCheck session_is_live_;
    std::string session_;
    bool session_checked_ = false;
    bool has_file_ = false;
    std::string file_name_;
    std::string content_;
    unsigned refusal_status_ = 0;
    std::string refusal_;
};

} // namespace host
