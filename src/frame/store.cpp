// store.cpp - the store handle wrapper.
#include "frame/store.h"

#include <unistd.h>
#include <vector>

#include "frame/errors.h"
#include "quci.h"

namespace wg {
namespace {

template <class Read>
std::string read_into_buffer(std::size_t width, Read &&read)
{
    if (width == 0)
        return {};
    std::vector<char> buffer(width, '\0');
    if (read(buffer.data(), width) != 0)
        return {};
    buffer[width - 1] = '\0';
    return std::string(buffer.data());
}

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

std::string Store::get(const std::string &path, std::size_t width)
{
    return read_into_buffer(width, [&](char *buf, std::size_t size) {
        return context_ ? quci_get(context_, path.c_str(), buf, size) : -1;
    });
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
    int sections = quci_section_count(context_, type_path.c_str());
    return sections > 0 ? sections : 0;
}

std::string Store::section_name(const std::string &type_path, int index)
{
    const char *name = context_ ? quci_section_name(context_, type_path.c_str(), index) : nullptr;
    return name ? std::string(name) : std::string();
}

std::string Store::get_idx(const std::string &type_path, int index, const char *option,
                           std::size_t width)
{
    return read_into_buffer(width, [&](char *buf, std::size_t size) {
        return context_ ? quci_get_idx(context_, type_path.c_str(), index, option, buf, size)
                        : -1;
    });
}

bool Store::set_idx(const std::string &type_path, int index, const char *option,
                    const std::string &value)
{
    return context_ &&
           quci_set_idx(context_, type_path.c_str(), index, option, value.c_str()) == 0;
}

std::string Store::get_name(const char *package, const std::string &section, const char *option,
                            std::size_t width)
{
    return read_into_buffer(width, [&](char *buf, std::size_t size) {
        return context_ ? quci_get_name(context_, package, section.c_str(), option, buf, size)
                        : -1;
    });
}

bool Store::set_name(const char *package, const std::string &section, const char *option,
                     const std::string &value)
{
    return context_ &&
           quci_set_name(context_, package, section.c_str(), option, value.c_str()) == 0;
}

int save_and_sync(Store &store, const char *package)
{
    if (!store.commit(package))
        return err::save_failed;
    store.release();
    ::sync();
    return err::none;
}

} // namespace wg
