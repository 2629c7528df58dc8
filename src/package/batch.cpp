// batch.cpp - writing batch text and appending it to a package file.
#include "package/batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_io.h"
#include "common/root_path.h"
#include "frame/quoting.h"

namespace wg {
namespace {

bool append_whole(const std::string &package_path, const std::string &text)
{
    common::UniqueFd package(::open(package_path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC));
    if (!package.valid())
        return false;
    struct stat info {};
    if (::fstat(package.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    std::string lines;
    char last = '\n';
    if (info.st_size > 0 && ::pread(package.get(), &last, 1, info.st_size - 1) != 1)
        return false;
    if (last != '\n')
        lines.push_back('\n');
    lines += text;
    if (common::write_all(package.get(), lines) && ::fsync(package.get()) == 0)
        return true;
    // A short append (a full disk) would leave half a section behind.
    if (::ftruncate(package.get(), info.st_size) == 0)
        ::fsync(package.get());
    return false;
}

} // namespace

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
    text_ += block;
    return true;
}

bool BatchFile::append_to(std::string_view package_system_path)
{
    if (!fd_.valid())
        return false;
    bool appended = text_.empty() || append_whole(common::root_path(package_system_path), text_);
    discard();
    ::sync();
    return appended;
}

} // namespace wg
