// process.cpp - the library's command runners: a shell line with its
// output read back, and a shell line started detached.
#include <cstring>
#include <string>

#include "common/child_process.h"
#include "qx_utils.h"

namespace {
// Runs shell lines either to completion, with output copied into the caller's buffer, or detached.
// The call without a timeout goes through the timed one using this default.
constexpr int default_command_timeout_ms = 30000;
}

extern "C" int getShellCommandReturnTimeout(const char *command, char *buf, size_t size,
                                            int timeout_ms)
{
    if (!command)
        return -1;
    // One byte of the buffer is held back for the NUL: a size of 256 asks for at most 255 bytes of
    // output.
    const common::CommandResult run =
        common::run_command({"/bin/sh", "-c", command}, {}, timeout_ms, size > 0 ? size - 1 : 0,
                            common::ChildErrors::inherited);
    if (buf && size > 0) {
        std::memcpy(buf, run.output.data(), run.output.size());
        buf[run.output.size()] = '\0';
    }
    return run.status;
}

extern "C" int getShellCommandReturn(const char *command, char *buf, size_t size)
{
    return getShellCommandReturnTimeout(command, buf, size, default_command_timeout_ms);
}

extern "C" int fork_exec(const char *command)
{
    if (!command)
        return -1;
    // Zero means only that the start succeeded; the command's own exit status is not reported.
    return common::spawn_detached({"/bin/sh", "-c", command}) ? 0 : -1;
}
