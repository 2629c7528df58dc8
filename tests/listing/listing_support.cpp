// listing_support.cpp - shared steps of the listing and removal suites.
#include "listing_support.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

using namespace testing_support;

namespace listing_test {

std::string fixture_file(const std::string &name)
{
    std::ifstream in(source_path("tests/fixtures/listing/" + name), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_listing_package(const Sandbox &sandbox)
{
    sandbox.write("/etc/config/wireguard",
                  sandbox.read("/etc/config/wireguard") + fixture_file("peers"));
}

long long err_code(const Json &answer)
{
    json_t *code = json_object_get(answer.get(), "err_code");
    return code ? json_integer_value(code) : 0;
}

} // namespace listing_test
