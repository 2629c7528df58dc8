/* quci.h - access to UCI configuration packages (the libquci API).
 *
 * Packages live in ROOT/etc/config/<package>, ROOT being $WG_CLIENT_ROOT
 * ("/" when unset). A handle loads each package lazily, records its own
 * changes and sees them at once; quci_commit() re-reads the file under a
 * lock, replays the handle's changes and replaces the file atomically.
 * A package file that cannot be parsed is not loaded at all: reads fail,
 * changes are refused, and the file is never rewritten. Why a package could
 * not be loaded or committed is written to stderr.
 *
 * Files are read as the uci tool reads them, and a file the tool refuses is
 * refused as a whole.
 *
 * Paths: "pkg.section.option", "pkg.section" (value is the section type),
 * "pkg.@type[i].option" / "pkg.@type[i]" (i from 0, -1 is the last),
 * "pkg.@[i]" (among all sections), and "pkg.@type" for the indexed calls
 * below. Names of sections and options hold letters, digits and '_' only;
 * package names also '-'. Section types hold any printable ASCII but a
 * blank ("bridge-vlan", "wifi-iface"); a type made through this interface
 * holds none of # ' " \ ; either.
 *
 * Every function returns 0 on success and non-zero on failure unless said
 * otherwise. A failed read leaves the caller's buffer untouched.
 */
#ifndef QUCI_H
#define QUCI_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUCI_API __attribute__((visibility("default")))

struct quci_context;

/* A new handle; null only when memory runs out. */
QUCI_API struct quci_context *quci_init(void);
/* Releases the handle; uncommitted changes are dropped. Null is fine. */
QUCI_API void quci_free(struct quci_context *ctx);

/* Copies the value (or, for a section path, the section type) into buf,
 * cut to size - 1 bytes and NUL-terminated. A list reads as its items
 * joined by single blanks. Non-zero when the path does not exist or the
 * package cannot be read; buf is then untouched. With size 0 nothing is
 * written and the result only says whether the path exists. */
QUCI_API int quci_get(struct quci_context *ctx, const char *path, char *buf, size_t size);

/* With an option path: sets the option (the section must exist); a list
 * becomes that one option, and an empty value removes the option (a file
 * cannot hold an empty option: `option x ''` reads as no option).
 * With a section path: creates the named section of type `value`, or keeps
 * an existing one of that type; one of another type is refused.
 * Refuses bad names and values holding a line end ('\n' or '\r'). */
QUCI_API int quci_set(struct quci_context *ctx, const char *path, const char *value);

/* Creates the named section "pkg.section" of `type` (as quci_set with a
 * section path). A package without a file gets one, mode 0600, at commit. */
QUCI_API int quci_add(struct quci_context *ctx, const char *path, const char *type);

/* Deletes an option or a whole section. A missing path is not an error. */
QUCI_API int quci_delete(struct quci_context *ctx, const char *path);

/* Writes the handle's changes to one package. Nothing is written when the
 * handle holds no change for it, or when its changes leave the file's
 * content as it is. Under the lock uci takes (an exclusive flock on the
 * package file itself, waited for a few seconds at most), the file is read
 * as it is now (keeping what other handles and appends wrote since this
 * handle loaded it), the changes are replayed by section name (a change
 * whose section someone removed is skipped: the removal stands), and the
 * result replaces the file through a temp file, fsync and rename, keeping
 * its mode. Afterwards the handle sees the new file and holds no changes.
 * Non-zero when the lock could not be had, the file could not be read,
 * parsed or replaced, or a change cannot apply (a section it concerns is
 * of another type now, or a name it needs is taken); the old file then
 * stays whole and the handle keeps its changes. */
QUCI_API int quci_commit(struct quci_context *ctx, const char *package);

/* How a package stands in the handle: its file as the handle loaded it
 * (loading it now if it has not), or as its last commit left it. */
enum quci_package_state {
    QUCI_LOADED = 0,     /* read and parsed (an empty file is an empty package) */
    QUCI_MISSING = 1,    /* there is no file */
    QUCI_UNREADABLE = 2, /* a file is there but cannot be opened, read or parsed */
};
/* QUCI_UNREADABLE also for a null handle or a bad package name. */
QUCI_API int quci_package_state(struct quci_context *ctx, const char *package);

/* Appends `length` bytes of UCI text to the package's existing file, in
 * place, under the same lock as quci_commit. The text starts on a line of
 * its own however the file ends (a missing final line end or a final
 * backslash is ended first). Refused when there is no file, or when the
 * file does not read, or would not read with the text after it. The
 * append is fsynced; a short or failed write is cut back off. A handle
 * holding no changes for the package then sees the file as appended; one
 * holding changes keeps them, and its commit replays them onto the file as
 * it then is. Length 0 does nothing. */
QUCI_API int quci_append(struct quci_context *ctx, const char *package, const char *text, size_t length);

/* Number of sections of a type: path "pkg.@type". 0 when none or unreadable. */
QUCI_API int quci_section_count(struct quci_context *ctx, const char *path);

/* Name of the section at `index` (0 to count - 1) among "pkg.@type"; null
 * when out of range. Anonymous sections have names like uci's cfgXXYYYY,
 * made from their position on every load. The text belongs to the handle
 * and stays valid until its next change (set, add, delete or commit). */
QUCI_API const char *quci_section_name(struct quci_context *ctx, const char *path, int index);

/* Read / write an option of the section at `index` among "pkg.@type".
 * quci_get_idx with a null or empty option reads the section type. */
QUCI_API int quci_get_idx(struct quci_context *ctx, const char *path, int index,
                          const char *option, char *buf, size_t size);
QUCI_API int quci_set_idx(struct quci_context *ctx, const char *path, int index,
                          const char *option, const char *value);

/* Read / write an option of a named section. quci_get_name with a null or
 * empty option reads the section type. */
QUCI_API int quci_get_name(struct quci_context *ctx, const char *package, const char *section,
                           const char *option, char *buf, size_t size);
QUCI_API int quci_set_name(struct quci_context *ctx, const char *package, const char *section,
                           const char *option, const char *value);

#ifdef __cplusplus
}
#endif

#endif
