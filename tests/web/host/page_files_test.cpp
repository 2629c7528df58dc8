// page_files_test.cpp - GET serves the page's own files with the headers
// that keep it from being framed or sniffed, and nothing else.
#include <gtest/gtest.h>

#include "web_server.h"

namespace web_testing {
namespace {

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
    for (const char *path : {"/../CMakeLists.txt", "/..%2fCMakeLists.txt", "/%2e%2e/README.md",
                             "/.hidden.js", "/demo.sh", "/missing.html", "//etc/passwd",
                             "/index.html/", "/rpc"}) {
        SCOPED_TRACE(path);
        HttpAnswer answer = http_request(server.port(), "GET", path);
        EXPECT_NE(answer.status, 200);
        EXPECT_EQ(answer.body.find("project("), std::string::npos);
    }
}

} // namespace
} // namespace web_testing
