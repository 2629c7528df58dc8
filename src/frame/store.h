// store.h - one store handle for the length of a method, released on every
// path. Reads copy into fixed-width buffers, so a value longer than the
// reader's width reads cut, as every reader of the package expects; the
// width of every read is named.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct quci_context;

namespace wg {

// A reader's buffer, its NUL included: a value reads back whole when it is
// at most bytes - 1 long.
struct Width {
    std::size_t bytes;
};

namespace width {
inline constexpr Width number{8};       // numbers and switches: ids, types, flags, MTU, mask
inline constexpr Width short_text{32};  // section names and types, IPv4 addresses, metrics
inline constexpr Width key{64};         // keys, end points, short names
inline constexpr Width text{128};       // names, IPv6 and route addresses
inline constexpr Width list{256};       // DNS servers, joined addresses and networks
inline constexpr Width long_text{512};  // account names and passwords, URLs
inline constexpr Width whole{4096};     // a value read whole
} // namespace width

// How a read came out. A package that exists but cannot be read is told
// apart from a missing value here, at one place, and never taken as empty.
enum class Lookup { found, missing, package_unreadable };

struct Stored {
    Lookup lookup = Lookup::missing;
    std::string text;  // the value, or a section's type; "" unless found
};

class Store {
public:
    Store();
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // The value (or a section's type) at path, within width.
    Stored read(const std::string &path, Width width);
    // The value; "" when it is missing.
    std::string get(const std::string &path, Width width) { return read(path, width).text; }
    // The value; nullopt when it is missing, where that and "" differ.
    std::optional<std::string> find(const std::string &path, Width width);
    // A section path reads as its type: non-empty means it exists.
    bool exists(const std::string &path) { return !get(path, width::short_text).empty(); }

    bool set(const std::string &path, const std::string &value);
    bool add(const std::string &path, const std::string &type);
    bool remove(const std::string &path);
    // False when the package could not be written; the old file then stays.
    bool commit(const char *package);

    int count(const std::string &type_path);
    // A copy: the library's own text moves when sections are added.
    std::string section_name(const std::string &type_path, int index);
    std::string get_idx(const std::string &type_path, int index, const char *option, Width width);
    bool set_idx(const std::string &type_path, int index, const char *option,
                 const std::string &value);
    std::string get_name(const char *package, const std::string &section, const char *option,
                         Width width);
    bool set_name(const char *package, const std::string &section, const char *option,
                  const std::string &value);

    // Frees the handle early: a method must hold none while it appends to a
    // package file directly.
    void release();

private:
    template <class Read>
    Stored read_into(Width width, std::string_view package, Read &&read);
    // Why a read of the package found nothing.
    Lookup failed_lookup(std::string_view package);

    quci_context *context_;
};

// A switch as the packages store it: "1" on, "0" off.
inline const char *switch_text(bool on) { return on ? "1" : "0"; }

// The usual end of a writer: commits the package, frees the handle and
// flushes the file systems. False when the commit failed (the old file
// then stays whole).
bool save_and_sync(Store &store, const char *package);

} // namespace wg
