// The platform utility library: input checks, commands and hooks.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "qx_utils.h"
#include "support/sandbox.h"

using testing_support::parse_json;
using testing_support::Sandbox;

// Checks a C helper library through its return codes, its output buffers and the traces its
// commands leave. The tests share no state: each one that touches files or platform commands makes
// its own Sandbox, and the rest pass literals and local arrays. Where a helper starts something,
// the return value is only half the check, and the test then looks in the sandbox's log or files
// for proof that the command ran.
TEST(RceRisk, TableOfParams)
{
    struct Case {
        const char *json;
        int risky;
    } cases[] = {
        {R"j({"name":"Home (NL)"})j", 0},
        {R"j({"name":"Bob's VPN","dns":"1.1.1.1, 8.8.8.8"})j", 0},
        {R"j({"end_point":"[2001:db8::1]:51820","path":"/a/b"})j", 0},
        {R"j({"name":"Malmö \"x\""})j", 0},
        {R"j({"n":5,"b":true,"z":null})j", 0},
        {R"j({"name":"a`id`"})j", 1},
        {R"j({"name":"$(reboot)"})j", 1},
        {R"j({"name":"a;b"})j", 1},
        {R"j({"name":"a|b"})j", 1},
        {R"j({"name":"a&b"})j", 1},
        {R"j({"name":"a<b"})j", 1},
        {R"j({"name":"a>b"})j", 1},
        {R"j({"name":"line\nbreak"})j", 1},
        {R"j({"name":"cr\r"})j", 1},
        {R"j({"name":"tab\t"})j", 1},
        {R"j({"name":"nul\u0000"})j", 1},
        {R"j({"name":"del\u007f"})j", 1},
        {R"j({"a;b":"key is checked"})j", 1},
        {R"j({"outer":{"inner":["ok","$x"]}})j", 1},
        {R"j({"list":[1,2,{"k":"v"}]})j", 0},
    };
    // The parsed object lives until the end of the whole expression, so the borrowed pointer holds
    // during the call.
    for (const Case &c : cases)
        EXPECT_EQ(is_rce_risk(parse_json(c.json).get()), c.risky) << c.json;
}

TEST(TextChecks, LengthAndTrim)
{
    // The limit is inclusive: three characters pass a limit of 3, four do not.
    EXPECT_EQ(check_string_length("abc", 3), 0);
    EXPECT_NE(check_string_length("abcd", 3), 0);
    EXPECT_NE(check_string_length(nullptr, 3), 0);

    // A writable array, because a string literal must not be modified.
    char padded[] = "  \t name \n";
    EXPECT_STREQ(trim_string(padded), "name");
    char blanks[] = "   ";
    EXPECT_STREQ(trim_string(blanks), "");
    EXPECT_EQ(trim_string(nullptr), nullptr);
}

TEST(ShellCommand, CapturesOutputWithinSize)
{
    char buf[8];
    std::memset(buf, 'X', sizeof buf);
    // Size 5 leaves room for "abcd" and the terminator at buf[4]; buf[5] must keep its X. Cut
    // output still returns 0.
    EXPECT_EQ(getShellCommandReturn("printf 'abcdefghijk'", buf, 5), 0);
    EXPECT_STREQ(buf, "abcd");
    EXPECT_EQ(buf[5], 'X');

    char line[64] = {};
    getShellCommandReturn("echo hello", line, sizeof line);
    EXPECT_STREQ(line, "hello\n");
    // The exit code itself comes back, not the raw wait status, which would be 768.
    EXPECT_EQ(getShellCommandReturn("exit 3", line, sizeof line), 3);
}

TEST(ShellCommand, TimesOutAHungCommand)
{
    char buf[64] = {};
    // The shell and its child are killed together; the call comes back.
    int status = getShellCommandReturnTimeout("echo started; sleep 30; echo never", buf,
                                              sizeof buf, 300);
    // SIGKILL is 9, so the status is 137, as a shell reports it.
    EXPECT_EQ(status, 128 + SIGKILL);
    EXPECT_STREQ(buf, "started\n");
}

TEST(ForkExec, LeavesNoZombieAndRunsDetached)
{
    Sandbox sandbox;
    std::string marker = sandbox.path("/tmp/ran");
    ASSERT_EQ(fork_exec(("sleep 0.2; echo done > '" + marker + "'").c_str()), 0);
    // The intermediate child is reaped inside fork_exec: nothing is left
    // for this process to collect, before or after the command ends.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    // ECHILD means no child exists at all; a direct child still sleeping would have made waitpid
    // return 0.
    EXPECT_EQ(errno, ECHILD);
    // Waits at most 300 times 10 ms, about 3 seconds.
    for (int i = 0; i < 300 && !sandbox.exists("/tmp/ran"); ++i)
        usleep(10000);
    EXPECT_EQ(sandbox.read("/tmp/ran"), "done\n");
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(Hooks, ReloadsRunTheInitScripts)
{
    Sandbox sandbox;
    EXPECT_EQ(platform_network_reload(), 0);
    EXPECT_TRUE(sandbox.wait_for_log("/etc/init.d/network reload"));
    EXPECT_EQ(update_killswitch_policy(), 0);
    EXPECT_TRUE(sandbox.wait_for_log("/etc/init.d/killswitch reload"));
}

TEST(Hooks, BusCallAnswersOrNull)
{
    Sandbox sandbox;
    char *answer = nullptr;
    EXPECT_NE(qx_ubus_call("network.interface.wgclient", "status", 1000, &answer), 0);
    EXPECT_EQ(answer, nullptr);

    sandbox.write("/fake/ubus/network.interface.wgclient.status", R"j({"up":true})j");
    EXPECT_EQ(qx_ubus_call("network.interface.wgclient", "status", 1000, &answer), 0);
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer, R"j({"up":true})j");
    // The answer belongs to the caller, who releases it with free.
    std::free(answer);
    // The timeout of 1000 milliseconds reaches ubus as 1, since its -t option counts seconds.
    EXPECT_TRUE(sandbox.wait_for_log("ubus -t 1 call network.interface.wgclient status"));
}

TEST(SystemInfo, FilesAndCounters)
{
    Sandbox sandbox;
    sandbox.write("/tmp/count/a", "x");
    sandbox.write("/tmp/count/.b", "x");
    // The hidden file counts, but the . and .. entries do not, or this would be 4.
    EXPECT_EQ(read_number_of_files(sandbox.path("/tmp/count/").c_str()), 2);
    EXPECT_EQ(read_number_of_files(sandbox.path("/tmp/none").c_str()), 0);

    unsigned long long rx = 1, tx = 1;
    EXPECT_EQ(get_ifstats_by_ifname("lo", nullptr, nullptr, &rx, &tx), 0);
    EXPECT_NE(get_ifstats_by_ifname("no-such-if0", nullptr, nullptr, &rx, &tx), 0);
    // A mere prefix of "lo" must not match its counters.
    EXPECT_NE(get_ifstats_by_ifname("l", nullptr, nullptr, &rx, &tx), 0);
    EXPECT_STRNE(gen_err_msg(11), gen_err_msg(9999));
    EXPECT_EQ(qx_log_level(6), 0);
}
