// routes.h - the route rule methods.
#pragma once

#include "frame/answer.h"
#include "frame/errors.h"
#include "frame/params.h"

namespace wg::routes {

// Each method checks its params before the store opens and returns an Error; only get_route_list
// fills its answer.
Error add_route(const Params &params, Answer &answer);
Error set_route(const Params &params, Answer &answer);
Error get_route_list(const Params &params, Answer &answer);
Error remove_route(const Params &params, Answer &answer);

} // namespace wg::routes
