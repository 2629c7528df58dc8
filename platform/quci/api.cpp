// api.cpp - the C interface of the store (quci.h) over the C++ handle.
// Every entry point catches everything: no exception crosses into C.
#include "quci.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "names.h"
#include "path.h"
#include "store.h"

struct quci_context {
    // Problems go to stderr, where a router's log collects them: a package
    // that cannot be read must not just look empty.
    quci::Store store{[](const std::string &problem) { std::fprintf(stderr, "quci: %s\n", problem.c_str()); }};
    // Where a read puts the value on its way to the caller: kept, so that
    // reads in a row take no new memory.
    std::string value;
    // The "pkg.@type" path of the indexed calls read last, as text and as
    // read: a loop over sections passes the same one every time.
    std::string type_path_text;
    std::optional<quci::PathView> type_path;
};

namespace {

constexpr int failure = -1;

int result_of(quci::Status status)
{
    return status == quci::Status::ok ? 0 : failure;
}

// Values set through this interface stay on one line: the module's batch
// text and command lines carry them too.
bool fits_one_line(const char *value)
{
    return std::strpbrk(value, "\r\n") == nullptr;
}

// Paths view the caller's texts, which hold for the length of a call.
std::optional<quci::PathView> path_of(const char *text)
{
    if (!text)
        return std::nullopt;
    return quci::read_path(text);
}

// Views of the context's copy of the last type path.
std::optional<quci::PathView> indexed_path(quci_context *ctx, const char *type_path, int index, const char *option)
{
    if (!ctx || !type_path)
        return std::nullopt;
    if (!ctx->type_path || ctx->type_path_text != type_path) {
        ctx->type_path_text = type_path;
        ctx->type_path = quci::read_path(ctx->type_path_text);
    }
    std::optional<quci::PathView> path = ctx->type_path;
    if (!path || path->form != quci::Path::Section::type || index < 0)
        return std::nullopt;
    if (option && *option) {
        if (!quci::is_valid_name(option))
            return std::nullopt;
        path->option = option;
    }
    path->form = quci::Path::Section::indexed;
    path->index = index;
    return path;
}

std::optional<quci::PathView> named_path(const char *package, const char *section, const char *option)
{
    if (!package || !section)
        return std::nullopt;
    return quci::named_path(package, section, option ? option : "");
}

// Copies a read value out, cut to size - 1 bytes; a failed read or a zero
// size leaves the buffer as it was.
int copy_out(quci::Status status, const std::string &value, char *buf, size_t size)
{
    if (status != quci::Status::ok)
        return failure;
    if (size == 0)
        return 0;
    if (!buf)
        return failure;
    const size_t length = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buf, value.data(), length);
    buf[length] = '\0';
    return 0;
}

int read_into(quci_context *ctx, const std::optional<quci::PathView> &path, char *buf, size_t size)
{
    if (!ctx || !path)
        return failure;
    return copy_out(ctx->store.get(*path, ctx->value), ctx->value, buf, size);
}

// Sets an option; the path must name one (an empty option would make it a
// section path, and the value a type).
int write_option(quci_context *ctx, const std::optional<quci::PathView> &path, const char *value)
{
    if (!ctx || !path || !path->names_option() || !value || !fits_one_line(value))
        return failure;
    return result_of(ctx->store.set(*path, value));
}

template <typename Body>
int guarded(Body body)
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

} // namespace

extern "C" {

struct quci_context *quci_init(void)
{
    return new (std::nothrow) quci_context;
}

void quci_free(struct quci_context *ctx)
{
    delete ctx;
}

int quci_get(struct quci_context *ctx, const char *path, char *buf, size_t size)
{
    return guarded([&] { return read_into(ctx, path_of(path), buf, size); });
}

int quci_set(struct quci_context *ctx, const char *path, const char *value)
{
    return guarded([&] {
        std::optional<quci::PathView> parsed = path_of(path);
        if (!ctx || !parsed || !value || !fits_one_line(value))
            return failure;
        return result_of(ctx->store.set(*parsed, value));
    });
}

int quci_add(struct quci_context *ctx, const char *path, const char *type)
{
    return guarded([&] {
        std::optional<quci::PathView> parsed = path_of(path);
        if (!ctx || !parsed || !type)
            return failure;
        return result_of(ctx->store.add_section(*parsed, type));
    });
}

int quci_delete(struct quci_context *ctx, const char *path)
{
    return guarded([&] {
        std::optional<quci::PathView> parsed = path_of(path);
        if (!ctx || !parsed)
            return failure;
        return result_of(ctx->store.remove(*parsed));
    });
}

int quci_commit(struct quci_context *ctx, const char *package)
{
    return guarded([&] {
        if (!ctx || !package)
            return failure;
        return result_of(ctx->store.commit(package));
    });
}

int quci_package_state(struct quci_context *ctx, const char *package)
{
    try {
        if (ctx && package) {
            switch (ctx->store.load_state(package)) {
            case quci::PackageState::Load::loaded:
                return QUCI_LOADED;
            case quci::PackageState::Load::missing:
                return QUCI_MISSING;
            case quci::PackageState::Load::broken:
                break;
            }
        }
    } catch (...) {
    }
    return QUCI_UNREADABLE;
}

int quci_append(struct quci_context *ctx, const char *package, const char *text, size_t length)
{
    return guarded([&] {
        if (!ctx || !package || (!text && length > 0))
            return failure;
        return result_of(ctx->store.append(package, std::string_view(text ? text : "", length)));
    });
}

int quci_section_count(struct quci_context *ctx, const char *path)
{
    return guarded([&] {
        std::optional<quci::PathView> parsed = path_of(path);
        std::size_t count = 0;
        if (!ctx || !parsed || ctx->store.count(*parsed, count) != quci::Status::ok)
            return 0;
        return count > 0x7fffffff ? 0x7fffffff : static_cast<int>(count);
    });
}

const char *quci_section_name(struct quci_context *ctx, const char *path, int index)
{
    try {
        std::optional<quci::PathView> parsed = indexed_path(ctx, path, index, nullptr);
        const quci::Section *section = nullptr;
        if (!ctx || !parsed || ctx->store.find_section(*parsed, section) != quci::Status::ok)
            return nullptr;
        // The section's own name: valid until the handle changes something.
        return section->name().data(); // kept NUL-terminated for this
    } catch (...) {
        return nullptr;
    }
}

int quci_get_idx(struct quci_context *ctx, const char *path, int index, const char *option, char *buf,
                 size_t size)
{
    return guarded([&] { return read_into(ctx, indexed_path(ctx, path, index, option), buf, size); });
}

int quci_set_idx(struct quci_context *ctx, const char *path, int index, const char *option,
                 const char *value)
{
    return guarded([&] { return write_option(ctx, indexed_path(ctx, path, index, option), value); });
}

int quci_get_name(struct quci_context *ctx, const char *package, const char *section, const char *option,
                  char *buf, size_t size)
{
    return guarded([&] { return read_into(ctx, named_path(package, section, option), buf, size); });
}

int quci_set_name(struct quci_context *ctx, const char *package, const char *section, const char *option,
                  const char *value)
{
    return guarded([&] { return write_option(ctx, named_path(package, section, option), value); });
}

} // extern "C"
