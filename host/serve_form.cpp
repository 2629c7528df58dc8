// serve_form.cpp - the fields of an upload form, in the order they come.
#include "serve_form.h"

#include <cstring>

#include "serve_limits.h"

namespace host {
namespace {

constexpr const char *no_form = "a form with session and file is required";

} // namespace

bool UploadForm::refuse(unsigned status, std::string reason)
{
    // A nonzero status marks the form as refused. take tests it first, so the first refusal is the
    // one finish reports.
    refusal_status_ = status;
    refusal_ = std::move(reason);
    return false;
}

bool UploadForm::take(const char *key, const char *file_name, const char *data, std::uint64_t off,
                      std::size_t size)
{
    if (refusal_status_ != 0 || !key)
        return false;
    if (std::strcmp(key, "session") == 0) {
        // A value may come in pieces, each starting where the last ended. A second session field
        // starts again at 0 and fails against a nonempty session_, as does one that follows the
        // file.
        if (session_checked_ || off != session_.size() ||
            session_.size() + size > limits::upload_session_bytes)
            return refuse(403, "Access denied: log in again");
        session_.append(data, size);
        return true;
    }
    if (std::strcmp(key, "file") != 0)
        return true;  // other fields are not kept
    if (!has_file_) {
        if (session_.empty())
            return refuse(400, std::string(no_form) + ", the session first");
        // From here on the token is fixed, so the session checked is the session the file came
        // with.
        session_checked_ = true;
        if (!session_is_live_(session_))
            return refuse(403, "Access denied: log in again");
        has_file_ = true;
        file_name_ = file_name ? file_name : "";
    } else if (off != content_.size()) {
        // Another file starts at 0 again while content_ already holds bytes.
        return refuse(400, "the form holds more than one file");
    }
    // Tested before the append, so content_ never grows past the limit.
    if (content_.size() + size > upload_size_limit)
        return refuse(400, "the file is larger than the upload limit");
    content_.append(data, size);
    return true;
}

bool UploadForm::finish(unsigned &status, std::string &reason) const
{
    if (refusal_status_ != 0) {
        status = refusal_status_;
        reason = refusal_;
        return false;
    }
    if (!has_file_) {
        status = 400;
        reason = no_form;
        return false;
    }
    return true;
}

} // namespace host
