// cli_test.cpp - the `quci` command as transcripts: each "$ " line runs in
// a shell in the test root, the lines after it are its output (stdout and
// stderr), and "[N]" gives a non-zero exit status.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/router_root.h"
#include "temp_root.h"

namespace {

// One command of a transcript with the output and exit status it must give; a step with no "[N]"
// line expects status 0.
struct Step {
    std::string command;
    std::string output;
    int status = 0;
};

// Text before the first "$ " line has no step to belong to and is dropped. A bracketed line of
// three or more characters is read as a status, so real output such as "[x]" cannot be written in
// a transcript: std::stoi would throw on it.
std::vector<Step> steps_of(const std::string &transcript)
{
    std::vector<Step> steps;
    std::istringstream lines(transcript);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("$ ", 0) == 0) {
            steps.push_back({line.substr(2), {}, 0});
        } else if (!steps.empty() && line.size() > 2 && line.front() == '[' && line.back() == ']') {
            // "[255]" has size 5, so substr(1, 3) gives "255".
            steps.back().status = std::stoi(line.substr(1, line.size() - 2));
        } else if (!steps.empty()) {
            // std::getline takes the newline off, so it is put back; a blank line in the
            // transcript therefore counts as an expected blank output line.
            steps.back().output += line + "\n";
        }
    }
    return steps;
}

// The steps share one TempRoot, so a file made by one step is there for the next. Each step gets a
// shell of its own, so a cd or a variable does not carry over.
void run_transcript(const std::string &transcript)
{
    quci_test::TempRoot root;
    // The build path goes ahead of the old PATH so that a `quci` built there is found before an
    // installed one.
    const std::string prefix = "cd '" + root.root() + "' && PATH='" + testing_support::build_path("") + "':\"$PATH\" && ";
    for (const Step &step : steps_of(transcript)) {
        int status = -1;
        const std::string output = quci_test::run_shell(prefix + step.command, status);
        EXPECT_EQ(output, step.output) << "$ " << step.command;
        EXPECT_EQ(status, step.status) << "$ " << step.command;
    }
}

TEST(Cli, ShowGetAndExport)
{
    // In the raw string a \n stays two characters, which printf turns into a newline. Plain show
    // names the unnamed zone by index, while -X, or asking for it as @zone[-1], gives its cfg
    // name. With -q the message goes but status 1 stays.
    run_transcript(R"($ printf "config peers 'peer_1'\n option name \"it's\"\n list dns a\n list dns 'b c'\nconfig zone\n option name lan\n" > etc/config/wireguard
$ quci show wireguard
wireguard.peer_1=peers
wireguard.peer_1.name='it'\''s'
wireguard.peer_1.dns='a' 'b c'
wireguard.@zone[0]=zone
wireguard.@zone[0].name='lan'
$ quci -X show wireguard
wireguard.peer_1=peers
wireguard.peer_1.name='it'\''s'
wireguard.peer_1.dns='a' 'b c'
wireguard.cfg02dc81=zone
wireguard.cfg02dc81.name='lan'
$ quci show wireguard.@zone[-1]
wireguard.cfg02dc81=zone
wireguard.cfg02dc81.name='lan'
$ quci get wireguard.peer_1.name
it's
$ quci get wireguard.peer_1.dns
a 'b c'
$ quci -d , show wireguard.peer_1.dns
wireguard.peer_1.dns='a','b c'
$ quci get wireguard.@peers[0]
peers
$ quci get wireguard.peer_1.nothing
quci: Entry not found
[1]
$ quci get wireguard.peer-1
quci: Entry not found
[1]
$ quci get wireguard.peer_1.a.b
quci: Parse error
[1]
$ quci -q get nosuch.a.b
[1]
$ quci export wireguard
package wireguard

config peers 'peer_1'
	option name 'it'\''s'
	list dns 'a'
	list dns 'b c'

config zone
	option name 'lan'

$ printf "config a 'x'\n" > etc/config/aaa
$ quci show
aaa.x=a
wireguard.peer_1=peers
wireguard.peer_1.name='it'\''s'
wireguard.peer_1.dns='a' 'b c'
wireguard.@zone[0]=zone
wireguard.@zone[0].name='lan'
$ quci export | head -3
package aaa

config a 'x'
$ mkdir other && printf "config b 'y'\n" > other/bbb && quci -c other show
bbb.y=b
)");
}

TEST(Cli, ChangesAreCommittedAtOnce)
{
    // Only the first "=" splits an assignment, so note="a=b 'c'" stores a=b 'c'. The cat follows
    // the sets with no commit between them, and the last ls shows that no temp file stays behind.
    run_transcript(R"($ quci set network.wgclient=interface
quci: Entry not found
[1]
$ : > etc/config/network && chmod 640 etc/config/network
$ quci set network.wgclient=interface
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
640
$ quci add network route
cfg02c8b4
$ quci show network.@route[0]
network.cfg02c8b4=route
$ quci delete network.wgclient.dns
$ quci delete network.wgclient.dns
quci: Entry not found
[1]
$ quci delete network.@route[0]
$ quci set network.nosuch.proto=x
quci: Invalid argument
[1]
$ quci set network.wgclient
quci: Invalid argument
[1]
$ quci commit network
$ quci changes
$ quci revert network
quci: changes are committed at once and cannot be reverted
[1]
$ quci export network
package network

config interface 'wgclient'
	option proto 'wgclient'
	option note 'a=b '\''c'\'''

$ ls -a etc/config
.
..
network
)");
}

// The import step reads from a directory, which makes reading fail. The closing show proves that
// section a came through the refusals whole, and that a valid rename keeps the option's place: z
// still stands before y.
TEST(Cli, RefusesWhatWouldDamageOrSilentlyDropAChange)
{
    // Where uci takes a change that leaves a file it cannot read, or that
    // loses a value, or says success for nothing done, quci refuses.
    run_transcript(R"($ printf "config t 'a'\n\toption x '1'\n\toption y '2'\nconfig u 'b'\n" > etc/config/p
$ quci rename p.b=a
quci: Entry already exists
[1]
$ quci rename p.a.x=y
quci: Entry already exists
[1]
$ quci rename p.a.x=bad-name
quci: Invalid argument
[1]
$ quci set "p.c=it's"
quci: Invalid argument
[1]
$ quci set "p.c=a#b"
quci: Invalid argument
[1]
$ quci add p "a;b"
quci: Invalid argument
[2]
$ quci import p < etc
quci: cannot read standard input
[1]
$ quci set p.c=my.type-1
$ quci show p.c
p.c=my.type-1
$ quci rename p.a.x=z
$ quci show p.a
p.a=t
p.a.z='1'
p.a.y='2'
)");
}

TEST(Cli, BatchSharesOneViewAndCommitsWhatIsLeftAtTheEnd)
{
    // The section s is of type t too, so the added one is @t[1], which @t[-1] finds within the
    // same batch. An unknown command does not stop the batch: the get after it still answers, and
    // the exit status is 0.
    run_transcript(R"($ printf "config t 's'\n" > etc/config/p
$ printf "set p.s.a=1\nadd p t\nset p.@t[-1].b='two words'\n# no commit\n" | quci batch
cfg02b619
$ quci show p
p.s=t
p.s.a='1'
p.@t[1]=t
p.@t[1].b='two words'
$ printf "set p.s.a=2\nbogus\nget p.s.a\n" | quci batch
2
Unknown command
$ quci get p.s.a
2
)");
}

TEST(Cli, BrokenPackagesAreReportedAndLeftAlone)
{
    run_transcript(R"($ printf "config peers 'peer_1'\n\toption name 'x\n" > etc/config/wireguard
$ quci get wireguard.peer_1.name
quci: Parse error (EOF with unterminated ') at line 2, byte 16
[1]
$ quci set wireguard.peer_1.name=y
quci: Parse error (EOF with unterminated ') at line 2, byte 16
[1]
$ quci show
quci: Parse error (EOF with unterminated ') at line 2, byte 16
[1]
$ quci commit wireguard
quci: Parse error (EOF with unterminated ') at line 2, byte 16
[1]
$ printf "config t 'n'\n" | quci import wireguard
quci: Parse error (EOF with unterminated ') at line 2, byte 16
[1]
$ cat etc/config/wireguard
config peers 'peer_1'
	option name 'x
$ quci frobnicate 2>&1 | grep 'committed at once'
Unlike uci, every change is committed at once: there are no saved
$ quci frobnicate 2>/dev/null
[255]
)");
}

} // namespace
