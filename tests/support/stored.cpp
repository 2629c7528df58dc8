// stored.cpp - store reads for the suites.
#include "support/stored.h"

#include "frame/store.h"

namespace testing_support {

std::string stored(const std::string &path)
{
    wg::Store store{};
    return store.get(path, wg::width::whole);
}

} // namespace testing_support
