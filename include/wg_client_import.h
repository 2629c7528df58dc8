/* wg_client_import.h - the WireGuard configuration file parser the import
 * methods share: the parse record and the three functions that fill it.
 *
 * A file is acceptable when wg_config_parse returns 0 and the record's
 * valid flag is 1 afterwards. In value mode (mode 1) the texts hold the
 * file's values; in any other mode only the flags are set and the texts
 * stay empty. A value that does not fit its text is never cut: the file is
 * then not acceptable, in both modes.
 */
#ifndef WG_CLIENT_IMPORT_H
#define WG_CLIENT_IMPORT_H

#include <stdint.h>

#include "wg_client.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The keys the parser knows, in the order of the record's presence flags. */
enum wg_config_key {
    WG_KEY_PRIVATE_KEY,
    WG_KEY_ADDRESS,
    WG_KEY_DNS,
    WG_KEY_PUBLIC_KEY,
    WG_KEY_ALLOWED_IPS,
    WG_KEY_ENDPOINT,
    WG_KEY_LISTEN_PORT,
    WG_KEY_PRESHARED_KEY,
    WG_KEY_MTU,
    WG_KEY_PERSISTENT_KEEPALIVE,
    WG_KEY_COUNT
};

#define WG_PARSE_VALUES 1

struct wg_stat {
    int32_t valid;                 /* 1 while the file is acceptable */
    int32_t seen[WG_KEY_COUNT];    /* 1 once the key has been seen */
    char private_key[64];          /* the key's base64 text, ending in "=" */
    char public_key[64];
    char preshared_key[64];
    char address[256];             /* every Address value, joined by ", " */
    char dns[256];                 /* every DNS value, joined by ", " */
    char allowed_ips[256];         /* every AllowedIPs value, joined by "," */
    char endpoint[256];            /* the last value of each of these */
    char listen_port[8];
    char mtu[8];
    char persistent_keepalive[8];
};

/* Valid flag 1, every presence flag 0, every text empty. */
WG_EXPORT void wg_stat_init(struct wg_stat *record);

/* Cuts text in place at every character of separators and stores up to max
 * trimmed, non-empty pieces (pointers into text) in pieces; the rest of the
 * text is not looked at. Returns the number of pieces stored. */
WG_EXPORT int split_string_max(char *text, const char *separators, char **pieces, int max);

/* Parses the file at path into record. Returns -1 when the file cannot be
 * read (a missing path or record leaves the record untouched), else 0. */
WG_EXPORT int wg_config_parse(const char *path, struct wg_stat *record, int mode);

#ifdef __cplusplus
}
#endif

#endif
