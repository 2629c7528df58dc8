// page_files_test.cpp - GET serves the page's own files with the headers
// that keep it from being framed or sniffed, and nothing else: never
// through a link beneath the page's folder, whatever the kernel offers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "serve_static.h"
#include "web_server.h"

namespace web_testing {
namespace {

// A page folder of a plain page, a folder of scripts, and links: to a file
// and a folder beneath it, and to a secret above it.
struct LinkedFolder {
    explicit LinkedFolder(const testing_support::Sandbox &box) : dir(box.path("/www"))
    {
        box.write("/www/index.html", "<html>linked</html>", 0644);
        box.write("/www/js/app.js", "app();", 0644);
        box.write("/secret/key.js", "secret();", 0600);
        symlink("index.html", (dir + "/alias.html").c_str());
        symlink("js", (dir + "/scripts").c_str());
        symlink(box.path("/secret").c_str(), (dir + "/outside").c_str());
        symlink(box.path("/secret/key.js").c_str(), (dir + "/js/key.js").c_str());
        mkfifo((dir + "/js/pipe.js").c_str(), 0644);
    }
    std::string dir;
};

TEST(WebPageFiles, ThePageIsServedWithItsHeaders)
{
    WebServer server;
    HttpAnswer index = http_request(server.port(), "GET", "/");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.headers["content-type"], "text/html; charset=utf-8");
    EXPECT_NE(index.body.find("<html"), std::string::npos);
    EXPECT_NE(index.headers["content-security-policy"].find("default-src 'self'"), std::string::npos);
    EXPECT_EQ(index.headers["x-frame-options"], "DENY");
    EXPECT_EQ(index.headers["x-content-type-options"], "nosniff");
    EXPECT_EQ(http_request(server.port(), "GET", "/app.js").headers["content-type"],
              "text/javascript; charset=utf-8");
    EXPECT_EQ(http_request(server.port(), "GET", "/style.css").status, 200);
}

TEST(WebPageFiles, NothingButPageFilesIsServed)
{
    WebServer server;
    // A body on a page request is read and dropped.
    EXPECT_EQ(send_request(server.port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                          "Content-Length: 5\r\n\r\nhello")
                  .status,
              200);
    for (const char *path : {"/../CMakeLists.txt", "/..%2fCMakeLists.txt", "/%2e%2e/README.md",
                             "/.hidden.js", "/demo.sh", "/missing.html", "//etc/passwd",
                             "/index.html/", "/rpc"}) {
        SCOPED_TRACE(path);
        HttpAnswer answer = http_request(server.port(), "GET", path);
        EXPECT_NE(answer.status, 200);
        EXPECT_EQ(answer.body.find("project("), std::string::npos);
    }
}

TEST(WebPageFiles, NoLinkBeneathThePageFolderIsFollowed)
{
    testing_support::Sandbox box;
    LinkedFolder folder(box);
    WebServer server(WebServer::Options{true, {}, folder.dir, ""});
    const std::vector<std::pair<const char *, int>> paths = {
        {"/", 200},           {"/js/app.js", 200},      {"/alias.html", 404},
        {"/scripts/app.js", 404}, {"/outside/key.js", 404}, {"/js/key.js", 404},
        {"/js/pipe.js", 404},
    };
    for (const auto &[path, status] : paths) {
        SCOPED_TRACE(path);
        HttpAnswer answer = http_request(server.port(), "GET", path);
        EXPECT_EQ(answer.status, status);
        EXPECT_EQ(answer.body.find("secret"), std::string::npos);
    }
}

TEST(WebPageFiles, TheWalkWithoutOpenat2RefusesLinksAlike)
{
    testing_support::Sandbox box;
    LinkedFolder folder(box);
    const int dir = open(folder.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    struct Path {
        const char *path;
        bool opens;
        bool plain;  // a page path: openat2 is given only such
    };
    const std::vector<Path> paths = {
        {"index.html", true, true},       {"js/app.js", true, true},
        {"alias.html", false, true},      {"scripts/app.js", false, true},
        {"outside/key.js", false, true},  {"js/key.js", false, true},
        {"missing.js", false, true},      {"js/../index.html", false, false},
        {"./index.html", false, false},   {"js//app.js", false, false},
    };
    for (const Path &path : paths) {
        SCOPED_TRACE(path.path);
        EXPECT_EQ(host::open_beneath_walking(dir, path.path).valid(), path.opens);
        if (path.plain) {
            EXPECT_EQ(host::open_beneath(dir, path.path).valid(), path.opens);
        }
    }
    close(dir);
}

// Copies rpc-host into PREFIX/bin as it runs here: the binary itself, or,
// in a build run under an emulator, the real binary beside its wrapper,
// pointed at the copy (the binary finds its folder by /proc/self/exe).
void install_host(const testing_support::Sandbox &prefix)
{
    const std::string built = testing_support::build_path("rpc-host");
    const std::string real = testing_support::build_path(".rpc-host.aarch64");
    const std::string bin = prefix.path("/bin");
    int status = -1;
    if (access(real.c_str(), F_OK) == 0)
        prefix.shell("mkdir -p '" + bin + "' && cp '" + real + "' '" + bin + "/.rpc-host.aarch64' && sed 's|" +
                         real + "|" + bin + "/.rpc-host.aarch64|' '" + built + "' > '" + bin +
                         "/rpc-host' && chmod 755 '" + bin + "/rpc-host'",
                     &status);
    else
        prefix.shell("mkdir -p '" + bin + "' && cp '" + built + "' '" + bin + "/rpc-host'", &status);
    ASSERT_EQ(status, 0);
}

TEST(WebPageFiles, ThePageIsFoundWhereItIsInstalled)
{
    // An installed layout: PREFIX/bin/rpc-host and PREFIX/share/wg_client/www.
    testing_support::Sandbox prefix;
    prefix.write("/share/wg_client/www/index.html", "<html>installed</html>", 0644);
    install_host(prefix);
    {
        WebServer server(WebServer::Options{true, {}, "", prefix.path("/bin/rpc-host")});
        EXPECT_EQ(http_request(server.port(), "GET", "/").body, "<html>installed</html>");
    }
    // Beside the binary comes first.
    prefix.write("/bin/www/index.html", "<html>beside</html>", 0644);
    {
        WebServer server(WebServer::Options{true, {}, "", prefix.path("/bin/rpc-host")});
        EXPECT_EQ(http_request(server.port(), "GET", "/").body, "<html>beside</html>");
    }
    // Without either the server says where it looked.
    prefix.shell("rm -r '" + prefix.path("/bin/www") + "' '" + prefix.path("/share") + "'");
    int status = 0;
    const std::string said = prefix.shell("'" + prefix.path("/bin/rpc-host") +
                                          "' serve --listen 127.0.0.1:0 2>&1", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(said.find("/bin/www nor in"), std::string::npos) << said;
    EXPECT_NE(said.find("give its folder with --web DIR"), std::string::npos) << said;
}

} // namespace
} // namespace web_testing
