// tunnel.h - the tunnel methods: start and stop, status, settings.
#pragma once

#include <string>

#include "frame/answer.h"
#include "frame/errors.h"
#include "frame/params.h"

namespace wg::tunnel {

// tunnel.cpp
Error start(const Params &params, Answer &answer);
Error stop(const Params &params, Answer &answer);
// Makes the peer section the configured peer of a disabled tunnel when no
// peer is configured yet; false when that could not be saved.
bool configure_default_peer(const std::string &peer_section);

// status.cpp
Error get_status(const Params &params, Answer &answer);

// settings.cpp
Error set_setting(const Params &params, Answer &answer);
Error get_setting(const Params &params, Answer &answer);
Error set_proxy(const Params &params, Answer &answer);

} // namespace wg::tunnel
