// groups.h - the group methods.
#pragma once

#include "frame/answer.h"
#include "frame/errors.h"
#include "frame/params.h"

namespace wg::groups {

// Declares the handlers that create, rename, remove and list groups; each returns an Error, and
// only listing fills the Answer.
Error add_group(const Params &params, Answer &answer);
Error set_group(const Params &params, Answer &answer);
Error remove_group(const Params &params, Answer &answer);
Error get_group_list(const Params &params, Answer &answer);

} // namespace wg::groups
