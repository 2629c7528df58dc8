// providers.h - the provider methods.
#pragma once

#include "frame/answer.h"
#include "frame/errors.h"
#include "frame/params.h"

namespace wg::providers {

// Three provider calls of one shape: params is read-only input, answer takes the output, the Error
// reports the outcome.
Error get_third_config(const Params &params, Answer &answer);
Error get_recommend_config(const Params &params, Answer &answer);
Error get_country_list(const Params &params, Answer &answer);

} // namespace wg::providers
