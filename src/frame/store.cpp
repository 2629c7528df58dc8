// store.cpp - the store handle wrapper.
#include "frame/store.h"

#include <unistd.h>
#include <vector>

#include "quci.h"

namespace wg {
namespace {

std::string_view package_of(std::string_view path) { return path.substr(0, path.find('.')); }

} // namespace

Store::Store() : context_(quci_init()) {}

Store::~Store() { release(); }

void Store::release()
{
    if (context_) {
        quci_free(context_);
        context_ = nullptr;
    }
}

// Every read of a value comes through here, and so does the one decision
// of what a failed read means.
template <class Read>
Stored Store::read_into(Width width, std::string_view package, Read &&read)
{
    Stored stored;
    if (width.bytes == 0)
        return stored;
    std::vector<char> buffer(width.bytes, '\0');
    if (!context_ || read(buffer.data(), width.bytes) != 0) {
        stored.lookup = failed_lookup(package);
        return stored;
    }
    buffer[width.bytes - 1] = '\0';
    stored.lookup = Lookup::found;
    stored.text = buffer.data();
    return stored;
}

// The store library does not yet say whether a package it could not load
// exists: every failed read is a missing value.
Lookup Store::failed_lookup(std::string_view) { return Lookup::missing; }

Stored Store::read(const std::string &path, Width width)
{
    return read_into(width, package_of(path), [&](char *buf, std::size_t size) {
        return quci_get(context_, path.c_str(), buf, size);
    });
}

std::optional<std::string> Store::find(const std::string &path, Width width)
{
    Stored stored = read(path, width);
    if (stored.lookup != Lookup::found)
        return std::nullopt;
    return std::move(stored.text);
}

bool Store::set(const std::string &path, const std::string &value)
{
    return context_ && quci_set(context_, path.c_str(), value.c_str()) == 0;
}

bool Store::add(const std::string &path, const std::string &type)
{
    return context_ && quci_add(context_, path.c_str(), type.c_str()) == 0;
}

bool Store::remove(const std::string &path)
{
    return context_ && quci_delete(context_, path.c_str()) == 0;
}

bool Store::commit(const char *package)
{
    return context_ && quci_commit(context_, package) == 0;
}

int Store::count(const std::string &type_path)
{
    if (!context_)
        return 0;
    const int sections = quci_section_count(context_, type_path.c_str());
    return sections > 0 ? sections : 0;
}

std::string Store::section_name(const std::string &type_path, int index)
{
    const char *name = context_ ? quci_section_name(context_, type_path.c_str(), index) : nullptr;
    return name ? std::string(name) : std::string();
}

std::string Store::get_idx(const std::string &type_path, int index, const char *option,
                           Width width)
{
    return read_into(width, package_of(type_path), [&](char *buf, std::size_t size) {
               return quci_get_idx(context_, type_path.c_str(), index, option, buf, size);
           })
        .text;
}

bool Store::set_idx(const std::string &type_path, int index, const char *option,
                    const std::string &value)
{
    return context_ &&
           quci_set_idx(context_, type_path.c_str(), index, option, value.c_str()) == 0;
}

std::string Store::get_name(const char *package, const std::string &section, const char *option,
                            Width width)
{
    return read_into(width, package, [&](char *buf, std::size_t size) {
               return quci_get_name(context_, package, section.c_str(), option, buf, size);
           })
        .text;
}

bool Store::set_name(const char *package, const std::string &section, const char *option,
                     const std::string &value)
{
    return context_ &&
           quci_set_name(context_, package, section.c_str(), option, value.c_str()) == 0;
}

bool save_and_sync(Store &store, const char *package)
{
    if (!store.commit(package))
        return false;
    store.release();
    ::sync();
    return true;
}

} // namespace wg
