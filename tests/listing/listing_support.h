// listing_support.h - the listing and removal suites' package: groups of
// each kind, their peers and route rules (tests/fixtures/listing/peers).
#pragma once

#include <string>

#include "support/sandbox.h"

namespace listing_test {

// A file of tests/fixtures/listing.
std::string fixture_file(const std::string &name);

// Writes the installed package followed by the fixture's sections.
void write_listing_package(const testing_support::Sandbox &sandbox);

// An option or section type read through the store ("" when missing).
std::string stored(const std::string &path);

long long err_code(const testing_support::Json &answer);

} // namespace listing_test
