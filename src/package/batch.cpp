// batch.cpp - writing batch text and appending it to a package file.
#include "package/batch.h"

#include <unistd.h>

#include "common/file_io.h"
#include "common/root_path.h"
#include "frame/quoting.h"
#include "frame/store.h"

namespace wg {

// Builds UCI sections as text and gathers them twice, in a file on disk and in memory, until a
// single append hands the memory copy to the package. A section is filled through chained option()
// calls and then given to add(), which works only between a successful create() and the
// append_to() that closes the file. A line end in a section name or value marks the section
// unusable, and add() then refuses it.
bool batch_can_carry(std::string_view value)
{
    return value.find_first_of("\r\n") == std::string_view::npos;
}

BatchSection::BatchSection(std::string_view type, std::string_view name, bool quoted_name)
{
    text_ = "config ";
    text_.append(type);
    text_.push_back(' ');
    if (quoted_name)
        text_ += "'" + escape_quotes(name) + "'";
    else
        text_.append(name);
    text_.push_back('\n');
    usable_ = batch_can_carry(name);
}

BatchSection &BatchSection::option(std::string_view name, std::string_view value)
{
    if (!batch_can_carry(value))
        usable_ = false;
    text_ += "\toption ";
    text_.append(name);
    text_ += " '" + escape_quotes(value) + "'\n";
    return *this;
}

BatchFile::~BatchFile() { discard(); }

void BatchFile::discard()
{
    if (!path_.empty())
        ::unlink(path_.c_str());
    path_.clear();
    fd_.reset();
}

bool BatchFile::create(std::string_view system_path)
{
    discard();
    std::string path = common::root_path(system_path);
    fd_ = create_fresh_file(path);
    if (!fd_.valid())
        return false;
    path_ = path;
    return true;
}

bool BatchFile::add(const BatchSection &section)
{
    if (!fd_.valid() || !section.usable())
        return false;
    // Every section ends with an empty line.
    const std::string block = section.text() + "\n";
    if (!common::write_all(fd_.get(), block))
        return false;
    // Grows only after the whole block was written, so a failed write leaves that section out of
    // the later append.
    text_ += block;
    return true;
}

bool BatchFile::append_to(const char *package)
{
    if (!fd_.valid())
        return false;
    // A handle of its own: the caller's is freed by now.
    Store appender{};
    // An empty batch counts as success without calling the store's append.
    const bool appended = text_.empty() || appender.append(package, text_);
    discard();
    ::sync();
    return appended;
}

} // namespace wg
