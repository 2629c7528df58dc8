// shell_script.cpp - scripts under a sandbox root, run by a real shell.
#include "shell_script.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "routes/busybox_applets.h"

using testing_support::Sandbox;

namespace packaging_tests {

// Builds small shell scripts as text, writes them under a sandbox root and runs them with a chosen
// shell, handing back exit status, stdout and stderr. Control meets in run_script, which puts the
// root's /bin first on PATH; install_uci links `uci` there, so it has to run before a script that
// needs that command. generate_conf supplies a body for run_script, and run_netifd wraps it for
// the harness.
std::string conf_library()
{
    return testing_support::source_path("packaging/openwrt/wg-client/files/usr/share/wgclient/conf.sh");
}

std::string generate_conf(const std::string &section)
{
    // The exit stops a refused section before wgclient_conf runs, so the script's status is then 1
    // and that call prints nothing.
    return ". " + quoted(conf_library()) + "\nwgclient_peer_load " + quoted(section) +
           " || exit 1\nwgclient_conf\n";
}

std::string quoted(const std::string &word)
{
    // A quote cannot be escaped inside single quotes, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'. An empty word gives '', which the
    // shell still counts as an argument.
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

std::string without_trailing_newlines(std::string text)
{
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string shell_name(const testing::TestParamInfo<const char *> &param_info)
{
    return std::string(param_info.param) == "/bin/sh" ? "sh" : "busybox_ash";
}

bool shell_available(const std::string &shell)
{
    // Only the first word is a program: "busybox sh" is looked up as busybox, while "/bin/sh" has
    // no space, so find gives npos and substr keeps it whole.
    const std::string program = shell.substr(0, shell.find(' '));
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

void install_uci(const Sandbox &sandbox)
{
    sandbox.shell("mkdir -p " + quoted(sandbox.path("/bin")));
    ASSERT_EQ(symlink(testing_support::build_path("quci").c_str(),
                      sandbox.path("/bin/uci").c_str()),
              0);
}

void add_sections(const Sandbox &sandbox, const std::string &uci_text)
{
    sandbox.write("/etc/config/wireguard", sandbox.read("/etc/config/wireguard") + "\n" + uci_text);
}

// On a router the text tools are busybox's applets too: the busybox run
// takes them before the machine's own.
std::string tools_dir(const Sandbox &sandbox, const std::string &shell)
{
    if (shell.rfind("busybox", 0) != 0)
        return "";
    return testing_support::busybox_applets(sandbox, "/busybox-bin",
                                            "awk cat cut grep ln mkdir mktemp mv rm sed tail tr") +
           ":";
}

ScriptRun run_script(const Sandbox &sandbox, const std::string &shell, const std::string &body)
{
    const std::string script = sandbox.path("/script.sh");
    const std::string errors = sandbox.path("/script.err");
    // tools_dir gives either nothing or text ending in a colon, so "$PATH" can follow directly. It
    // stands outside the single quotes because the shell has to expand it.
    sandbox.write("/script.sh", "PATH=" + quoted(sandbox.path("/bin") + ":" + tools_dir(sandbox, shell)) +
                                    "\"$PATH\"\n" + body);
    ScriptRun run;
    run.out = sandbox.shell(shell + " " + quoted(script) + " 2>" + quoted(errors), &run.status);
    run.err = sandbox.read("/script.err");
    return run;
}

ScriptRun run_netifd(const Sandbox &sandbox, const std::string &shell, const std::string &command,
                     const std::string &interface)
{
    return run_script(sandbox, shell,
                      "NETIFD_SHELL=" + quoted(shell) + " " + shell + " " +
                          quoted(testing_support::source_path("tests/fakes/netifd/netifd")) + " " +
                          command + " " + interface + "\n");
}

std::string wg_quick_strip(const Sandbox &sandbox, const std::string &conf)
{
    // The folder may be there from an earlier case in the same sandbox, so mkdir's result is not
    // looked at.
    mkdir(sandbox.path("/quick").c_str(), 0700);
    sandbox.write("/quick/wgclient.conf", conf, 0600);
    int status = -1;
    std::string out =
        sandbox.shell("wg-quick strip " + quoted(sandbox.path("/quick/wgclient.conf")), &status);
    EXPECT_EQ(status, 0);
    return out;
}

} // namespace packaging_tests
