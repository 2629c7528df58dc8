// config_file.h - reading an uploaded file whole and safely: a regular file
// only, never through a link, never more than a bound. Files are reached
// from the open folder that holds them.
#pragma once

#include <cstddef>
#include <string>
#include <sys/stat.h>

#include "frame/refusal.h"
#include "import/conf_parser.h"

namespace wg::import {

// A configuration file is a few hundred bytes; anything near this bound is
// not one, and reading it would only cost the router's memory.
inline constexpr std::size_t max_config_bytes = 1024 * 1024;

struct FileText {
    std::string text;
    Verdict refusal;  // why it was not read
    bool read() const { return !refusal; }
};

// What the entry `name` of the open folder is, as the reason it is no
// regular file to read: "no such file", "a link", "a folder", "not a
// regular file"; none for a regular file. Decided before anything is
// opened: opening a device or a FIFO could block or act on the device.
Verdict file_kind_refusal(int folder, const std::string &name, struct stat &info);

// The whole content of the regular file `name` of the open folder. Refused
// (with the reason): a missing file, a link, a folder or other special
// file, an empty file and one larger than max_bytes.
FileText read_config_file(int folder, const std::string &name,
                          std::size_t max_bytes = max_config_bytes);

// The same for a path, reached from the folder the path names.
FileText read_config_file(const std::string &path, std::size_t max_bytes = max_config_bytes);

// The file read and parsed; the refusal says why it could not be read, or
// why it is not acceptable.
ParsedConfig parse_config_file(int folder, const std::string &name);
ParsedConfig parse_config_file(const std::string &path);

} // namespace wg::import
