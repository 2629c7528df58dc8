// peers.h - the peer methods: entered by hand, listed, removed.
#pragma once

#include "frame/answer.h"
#include "frame/errors.h"
#include "frame/params.h"

namespace wg::peers {

// peers.cpp
Error add_config(const Params &params, Answer &answer);
Error set_config(const Params &params, Answer &answer);

// listing.cpp
Error get_config_list(const Params &params, Answer &answer);
Error get_all_config_list(const Params &params, Answer &answer);

// removal.cpp
Error remove_config(const Params &params, Answer &answer);
Error clear_config_list(const Params &params, Answer &answer);
Error clear_user_pass(const Params &params, Answer &answer);
// The routine of the two above: every peer of a group, and the group's
// account credentials when clear_credentials is set.
Error clear_group(const Params &params, bool clear_credentials);

} // namespace wg::peers
