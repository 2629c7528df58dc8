// passwd_test.cpp - `rpc-host passwd`: the password comes from standard
// input and is kept only as a salted hash in a private file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "password.h"
#include "support/sandbox.h"

namespace {

mode_t mode_of(const std::string &path)
{
    struct stat info {};
    lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(WebPasswd, KeepsASaltedHashInAPrivateFile)
{
    testing_support::Sandbox box;
    testing_support::HostRun set = box.host({"passwd"}, "s3cret words\n");
    EXPECT_EQ(set.exit_code, 0) << set.err;
    const std::string record = box.read("/etc/wg_client/passwd");
    EXPECT_EQ(record.rfind("pbkdf2-sha256$600000$", 0), 0u) << record;
    EXPECT_EQ(record.find("s3cret"), std::string::npos);
    EXPECT_EQ(mode_of(box.path("/etc/wg_client")), 0700u);
    EXPECT_EQ(mode_of(box.path("/etc/wg_client/passwd")), 0600u);
    EXPECT_TRUE(host::password_matches(record, "s3cret words"));
    EXPECT_FALSE(host::password_matches(record, "s3cret words "));

    // A new password replaces the old one, with a new salt.
    EXPECT_EQ(box.host({"passwd"}, "s3cret words\n").exit_code, 0);
    const std::string renewed = box.read("/etc/wg_client/passwd");
    EXPECT_NE(renewed, record);
    EXPECT_TRUE(host::password_matches(renewed, "s3cret words"));
    EXPECT_EQ(box.shell("ls -A '" + box.path("/etc/wg_client") + "'"), "passwd\n");
}

TEST(WebPasswd, RefusesAnEmptyPasswordAndArguments)
{
    testing_support::Sandbox box;
    for (const std::string &input : {std::string(""), std::string("\n"), std::string("\r\n")}) {
        EXPECT_EQ(box.host({"passwd"}, input).exit_code, 2);
    }
    // A password on the command line would be visible to every user.
    EXPECT_EQ(box.host({"passwd", "hunter2"}, "").exit_code, 2);
    EXPECT_FALSE(box.exists("/etc/wg_client/passwd"));
}

TEST(WebPasswd, RecordsMadeBeforeStillMatch)
{
    // PBKDF2-HMAC-SHA256 of "password" with salt "salt" and 4096 rounds
    // (RFC 7914's vector, cut to 32 bytes), as any standard PBKDF2 makes it.
    const std::string record = "pbkdf2-sha256$4096$73616c74$"
                               "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a\n";
    EXPECT_TRUE(host::password_matches(record, "password"));
    EXPECT_FALSE(host::password_matches(record, "Password"));
}

TEST(WebPasswd, AnyMalformedRecordMatchesNothing)
{
    const std::string good = host::make_password_record("pw");
    ASSERT_FALSE(good.empty());
    const std::string fields = good.substr(good.find('$'));
    for (const std::string &record :
         {std::string(""), std::string("pw"), "sha1" + fields, std::string("pbkdf2-sha256$1$00$00"),
          std::string("pbkdf2-sha256$600000$zz$00"), std::string("pbkdf2-sha256$600000$0011$"),
          std::string("pbkdf2-sha256$99999999999$0011$0011"),
          good.substr(0, good.size() - 3) + "\n"}) {
        SCOPED_TRACE(record);
        EXPECT_FALSE(host::password_matches(record, "pw"));
    }
    EXPECT_TRUE(host::password_matches(good, "pw"));
}

} // namespace
