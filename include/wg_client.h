/* wg_client.h - the exports of the wg_client module.
 *
 * Methods take the caller's params object and an empty result object, fill
 * the result and return 0 on every path: success is the absence of
 * `err_code` in the result, a failure sets `err_msg` and `err_code`
 * (20001000 + n). The other exports are plain functions the methods share.
 */
#ifndef WG_CLIENT_H
#define WG_CLIENT_H

#include <stdbool.h>
#include <stddef.h>
#include <jansson.h>

#include "wg_client_methods.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WG_EXPORT __attribute__((visibility("default")))

/* Every method of wg_client_methods.h:
 *     int METHOD(json_t *params, json_t *result); */
#define WG_CLIENT_DECLARE_METHOD(name, subsystem, family) \
    WG_EXPORT int name(json_t *params, json_t *result);
WG_CLIENT_METHODS(WG_CLIENT_DECLARE_METHOD)
#undef WG_CLIENT_DECLARE_METHOD

/* The routine clear_config_list and clear_user_pass share. */
WG_EXPORT int do_clear_config_list(json_t *params, json_t *result, bool clear_credentials);

/* Makes section the configured peer of the tunnel when none is set. */
WG_EXPORT int add_default_config(const char *section);

/* Quoting */
WG_EXPORT void backslash(const char *source, char *destination);
WG_EXPORT void wg_increase_escape_function(const char *source, char *destination, int size);
WG_EXPORT void escape_single_quote(const char *source, char *destination, size_t size);

/* Provider shared steps */
struct wg_key_pair {
    char public_key[64];
    char private_key[64];
};
WG_EXPORT int get_peer_key(struct wg_key_pair *records, int count);
WG_EXPORT void clean_group_peer(int group_id);
WG_EXPORT int clear_provider_token(const char *provider_name);
WG_EXPORT int update_provider_config(int group_id, int peer_id);

#ifdef __cplusplus
}
#endif

/* Declarations of the import parser and the provider flows, whose records
 * are larger, live beside their code's own headers. */
#if __has_include("wg_client_import.h")
#include "wg_client_import.h"
#endif
#if __has_include("wg_client_providers.h")
#include "wg_client_providers.h"
#endif

#endif
