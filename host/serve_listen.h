// serve_listen.h - the server's listening socket, bound exclusively: no
// SO_REUSEPORT, so a second server on a taken port fails instead of
// sharing the port's connections (and its logins) with the first.
#pragma once

#include <string>

#include "common/unique_fd.h"

namespace host {

struct Listener {
    common::UniqueFd socket;
    int port = 0;  // the bound port, also when the system picked it
};

// Binds address:port (port 0: any free one) and listens with the system's
// full backlog. Invalid with the reason in error ("address in use", ...).
Listener listen_exclusively(const std::string &address, int port, std::string &error);

} // namespace host
