// failure.h - how a provider step fails: the error number its method
// answers and one sentence of the cause in words (the provider refused the
// credentials, could not be reached, answered something unusable, and how),
// which the method answers as `err_detail` beside the error.
#pragma once

#include <optional>
#include <string>

#include "frame/answer.h"
#include "frame/errors.h"

namespace wg::providers {

struct Failure {
    Error error = Error::none;
    std::string detail;  // one sentence, ending in "."
};

// Empty when the step went through.
using Failed = std::optional<Failure>;

// `err_detail` into the answer, and the error number the method reports
// with it (Error::none when nothing failed).
Error answer_failure(const Failed &failed, Answer &answer);

// A package that could not be saved (30); no key pair from the wg tool (24).
Failure save_failure();
Failure key_failure();

} // namespace wg::providers
