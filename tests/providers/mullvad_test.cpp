// A Mullvad group through rpc-host against the provider fake: the key
// registration, the relay list and its summary, and the peers written for
// the countries picked from it.
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "provider_world.h"
#include "support/closed_port.h"
#include "providers/curl_request.h"
#include "wg_client.h"

using namespace provider_tests;

namespace {

// The group's id. Several tests also write it out as 9 in their JSON and expected options, so a
// change here must be made there too.
constexpr int mullvad = 9;
constexpr const char *account = "1234567890123456";
constexpr const char *relays_path = "/public/relays/wireguard/v1/";
// This has to equal the address in the mullvad-wg.txt fixture, because tests compare it with what
// a fill stored from that answer. The part before the comma becomes a peer's address_v4, the part
// after it address_v6.
constexpr const char *assigned = "10.64.12.34/32,fc00:bbbb:bbbb:bb01::1:c22/128";

// A Mullvad group and a fake that answers both requests well.
void prepare_mullvad(World &world, const Options &group_options = {})
{
    // Call this before setting up a failure: a later set_answer for the same path replaces the
    // good answer given here.
    world.add_group(mullvad, "Mullvad", "1", "2", group_options);
    world.fake.set_answer(relays_path, json_answer(fixture("providers/mullvad-relays.json")));
    world.fake.set_answer("/wg/", text_answer(fixture("providers/mullvad-wg.txt")));
}

Json fill_in(World &world, const std::string &number = account)
{
    return world.call("get_third_config", third_config_params(mullvad, number));
}

// The countries are spliced in as raw JSON, not quoted, so a caller can pass an array, a bare
// string or an array with numbers and null in it.
Json recommend(World &world, const std::string &countries)
{
    return world.call("get_recommend_config",
                      R"({"group_id":)" + std::to_string(mullvad) + R"(,"country_name":)" + countries + "}");
}

// A group that has registered before and has working peers.
const Options registered_group = {{"username", "1111222233334444"},
                                  {"address", "10.64.0.9/32,fc00:bbbb:bbbb:bb01::9/128"},
                                  {"public_key", "XvkYzUZn28CMV59Y6KXtHq10MB0SMwAXYlRc+YU9yRI="},
                                  {"private_key", "SBXJpSUsr1rUDf9x0nGa0j0jSdgSJw5iHql6dhzTIY4="}};

// These two show whether a call touched the group: after a refusal both must still be there, after
// a successful registration or pick both must be gone.
void add_working_peers(World &world)
{
    world.add_peer(2001, mullvad, "Sweden_se-mma-wg-001");
    world.add_peer(2002, mullvad, "Sweden_se-sto-wg-001");
}

// at() throws when an option is missing, so a peer without a name fails the test instead of being
// listed as blank.
std::vector<std::string> names_of(const std::vector<Options> &peers)
{
    std::vector<std::string> names;
    for (const Options &peer : peers)
        names.push_back(peer.at("section") + " " + peer.at("name"));
    return names;
}

// An option that may have been written empty.
std::string value_of(const Options &options, const std::string &name)
{
    auto found = options.find(name);
    return found == options.end() ? "" : found->second;
}

// GoogleTest builds a new fixture for each test, so no group, cached list or recorded request
// carries over. Tests that need other group options or one world per case build their own World
// instead.
class MullvadFill : public ::testing::Test {
protected:
    void SetUp() override { prepare_mullvad(world); }
    World world;
};

} // namespace

TEST_F(MullvadFill, RegistersTheKeyAndAnswersTheCountrySummary)
{
    Json answer = fill_in(world);
    // The summary keeps the relay list's order and drops nothing: Germany stays with no servers,
    // and the entry without a name stays with its count alone.
    EXPECT_EQ(testing_support::dump_json(answer.get()),
              R"({"countries":[{"country_name":"Sweden","server_count":3},)"
              R"({"country_name":"USA","server_count":1},{"country_name":"UK","server_count":2},)"
              R"({"country_name":"Germany","server_count":0},{"server_count":1}]})");
    Options group = world.group(mullvad);
    EXPECT_EQ(group["username"], account);
    EXPECT_EQ(group["address"], assigned);
    // The private key must really belong to the stored public key, so wg derives the public key
    // again; it ends its output with a newline, hence the one added to the expected text.
    EXPECT_EQ(world.sandbox.shell("printf '%s' '" + group["private_key"] + "' | wg pubkey"),
              group["public_key"] + "\n");

    std::vector<provider_fake::Request> requests = world.fake.requests();
    // One fill makes exactly two requests, the relay list first and the registration second. Other
    // tests rely on this order when they take the last request as the registration.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].line(), std::string("GET ") + relays_path);
    EXPECT_EQ(requests[1].method + " " + requests[1].path, "POST /wg/");
    // A base64 key can hold plus signs, and a plus in a form body means a blank, so the key has to
    // be percent-encoded to arrive unchanged.
    EXPECT_EQ(requests[1].body, std::string("account=") + account + "&pubkey=" +
                                    url_encoded(group["public_key"]));
    EXPECT_EQ(world.sandbox.read("/tmp/mullvad"), fixture("providers/mullvad-relays.json"));

    // A second fill sends the same key again and keeps the pair.
    EXPECT_EQ(err_code(fill_in(world)), 0);
    EXPECT_EQ(world.fake.requests().back().field("pubkey"), group["public_key"]);
    // Whole option sets are compared, so a repeated fill may not alter or add anything in the
    // group.
    EXPECT_EQ(world.group(mullvad), group);
}

// Blanks and dashes, as Mullvad prints the number, are left out; anything
// else that is no digit is refused before anything is asked or changed.
TEST(MullvadAccountNumber, IsSentAndStoredAsItsDigits)
{
    // The fifth row ends in the letter O, not a zero. The entry " - " has no digits left once
    // blanks and dashes are out, so it is refused just like an empty one.
    struct Case {
        const char *entered;
        const char *number;  // "" when refused
    } cases[] = {
        {"1234567890123456", "1234567890123456"},
        {"1234 5678 9012 3456", "1234567890123456"},
        {" 1234-5678-9012-3456\t", "1234567890123456"},
        {"1234'5678 9012", ""},
        {"1234 5678 9012 345O", ""},
        {"\xef\xbc\x91" "234", ""},  // a full-width digit one
        {"+1234", ""},
        {" - ", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entered);
        // Each case gets its own world; otherwise an accepted number from an earlier row would
        // leave a username and requests behind and spoil the checks for a refusal.
        World world;
        prepare_mullvad(world);
        Json answer = fill_in(world, c.entered);
        if (*c.number) {
            EXPECT_EQ(err_code(answer), 0);
            EXPECT_EQ(world.group(mullvad).at("username"), c.number);
            EXPECT_EQ(world.fake.requests().back().field("account"), c.number);
        } else {
            EXPECT_EQ(err_code(answer), 20001012);
            EXPECT_EQ(detail_of(answer),
                      "A Mullvad account number holds only digits (blanks and dashes are left out).");
            EXPECT_TRUE(world.fake.requests().empty());
            EXPECT_EQ(world.group(mullvad).count("username"), 0u);
        }
    }
}

TEST_F(MullvadFill, NoCommandLineHoldsTheAccountNumber)
{
    const std::string secret = "9081726354453627";
    // The command lines have to be gathered while the registration is still waiting for its
    // answer, because curl's process is gone once the call returns.
    HeldCall held = call_while_held(world, "/wg/", "get_third_config",
                                    third_config_params(mullvad, secret));
    // These two checks give the next one its meaning: if no call was held or no curl was running,
    // a search for the number would find nothing and pass.
    ASSERT_TRUE(held.held);
    EXPECT_TRUE(curl_among(held.command_lines));
    EXPECT_EQ(lines_holding(held.command_lines, {secret}), std::vector<std::string>{});
    EXPECT_EQ(err_code(held.answer), 0);
}

TEST(MullvadRegistration, RefusalsAreJudgedBeforeAnythingChanges)
{
    const char *no_address = "Mullvad gave an answer to the key registration that was no address.";
    // The status alone does not settle the code. Three different bodies sent with status 400 give
    // 20001100 for an unknown account, 20001107 for a key in use and 20001205 for the key limit.
    // The cut-off row carries a complete, valid address and is still refused, because the transfer
    // did not end properly. In the prefix row, 33 is beyond the 32 bits of an IPv4 address.
    struct Case {
        const char *what;
        provider_fake::Answer answer;
        long long code;
        const char *detail;
    } cases[] = {
        {"no account", text_answer("Account does not exist", 400), 20001100,
         "Mullvad does not know this account number."},
        {"no account, line end", text_answer("Account does not exist\n", 400), 20001100,
         "Mullvad does not know this account number."},
        {"no account, CRLF", text_answer("Account does not exist\r\n", 400), 20001100,
         "Mullvad does not know this account number."},
        {"key in use", text_answer("The public key is already in use\n", 400), 20001107,
         "Mullvad answered that this group's key is already in use by another account."},
        {"key limit", json_answer(R"({"code":"KEY_LIMIT_REACHED","error":"There are already 5 WireGuard keys on this account"})", 400), 20001205,
         "The account already has as many WireGuard keys as Mullvad allows: remove one of its devices first."},
        {"throttled", json_answer(R"({"code":"THROTTLED","error":"Request was throttled."})", 429), 20001107,
         "Mullvad answered the key registration with the error \"THROTTLED\"."},
        {"proxy error page", html_error_page(), 20001107,
         "Mullvad answered the key registration with an HTML page."},
        {"empty", text_answer(""), 20001107, "Mullvad gave an empty answer to the key registration."},
        {"cut off", {200, std::string(assigned) + "\n", "text/plain", true}, 20001107,
         "Mullvad broke off its answer."},
        {"prefix out of range", text_answer("10.64.12.34/33\n"), 20001107, no_address},
        {"IPv6 part broken", text_answer("10.64.12.34/32,not-an-address/128\n"), 20001107, no_address},
        {"address with words after", text_answer(std::string(assigned) + " <br>\n"), 20001107, no_address},
    };
    for (const Case &c : cases) {
        World world;
        // The group starts with a registration and peers of its own, so that a partial write or an
        // early removal would show. On an empty group a refusal could not be told from a loss.
        prepare_mullvad(world, registered_group);
        add_working_peers(world);
        world.fake.set_answer("/wg/", c.answer);
        // The copy is taken before the fill and compared as a whole afterwards, which covers the
        // account number, the address and both keys at once.
        const Options before = world.group(mullvad);
        Json answer = fill_in(world);
        EXPECT_EQ(err_code(answer), c.code) << c.what;
        EXPECT_EQ(detail_of(answer), c.detail) << c.what;
        EXPECT_EQ(world.group(mullvad), before) << c.what;
        EXPECT_EQ(world.peers_of(mullvad).size(), 2u) << c.what;
    }
}

TEST(MullvadRegistration, AnAddressLineIsStoredWithOrWithoutItsIPv6Part)
{
    // Only the first line of the answer is used, without its line end, so a second line does no
    // harm. Extra words on the address line itself are refused, as the case with words after the
    // address in the test above shows.
    struct Case {
        std::string answer;
        std::string address;
    } cases[] = {
        {assigned, assigned},
        {std::string(assigned) + "\r\n", assigned},
        {"10.64.12.34/32\n", "10.64.12.34/32"},
        {std::string(assigned) + "\nsecond line\n", assigned},
    };
    for (const Case &c : cases) {
        World world;
        prepare_mullvad(world, registered_group);
        add_working_peers(world);
        world.fake.set_answer("/wg/", text_answer(c.answer));
        EXPECT_EQ(err_code(fill_in(world)), 0) << c.answer;
        const Options group = world.group(mullvad);
        EXPECT_EQ(group.at("address"), c.address);
        EXPECT_EQ(group.at("username"), account);
        EXPECT_EQ(group.at("public_key"), registered_group.at("public_key"));
        // A successful registration leaves the group for the countries to be picked.
        EXPECT_TRUE(world.peers_of(mullvad).empty());
    }
}

TEST(MullvadRegistration, ADeadEndpointStoresNothing)
{
    World world;
    prepare_mullvad(world, registered_group);
    testing_support::ClosedPort dead;
    // This has to come after prepare_mullvad so that the dead URL is the one in force. It covers
    // both requests, so there is neither a relay list to cache nor an address to store.
    world.point_settings_at(dead.url());
    const Options before = world.group(mullvad);
    EXPECT_EQ(err_code(fill_in(world)), 20001107);
    EXPECT_EQ(world.group(mullvad), before);
    EXPECT_FALSE(world.sandbox.exists("/tmp/mullvad"));
}

TEST(MullvadRegistration, WithoutTheWgToolNothingIsAsked)
{
    // The group has no key pair yet. The fill must stop with 20001024 before the relay list
    // request, although that is normally the first thing it sends.
    World world(Sandbox::Options{.fake_ip = true, .with_wg_tool = false});
    prepare_mullvad(world);
    EXPECT_EQ(err_code(fill_in(world)), 20001024);
    EXPECT_TRUE(world.fake.requests().empty());
    EXPECT_EQ(world.group(mullvad).count("username"), 0u);
}

TEST(MullvadRelayList, OnlyAGoodDownloadReplacesTheCachedList)
{
    // Three rows carry a body that would parse as a good list, so only one thing can rule each
    // out: the status 500, the broken transfer, or the size after padding with blanks, which JSON
    // allows.
    struct Case {
        const char *what;
        provider_fake::Answer answer;
    } cases[] = {
        {"proxy error page", html_error_page()},
        {"error status with JSON", json_answer(fixture("providers/mullvad-relays.json"), 500)},
        {"not JSON", text_answer("maintenance")},
        {"JSON that is no relay list", json_answer(R"({"code":"THROTTLED"})")},
        {"cut off", {200, fixture("providers/mullvad-relays.json"), "application/json", true}},
        {"over the cap", json_answer(fixture("providers/mullvad-relays.json") +
                                     std::string(wg::providers::max_answer_bytes, ' '))},
    };
    for (const Case &c : cases) {
        World world;
        prepare_mullvad(world);
        // The first fill puts a good list in the cache; without it the second fill would have
        // nothing to fall back on and would answer 20001107.
        ASSERT_EQ(err_code(fill_in(world)), 0);
        world.fake.set_answer(relays_path, c.answer);
        Json answer = fill_in(world);
        EXPECT_EQ(err_code(answer), 0) << c.what;
        // The fill still succeeds and answers all five entries from the cached list, so a failed
        // list download is not reported while an older list is usable.
        EXPECT_EQ(json_array_size(json_object_get(answer.get(), "countries")), 5u) << c.what;
        EXPECT_EQ(world.sandbox.read("/tmp/mullvad"), fixture("providers/mullvad-relays.json")) << c.what;
    }
}

TEST(MullvadRelayList, WithoutAnyListTheRegistrationStandsAndTheFillAnswers107)
{
    World world;
    prepare_mullvad(world);
    world.fake.set_answer(relays_path, html_error_page());
    // The error code does not mean that nothing happened: the address is already stored when the
    // missing list makes the fill fail. A caller should read the group again instead of assuming
    // it is unchanged.
    EXPECT_EQ(err_code(fill_in(world)), 20001107);
    EXPECT_EQ(world.group(mullvad).at("address"), assigned);
    EXPECT_FALSE(world.sandbox.exists("/tmp/mullvad"));
}

TEST(MullvadRelayList, ALinkAtTheCachedNameIsReplacedNotFollowed)
{
    World world;
    prepare_mullvad(world);
    world.sandbox.write("/victim", "keep me");
    // The link is in place before the fill, so writing through the cached name would overwrite the
    // victim file.
    ASSERT_EQ(symlink(world.sandbox.path("/victim").c_str(), world.sandbox.path("/tmp/mullvad").c_str()), 0);
    ASSERT_EQ(err_code(fill_in(world)), 0);
    EXPECT_EQ(world.sandbox.read("/victim"), "keep me");
    struct stat info {};
    // lstat looks at the name itself. With stat, a link left in place would pass as a regular
    // file, because the victim is one.
    ASSERT_EQ(lstat(world.sandbox.path("/tmp/mullvad").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The mask 022 picks the write bits of group and others. The cached list is refused on reading
    // if either is set, so a file written with them could not be used later.
    EXPECT_EQ(info.st_mode & 022, 0u);
}

TEST(MullvadRelayList, AnUntrustedCachedListIsNotRead)
{
    // The rows that copy the good list differ from a usable one only in being a link, in mode or
    // in size: 1048577 added blanks exceed 1 MiB by themselves. The FIFO has no writer, so a plain
    // blocking open for reading would hang there instead of failing.
    struct Case {
        const char *what;
        std::string shell_line;  // run in the root to plant /tmp/mullvad
    } cases[] = {
        {"missing", "true"},
        {"a link to a good list", "cp relays.json good && ln -s \"$PWD/good\" tmp/mullvad"},
        {"writable by others", "cp relays.json tmp/mullvad && chmod 666 tmp/mullvad"},
        {"writable by the group", "cp relays.json tmp/mullvad && chmod 664 tmp/mullvad"},
        {"empty", ": > tmp/mullvad"},
        {"not JSON", "echo '{\"countries\":[' > tmp/mullvad"},
        {"a FIFO", "mkfifo tmp/mullvad"},
        {"a directory", "mkdir tmp/mullvad"},
        {"over the cap", "cp relays.json tmp/mullvad && head -c 1048577 /dev/zero | tr '\\0' ' ' >> tmp/mullvad"},
    };
    for (const Case &c : cases) {
        World world;
        // The relay list is not offered by the fake here and no fill runs, so the planted file is
        // the only list there could be.
        world.add_group(mullvad, "Mullvad", "1", "2", registered_group);
        add_working_peers(world);
        world.sandbox.write("/relays.json", fixture("providers/mullvad-relays.json"), 0644);
        int status = -1;
        world.sandbox.shell("cd '" + world.sandbox.root() + "' && " + c.shell_line, &status);
        // A planting command that failed would leave no file, and the case would then pass for the
        // same reason as the missing one.
        ASSERT_EQ(status, 0) << c.what;
        EXPECT_EQ(err_code(recommend(world, R"(["Sweden"])")), 20001107) << c.what;
        EXPECT_EQ(world.peers_of(mullvad).size(), 2u) << c.what;
    }
}

TEST_F(MullvadFill, PickedCountriesBecomePeersFrom2001Upward)
{
    // The second argument is the DNS server, which is expected again as the dns option of the
    // written peers.
    world.point_settings_at(world.fake.base_url(), "10.64.0.53");
    // This section belongs to another group but takes a number in the range used for new peers, so
    // numbering has to step over it: 2001, 2002, 2004, 2005, 2006.
    world.add_peer(2003, 4, "another group");
    // The fill has to come first: it stores the address and private key that the peers copy, and
    // the relay list they are built from.
    ASSERT_EQ(err_code(fill_in(world)), 0);
    const Options group = world.group(mullvad);
    // Countries match without regard to case. The peer's name keeps the spelling that was picked,
    // as in sweden_se-mma-wg-001, while its location takes the list's own spelling, as in "Sweden,
    // Malmö".
    EXPECT_EQ(testing_support::dump_json(recommend(world, R"(["sweden","UK"])").get()), "{}");

    std::vector<Options> peers = world.peers_of(mullvad);
    EXPECT_EQ(names_of(peers),
              (std::vector<std::string>{"peer_2001 sweden_se-mma-wg-001", "peer_2002 sweden_se-mma-wg-002",
                                        "peer_2004 sweden_se-sto-wg-001", "peer_2005 UK_gb-lon-wg-001",
                                        "peer_2006 UK_gb-lon-wg-002"}));
    ASSERT_EQ(peers.size(), 5u);
    EXPECT_EQ(peers[0], (Options{{"section", "peer_2001"},
                                 {"group_id", "9"},
                                 {"name", "sweden_se-mma-wg-001"},
                                 {"location", "Sweden, Malmö"},
                                 {"address_v4", "10.64.12.34/32"},
                                 {"address_v6", "fc00:bbbb:bbbb:bb01::1:c22/128"},
                                 {"private_key", group.at("private_key")},
                                 {"dns", "10.64.0.53"},
                                 {"end_point", "193.138.218.220:3005"},
                                 {"public_key", "yZYY6aXN1CsrcMPVPWL8NyWZG0XzGMZKftBNacBdOGY="},
                                 {"allowed_ips", "0.0.0.0/0,::/0"},
                                 {"persistent_keepalive", "25"},
                                 {"mtu", "1380"},
                                 {"local_access", "0"},
                                 {"masq", "1"}}));
    EXPECT_EQ(peers[3].at("location"), "UK, London");
    EXPECT_EQ(world.peers_of(4).size(), 1u);
    // The batch file is only a step on the way and must be gone once the peers are written.
    EXPECT_FALSE(world.sandbox.exists("/tmp/mullvad.uci.batch"));

    // Picking again replaces the group's peers.
    EXPECT_EQ(err_code(recommend(world, R"(["USA"])")), 0);
    // The number 2001 is free again, which shows that the old peers were removed before the new
    // ones were numbered.
    EXPECT_EQ(names_of(world.peers_of(mullvad)), (std::vector<std::string>{"peer_2001 USA_us-nyc-wg-301"}));
    EXPECT_EQ(world.peers_of(mullvad)[0].at("location"), "USA, New York, NY");
}

TEST(MullvadPicks, TheGroupGetsExactlyThePeersOfThePicks)
{
    // The same country in two spellings is two picks, so UK's two relays give four peers. With
    // nothing before the comma, the address yields neither part, not even the IPv6 one. Unknown
    // names, numbers and null are passed over, and a bare string or an empty array picks nothing;
    // these calls still succeed and leave the group without peers.
    struct Case {
        const char *countries;
        const char *address;
        std::vector<std::string> peers;  // "name address_v4 address_v6"
    } cases[] = {
        {R"(["UK","uk"])", assigned,
         {"UK_gb-lon-wg-001 10.64.12.34/32 fc00:bbbb:bbbb:bb01::1:c22/128",
          "UK_gb-lon-wg-002 10.64.12.34/32 fc00:bbbb:bbbb:bb01::1:c22/128",
          "uk_gb-lon-wg-001 10.64.12.34/32 fc00:bbbb:bbbb:bb01::1:c22/128",
          "uk_gb-lon-wg-002 10.64.12.34/32 fc00:bbbb:bbbb:bb01::1:c22/128"}},
        {R"(["USA"])", "10.64.12.34/32", {"USA_us-nyc-wg-301 10.64.12.34/32 "}},
        {R"(["USA"])", ",fc00::1/128", {"USA_us-nyc-wg-301  "}},
        {R"(["USA"])", "", {"USA_us-nyc-wg-301  "}},
        {R"(["Germany","Atlantis",7,null])", assigned, {}},
        {R"("Sweden")", assigned, {}},
        {R"([])", assigned, {}},
    };
    for (const Case &c : cases) {
        World world;
        world.add_group(mullvad, "Mullvad", "1", "2", {{"address", c.address}});
        add_working_peers(world);
        world.sandbox.write("/tmp/mullvad", fixture("providers/mullvad-relays.json"), 0644);
        EXPECT_EQ(err_code(recommend(world, c.countries)), 0) << c.countries;
        std::vector<std::string> peers;
        // Absent and empty options both read as "", and the separating blanks stay: one blank ends
        // the text when only IPv6 is missing, two when both addresses are.
        for (const Options &peer : world.peers_of(mullvad))
            peers.push_back(value_of(peer, "name") + " " + value_of(peer, "address_v4") + " " +
                            value_of(peer, "address_v6"));
        EXPECT_EQ(peers, c.peers) << c.countries;
    }
}

TEST(MullvadPicks, RelayEntriesThatCannotBeWrittenArePassedOver)
{
    World world;
    world.add_group(mullvad, "Mullvad", "1", "2", registered_group);
    world.sandbox.write("/tmp/mullvad", fixture("providers/mullvad-relays-rough.json"), 0644);
    // Inside the raw string, \n is a JSON escape, so the picked name really contains a line break.
    // Written out as it stands, it would begin a new peers section in the package.
    EXPECT_EQ(err_code(recommend(world, R"(["Sweden","Norway\nconfig peers peer_1"])")), 0);
    // The package has to parse before its peers are read, since a broken one would make the lists
    // below meaningless.
    ASSERT_TRUE(testing_support::package_parses(world.sandbox));
    std::vector<std::string> peers;
    for (const Options &peer : world.peers_of(mullvad))
        peers.push_back(peer.at("name") + " | " + peer.at("location") + " | " + peer.at("end_point"));
    EXPECT_EQ(peers, (std::vector<std::string>{
                         "Sweden_se-got-wg-001 | Sweden, Göteborg | 185.213.154.66:3004",
                         "Sweden_se-got-wg-007 | Sweden, Göteborg | 185.213.154.72:0"}));
    // This counts the peers sections of the whole package, so a stray section without this group's
    // id would be noticed as well.
    EXPECT_EQ(testing_support::sections_of_type(world.sandbox, "wireguard", "peers").size(), 2u);
}

TEST(MullvadPicks, RefusedPicksChangeNothing)
{
    World world;
    world.add_group(mullvad, "Mullvad", "1", "2", registered_group);
    add_working_peers(world);
    EXPECT_EQ(err_code(world.call("get_recommend_config", R"({"group_id":9})")), 20001011);
    EXPECT_EQ(err_code(world.call("get_recommend_config", R"({"country_name":["UK"]})")), 20001011);
    // The request is well formed this time, but no relay list has been cached yet, which gives a
    // different code from the two missing parameters above.
    EXPECT_EQ(err_code(recommend(world, R"(["UK"])")), 20001107);
    // Something that is no file of ours stands at the batch file's name.
    world.sandbox.write("/tmp/mullvad", fixture("providers/mullvad-relays.json"), 0644);
    world.sandbox.shell("mkdir '" + world.sandbox.path("/tmp/mullvad.uci.batch") + "'");
    // The list is usable now, so the directory at the batch file's name is what stops the call.
    // The old peers must survive that, so a failed write may not cost the group its working peers.
    EXPECT_EQ(err_code(recommend(world, R"(["UK"])")), 20001030);
    EXPECT_EQ(world.peers_of(mullvad).size(), 2u);
}

TEST(MullvadPicks, APlantedBatchFileLinkIsNotFollowed)
{
    World world;
    world.add_group(mullvad, "Mullvad", "1", "2", registered_group);
    world.sandbox.write("/tmp/mullvad", fixture("providers/mullvad-relays.json"), 0644);
    world.sandbox.write("/victim", "keep me");
    ASSERT_EQ(symlink(world.sandbox.path("/victim").c_str(),
                      world.sandbox.path("/tmp/mullvad.uci.batch").c_str()), 0);
    // The call has to succeed as well as spare the victim: a link left at the batch file's name
    // must not block later picks.
    EXPECT_EQ(err_code(recommend(world, R"(["USA"])")), 0);
    EXPECT_EQ(world.sandbox.read("/victim"), "keep me");
    EXPECT_EQ(names_of(world.peers_of(mullvad)), (std::vector<std::string>{"peer_2001 USA_us-nyc-wg-301"}));
}

TEST(MullvadNamedPeer, OnlyTheGroupsFirstPeerOfThatNameIsRemoved)
{
    // Peer 31 has the name but another group, 33 is a second match in the same group, and 34 only
    // begins with the name. One call may remove 32 alone, and a name that matches nothing changes
    // nothing.
    World world;
    world.add_peer(31, 4, "Sweden_se-mma-wg-001");
    world.add_peer(32, mullvad, "Sweden_se-mma-wg-001");
    world.add_peer(33, mullvad, "Sweden_se-mma-wg-001");
    world.add_peer(34, mullvad, "Sweden_se-mma-wg-0011");
    update_mullvad_config(mullvad, "Sweden_se-mma-wg-001");
    update_mullvad_config(mullvad, "nobody");
    EXPECT_EQ(names_of(world.peers_of(mullvad)),
              (std::vector<std::string>{"peer_33 Sweden_se-mma-wg-001", "peer_34 Sweden_se-mma-wg-0011"}));
    EXPECT_EQ(world.peers_of(4).size(), 1u);
}

// The countries to pick from, out of the cached relay list alone: nothing
// is asked of Mullvad and nothing changes; the countries of the group's
// peers are marked, by the peers' locations or their servers' keys.
TEST(MullvadCountryList, AnswersTheFillsSummaryWithThePresentCountriesMarked)
{
    World world;
    prepare_mullvad(world, registered_group);
    world.sandbox.write("/tmp/mullvad", fixture("providers/mullvad-relays.json"), 0644);
    world.add_peer(2001, mullvad, "Sweden_se-mma-wg-001");
    // The text lands at the end of the package, so it belongs to the section added just before.
    // Moving this line past another add_peer would give the location to the wrong peer.
    world.append_package("\toption location 'Sweden, Malmö'\n");
    // A UK relay's key, without a location.
    world.append_package("config peers 'peer_2002'\n\toption group_id '9'\n"
                         "\toption public_key 'yTOsix7oVJSMdbyPB53NcVlxmJqHbSuMxTKV0/LfjGU='\n");
    // USA appears in a peer's location, but that peer is in group 4, so USA must stay unmarked in
    // the answer for group 9.
    world.add_peer(2003, 4, "another group");
    world.append_package("\toption location 'USA, New York, NY'\n");
    const std::string before = world.sandbox.read("/etc/config/wireguard");
    Json answer = world.call("get_country_list", R"({"group_id":9})");
    // The selected member is present only where it is true. Sweden gets it through a location and
    // UK through the relay's public key alone.
    EXPECT_EQ(testing_support::dump_json(answer.get()),
              R"({"countries":[{"country_name":"Sweden","server_count":3,"selected":true},)"
              R"({"country_name":"USA","server_count":1},)"
              R"({"country_name":"UK","server_count":2,"selected":true},)"
              R"({"country_name":"Germany","server_count":0},{"server_count":1}]})");
    EXPECT_TRUE(world.fake.requests().empty());
    EXPECT_EQ(world.sandbox.read("/etc/config/wireguard"), before);
}

TEST(MullvadCountryList, RefusesAsTheFillDoes)
{
    // In every row but the first a good list is cached, so the refusal can only come from the
    // group or the missing parameter. Group 5 is never added, whereas groups 7 and 4 exist and are
    // refused for their kind.
    struct Case {
        const char *what;
        const char *params;
        bool cached;
        long long code;
        const char *detail;
    } cases[] = {
        {"no relay list yet", R"({"group_id":9})", false, 20001107,
         "There is no usable relay list: fill the group from its account first."},
        {"no group_id", "{}", true, 20001011, "group_id is needed."},
        {"an AzireVPN group", R"({"group_id":7})", true, 20001104,
         "AzireVPN's locations are not kept between fills: every fill writes them all."},
        {"a user group", R"({"group_id":4})", true, 20001101,
         "This group is not filled from an AzireVPN or Mullvad account."},
        {"no such group", R"({"group_id":5})", true, 20001012, "The group has no usable provider name."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        prepare_mullvad(world, registered_group);
        world.add_group(7, "AzireVPN", "1", "1");
        world.add_group(4, "Travel", "2", "0");
        if (c.cached)
            world.sandbox.write("/tmp/mullvad", fixture("providers/mullvad-relays.json"), 0644);
        Json answer = world.call("get_country_list", c.params);
        EXPECT_EQ(err_code(answer), c.code);
        EXPECT_EQ(detail_of(answer), c.detail);
        // A refusal carries no countries member at all, not even an empty array that could be
        // taken for a list without countries.
        EXPECT_EQ(json_object_get(answer.get(), "countries"), nullptr);
        EXPECT_TRUE(world.fake.requests().empty());
    }
}
