/* wg_client_methods.h - the module's methods: the one list of their names.
 *
 * WG_CLIENT_METHODS(METHOD) expands METHOD(name, subsystem, family) once
 * for every method, in the order callers list them. The method `name` is
 * exported with the signature of wg_client.h and is written in
 * src/<subsystem>/<family>.cpp. The host's method list, the declarations
 * and the exports, and every test, fuzz target and benchmark that goes
 * through all methods expand this table; none keeps a list of its own.
 */
#ifndef WG_CLIENT_METHODS_H
#define WG_CLIENT_METHODS_H

#define WG_CLIENT_METHODS(METHOD)                          \
    METHOD(add_group, groups, groups)                      \
    METHOD(set_group, groups, groups)                      \
    METHOD(remove_group, groups, groups)                   \
    METHOD(get_group_list, groups, groups)                 \
    METHOD(add_config, peers, peers)                       \
    METHOD(set_config, peers, peers)                       \
    METHOD(get_config_list, peers, listing)                \
    METHOD(get_all_config_list, peers, listing)            \
    METHOD(remove_config, peers, removal)                  \
    METHOD(clear_config_list, peers, removal)              \
    METHOD(clear_user_pass, peers, removal)                \
    METHOD(start, tunnel, tunnel)                          \
    METHOD(stop, tunnel, tunnel)                           \
    METHOD(get_status, tunnel, status)                     \
    METHOD(set_setting, tunnel, settings)                  \
    METHOD(get_setting, tunnel, settings)                  \
    METHOD(set_proxy, tunnel, settings)                    \
    METHOD(add_route, routes, routes)                      \
    METHOD(set_route, routes, routes)                      \
    METHOD(get_route_list, routes, routes)                 \
    METHOD(remove_route, routes, routes)                   \
    METHOD(check_config, import, import)                   \
    METHOD(confirm_config, import, import)                 \
    METHOD(get_third_config, providers, providers)         \
    METHOD(get_recommend_config, providers, providers)     \
    METHOD(get_country_list, providers, providers)

#endif
