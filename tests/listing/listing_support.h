// listing_support.h - the listing and removal suites' package: groups of
// each kind, their peers and route rules (tests/fixtures/listing/peers).
#pragma once

#include <string>

#include "support/sandbox.h"
#include "support/stored.h"

namespace listing_test {

using testing_support::fixture;

// Writes the installed package followed by the fixture's sections.
void write_listing_package(const testing_support::Sandbox &sandbox);

using testing_support::stored;

using testing_support::err_code;

} // namespace listing_test
