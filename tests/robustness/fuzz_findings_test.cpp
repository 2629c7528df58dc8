// fuzz_findings_test.cpp - inputs the fuzz targets found, kept as cases of
// the normal suite so a fault once found stays found.
#include <gtest/gtest.h>

#include <string>

#include "providers/mullvad_registration.h"
#include "quci.h"
#include "robustness/robust_root.h"
#include "support/sandbox.h"

namespace robustness {
namespace {

using wg::providers::mullvad::judge_registration;
using wg::providers::mullvad::RegistrationKind;

// A registration answer whose address holds NUL bytes: the address check
// read it only up to the first NUL ("10.64.12.3" is an address), while the
// line kept the rest, so the answer was taken as an assignment and the
// group would store the address cut at the NUL, without its prefix and its
// IPv6 half. An answer with a control character in it is no address line.
// Disabled until the registration check refuses such a line.
TEST(FuzzFindings, RegistrationLineWithNulIsNoAddress)
{
    const std::string answer("10.64.12.3\0\0\0\0" "4/32,fc00:bbb:bb01::1:c221/82\n", 44);
    EXPECT_EQ(judge_registration(answer).kind, RegistrationKind::unusable);
    const std::string nul_in_ipv6("10.64.12.34/32,fc00::1\0/128", 27);
    EXPECT_EQ(judge_registration(nul_in_ipv6).kind, RegistrationKind::unusable);
}

// A package whose first command starts with a word written with an escape
// ("c\\onfig"): the reader kept such a word as a copy inside its word
// list and viewed that copy; reading the next word grew the list, the
// words moved, and the view was left pointing at freed memory, which the
// command's keyword was then compared with (a use after free under ASan).
TEST(FuzzFindings, EscapedFirstWordReadsBackWhole)
{
    testing_support::Sandbox sandbox;
    sandbox.write("/etc/config/wireguard",
             "c\\onfig groups 'group_1'\n\toption group_name 'Home'\n");
    quci_context *store = quci_init();
    char name[32] = "";
    EXPECT_EQ(quci_get(store, "wireguard.group_1.group_name", name, sizeof name), 0);
    EXPECT_STREQ(name, "Home");
    quci_free(store);
}

} // namespace
} // namespace robustness
