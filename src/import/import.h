// import.h - the import methods.
#pragma once

#include "frame/answer.h"
#include "frame/errors.h"
#include "frame/params.h"

namespace wg::import {

Error check_config(const Params &params, Answer &answer);
Error confirm_config(const Params &params, Answer &answer);

} // namespace wg::import
