// listing_support.cpp - shared steps of the listing and removal suites.
#include "listing_support.h"

using namespace testing_support;

namespace listing_test {

void write_listing_package(const Sandbox &sandbox)
{
    sandbox.write("/etc/config/wireguard",
                  sandbox.read("/etc/config/wireguard") + fixture("listing/peers"));
}

} // namespace listing_test
