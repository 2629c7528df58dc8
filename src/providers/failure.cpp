// failure.cpp - answering a provider step's failure.
#include "providers/failure.h"

namespace wg::providers {

Error answer_failure(const Failed &failed, Answer &answer)
{
    if (!failed)
        return Error::none;
    // Without a failure the function has already returned, so the answer gets no `err_detail` and
    // stays exactly as the caller's step left it.
    answer.text("err_detail", failed->detail);
    return failed->error;
}

Failure save_failure() { return {Error::save_failed, "The configuration could not be saved."}; }

Failure key_failure() { return {Error::key_generation, "The wg tool could not make a key pair."}; }

} // namespace wg::providers
