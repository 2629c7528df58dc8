// relay_list.cpp - downloading, checking and loading the relay list.
#include "providers/relay_list.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_io.h"
#include "common/root_path.h"
#include "common/unique_fd.h"
#include "providers/curl_request.h"

namespace wg::providers::mullvad {
namespace {

bool is_relay_list(json_t *document)
{
    return json_is_object(document) && array_member(document, "countries");
}

// Written to a fresh name beside the cache and renamed over it: a reader
// sees the old list or the new one, and a link standing at the cache's
// name is replaced, never followed.
bool replace_cached_list(const std::string &list_text)
{
    const std::string cache = common::root_path(relay_list_file);
    std::string temp_name = cache + ".XXXXXX";
    common::UniqueFd temp(::mkstemp(temp_name.data()));
    if (!temp.valid())
        return false;
    // Readable like a list curl would have written, writable by us alone.
    const bool written = ::fchmod(temp.get(), 0644) == 0 && common::write_all(temp.get(), list_text);
    temp.reset();
    if (written && ::rename(temp_name.c_str(), cache.c_str()) == 0)
        return true;
    ::unlink(temp_name.c_str());
    return false;
}

// The cache's bytes when the file is one we can trust.
bool read_cached_text(std::string &text)
{
    // O_NONBLOCK: a FIFO planted there must not hang the call.
    common::UniqueFd file(::open(common::root_path(relay_list_file).c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0)
        return false;
    const bool trusted = S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (!trusted || info.st_size <= 0 ||
        static_cast<std::size_t>(info.st_size) > max_answer_bytes)
        return false;
    return common::read_bounded(file.get(), max_answer_bytes, text) == common::ReadEnd::complete;
}

} // namespace

std::string refresh_relay_list(const std::string &api_url)
{
    const Fetched fetched = fetch({"-gLsS", api_url + "/public/relays/wireguard/v1/", {}, true});
    if (!fetched.answer)
        return fetched.failure;
    common::JsonPtr document = parse_json(*fetched.answer);
    if (!is_relay_list(document.get()))
        return "sent no relay list";
    if (!replace_cached_list(*fetched.answer))
        return "sent a relay list that could not be kept";
    return {};
}

common::JsonPtr load_relay_list()
{
    std::string text;
    if (!read_cached_text(text))
        return nullptr;
    common::JsonPtr document = parse_json(text);
    if (!is_relay_list(document.get()))
        return nullptr;
    return document;
}

} // namespace wg::providers::mullvad
