// store.h - one store handle for the length of a method, released on every
// path. Reads copy into fixed-width buffers, so a value longer than the
// reader's width reads cut, as every reader of the package expects.
#pragma once

#include <cstddef>
#include <string>

struct quci_context;

namespace wg {

class Store {
public:
    Store();
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    bool is_open() const { return context_ != nullptr; }
    quci_context *context() { return context_; }

    // The value (or a section's type) read within width bytes, NUL included;
    // "" when the path does not exist.
    std::string get(const std::string &path, std::size_t width);
    // A section path reads as its type: non-empty means it exists.
    bool exists(const std::string &path) { return !get(path, 32).empty(); }

    bool set(const std::string &path, const std::string &value);
    bool add(const std::string &path, const std::string &type);
    bool remove(const std::string &path);
    // False when the package could not be written; the old file then stays.
    bool commit(const char *package);

    int count(const std::string &type_path);
    // A copy: the library's own text moves when sections are added.
    std::string section_name(const std::string &type_path, int index);
    std::string get_idx(const std::string &type_path, int index, const char *option,
                        std::size_t width);
    bool set_idx(const std::string &type_path, int index, const char *option,
                 const std::string &value);
    std::string get_name(const char *package, const std::string &section, const char *option,
                         std::size_t width);
    bool set_name(const char *package, const std::string &section, const char *option,
                  const std::string &value);

    // Frees the handle early: a method must hold none while it appends to a
    // package file directly.
    void release();

private:
    quci_context *context_;
};

// The usual end of a writer: commits the package, frees the handle and
// flushes the file systems. err::none, or err::save_failed when the commit
// failed (the old file then stays whole).
int save_and_sync(Store &store, const char *package);

} // namespace wg
