// store.h - one store handle for the length of a method, released on every
// path. It names the packages its method needs, and a package that cannot
// be read ends the method here, never read as empty. Reads copy into
// fixed-width buffers, so a value longer than the reader's width reads
// cut, as every reader of the package expects; the width of every read is
// named.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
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

// A package the method needs exists but cannot be read (it does not parse,
// or is no regular file). Nothing read from it could be trusted, and an
// empty view of it would let a removal pass its guard or a draw take a
// number in use: the method ends where this is thrown and answers 31 "The
// configuration could not be read". A package without a file is no such
// case: it reads as empty, as every caller expects.
struct PackageUnreadable {
    std::string package;

    // The method's `err_detail`: which file, and that nothing was changed.
    std::string detail() const
    {
        return "The file /etc/config/" + package +
               " cannot be read as a configuration package; nothing was changed.";
    }
};

class Store {
public:
    // Opens a handle and loads each package named: the packages the caller
    // reads or writes through it. One that cannot be read throws
    // PackageUnreadable here, before the caller has changed anything; a
    // read of any other package that cannot be read throws it there.
    explicit Store(std::initializer_list<const char *> packages);
    ~Store();
    Store(const Store &) = delete;
    Store &operator=(const Store &) = delete;

    // The value (or a section's type) at path, within width; nullopt when
    // it is missing, where that and "" differ.
    std::optional<std::string> find(const std::string &path, Width width);
    // The value; "" when it is missing.
    std::string get(const std::string &path, Width width) { return find(path, width).value_or(""); }
    // A section path reads as its type: non-empty means it exists.
    bool exists(const std::string &path) { return !get(path, width::short_text).empty(); }

    bool set(const std::string &path, const std::string &value);
    bool add(const std::string &path, const std::string &type);
    bool remove(const std::string &path);
    // False when the package could not be written; the old file then stays.
    bool commit(const char *package);
    // Appends UCI text to the package's file in place, under the lock a
    // commit takes; the text starts on a line of its own however the file
    // ends. A method calls it on a handle of its own that holds no changes.
    // False when there is no file or the append failed (the file then
    // holds what it held); PackageUnreadable when the file cannot be read.
    bool append(const char *package, std::string_view text);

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
    std::optional<std::string> read_into(Width width, std::string_view package, Read &&read);
    // A read of the package found nothing: throws PackageUnreadable when
    // that is because the package cannot be read.
    void failed_lookup(std::string_view package);

    struct ContextRelease {
        void operator()(quci_context *context) const;
    };
    std::unique_ptr<quci_context, ContextRelease> context_;
};

// A switch as the packages store it: "1" on, "0" off.
inline const char *switch_text(bool on) { return on ? "1" : "0"; }

// The usual end of a writer: commits the package, frees the handle and
// flushes the file systems. False when the commit failed (the old file
// then stays whole).
bool save_and_sync(Store &store, const char *package);

} // namespace wg
