// busybox_applets.h - busybox's applets in place of the machine's tools, as
// a router has them, for the shell pieces' tests.
#pragma once

#include <string>

#include "frame/quoting.h"
#include "support/sandbox.h"

namespace testing_support {

// A folder under the root whose entries are busybox's applets of these
// names (blank separated), to put first on PATH.
inline std::string busybox_applets(const Sandbox &sandbox, const std::string &folder,
                                   const std::string &applets)
{
    const std::string dir = sandbox.path(folder);
    sandbox.shell("mkdir -p " + wg::shell_quote(dir) + " && for applet in " + applets +
                  "; do ln -sf \"$(command -v busybox)\" " + wg::shell_quote(dir) +
                  "/$applet; done");
    return dir;
}

} // namespace testing_support
