// replay_test.cpp - a commit replays the handle's changes onto the file;
// with no other writer that must give exactly what the handle saw, for
// any mix of changes on named, anonymous, indexed and new sections.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "quci/export.h"
#include "quci/store.h"
#include "temp_root.h"

namespace {

// Makes random changes through a quci::Store and checks that a commit leaves the file with exactly
// the text the store showed just before. Each round starts from a fresh TempRoot and file, applies
// 40 changes, commits, then applies 20 more to the same store and commits again. Paths are built
// as text and go through path(), which dereferences the parsed result unchecked, so they must be
// well formed.
quci::Path path(const std::string &text)
{
    return *quci::parse_path(text);
}

// Exports without a package line, as the files here have none, so the result can be compared
// directly with the file's content.
std::string view_text(quci::Store &store)
{
    quci::Status status;
    const quci::Package *package = store.package("firewall", status);
    return package ? quci::export_package(*package, false) : "<none>";
}

// One random change through the handle; failures (a missing section, a
// type clash, a name in use) are part of the mix and must change nothing.
void random_change(quci::Store &store, std::mt19937 &random)
{
    static const char *const types[] = {"zone", "rule", "forwarding"};
    static const char *const options[] = {"name", "src", "dest", "target"};
    const std::string type = types[random() % 3];
    const std::string option = options[random() % 4];
    // Stays 0 if there is nothing to count. The index below then becomes 0 without a modulo by
    // zero, and the path names a missing section; with three sections it falls in 0 to 2.
    std::size_t count = 0;
    store.count(path("firewall.@" + type), count);
    const std::string indexed = "firewall.@" + type + "[" + std::to_string(count ? random() % count : 0) + "]";
    // Only six names, one of them in the starting file, so that additions and renames often meet a
    // name in use.
    const std::string named = "firewall.named_" + std::to_string(random() % 6);
    const std::string value = "v" + std::to_string(random() % 5);
    std::string made;
    // The modulus must match the number of cases, or a new case would never run.
    switch (random() % 15) {
    case 0:
        store.add_anonymous("firewall", type, made);
        break;
    case 1:
        store.add_section(path(named), type);
        break;
    case 2:
        store.set(path(indexed + "." + option), value);
        break;
    case 3:
        store.set(path(named + "." + option), value);
        break;
    case 4:
        // The list_ prefix keeps lists apart from the plain options, except where case 8 sets a
        // single value on such a name.
        store.add_list_item(path(indexed + ".list_" + option), value);
        break;
    case 5:
        store.remove(path(indexed + "." + option));
        break;
    case 6:
        store.remove(path(random() % 2 ? indexed : named));
        break;
    case 7:
        store.set(path(indexed + "." + option), "");
        break;
    case 8:
        store.set(path(indexed + ".list_" + option), value);
        break;
    case 9:
        store.rename(path(random() % 2 ? indexed : named), "named_" + std::to_string(random() % 6));
        break;
    case 10:
        store.rename(path(indexed + "." + option), options[random() % 4]);
        break;
    case 11:
        // Positions run from 0 to 7 while the file starts with five sections, so some can lie past
        // the end.
        store.move(path(random() % 2 ? indexed : named), random() % 8);
        break;
    case 12:
        store.set_type(path(indexed), types[random() % 3]);
        break;
    case 13:
        store.remove_list_items(path(indexed + ".list_" + option), value);
        break;
    case 14:
        store.remove_list_item(path(indexed + ".list_" + option), random() % 3);
        break;
    }
}

TEST(Replay, OntoAnUnchangedFileGivesWhatTheHandleSaw)
{
    // A fixed seed makes a failure repeatable. One generator serves all rounds, so adding or
    // removing a draw changes everything that follows.
    std::mt19937 random(1234);
    for (int round = 0; round < 60; ++round) {
        // Declared before the store, so the directory outlives it.
        quci_test::TempRoot root;
        // The first and last zones are both anonymous with the same option, so their content
        // cannot tell them apart.
        root.write("firewall", "config zone\n\toption name 'lan'\n"
                               "config zone 'named_1'\n\toption name 'wan'\n"
                               "config rule\n\tlist src 'a'\n"
                               "config forwarding\n\toption src 'lan'\n"
                               "config zone\n\toption name 'lan'\n");
        quci::Store store;
        for (int change = 0; change < 40; ++change)
            random_change(store, random);
        // Taken before the commit, since it is the expected content of the file.
        const std::string seen = view_text(store);
        ASSERT_EQ(store.commit("firewall"), quci::Status::ok) << store.problem();
        ASSERT_EQ(root.read("firewall"), seen) << "round " << round;
        ASSERT_EQ(view_text(store), seen);
        // And again on top of the committed file.
        for (int change = 0; change < 20; ++change)
            random_change(store, random);
        // Changes left over from the first commit would be replayed a second time here and show up
        // as a difference.
        const std::string seen_again = view_text(store);
        ASSERT_EQ(store.commit("firewall"), quci::Status::ok) << store.problem();
        ASSERT_EQ(root.read("firewall"), seen_again) << "round " << round;
    }
}

} // namespace
