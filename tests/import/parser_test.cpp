// The configuration file parser: the record, the splitter and every rule of
// the line parser, shown on small fixture files.
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "import/conf_parser.h"
#include "import/config_file.h"
#include "import/import_support.h"
#include "support/sandbox.h"
#include "wg_client.h"

using testing_support::fixture_path;
using testing_support::fixture;
using testing_support::Sandbox;

namespace {

std::vector<std::string> split(std::string text, const char *separators, int max)
{
    std::vector<char *> pieces(static_cast<std::size_t>(max > 0 ? max : 1), nullptr);
    const int count = split_string_max(text.data(), separators, pieces.data(), max);
    return std::vector<std::string>(pieces.begin(), pieces.begin() + count);
}

wg_stat parsed(const std::string &path, int mode, int *result = nullptr)
{
    wg_stat record;
    std::memset(&record, 0x5a, sizeof record);
    const int returned = wg_config_parse(path.c_str(), &record, mode);
    if (result)
        *result = returned;
    return record;
}

std::string reason_of(const wg::Verdict &refusal) { return refusal ? refusal->reason : ""; }

// What the parser says of a file's text.
std::string verdict_of(const std::string &text) { return reason_of(wg::import::parse_config(text).refusal); }

// What reading and parsing the file at path says.
std::string rejection_of(const std::string &path)
{
    return reason_of(wg::import::parse_config_file(path).refusal);
}

} // namespace

TEST(SplitStringMax, CutsTrimsAndStopsAtMax)
{
    using Pieces = std::vector<std::string>;
    struct Case {
        const char *text;
        const char *separators;
        int max;
        Pieces expected;
    } cases[] = {
        // The base64 key loses its final "=": the parser puts it back.
        {"PublicKey = GC3T+5oaP/LaLcBMePwvmWWabXtuR8/Nl98ATnaCGVE=", "=", 2,
         {"PublicKey", "GC3T+5oaP/LaLcBMePwvmWWabXtuR8/Nl98ATnaCGVE"}},
        // Text after a second "=" is not looked at.
        {"PostUp = iptables --mark=0x1", "=", 2, {"PostUp", "iptables --mark"}},
        {"  a ,, b ,c", ",", 2, {"a", "b"}},
        // A piece that trims to nothing does not count.
        {"a= \t =b", "=", 3, {"a", "b"}},
        {"===", "=", 2, {}},
        {"Key =", "=", 2, {"Key"}},
        {"a;b c", "; ", 5, {"a", "b", "c"}},
        {"a=b", "=", 0, {}},
        {"", "=", 2, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(split(c.text, c.separators, c.max), c.expected) << c.text;
    char *pieces[2];
    EXPECT_EQ(split_string_max(nullptr, "=", pieces, 2), 0);
}

TEST(ParseRecord, ResetClearsEveryFlagAndText)
{
    wg_stat record;
    std::memset(&record, 0x5a, sizeof record);
    wg_stat_init(&record);
    EXPECT_EQ(record.valid, 1);
    for (int32_t seen : record.seen)
        EXPECT_EQ(seen, 0);
    for (const char *text : {record.private_key, record.public_key, record.preshared_key,
                             record.address, record.dns, record.allowed_ips, record.endpoint,
                             record.listen_port, record.mtu, record.persistent_keepalive})
        EXPECT_STREQ(text, "");
}

// Accepted files and the texts value mode stores.
TEST(ConfigParser, AcceptedFilesAndTheirTexts)
{
    struct Case {
        const char *file;
        const char *address, *dns, *allowed_ips, *endpoint, *private_key, *public_key;
    } cases[] = {
        {"se-got-wg-001.conf", "10.64.12.34/32,fc00:bbbb:bbbb:bb01::1:c22/128", "10.64.0.1",
         "0.0.0.0/0,::0/0", "185.213.154.68:51820",
         "6L0rT6ETjYmqBQTEpPUCy5anA/AP10WjjLb4x7VZEnQ=",
         "GC3T+5oaP/LaLcBMePwvmWWabXtuR8/Nl98ATnaCGVE="},
        {"azirevpn-se-sto.conf", "10.0.3.17, 2a0e:1c80:1337:1:10:0:3:17",
         "91.231.153.2, 192.211.0.2, 2a0e:1c80::1", "0.0.0.0/0, ::/0",
         "se-sto.wg.azirevpn.net:51820", "aDzZRPN+qvB1bz6vEJjgYcitZAgEjJlBB+UH1h4Nm0k=",
         "da1uIq/ebrScm/BY+ALXIlX+WSaQUQ2UjuLvcJs7o2g="},
        // Comment lines, a "#" in a comment after [Peer].
        {"proton-nl-free-241.conf", "10.2.0.2/32", "10.2.0.1", "0.0.0.0/0",
         "169.150.196.95:51820", "IGouxaLsgZuE5D5O9qdNGbmkKZEQ1JBMgBxhYm0eA2c=",
         "8Bkn6+kp4mx1+UX1SuTftZPK4/SbeBFpO5lL6wGBKls="},
        // Two Address lines join with ", ", two AllowedIPs lines with ",";
        // PostUp, Table and friends are ignored; "# home router" is cut.
        {"home.conf", "10.7.0.2/32, fd00:7::2/128", "", "10.7.0.0/24,192.168.7.0/24",
         "vpn.example.org:51820", "MJwQDJPTSDQp2r3wzSJq1jy+Wdwv2ctLv3aI0VYJuEM=",
         "jyoKmgsbm7kiwftElXfgViS9jcWEgsY/n6Su63o4ZHY="},
        // Lower- and upper-case keys, tabs around everything, a key written
        // without its final "=" still gets exactly one.
        {"tabs-and-case.conf", "10.9.0.2/32", "", "0.0.0.0/0", "203.0.113.9:51820",
         "sO7TpkwNLcRdTWAIVaJtM8pSiLNOhrVN9fLokddXlEw=",
         "mi+YFumNSwvgqCHieZ8/ukcSVxRbY8WuA0EXIhqlwVE="},
        {"windows-crlf.conf", "10.11.0.2/32", "1.1.1.1, 1.0.0.1", "0.0.0.0/0",
         "198.51.100.20:51820", "4AIDJjttYyiaiofaX9J5tb7TXbtD9RbeLCICqumtiXc=",
         "6+nAicwon/NHaLV/WfHneL7Bddnp3s3exZyU9fEW8Vk="},
        // A byte order mark before [Interface], CRLF line ends.
        {"notepad-bom.conf", "10.12.0.2/32", "", "0.0.0.0/0", "198.51.100.21:51820",
         "4AIDJjttYyiaiofaX9J5tb7TXbtD9RbeLCICqumtiXc=",
         "6+nAicwon/NHaLV/WfHneL7Bddnp3s3exZyU9fEW8Vk="},
        {"ipv6-only.conf", "fd42:42:42::2/128", "", "::/0", "[2001:db8::7]:51820",
         "6L0rT6ETjYmqBQTEpPUCy5anA/AP10WjjLb4x7VZEnQ=",
         "GC3T+5oaP/LaLcBMePwvmWWabXtuR8/Nl98ATnaCGVE="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        int result = -1;
        const wg_stat record = parsed(fixture_path(std::string("import/") + c.file), WG_PARSE_VALUES, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(record.valid, 1) << verdict_of(fixture(std::string("import/") + c.file));
        EXPECT_STREQ(record.address, c.address);
        EXPECT_STREQ(record.dns, c.dns);
        EXPECT_STREQ(record.allowed_ips, c.allowed_ips);
        EXPECT_STREQ(record.endpoint, c.endpoint);
        EXPECT_STREQ(record.private_key, c.private_key);
        EXPECT_STREQ(record.public_key, c.public_key);
    }
}

TEST(ConfigParser, OptionalKeysOfAWgQuickFile)
{
    const wg_stat record = parsed(fixture_path("import/home.conf"), WG_PARSE_VALUES);
    EXPECT_STREQ(record.listen_port, "51821");
    EXPECT_STREQ(record.mtu, "1380");
    EXPECT_STREQ(record.persistent_keepalive, "15");
    EXPECT_STREQ(record.preshared_key, "R5FCJvzdqCKDYqPsh7u86F2VoXVTU7MXPCDE6U0mV2M=");
    EXPECT_EQ(record.seen[WG_KEY_DNS], 0);
    EXPECT_EQ(record.seen[WG_KEY_PRESHARED_KEY], 1);
}

// Refused files, each with the sentence the check answers for it.
TEST(ConfigParser, RefusedFilesSayWhy)
{
    struct Case {
        const char *file;
        const char *reason;
    } cases[] = {
        {"no-endpoint.conf", "no Endpoint line"},
        {"no-allowed-ips.conf", "no AllowedIPs line"},
        {"empty-dns.conf", "line 3 has no value"},
        // The key's own final "=" is all the split sees.
        {"key-without-equals-sign.conf", "line 2 has no value"},
        // Only "#" starts a comment.
        {"semicolon-comment.conf", "line 1 is not a key = value line"},
        // Merged, the two servers would share one key and both networks.
        {"two-servers.conf", "more than one [Peer] section"},
        {"three-addresses.conf", "more than two addresses"},
        {"only-headers.conf", "no PrivateKey line"},
    };
    for (const Case &c : cases) {
        for (int mode : {0, WG_PARSE_VALUES}) {
            SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(mode));
            int result = -1;
            const wg_stat record = parsed(fixture_path(std::string("import/") + c.file), mode, &result);
            EXPECT_EQ(result, 0);
            EXPECT_EQ(record.valid, 0);
            EXPECT_EQ(verdict_of(fixture(std::string("import/") + c.file)), c.reason);
        }
    }
}

TEST(ConfigParser, PresenceModeSetsFlagsOnly)
{
    const wg_stat record = parsed(fixture_path("import/home.conf"), 0);
    EXPECT_EQ(record.valid, 1);
    EXPECT_EQ(record.seen[WG_KEY_ENDPOINT], 1);
    EXPECT_EQ(record.seen[WG_KEY_MTU], 1);
    EXPECT_STREQ(record.endpoint, "");
    EXPECT_STREQ(record.address, "");
    EXPECT_STREQ(record.private_key, "");
}

// The apps' "exclude private IPs" list (413 bytes) is kept whole. The
// exported record keeps its 256-byte text for its callers, and never cuts
// it to fit: the peer would route what the user excluded.
TEST(ConfigParser, AllowedIpsUpTo4095BytesAreKeptWhole)
{
    const std::string text = fixture("import/exclude-lan.conf");
    const wg::import::ParsedConfig parsed_text = wg::import::parse_config(text);
    EXPECT_TRUE(parsed_text.acceptable()) << reason_of(parsed_text.refusal);
    EXPECT_EQ(parsed_text.values.allowed_ips.size(), 413u);
    EXPECT_EQ(parsed_text.values.allowed_ips.substr(parsed_text.values.allowed_ips.size() - 6),
              ", ::/0");
    for (int mode : {0, WG_PARSE_VALUES}) {
        int result = -1;
        const wg_stat record = parsed(fixture_path("import/exclude-lan.conf"), mode, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(record.valid, 0) << "mode " << mode;
        EXPECT_STREQ(record.allowed_ips, "");
        EXPECT_EQ(record.seen[WG_KEY_ALLOWED_IPS], 1);
    }
}

TEST(ConfigParser, WidthRuleNeverCutsAJoinedText)
{
    std::string file = "[Interface]\nPrivateKey = 6L0rT6ETjYmqBQTEpPUCy5anA/AP10WjjLb4x7VZEnQ=\n"
                       "Address = 10.64.12.34/32\n[Peer]\n"
                       "PublicKey = GC3T+5oaP/LaLcBMePwvmWWabXtuR8/Nl98ATnaCGVE=\n"
                       "Endpoint = 185.213.154.68:51820\n";
    // 292 networks of 13 bytes and their commas are 4087 bytes; the 293rd,
    // on line 299, does not fit.
    for (int line = 0; line < 300; ++line)
        file += "AllowedIPs = 10.100.0.0/16\n";
    const wg::import::ParsedConfig parsed_text = wg::import::parse_config(file);
    EXPECT_FALSE(parsed_text.acceptable());
    EXPECT_EQ(reason_of(parsed_text.refusal), "line 299: AllowedIPs lines are too long together");
    // What was stored is whole lines only.
    EXPECT_EQ(parsed_text.values.allowed_ips.size(), 4087u);
}

TEST(ConfigParser, ValuesTheBatchTextCannotCarryAreRefused)
{
    std::string file = fixture("import/proton-nl-free-241.conf");
    file.replace(file.find("169.150"), 3, "16\r9");
    EXPECT_EQ(verdict_of(file), "line 13 holds a control character");

    std::string binary = fixture("import/proton-nl-free-241.conf");
    binary.insert(0, std::string("\0\5\26\7", 4));
    EXPECT_EQ(verdict_of(binary), "not a text file");
}

// Files that cannot be read give -1, the record only reset.
TEST(ConfigParser, UnreadableFiles)
{
    Sandbox sandbox;
    sandbox.write("/work/big.conf", fixture("import/home.conf") +
                                        std::string(1024 * 1024, '#'));
    ASSERT_EQ(symlink(fixture_path("import/home.conf").c_str(), sandbox.path("/work/link.conf").c_str()),
              0);
    ASSERT_EQ(mkfifo(sandbox.path("/work/fifo.conf").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(sandbox.path("/work/folder.conf").c_str(), 0700), 0);
    struct Case {
        std::string path;
        const char *reason;
    } cases[] = {
        {fixture_path("import/empty.conf"), "empty file"},
        {sandbox.path("/work/missing.conf"), "no such file"},
        {sandbox.path("/work/big.conf"), "larger than 1 MiB"},
        {sandbox.path("/work/link.conf"), "a link"},
        // Never opened: a FIFO would block the reader.
        {sandbox.path("/work/fifo.conf"), "not a regular file"},
        {sandbox.path("/work/folder.conf"), "a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        int result = 0;
        const wg_stat record = parsed(c.path, WG_PARSE_VALUES, &result);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(record.valid, 1);
        EXPECT_STREQ(record.endpoint, "");
        EXPECT_EQ(rejection_of(c.path), c.reason);
    }

    wg_stat untouched;
    std::memset(&untouched, 0x5a, sizeof untouched);
    EXPECT_EQ(wg_config_parse(nullptr, &untouched, 1), -1);
    EXPECT_EQ(untouched.valid, 0x5a5a5a5a);
    EXPECT_EQ(wg_config_parse(fixture_path("import/home.conf").c_str(), nullptr, 1), -1);
}
