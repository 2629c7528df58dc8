// model_test.cpp - the package model's indexes stay right through deletes
// and additions in any order.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "quci/export.h"
#include "quci/model.h"
#include "quci/parser.h"
#include "quci/rank_index.h"
#include "quci/text_index.h"

namespace {

// Drives the index and a plain vector through the same 20000 steps: a roll of 0 to 3 appends, 4 to
// 7 takes an entry out, 8 or 9 only looks one up. The seed is fixed, so a failure comes back at
// the same step.
TEST(RankIndex, MatchesAPlainVectorThroughRandomEdits)
{
    quci::RankIndex index;
    std::vector<std::uint32_t> expected; // the live entries in order
    // Indexed by the entry itself: next counts up and no number is used twice, so entry 17 has its
    // slot at place 17 even after other entries are gone. Places of removed entries go stale and
    // are not read again.
    std::vector<std::size_t> slot_of_value;
    std::mt19937 random(7);
    std::uint32_t next = 0;
    for (int step = 0; step < 20000; ++step) {
        const unsigned roll = random() % 10;
        if (roll < 4 || expected.empty()) {
            slot_of_value.push_back(index.append(next));
            expected.push_back(next++);
        } else {
            const std::size_t rank = random() % expected.size();
            const std::size_t slot = index.slot_of_rank(rank);
            ASSERT_EQ(index.slot(slot), expected[rank]);
            if (roll < 8) {
                index.take(slot);
                expected.erase(expected.begin() + static_cast<long>(rank));
            }
            // Compacting moves live entries to other slots, so a slot kept from before is wrong
            // afterwards. The callback reports each move, and without recording it the slot check
            // after the loop would look in old places.
            if (index.should_compact())
                index.compact([&](std::uint32_t entry, std::size_t moved_to) { slot_of_value[entry] = moved_to; });
        }
        ASSERT_EQ(index.size(), expected.size());
    }
    std::vector<std::uint32_t> walked;
    index.for_each([&](std::uint32_t entry) { walked.push_back(entry); });
    EXPECT_EQ(walked, expected);
    for (std::uint32_t value : expected)
        EXPECT_EQ(index.slot(slot_of_value[value]), value);
    // Ranks run from 0 to size - 1; the first one past the end gives npos.
    EXPECT_EQ(index.slot_of_rank(expected.size()), index.npos);
}

// The table of section names, against a plain map: backward-shift deletion
// must leave every entry reachable, through growth and many collisions.
TEST(TextIndex, MatchesAMapThroughRandomInsertsAndErases)
{
    std::vector<std::string> texts;
    // The index holds numbers and asks this functor for their text. It keeps a pointer to the
    // vector, not a copy, because texts grows while the index is in use.
    struct TextOf {
        const std::vector<std::string> *texts;
        std::string_view operator()(std::uint32_t number) const { return (*texts)[number]; }
    };
    quci::TextIndex<TextOf> index(TextOf{&texts});
    std::map<std::string, std::uint32_t> expected;
    std::mt19937 random(5);
    for (int step = 0; step < 30000; ++step) {
        // Only 3000 names for 30000 steps, so names come back after being erased. Each return gets
        // a new number, since texts is only appended to.
        const std::string text = "s" + std::to_string(random() % 3000);
        const auto known = expected.find(text);
        if (random() % 3 != 0 && known == expected.end()) {
            texts.push_back(text);
            const auto number = static_cast<std::uint32_t>(texts.size() - 1);
            // Both ways in are mixed in one table: insert in one call, or note_hash first and
            // insert_noted after it.
            if (random() % 2) {
                index.insert(number);
            } else {
                index.note_hash(number, text);
                ASSERT_TRUE(index.insert_noted(number));
            }
            expected.emplace(text, number);
        } else if (known != expected.end()) {
            // The name is present, so insert_noted must refuse it and leave the entry as it was;
            // the erase that follows succeeds only if it did.
            ASSERT_FALSE(index.insert_noted(known->second));
            ASSERT_TRUE(index.erase(text));
            expected.erase(known);
        } else {
            ASSERT_FALSE(index.erase(text));
        }
        ASSERT_EQ(index.size(), expected.size());
    }
    for (const auto &[text, number] : expected)
        EXPECT_EQ(index.find(text), number) << text;
    EXPECT_EQ(index.find("none"), index.none);
}

// Peers get group_id 0, 1, 2 in turn, and a groups section follows each fifth peer. The two types
// are thus interleaved, and a peer's index among peers differs from its place in the package.
quci::Package numbered_peers(int count)
{
    quci::Package package("wireguard");
    for (int number = 0; number < count; ++number) {
        quci::Section &peer = package.add_named("peers", "peer_" + std::to_string(number));
        peer.options().set("group_id", std::to_string(number % 3));
        if (number % 5 == 0)
            package.add_named("groups", "group_" + std::to_string(number));
    }
    return package;
}

// Goes through count and at, not a walk over the package, so that the index by type is what gets
// tested.
std::vector<std::string> names_of_type(const quci::Package &package, const char *type)
{
    std::vector<std::string> names;
    for (long index = 0; index < static_cast<long>(package.count(type)); ++index)
        names.emplace_back(package.at(type, index)->name());
    return names;
}

TEST(Package, BackwardRemovalLoopKeepsIndexesRight)
{
    quci::Package package = numbered_peers(3000);
    std::vector<std::string> expected;
    for (int number = 0; number < 3000; ++number)
        if (number % 3 != 1)
            expected.push_back("peer_" + std::to_string(number));
    // The module's loop: count, then from the last index down, delete the
    // sections of one group by index.
    for (long index = static_cast<long>(package.count("peers")) - 1; index >= 0; --index) {
        quci::Section *peer = package.at("peers", index);
        if (peer->options().find("group_id")->value == "1")
            package.erase(*peer);
    }
    EXPECT_EQ(names_of_type(package, "peers"), expected);
    EXPECT_EQ(package.count("groups"), 600u);
    EXPECT_EQ(package.at("peers", -1)->name(), "peer_2999");
    EXPECT_EQ(package.find("peer_1"), nullptr);
    EXPECT_EQ(package.find("peer_3")->name(), "peer_3");
}

TEST(Package, ForwardRemovalAndAdditionsKeepOrder)
{
    quci::Package package = numbered_peers(500);
    // Index 0 is a different peer each round: peer_0 to peer_399 go, leaving 100, and peer_new
    // makes 101.
    for (int round = 0; round < 400; ++round)
        package.erase(*package.at("peers", 0));
    package.add_named("peers", "peer_new");
    std::vector<std::string> names = names_of_type(package, "peers");
    ASSERT_EQ(names.size(), 101u);
    EXPECT_EQ(names.front(), "peer_400");
    EXPECT_EQ(names.back(), "peer_new");
    EXPECT_EQ(package.at("", -1)->name(), "peer_new");
    // Negative indexes count from the end: with 101 peers, -101 is the first, and -102 is out of
    // range and gives null, as 101 does.
    EXPECT_EQ(package.at("peers", -101)->name(), "peer_400");
    EXPECT_EQ(package.at("peers", -102), nullptr);
    EXPECT_EQ(package.at("peers", 101), nullptr);
    EXPECT_EQ(package.at("nothing", 0), nullptr);
}

TEST(OptionTable, LargeSectionsKeepOrderThroughEdits)
{
    quci::Package package("test");
    quci::OptionTable options = package.add_named("t", "s").options();
    for (int number = 0; number < 100; ++number)
        options.set("o" + std::to_string(number), std::to_string(number));
    for (int number = 0; number < 100; number += 2)
        EXPECT_TRUE(options.erase("o" + std::to_string(number)));
    EXPECT_FALSE(options.erase("o0"));
    options.add_list_item("o1", "extra");
    // set returns whether anything changed: o3 already holds "3".
    EXPECT_FALSE(options.set("o3", "3"));
    EXPECT_TRUE(options.set("o5", "five"));
    std::vector<std::string> seen;
    options.for_each([&](const quci::Option &option) { seen.push_back(std::string(option.name) + "=" + option.joined()); });
    ASSERT_EQ(seen.size(), 50u);
    EXPECT_EQ(seen[0], "o1=1 extra");
    EXPECT_EQ(seen[1], "o3=3");
    EXPECT_EQ(seen[2], "o5=five");
    EXPECT_EQ(seen[49], "o99=99");
    EXPECT_FALSE(options.find("o2"));
    EXPECT_EQ(options.find("o97")->joined(), "97");
}

TEST(OptionTable, EditsOfASectionReadFromAFileLeaveTheSectionsLikeIt)
{
    // Three sections read with one shape; the middle one edited in every way.
    auto parsed = quci::parse_package("config t 'a'\n\toption x '1'\n\tlist l 'p'\n\toption y '2'\n"
                                      "config t 'b'\n\toption x '3'\n\tlist l 'q'\n\toption y '4'\n"
                                      "config t 'c'\n\toption x '5'\n\tlist l 'r'\n\toption y '6'\n",
                                      "test");
    quci::Package &package = std::get<quci::Package>(parsed);
    // Held by value, yet it works on the section itself: the edits below show in the package's
    // export.
    quci::OptionTable options = package.find("b")->options();
    EXPECT_FALSE(options.set("x", "3"));
    EXPECT_TRUE(options.set("y", "four"));
    options.add_list_item("l", "q2");
    // A list takes duplicates: l is now q, q2, q, and remove_items drops both q, leaving q2.
    options.add_list_item("l", "q");
    EXPECT_TRUE(options.remove_items("l", "q"));
    EXPECT_TRUE(options.rename("x", "z"));
    EXPECT_TRUE(options.erase("z"));
    EXPECT_FALSE(options.erase("x"));
    options.add_list_item("y", "five"); // an option becomes a list
    // Takes an index and the value expected there: y is four, five, and stays a list with five
    // alone.
    EXPECT_TRUE(options.remove_item("y", 0, "four"));
    // Sections a and c must come out exactly as read.
    EXPECT_EQ(quci::export_package(package, false),
              "\nconfig t 'a'\n\toption x '1'\n\tlist l 'p'\n\toption y '2'\n\n"
              "config t 'b'\n\tlist l 'q2'\n\tlist y 'five'\n\n"
              "config t 'c'\n\toption x '5'\n\tlist l 'r'\n\toption y '6'\n\n");
    EXPECT_EQ(package.find("b")->options().find("l")->joined(), "q2");
    EXPECT_FALSE(package.find("b")->options().find("z"));
    EXPECT_EQ(package.find("c")->options().find("y")->value, "6");
}

TEST(Fingerprint, IsContentNotNameOrPlace)
{
    quci::Package package("fw");
    quci::Section &first = package.add_anonymous("zone");
    first.options().set("name", "lan");
    quci::Section &second = package.add_named("zone", "other");
    second.options().set("name", "lan");
    // One section is anonymous and one named, but type and options agree, so the fingerprints do
    // too.
    EXPECT_EQ(quci::fingerprint(first), quci::fingerprint(second));
    second.options().add_list_item("network", "lan");
    EXPECT_NE(quci::fingerprint(first), quci::fingerprint(second));
}

} // namespace
