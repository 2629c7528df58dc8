// upload_test.cpp - POST /upload: only a live session's file with a plain
// name and within the cap lands in ROOT/tmp/wg_upload, never through a link.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "web_server.h"

namespace web_testing {
namespace {

using testing_support::Json;

// Body for the uploads whose content is incidental. The expected size is taken from its length and
// the stored file is compared with it byte for byte, so it can be edited without touching the
// checks.
const std::string sample_conf = "[Interface]\nPrivateKey = x\nAddress = 10.0.0.2/32\n";

// The session travels as a form field beside the file, not as a header. The name goes into the
// form unchecked, so a test can send names that an ordinary client would refuse.
HttpAnswer upload(const WebServer &server, const std::string &session, const std::string &name,
                  const std::string &content)
{
    MultipartBody form = multipart({{"session", session}}, name, content);
    return http_request(server.port(), "POST", "/upload", form.body, form.content_type);
}

// Answers an empty string when the body is not JSON or carries no error message, because the
// jansson getters accept null and pass it on. A search for a non-empty reason then fails the test
// instead of crashing it.
std::string error_message(const HttpAnswer &answer)
{
    Json parsed = testing_support::parse_json(answer.body);
    json_t *message = json_object_get(json_object_get(parsed.get(), "error"), "message");
    return json_is_string(message) ? json_string_value(message) : "";
}

// Uses lstat, so a link reports its own mode and not its target's. The zeroed struct makes a
// missing path answer 0, which matches neither 0700 nor 0600. The mask drops the file type but
// keeps the setuid, setgid and sticky bits.
mode_t mode_of(const std::string &path)
{
    struct stat info {};
    lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(WebUpload, APlainNameLandsInThePrivateUploadFolder)
{
    WebServer server;
    const std::string session = server.login();
    // An apostrophe, spaces and parentheses are all allowed in a plain name and must come back
    // unchanged, both in the answer and on disk.
    HttpAnswer answer = upload(server, session, "it's home (1).conf", sample_conf);
    EXPECT_EQ(answer.status, 200) << answer.body;
    // Compared as exact text, so key order and spacing count too. With the 49 bytes of sample_conf
    // the answer ends in "size":49}}.
    EXPECT_EQ(answer.body, R"({"result":{"filename":"it's home (1).conf","size":)" +
                               std::to_string(sample_conf.size()) + "}}");
    EXPECT_EQ(server.sandbox().read("/tmp/wg_upload/it's home (1).conf"), sample_conf);
    EXPECT_EQ(mode_of(server.sandbox().path("/tmp/wg_upload")), 0700u);
    EXPECT_EQ(mode_of(server.sandbox().path("/tmp/wg_upload/it's home (1).conf")), 0600u);

    // The module finds it where check_config looks.
    Json checked = server.call(session, "check_config",
                               R"({"group_id":1,"filename":"it's home (1).conf"})");
    EXPECT_NE(json_object_get(checked.get(), "unpassed"), nullptr)
        << testing_support::dump_json(checked.get());

    // The same name again replaces the file.
    EXPECT_EQ(upload(server, session, "b.conf", "one").status, 200);
    EXPECT_EQ(upload(server, session, "b.conf", "two").status, 200);
    // Appending would give "onetwo" and keeping the first file would give "one", so only a real
    // replacement passes.
    EXPECT_EQ(server.sandbox().read("/tmp/wg_upload/b.conf"), "two");
}

TEST(WebUpload, NamesThatAreNoPlainNameAreRefused)
{
    WebServer server;
    const std::string session = server.login();
    // The reason is a fragment of the expected error message. It ties each refusal to its own
    // cause, so a name turned down by the wrong check still fails the test.
    struct Case {
        std::string name;
        const char *reason;
    };
    const std::vector<Case> cases = {
        {"../escape.conf", "path"},
        {"..", "plain name"},
        {".", "plain name"},
        {"sub/peer.conf", "path"},
        {"/etc/passwd", "path"},
        {"C:\\Users\\me\\peer.conf", "path"},
        {"", "no name"},
        {"tab\there.conf", "control character"},
        {"bad\xff.conf", "UTF-8"},
        {std::string(241, 'a'), "240 bytes"},
    };
    for (const Case &refused : cases) {
        SCOPED_TRACE(refused.name);
        HttpAnswer answer = upload(server, session, refused.name, sample_conf);
        EXPECT_EQ(answer.status, 400);
        EXPECT_NE(error_message(answer).find(refused.reason), std::string::npos) << answer.body;
    }
    // Joined to /tmp/wg_upload, "../escape.conf" would resolve to this path, one level up.
    EXPECT_FALSE(server.sandbox().exists("/tmp/escape.conf"));
    // The -A option also lists dot files, so a leftover temporary file would show. A folder that
    // was never created gives the same empty output, as the error text is discarded. This has to
    // run before the 240-byte name below is accepted.
    EXPECT_EQ(server.sandbox().shell("ls -A '" + server.sandbox().path("/tmp/wg_upload") +
                                     "' 2>/dev/null"),
              "");
    // 240 bytes still fit the module's path buffer.
    EXPECT_EQ(upload(server, session, std::string(240, 'a'), sample_conf).status, 200);
}

TEST(WebUpload, NeedsALiveSessionAndAFileWithinTheCap)
{
    WebServer server;
    const std::string session = server.login();
    // One extra character on a live token: a comparison of only the leading part would let it in.
    HttpAnswer stranger = upload(server, session + "0", "peer.conf", sample_conf);
    EXPECT_EQ(stranger.status, 403);
    EXPECT_NE(error_message(stranger).find("Access denied"), std::string::npos);

    // The session is valid here, so the refusal can only come from the missing file and form type.
    HttpAnswer no_file = http_request(server.port(), "POST", "/upload", "session=" + session,
                                      "application/x-www-form-urlencoded");
    EXPECT_EQ(no_file.status, 400);
    EXPECT_NE(error_message(no_file).find("a form with session and file is required"),
              std::string::npos) << no_file.body;

    // A form that stops inside its file is not placed.
    MultipartBody form = multipart({{"session", session}}, "cut.conf", sample_conf);
    // The last "\r\n--" starts the closing boundary. Cutting there keeps the part headers and the
    // whole content and loses only the proof that the file has ended.
    const std::string cut = form.body.substr(0, form.body.rfind("\r\n--"));
    HttpAnswer cut_off = http_request(server.port(), "POST", "/upload", cut, form.content_type);
    EXPECT_EQ(cut_off.status, 400);
    EXPECT_NE(error_message(cut_off).find("cut off"), std::string::npos) << cut_off.body;
    EXPECT_FALSE(server.sandbox().exists("/tmp/wg_upload/cut.conf"));

    // Just over the cap inside the form, and far over the server's limit.
    for (std::size_t size : {std::size_t{1024 * 1024 + 1}, std::size_t{3 * 1024 * 1024}}) {
        SCOPED_TRACE(size);
        HttpAnswer big = upload(server, session, "big.zip", std::string(size, 'z'));
        // The two sizes meet different limits: 1048577 bytes is under 2 MiB and gets 400, while
        // 3145728 bytes is over it and gets 413. Both must give the same message.
        EXPECT_EQ(big.status, size > 2 * 1024 * 1024 ? 413 : 400);
        EXPECT_NE(error_message(big).find("larger than the upload limit"), std::string::npos)
            << big.body;
    }
    EXPECT_FALSE(server.sandbox().exists("/tmp/wg_upload/big.zip"));
    // This is the name the request with the wrong session used, so that refusal must have left
    // nothing behind either.
    EXPECT_FALSE(server.sandbox().exists("/tmp/wg_upload/peer.conf"));
}

TEST(WebUpload, PlantedLinksAreNeverFollowed)
{
    WebServer server;
    const std::string session = server.login();
    const testing_support::Sandbox &box = server.sandbox();
    box.write("/elsewhere/keep", "precious");

    // The upload folder itself is a link: refused, the target untouched.
    symlink(box.path("/elsewhere").c_str(), box.path("/tmp/wg_upload").c_str());
    // The name matches the file behind the link, so following the link would overwrite "precious".
    HttpAnswer through_folder = upload(server, session, "keep", "overwritten");
    EXPECT_EQ(through_folder.status, 400);
    EXPECT_NE(error_message(through_folder).find("not a directory of ours"), std::string::npos);
    EXPECT_EQ(box.read("/elsewhere/keep"), "precious");
    // Removes the link itself and leaves its target. Without this the mkdir below would fail,
    // because the name would still be taken.
    unlink(box.path("/tmp/wg_upload").c_str());

    // A link at the file's name inside a real folder is replaced, not written through.
    mkdir(box.path("/tmp/wg_upload").c_str(), 0755);
    symlink(box.path("/elsewhere/keep").c_str(), box.path("/tmp/wg_upload/peer.conf").c_str());
    EXPECT_EQ(upload(server, session, "peer.conf", sample_conf).status, 200);
    EXPECT_EQ(box.read("/elsewhere/keep"), "precious");
    // Together with the check above, this tells replacing from writing through: a write through
    // the link would make both paths read as sample_conf.
    EXPECT_EQ(box.read("/tmp/wg_upload/peer.conf"), sample_conf);
    // A folder left at 0755 by someone else's mkdir is made private again.
    EXPECT_EQ(mode_of(box.path("/tmp/wg_upload")), 0700u);
}

} // namespace
} // namespace web_testing
