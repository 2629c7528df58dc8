// cli_test.cpp - the `quci` command as transcripts: each "$ " line runs in
// a shell in the test root, the lines after it are its output (stdout and
// stderr), and "[N]" gives a non-zero exit status.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "temp_root.h"

namespace {

struct Step {
    std::string command;
    std::string output;
    int status = 0;
};

std::vector<Step> steps_of(const std::string &transcript)
{
    std::vector<Step> steps;
    std::istringstream lines(transcript);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("$ ", 0) == 0) {
            steps.push_back({line.substr(2), {}, 0});
        } else if (!steps.empty() && line.size() > 2 && line.front() == '[' && line.back() == ']') {
            steps.back().status = std::stoi(line.substr(1, line.size() - 2));
        } else if (!steps.empty()) {
            steps.back().output += line + "\n";
        }
    }
    return steps;
}

void run_transcript(const std::string &transcript)
{
    quci_test::TempRoot root;
    const std::string prefix = "cd '" + root.root() + "' && PATH='" WG_BUILD_DIR "':\"$PATH\" && ";
    for (const Step &step : steps_of(transcript)) {
        int status = -1;
        const std::string output = quci_test::run_shell(prefix + step.command, status);
        EXPECT_EQ(output, step.output) << "$ " << step.command;
        EXPECT_EQ(status, step.status) << "$ " << step.command;
    }
}

TEST(Cli, ShowGetAndExport)
{
    run_transcript(R"($ printf "config peers 'peer_1'\n option name \"it's\"\n list dns a\n list dns b\nconfig zone\n option name lan\n" > etc/config/wireguard
$ quci show wireguard
wireguard.peer_1=peers
wireguard.peer_1.name='it'\''s'
wireguard.peer_1.dns='a' 'b'
wireguard.@zone[0]=zone
wireguard.@zone[0].name='lan'
$ quci show wireguard.peer_1.dns
wireguard.peer_1.dns='a' 'b'
$ quci show wireguard.@zone[-1]
wireguard.@zone[0]=zone
wireguard.@zone[0].name='lan'
$ quci get wireguard.peer_1.name
it's
$ quci get wireguard.peer_1.dns
a b
$ quci get wireguard.@peers[0]
peers
$ quci get wireguard.peer_1.nothing
quci: Entry not found
[1]
$ quci get wireguard.peer-1
quci: Invalid argument
[1]
$ quci -q get nosuch.a.b
[1]
$ quci export wireguard
package wireguard

config peers 'peer_1'
	option name 'it'\''s'
	list dns 'a'
	list dns 'b'

config zone
	option name 'lan'

$ printf "config a 'x'\n" > etc/config/aaa
$ quci show
aaa.x=a
wireguard.peer_1=peers
wireguard.peer_1.name='it'\''s'
wireguard.peer_1.dns='a' 'b'
wireguard.@zone[0]=zone
wireguard.@zone[0].name='lan'
$ quci export | head -3
package aaa

config a 'x'
)");
}

TEST(Cli, ChangesAreCommittedAtOnce)
{
    run_transcript(R"($ quci set network.wgclient=interface
$ quci set network.wgclient.proto=wgclient
$ quci add_list network.wgclient.dns=10.64.0.1
$ quci add_list network.wgclient.dns=10.64.0.2
$ quci set network.wgclient.note="a=b 'c'"
$ cat etc/config/network

config interface 'wgclient'
	option proto 'wgclient'
	list dns '10.64.0.1'
	list dns '10.64.0.2'
	option note 'a=b '\''c'\'''

$ stat -c %a etc/config/network
600
$ quci add network route
cfg028d04
$ quci show network.@route[0]
network.@route[0]=route
$ quci delete network.wgclient.dns
$ quci delete network.wgclient.dns
quci: Entry not found
[1]
$ quci delete network.@route[0]
$ quci set network.nosuch.proto=x
quci: Entry not found
[1]
$ quci set network.wgclient=zone
quci: Entry of another type exists
[1]
$ quci set network.wgclient
quci: Invalid argument
[1]
$ quci commit network
$ quci export network
package network

config interface 'wgclient'
	option proto 'wgclient'
	option note 'a=b '\''c'\'''

$ ls -a etc/config
.
..
.network.lock
network
)");
}

TEST(Cli, BrokenPackagesAreReportedAndLeftAlone)
{
    run_transcript(R"($ printf "config peers 'peer_1'\n\toption name 'x\n" > etc/config/wireguard
$ quci get wireguard.peer_1.name
quci: Parse error (unterminated ') at line 2, byte 14
[1]
$ quci set wireguard.peer_1.name=y
quci: Parse error (unterminated ') at line 2, byte 14
[1]
$ quci show
quci: Parse error (unterminated ') at line 2, byte 14
[1]
$ cat etc/config/wireguard
config peers 'peer_1'
	option name 'x
$ quci
Usage: quci [-q] <command> [<arguments>]

Commands:
	show     [<package>[.<section>[.<option>]]]
	get      <package>.<section>[.<option>]
	set      <package>.<section>[.<option>]=<value>
	delete   <package>.<section>[.<option>]
	add_list <package>.<section>.<option>=<value>
	add      <package> <type>
	export   [<package>]
	commit   [<package>]

Sections are named or given as @<type>[<index>] (-1 is the last).
set, delete, add_list and add are committed at once; commit has
nothing left to do. -q leaves error messages out.
[1]
)");
}

} // namespace
