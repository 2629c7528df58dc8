/* qx_utils.h - platform utility and log library (libqx-utils, libqx_log).
 *
 * Small services the module relies on: error texts, input checks, running
 * commands, the platform's network and firewall hooks, interface counters
 * and the bus. Fixed system paths are taken under $WG_CLIENT_ROOT; tools
 * named by bare name (sh, ubus) come from PATH.
 */
#ifndef QX_UTILS_H
#define QX_UTILS_H

#include <stddef.h>
#include <jansson.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QX_API __attribute__((visibility("default")))

/* One English sentence for an error number; a general text for numbers
 * outside the catalogue. The text is static: copy it, never free it. */
QX_API const char *gen_err_msg(int n);

/* Non-zero when any text in params (values, keys, nested objects and
 * arrays) holds a shell metacharacter (` $ ; | & < >) or a control
 * character. Quotes, parentheses, blanks and non-ASCII letters pass. */
QX_API int is_rce_risk(json_t *params);

/* Non-zero when text is null or longer than max_len bytes. */
QX_API int check_string_length(const char *text, int max_len);

/* Removes surrounding white space in place: returns a pointer into text,
 * whose end is cut with a NUL. Null gives null. */
QX_API char *trim_string(char *text);

/* Runs command with /bin/sh -c and copies its standard output into buf,
 * NUL-terminated within size bytes (the rest is read and dropped). A child
 * still running after 30 s is killed with its process group. Returns the
 * exit status, or -1 when the command could not be run. */
QX_API int getShellCommandReturn(const char *command, char *buf, size_t size);

/* Same, with the time limit given in milliseconds. */
QX_API int getShellCommandReturnTimeout(const char *command, char *buf, size_t size,
                                        int timeout_ms);

/* Starts command with /bin/sh -c, detached: a new session, standard streams
 * on /dev/null, reaped at once (double fork), so no zombie is left. Starts
 * happen in call order. Returns 0 when the child was started. */
QX_API int fork_exec(const char *command);

/* Runs ROOT/etc/init.d/network reload, detached. */
QX_API int platform_network_reload(void);

/* Runs ROOT/etc/init.d/killswitch reload, detached: the platform
 * re-applies its kill-switch rules after the tunnel's settings changed. */
QX_API int update_killswitch_policy(void);

/* Number of entries in a directory other than "." and ".."; 0 when it
 * cannot be read. */
QX_API int read_number_of_files(const char *directory);

/* The kernel's counters of an interface in the caller's network namespace
 * (from /proc/net/dev). Any pointer may be null. 0 on success. */
QX_API int get_ifstats_by_ifname(const char *ifname,
                                 unsigned long long *rx_packets, unsigned long long *tx_packets,
                                 unsigned long long *rx_bytes, unsigned long long *tx_bytes);

/* Calls `ubus -t <s> call OBJECT METHOD` (the client from PATH) and hands
 * back its answer as a malloc'd text in *answer (null when there is none).
 * timeout_ms bounds the call. Returns 0 when an answer came. */
QX_API int qx_ubus_call(const char *object, const char *method, int timeout_ms, char **answer);

/* Sets the syslog mask up to level (LOG_INFO is 6). Returns 0. */
QX_API int qx_log_level(int level);

#ifdef __cplusplus
}
#endif

#endif
