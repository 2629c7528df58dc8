// c_boundary.h - the exported provider steps that are not methods still
// let no exception reach their C callers: a failure inside gives the
// step's own failure result.
#pragma once

#include <utility>

namespace wg::provider {

template <class Result, class Body>
Result without_exceptions(Result failure, Body &&body) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

template <class Body>
void without_exceptions(Body &&body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (...) {
    }
}

} // namespace wg::provider
