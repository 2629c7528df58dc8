// Method frame: parameter readers, error reporting and the quoting functions.
#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "exports/boundary.h"
#include "frame/errors.h"
#include "frame/numbers.h"
#include "frame/params.h"
#include "frame/quoting.h"
#include "support/sandbox.h"
#include "wg_client.h"

using testing_support::parse_json;

namespace {

// The params of one JSON text, read as a method reads them.
struct ParamsOf {
    // The members initialize in declaration order, so object has to stay above params: params is
    // built from the pointer object holds, and object keeps the JSON alive for as long as params
    // reads it.
    explicit ParamsOf(const char *json) : object(parse_json(json)), params(object.get()) {}
    testing_support::Json object;
    wg::Params params;
};

// The temporary ParamsOf lives until the end of the full expression, so the value is read out
// before the JSON behind it is released.
int integer_of(const char *json) { return ParamsOf(json).params.integer("v"); }
bool on_of(const char *json) { return ParamsOf(json).params.on("v"); }
std::optional<std::string> text_of(const char *json) { return ParamsOf(json).params.text("v"); }

} // namespace

TEST(Params, PresenceIsAKeyLookupWhateverTheType)
{
    // "flag" is null on purpose: a null value still counts as a key that is there.
    const ParamsOf read(R"({"group_id":"7","flag":null,"n":3})");
    EXPECT_TRUE(read.params.has("group_id"));
    EXPECT_TRUE(read.params.has("flag"));
    EXPECT_FALSE(read.params.has("peer_id"));
    EXPECT_TRUE(read.params.has_all({"group_id", "n"}));
    // One absent key is enough to fail has_all, even when the other is present.
    EXPECT_FALSE(read.params.has_all({"group_id", "peer_id"}));
}

TEST(Params, IntegersReadAsInt32OrZero)
{
    // 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits; -2147483649 is one below
    // INT_MIN and would become INT_MAX. Both have to read as 0, as a string, a fraction or a
    // missing key does.
    struct Case {
        const char *json;
        int expected;
    } cases[] = {
        {R"({"v":42})", 42},
        {R"({"v":-5})", -5},
        {R"({"v":"42"})", 0},
        {R"({"v":4.5})", 0},
        {R"({"v":true})", 0},
        {R"({"v":2147483647})", INT_MAX},
        {R"({"v":-2147483648})", INT_MIN},
        // Beyond the range it must not wrap into a small number.
        {R"({"v":4294967297})", 0},
        {R"({"v":-2147483649})", 0},
        {R"({})", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(integer_of(c.json), c.expected) << c.json;
}

TEST(Params, BooleansOnlyForJsonTrue)
{
    EXPECT_TRUE(on_of(R"({"v":true})"));
    // Neither the number 1 nor the string "true" switches an option on, and a missing key reads as
    // off.
    for (const char *json : {R"({"v":false})", R"({"v":1})", R"({"v":"true"})", R"({})"})
        EXPECT_FALSE(on_of(json)) << json;
}

TEST(Params, TextOnlyFromStringsWithoutNul)
{
    EXPECT_EQ(text_of(R"({"v":"Bob's VPN"})"), "Bob's VPN");
    // An empty string is a value of its own, distinct from the nullopt given for a wrong type.
    EXPECT_EQ(text_of(R"({"v":""})"), "");
    EXPECT_FALSE(text_of(R"({"v":5})"));
    EXPECT_FALSE(text_of(R"({"v":{}})"));
    EXPECT_FALSE(text_of(R"({"v":"a\u0000b"})"));
}

TEST(ErrorReporting, MessageThenCodeAndReturnZero)
{
    // Builds a method that does nothing but return the given error. The inner lambda captures it
    // by value because it outlives the outer call.
    const auto body = [](wg::Error error) {
        return [error](const wg::Params &, wg::Answer &) { return error; };
    };
    auto result = testing_support::Json(json_object());
    // The return value is 0 even for a failed method, so a caller learns of the failure only from
    // the members of the result.
    EXPECT_EQ(wg::exports::run_method(body(wg::Error::missing_param), nullptr, result.get()), 0);
    const char *first_key = json_object_iter_key(json_object_iter(result.get()));
    EXPECT_STREQ(first_key, "err_msg");
    EXPECT_EQ(json_integer_value(json_object_get(result.get(), "err_code")), 20001011);
    EXPECT_STREQ(json_string_value(json_object_get(result.get(), "err_msg")), "Missing required parameter");

    auto ok = testing_support::Json(json_object());
    wg::exports::run_method(body(wg::Error::none), nullptr, ok.get());
    // Success adds no member at all, not even a zero code.
    EXPECT_EQ(json_object_size(ok.get()), 0u);

    // An exception must not leave run_method; it is turned into an error code of its own.
    auto thrown = testing_support::Json(json_object());
    wg::exports::run_method(
        [](const wg::Params &, wg::Answer &) -> wg::Error { throw std::runtime_error("x"); },
        nullptr, thrown.get());
    EXPECT_EQ(json_integer_value(json_object_get(thrown.get(), "err_code")), 20001030);
}

TEST(Quoting, EscapeSingleQuote)
{
    // The size counts the terminating NUL, and a quote grows to four bytes. For "ab'c" that is 2 +
    // 4 + 1 = 7 bytes up to the quote, so size 6 stops at "ab", 7 keeps the quote but drops "c",
    // and 8 holds everything.
    struct Case {
        const char *source;
        size_t size;
        const char *expected;
    } cases[] = {
        {"a'b", 128, "a'\\''b"},
        {"", 128, ""},
        {"abcdef", 4, "abc"},
        // A quote whose form would not fit is left out whole: the text
        // never ends inside an open quote form.
        {"ab'c", 6, "ab"},
        {"ab'c", 7, "ab'\\''"},
        {"ab'c", 8, "ab'\\''c"},
        {"'", 1, ""},
    };
    for (const Case &c : cases) {
        char out[256];
        // The filler makes a stray write visible: the byte just behind the permitted size must
        // still be 'X' after the call.
        std::memset(out, 'X', sizeof out);
        escape_single_quote(c.source, out, c.size);
        EXPECT_STREQ(out, c.expected) << c.source << " size " << c.size;
        EXPECT_EQ(out[c.size], 'X') << "wrote past size";
    }
}

TEST(Quoting, BackslashAndIncreaseEscape)
{
    char out[64];
    // backslash takes no size, so the buffer must have room for the growth: these 5 characters
    // become 8 and a NUL.
    backslash("a (b)", out);
    EXPECT_STREQ(out, "a\\ \\(b\\)");

    // Only the double quote, the backslash and the backtick gain a backslash here; the dollar sign
    // and the single quote pass unchanged.
    wg_increase_escape_function("$'\"\\`", out, sizeof out);
    EXPECT_STREQ(out, "$'\\\"\\\\\\`");

    char small[8];
    std::memset(small, 'X', sizeof small);
    // Each quote needs two bytes, so size 5 holds two escaped quotes and the NUL.
    wg_increase_escape_function("\"\"\"\"\"\"", small, 5);
    EXPECT_STREQ(small, "\\\"\\\"");
    EXPECT_EQ(small[5], 'X');
}

TEST(Quoting, WholeForms)
{
    // The quoted word is closed, an escaped quote is added outside it, and a new quoted word is
    // opened.
    EXPECT_EQ(wg::shell_quote("it's"), "'it'\\''s'");
    EXPECT_EQ(wg::shell_quote("default dev eth0 #"), "'default dev eth0 #'");
    EXPECT_TRUE(wg::escaped_fits("abc", 4));
    EXPECT_FALSE(wg::escaped_fits("abcd", 4));
    // "a'" needs 1 + 4 bytes and the NUL, so 6 is the smallest size that fits.
    EXPECT_FALSE(wg::escaped_fits("a'", 5));
    EXPECT_TRUE(wg::escaped_fits("a'", 6));
}

TEST(Numbers, SignAndLeadingDigits)
{
    // Reading stops at the first character that is no digit, and a leading space is skipped. A
    // number too large for int gives 0 rather than a clamped or wrapped value.
    struct Case {
        const char *text;
        int expected;
    } cases[] = {{"42", 42}, {"-7x", -7}, {"+3", 3}, {"", 0}, {"abc", 0},
                 {"007", 7}, {"99999999999", 0}, {" 12", 12}};
    for (const Case &c : cases)
        EXPECT_EQ(wg::read_number(c.text), c.expected) << c.text;
}
