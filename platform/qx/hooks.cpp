// hooks.cpp - the platform's hooks: network reload, kill-switch policy,
// bus calls and the log level. Each is one command a test can observe.
#include <cstdlib>
#include <cstring>
#include <string>
#include <syslog.h>

#include "common/child_process.h"
#include "common/root_path.h"
#include "qx_utils.h"

namespace {
// Bus answers are small JSON documents; anything bigger is not an answer.
constexpr size_t max_bus_answer = 1 << 20;
}

extern "C" int platform_network_reload(void)
{
    return common::spawn_detached({common::root_path("/etc/init.d/network"), "reload"}) ? 0 : -1;
}

extern "C" int update_killswitch_policy(void)
{
    return common::spawn_detached({common::root_path("/etc/init.d/killswitch"), "reload"}) ? 0 : -1;
}

extern "C" int qx_ubus_call(const char *object, const char *method, int timeout_ms, char **answer)
{
    if (!object || !method || !answer)
        return -1;
    if (timeout_ms <= 0)
        timeout_ms = 1000;
    // ubus takes whole seconds; our own limit adds a margin for start-up.
    const int seconds = (timeout_ms + 999) / 1000;
    const common::CommandResult run =
        common::run_command({"ubus", "-t", std::to_string(seconds), "call", object, method}, {},
                            timeout_ms + 2000, max_bus_answer, common::ChildErrors::inherited);
    const std::string &output = run.output;
    if (run.status != 0 || output.empty())
        return -1;
    char *copy = static_cast<char *>(std::malloc(output.size() + 1));
    if (!copy)
        return -1;
    std::memcpy(copy, output.data(), output.size());
    copy[output.size()] = '\0';
    *answer = copy;
    return 0;
}

extern "C" int qx_log_level(int level)
{
    if (level < LOG_EMERG)
        level = LOG_EMERG;
    if (level > LOG_DEBUG)
        level = LOG_DEBUG;
    setlogmask(LOG_UPTO(level));
    return 0;
}
