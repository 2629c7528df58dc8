/* wg_client_providers.h - the provider steps the module exports beside its
 * methods: AzireVPN locations, key registration and peer writing, the
 * Mullvad registration and the removal of one named Mullvad peer.
 *
 * Account names, passwords and account numbers arrive with their single
 * quotes written as '\'' (as escape_single_quote makes them); the steps
 * hand the text itself to the provider, never through a command line.
 */
#ifndef WG_CLIENT_PROVIDERS_H
#define WG_CLIENT_PROVIDERS_H

#include "wg_client.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One AzireVPN location; every field NUL-terminated, cut to its width. */
struct wg_location {
    char name[16];
    char city[64];
    char country[64];
    char pool[128];   /* host of the location's servers: the peers' end point */
    char pubkey[64];  /* the servers' WireGuard public key */
};

/* Locations a table holds; get_country_url fills at most this many. */
#define WG_LOCATION_TABLE_SIZE 128

/* What an AzireVPN key registration assigns to the key. */
struct wg_address {
    char dns[256];        /* the DNS servers joined by "," */
    char address_v4[32];  /* "%s/%d" */
    char address_v6[128]; /* "%s/%d" */
};

/* Fills the table (WG_LOCATION_TABLE_SIZE records, zeroed by the caller)
 * from the AzireVPN locations list; returns the number filled, 0 when the
 * request or its answer failed. */
WG_EXPORT int get_country_url(struct wg_location *locations);

/* Registers public_key with the account. 0: the record holds the assigned
 * addresses; -15: no usable answer; -16: wrong account name or password;
 * -18: the account has the most addresses it may have. */
WG_EXPORT int get_country_config(struct wg_address *address, const char *account,
                                 const char *password, const char *public_key);

/* Gives the group its key pair (once, registered with the account) and
 * writes one peer per location. 0 when it has finished, also after it put
 * an error into the result; otherwise the negative result of
 * get_country_config, with nothing written. */
WG_EXPORT int set_azirevpn_info(json_t *result, struct wg_location *locations,
                                struct wg_address *address, struct wg_key_pair *keys,
                                int location_count, const char *account, const char *password,
                                const char *group_name, int group_id);

/* Registers the group's key with the Mullvad account, refreshes the relay
 * list and answers its country summary, or an error, in result. Returns 0. */
WG_EXPORT int set_mullvad_info(json_t *result, const char *account, int group_id);

/* Removes the group's first peer named peer_name. */
WG_EXPORT void update_mullvad_config(int group_id, const char *peer_name);

#ifdef __cplusplus
}
#endif

#endif
