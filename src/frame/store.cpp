// store.cpp - the store handle wrapper.
#include "frame/store.h"

#include <new>
#include <unistd.h>
#include <vector>

#include "quci.h"

namespace wg {
namespace {

// Wraps one quci context and keeps a missing value apart from a package that cannot be read.
// Opening checks each named package; later a value read, count, section_name or append that gets
// nothing goes to failed_lookup, which throws or lets the empty answer stand. The other writers
// only report true or false. After release the context is null, and the methods answer empty, 0 or
// false without calling the library. The package to check is the path up to its first dot,
// "network.lan" giving "network"; a path without a dot is taken whole.
std::string_view package_of(std::string_view path) { return path.substr(0, path.find('.')); }

bool is_unreadable(quci_context *context, std::string_view package)
{
    // The view may end in the middle of a path, so a copy supplies the NUL the C call needs.
    return quci_package_state(context, std::string(package).c_str()) == QUCI_UNREADABLE;
}

} // namespace

void Store::ContextRelease::operator()(quci_context *context) const { quci_free(context); }

Store::Store(std::initializer_list<const char *> packages) : context_(quci_init())
{
    if (!context_)
        throw std::bad_alloc();
    for (const char *package : packages) {
        // A throw here skips ~Store, as the constructor has not finished; context_ is already
        // built and still frees the handle.
        if (is_unreadable(context_.get(), package))
            throw PackageUnreadable{package};
    }
}

Store::~Store() = default;

void Store::release() { context_.reset(); }

// Every read of a value comes through here, and so does the one decision
// of what a failed read means.
template <class Read>
std::optional<std::string> Store::read_into(Width width, std::string_view package, Read &&read)
{
    // Width 0 must leave here: bytes - 1 would wrap around and index far outside the buffer below.
    if (width.bytes == 0 || !context_)
        return std::nullopt;
    std::vector<char> buffer(width.bytes, '\0');
    if (read(buffer.data(), width.bytes) != 0) {
        failed_lookup(package);
        return std::nullopt;
    }
    // Ends the text even when the read filled the buffer: a width of 8 gives back at most 7
    // characters.
    buffer[width.bytes - 1] = '\0';
    return std::string(buffer.data());
}

// The packages named when the handle opened were found readable then; this
// catches a read of one that was not named.
void Store::failed_lookup(std::string_view package)
{
    if (context_ && is_unreadable(context_.get(), package))
        throw PackageUnreadable{std::string(package)};
}

std::optional<std::string> Store::find(const std::string &path, Width width)
{
    return read_into(width, package_of(path), [&](char *buf, std::size_t size) {
        return quci_get(context_.get(), path.c_str(), buf, size);
    });
}

bool Store::set(const std::string &path, const std::string &value)
{
    return context_ && quci_set(context_.get(), path.c_str(), value.c_str()) == 0;
}

bool Store::add(const std::string &path, const std::string &type)
{
    return context_ && quci_add(context_.get(), path.c_str(), type.c_str()) == 0;
}

bool Store::remove(const std::string &path)
{
    return context_ && quci_delete(context_.get(), path.c_str()) == 0;
}

bool Store::commit(const char *package)
{
    return context_ && quci_commit(context_.get(), package) == 0;
}

bool Store::append(const char *package, std::string_view text)
{
    if (!context_)
        return false;
    if (quci_append(context_.get(), package, text.data(), text.size()) == 0)
        return true;
    failed_lookup(package);
    return false;
}

int Store::count(const std::string &type_path)
{
    if (!context_)
        return 0;
    const int sections = quci_section_count(context_.get(), type_path.c_str());
    // Zero and negative results are treated alike: either may hide an unreadable package, so the
    // check runs before 0 is answered.
    if (sections > 0)
        return sections;
    failed_lookup(package_of(type_path));
    return 0;
}

std::string Store::section_name(const std::string &type_path, int index)
{
    if (!context_)
        return std::string();
    if (const char *name = quci_section_name(context_.get(), type_path.c_str(), index))
        return std::string(name);
    failed_lookup(package_of(type_path));
    return std::string();
}

std::string Store::get_idx(const std::string &type_path, int index, const char *option,
                           Width width)
{
    return read_into(width, package_of(type_path), [&](char *buf, std::size_t size) {
               return quci_get_idx(context_.get(), type_path.c_str(), index, option, buf, size);
           })
        .value_or("");
}

bool Store::set_idx(const std::string &type_path, int index, const char *option,
                    const std::string &value)
{
    return context_ &&
           quci_set_idx(context_.get(), type_path.c_str(), index, option, value.c_str()) == 0;
}

std::string Store::get_name(const char *package, const std::string &section, const char *option,
                            Width width)
{
    return read_into(width, package, [&](char *buf, std::size_t size) {
               return quci_get_name(context_.get(), package, section.c_str(), option, buf, size);
           })
        .value_or("");
}

bool Store::set_name(const char *package, const std::string &section, const char *option,
                     const std::string &value)
{
    return context_ &&
           quci_set_name(context_.get(), package, section.c_str(), option, value.c_str()) == 0;
}

bool save_and_sync(Store &store, const char *package)
{
    if (!store.commit(package))
        return false;
    // The commit needs the context, so the release follows it. Afterwards the caller's store is
    // spent, while a failed commit leaves it open.
    store.release();
    ::sync();
    return true;
}

} // namespace wg
