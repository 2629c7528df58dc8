// methods.cpp - the exported methods, one adapter each from the method
// table, and the two exports beside them: the routine the two clearing
// methods share and the default configured peer.
#include "exports/boundary.h"
#include "groups/groups.h"
#include "import/import.h"
#include "peers/peers.h"
#include "providers/providers.h"
#include "routes/routes.h"
#include "tunnel/tunnel.h"
#include "wg_client.h"

#define WG_EXPORT_METHOD(name, subsystem, family)                                    \
    extern "C" int name(json_t *params, json_t *result)                              \
    {                                                                                \
        return wg::exports::run_method(wg::subsystem::name, params, result);        \
    }
WG_CLIENT_METHODS(WG_EXPORT_METHOD)
#undef WG_EXPORT_METHOD

extern "C" int do_clear_config_list(json_t *params, json_t *result, bool clear_credentials)
{
    return wg::exports::run_method(
        [&](const wg::Params &read, wg::Answer &) {
            return wg::peers::clear_group(read, clear_credentials);
        },
        params, result);
}

extern "C" int add_default_config(const char *section)
{
    if (!section)
        return 0;
    return wg::exports::guarded(-1, [&] {
        return wg::tunnel::configure_default_peer(section) ? 0 : -1;
    });
}
