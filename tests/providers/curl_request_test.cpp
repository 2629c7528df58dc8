// The one curl runner: what the provider receives of each form value, and
// which answers count as answers.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "provider_world.h"
#include "support/closed_port.h"
#include "providers/curl_request.h"

using namespace provider_tests;
using wg::providers::CurlRequest;
using wg::providers::fetch;

namespace {

// The fields are curl's options, the URL, the form values and whether an HTTP error status is a
// failure. The third member of a form value asks for percent-encoding, so one request shows the
// same text sent both raw and encoded.
CurlRequest post(const std::string &url, const std::string &plain, const std::string &encoded)
{
    return {"-sSL", url, {{"plain", plain, false}, {"encoded", encoded, true}}, false};
}

} // namespace

TEST(CurlRequest, FormValuesReachTheProviderByteForByte)
{
    World world;
    world.fake.set_answer("/form", text_answer("ok"));
    // Many of these mean something to a shell, a curl config file or curl's data options: quotes,
    // line ends, a leading @ or #, or a final backslash that could swallow a closing quote.
    const char *values[] = {
        "1234567890123456", "o'brien", "say \"hi\"", "back\\slash", "two\nlines", "cr\rlf",
        "tab\there", "Malmö", "@/etc/passwd", "a=b&c=d", "-K /etc/shadow", " blank ends ",
        "#not a comment", "%41", "", "trailing\\",
    };
    for (const std::string value : values) {
        std::optional<std::string> answer =
            fetch(post(world.fake.base_url() + "/form", value, value)).answer;
        // The test has to stop here on a failed fetch, because the next line dereferences the
        // optional.
        ASSERT_TRUE(answer) << value;
        EXPECT_EQ(*answer, "ok");
        const provider_fake::Request request = world.fake.requests().back();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.body, "plain=" + value + "&encoded=" + url_encoded(value)) << value;
    }
}

TEST(CurlRequest, AGetCarriesNoBody)
{
    World world;
    world.fake.set_answer("/list", json_answer("[]"));
    // The empty form list makes this a GET, and -g keeps curl from expanding brackets in the URL.
    ASSERT_EQ(fetch({"-gLsS", world.fake.base_url() + "/list", {}, true}).answer, "[]");
    EXPECT_EQ(world.fake.requests().back().line(), "GET /list");
}

// Each answer that does not count says why, in the words a detail shows.
TEST(CurlRequest, OnlyWholeAnswersWithinTheCapCount)
{
    // The cap is inclusive: max_answer_bytes bytes still count, one more does not.
    struct Case {
        const char *what;
        provider_fake::Answer answer;
        bool fail_on_http_error;
        const char *failure;  // "" for an answer that counts
    } cases[] = {
        {"exactly the cap", text_answer(std::string(wg::providers::max_answer_bytes, 'x')), false, ""},
        {"one byte over", text_answer(std::string(wg::providers::max_answer_bytes + 1, 'x')), false,
         "answered more than 1 MiB"},
        {"error page read as text", html_error_page(), false, ""},
        {"error page with --fail", html_error_page(), true, "answered with an HTTP error"},
        {"cut off midway", {200, "{\"status\":\"success\"}", "application/json", true}, false,
         "broke off its answer"},
        {"empty", text_answer(""), false, ""},
    };
    World world;
    for (const Case &c : cases) {
        world.fake.set_answer("/answer", c.answer);
        const wg::providers::Fetched fetched =
            fetch({"-sSL", world.fake.base_url() + "/answer", {}, c.fail_on_http_error});
        EXPECT_EQ(fetched.failure, c.failure) << c.what;
        // An empty body is an answer that is present but empty, so callers must test has_value()
        // and not the text.
        ASSERT_EQ(fetched.answer.has_value(), *c.failure == '\0') << c.what;
        if (fetched.answer) {
            EXPECT_EQ(*fetched.answer, c.answer.body) << c.what;
        }
    }
}

TEST(CurlRequest, ADeadEndpointGivesNoAnswer)
{
    testing_support::ClosedPort dead;
    const wg::providers::Fetched fetched =
        fetch({"-sSL", dead.url() + "/wg/", {{"account", "1", false}}, false});
    EXPECT_FALSE(fetched.answer);
    EXPECT_EQ(fetched.failure, "could not be reached");
}

TEST(CurlRequest, TheUsersCurlrcAddsNothing)
{
    World world;
    world.fake.set_answer("/form", text_answer("ok"));
    world.sandbox.write("/.curlrc", "data = \"curlrc=read\"\n");
    // setenv may invalidate the pointer getenv returned, so the text is copied first; afterwards
    // old_home is only tested for null.
    const char *old_home = std::getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";
    setenv("HOME", world.sandbox.root().c_str(), 1);
    std::optional<std::string> answer = fetch(post(world.fake.base_url() + "/form", "a", "b")).answer;
    // HOME is put back before the assertion, since a failing ASSERT_TRUE returns at once and would
    // leave later tests with the sandbox's HOME.
    if (old_home)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
    ASSERT_TRUE(answer);
    EXPECT_EQ(world.fake.requests().back().body, "plain=a&encoded=b");
}
