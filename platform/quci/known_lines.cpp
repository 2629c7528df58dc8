// known_lines.cpp - remembering line starts and matching lines to them.
#include "known_lines.h"

#include <algorithm>

namespace quci {

namespace {

// The bytes from a line's start to where its last word starts.
std::string_view start_of(const char *line_start, const SimpleLine &line)
{
    return {line_start, static_cast<std::size_t>(line.second_start - line_start)};
}

} // namespace

void KnownLines::read_into_type(std::optional<std::uint32_t> type)
{
    newest_ = nullptr;
    if (!type)
        return;
    if (option_starts_.size() <= *type)
        option_starts_.resize(*type + 1);
    newest_ = &option_starts_[*type];
}

void KnownLines::remember_option(const char *line_start, const SimpleLine &line, std::size_t place,
                                 std::uint32_t entry)
{
    if (!newest_)
        return;
    if (newest_->size() <= place)
        newest_->resize(place + 1);
    (*newest_)[place] = {start_of(line_start, line), entry};
}

void KnownLines::remember_config(const char *line_start, const SimpleLine &line, std::uint32_t type)
{
    std::move_backward(config_starts_.begin(), config_starts_.end() - 1, config_starts_.end());
    config_starts_.front() = {start_of(line_start, line), type};
}

} // namespace quci
