// corpus_test.cpp - the store against the recorded behaviour of the real
// uci tool (tests/fixtures/uci-behaviour): every read case through the
// library and through `quci show`, `quci -X show` and `quci export`, and
// every write case's command lines through `quci`, compared line by line
// and then with the folder the tool left. Where quci differs on purpose,
// the case and the reason are listed here; nothing is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <jansson.h>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <variant>
#include <vector>

#include "quci.h"
#include "quci/export.h"
#include "quci/parser.h"
#include "quci/store.h"
#include "reading_form.h"
#include "support/router_root.h"
#include "temp_root.h"

namespace {

const std::string corpus = testing_support::fixture_path("uci-behaviour");

using testing_support::read_file;

bool exists(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

ino_t inode_of(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

void write_text(const std::string &path, const std::string &text, mode_t mode)
{
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

std::vector<std::string> entries(const std::string &folder)
{
    std::vector<std::string> names;
    if (DIR *dir = ::opendir(folder.c_str())) {
        while (const dirent *entry = ::readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string quoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A recorded output: the text before its last line "# exit N", and N.
struct Recorded {
    std::string text;
    int exit = 0;
};

Recorded recorded(const std::string &path)
{
    const std::string whole = read_file(path);
    const std::size_t last = whole.rfind("# exit ");
    return {whole.substr(0, last), std::atoi(whole.c_str() + last + 7)};
}

struct Ran {
    std::string out;
    std::string err;
    int exit = -1;
};

// A shell line run in `folder` (ROOT/etc/config of a test root), with
// `uci` on PATH being quci, so its messages start with "uci:" as the
// recorded ones do, and umask 022, as the corpus was recorded.
Ran run_line(const std::string &folder, const std::string &line)
{
    const std::string etc = folder + "/..";
    const std::string bin = etc + "/bin";
    if (!exists(bin + "/uci")) {
        ::mkdir(bin.c_str(), 0755);
        (void)!::symlink(testing_support::build_path("quci").c_str(), (bin + "/uci").c_str());
    }
    const std::string command = "cd " + quoted(folder) + " && umask 022 && PATH=" + quoted(bin) +
                                ":\"$PATH\" sh -c " + quoted(line) + " >../.out 2>../.err";
    const int status = std::system(command.c_str());
    return {read_file(etc + "/.out"), read_file(etc + "/.err"), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// --- read cases ------------------------------------------------------------------

// Read cases where quci's output differs from the tool's on purpose.
const std::map<std::string, std::string> read_deviations = {
    // The tool prints both sections under one name; quci gives the
    // anonymous one the next free name, so a lookup by name reaches each.
    {"anon-named-lookalike.showx", "an anonymous section's name taken by a named one moves to the next free one"},
    // The tool exports such types bare, and the text does not read back.
    {"type-quote-hash-chars.export", "a type holding ' # ; or \\ is exported quoted, so it reads back"},
};

std::vector<std::string> read_cases()
{
    std::vector<std::string> names;
    for (const std::string &file : entries(corpus + "/read"))
        if (file.size() > 5 && file.compare(file.size() - 5, 5, ".conf") == 0)
            names.push_back(file.substr(0, file.size() - 5));
    return names;
}

class ReadCase : public testing::TestWithParam<std::string> {
protected:
    std::string base() const { return corpus + "/read/" + GetParam(); }
    std::string conf() const { return read_file(base() + ".conf"); }
    bool refused() const { return exists(base() + ".err"); }
    // The recorded text of a form (.show, .showx, .export), the .show
    // standing in for a .showx the tool printed the same.
    Recorded form(const std::string &suffix) const
    {
        const std::string path = base() + suffix;
        return recorded(exists(path) ? path : base() + ".show");
    }
    bool deviates(const std::string &suffix) const { return read_deviations.count(GetParam() + suffix) > 0; }
};

TEST_P(ReadCase, TheLibraryReadsAsTheToolDoes)
{
    const std::string &name = GetParam();
    auto parsed = quci::parse_package(conf(), name);
    if (refused()) {
        ASSERT_TRUE(std::holds_alternative<quci::ParseError>(parsed)) << name << " must be refused";
        // Even the message: reason, line and byte as the tool counts them.
        EXPECT_EQ("uci: " + quci::describe(std::get<quci::ParseError>(parsed)) + "\n", read_file(base() + ".err"));
    } else {
        ASSERT_TRUE(std::holds_alternative<quci::Package>(parsed))
            << quci::describe(std::get<quci::ParseError>(parsed));
        const quci::Package &package = std::get<quci::Package>(parsed);
        const std::string exported = quci::export_package(package, true);
        if (deviates(".export"))
            EXPECT_NE(exported, form(".export").text);
        else
            EXPECT_EQ(exported, form(".export").text);
        // What the store writes reads back as the same package, deviation or not.
        auto again = quci::parse_package(exported, name);
        ASSERT_TRUE(std::holds_alternative<quci::Package>(again));
        EXPECT_TRUE(quci::same_content(package, std::get<quci::Package>(again)));
        // The names sections go by (-X): those of the tool's show.
        std::string names;
        package.for_each([&](const quci::Section &section) {
            names += name + "." + std::string(section.name()) + "=" + std::string(section.type()) + "\n";
        });
        std::string recorded_names;
        std::istringstream lines(form(".showx").text);
        for (std::string line; std::getline(lines, line);)
            if (line.find('=') != std::string::npos &&
                std::count(line.begin(), line.begin() + static_cast<long>(line.find('=')), '.') == 1)
                recorded_names += line + "\n";
        if (deviates(".showx"))
            EXPECT_NE(names, recorded_names);
        else
            EXPECT_EQ(names, recorded_names);
    }
    // The store's fast reading of common lines comes to the same as the
    // plain one, word by word.
    EXPECT_EQ(quci_test::reading_form(conf(), quci::Reading::whole_lines),
              quci_test::reading_form(conf(), quci::Reading::word_by_word));
    // Through the C interface: loaded, or unreadable, never empty.
    quci_test::TempRoot root;
    root.write(name, conf());
    quci_context *ctx = quci_init();
    testing::internal::CaptureStderr();
    EXPECT_EQ(quci_package_state(ctx, name.c_str()), refused() ? QUCI_UNREADABLE : QUCI_LOADED);
    testing::internal::GetCapturedStderr();
    quci_free(ctx);
}

TEST_P(ReadCase, QuciShowsAndExportsAsTheToolDoes)
{
    const std::string &name = GetParam();
    quci_test::TempRoot root;
    const std::string folder = root.root() + "/etc/config";
    root.write(name, conf());
    const struct {
        const char *suffix;
        const char *command;
    } forms[] = {{".show", "uci -c . show "}, {".showx", "uci -c . -X show "}, {".export", "uci -c . export "}};
    for (const auto &one : forms) {
        const Ran ran = run_line(folder, one.command + name);
        const Recorded expected = form(one.suffix);
        EXPECT_EQ(ran.exit, expected.exit) << one.command << name;
        if (deviates(one.suffix))
            EXPECT_NE(ran.out, expected.text) << one.command << name;
        else
            EXPECT_EQ(ran.out, expected.text) << one.command << name;
        EXPECT_EQ(ran.err, refused() ? read_file(base() + ".err") : "") << one.command << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ReadCase, testing::ValuesIn(read_cases()), [](const testing::TestParamInfo<std::string> &test) {
    std::string name = test.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// --- write cases -----------------------------------------------------------------

// Lines of write cases whose outputs cannot match, by case and 0-based
// line, with the reason. "after" stands for the folder at the end.
//
// Most come from one difference: uci keeps changes in a folder of saved
// changes until `uci commit`, quci commits every change at once. So
// `changes` lists nothing, `revert` has nothing left to undo, anonymous
// sections are named from their places in the file just written (uci
// names them from its load and counts on), and a case that ends without a
// commit leaves a changed folder. The rest are refusals where the tool
// damages a file or answers success for nothing done.
const std::string no_saved_changes = "quci keeps no saved changes: changes lists none";
const std::string names_after_commit =
    "committed at once: anonymous sections are named from their places in the new file";
const std::string committed_at_once = "the tool left the change uncommitted; quci committed it at once";
const std::string no_revert = "committed at once: revert cannot undo it and says so";

const std::map<std::string, std::map<std::string, std::string>> write_deviations = {
    {"add-after-delete",
     {{"1", names_after_commit}, {"2", names_after_commit}, {"6", no_saved_changes}, {"after", committed_at_once}}},
    {"add-anonymous", {{"7", no_saved_changes}}},
    {"add-list", {{"7", no_saved_changes}}},
    {"at-paths", {{"11", no_saved_changes}}},
    // The tool glues the state of its batch reader onto later messages
    // ("(unknown) at line 1, byte 0") and ends with an empty line.
    {"batch-errors", {{"0", "each message in a batch is printed as outside one"}}},
    {"changes-revert",
     {{"10", no_saved_changes},
      {"11", no_revert},
      {"12", no_revert},
      {"13", no_saved_changes},
      {"14", no_saved_changes},
      {"15", no_revert},
      {"after", "committed at once: nothing was reverted"}}},
    {"commit-net-nil", {{"2", no_saved_changes}}},
    // The tool writes types bare: `a#b` comes back as an anonymous `a`,
    // `a\b` as `ab`, and `it's` leaves a file that no longer reads.
    {"commit-odd-types",
     {{"4", "types are written quoted and read back as they were"},
      {"5", "types are written quoted and read back as they were"},
      {"after", "types are written quoted and read back as they were"}}},
    {"commit-unparsable", {{"3", "changes without a package reads none: there are no saved changes"}}},
    {"del-list", {{"5", no_saved_changes}}},
    {"delete-list-item", {{"4", no_saved_changes}}},
    {"delete-option-section", {{"6", names_after_commit}, {"7", no_saved_changes}}},
    {"get-export-forms", {{"after", committed_at_once}}},
    {"invalid-args",
     {{"8", "a rename to a bad name is refused (the tool says success and does nothing)"},
      {"9", "quci's own usage text, which says that changes are committed at once"},
      {"11", no_saved_changes},
      {"after", committed_at_once}}},
    {"new-file-import", {{"5", no_saved_changes}}},
    // The tool leaves two options of one name, and its commit then loses
    // the renamed one's value.
    {"rename-option",
     {{"1", "a rename onto an existing option is refused"},
      {"2", "a rename onto an existing option is refused"},
      {"3", no_saved_changes},
      {"5", "a rename onto an existing option is refused"},
      {"after", "a rename onto an existing option is refused"}}},
    {"rename-section", {{"3", no_saved_changes}}},
    // The tool commits two sections of one name, a file it cannot read.
    {"rename-section-to-existing",
     {{"0", "a rename onto an existing section is refused"},
      {"1", "a rename onto an existing section is refused"},
      {"3", "a rename onto an existing section is refused"},
      {"after", "a rename onto an existing section is refused"}}},
    {"reorder", {{"2", names_after_commit}, {"5", names_after_commit}, {"6", no_saved_changes}}},
    {"set-empty-string", {{"4", no_saved_changes}}},
    {"set-existing-option", {{"2", no_saved_changes}}},
    {"set-named-section", {{"4", no_saved_changes}}},
    {"set-new-option", {{"3", no_saved_changes}}},
    {"set-retype-section", {{"2", no_saved_changes}}},
    {"value-line-ends", {{"4", no_saved_changes}}},
};

struct JsonDeleter {
    void operator()(json_t *json) const { json_decref(json); }
};
using Json = std::unique_ptr<json_t, JsonDeleter>;

std::string text_of(json_t *object, const char *key)
{
    const char *text = json_string_value(json_object_get(object, key));
    const std::size_t length = json_string_length(json_object_get(object, key));
    return text ? std::string(text, length) : std::string();
}

std::vector<std::string> write_cases()
{
    return entries(corpus + "/write");
}

class WriteCase : public testing::TestWithParam<std::string> {};

TEST_P(WriteCase, QuciRunsTheLinesAsTheToolDid)
{
    const std::string &name = GetParam();
    json_error_t error;
    Json transcript(json_load_file((corpus + "/write/" + name + "/transcript.json").c_str(), 0, &error));
    ASSERT_TRUE(transcript) << error.text;
    const auto &deviations = write_deviations.count(name) ? write_deviations.at(name)
                                                          : std::map<std::string, std::string>{};
    quci_test::TempRoot root;
    const std::string folder = root.root() + "/etc/config";
    const char *file = nullptr;
    json_t *entry = nullptr;
    json_object_foreach(json_object_get(transcript.get(), "before"), file, entry)
        write_text(folder + "/" + file, text_of(entry, "text"),
                   static_cast<mode_t>(std::strtol(text_of(entry, "mode").c_str(), nullptr, 8)));
    json_t *input = nullptr;
    json_object_foreach(json_object_get(transcript.get(), "inputs"), file, input)
        write_text(root.root() + "/etc/" + file, std::string(json_string_value(input), json_string_length(input)),
                   0644);

    std::map<std::string, ino_t> inodes_before;
    for (const std::string &present : entries(folder))
        inodes_before[present] = inode_of(folder + "/" + present);

    std::set<std::string> used;
    json_t *commands = json_object_get(transcript.get(), "commands");
    for (std::size_t index = 0; index < json_array_size(commands); ++index) {
        json_t *command = json_array_get(commands, index);
        const std::string line = text_of(command, "line");
        const Ran ran = run_line(folder, line);
        const std::string key = std::to_string(index);
        const bool same = ran.out == text_of(command, "stdout") && ran.err == text_of(command, "stderr") &&
                          ran.exit == json_integer_value(json_object_get(command, "exit"));
        if (deviations.count(key)) {
            used.insert(key);
            EXPECT_FALSE(same) << name << " line " << index << " is listed but matches: " << line;
            continue;
        }
        EXPECT_EQ(ran.out, text_of(command, "stdout")) << name << " line " << index << ": " << line;
        EXPECT_EQ(ran.err, text_of(command, "stderr")) << name << " line " << index << ": " << line;
        EXPECT_EQ(ran.exit, json_integer_value(json_object_get(command, "exit")))
            << name << " line " << index << ": " << line;
    }

    // The folder at the end: the same files, bytes and modes.
    std::string expected_files;
    json_object_foreach(json_object_get(transcript.get(), "after"), file, entry)
        if (text_of(entry, "state") != "gone")
            expected_files += std::string(file) + " " + text_of(entry, "mode") + "\n" + text_of(entry, "text") + "\n";
    std::string files;
    for (const std::string &present : entries(folder)) {
        struct stat info {};
        ::stat((folder + "/" + present).c_str(), &info);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        files += present + " " + mode + "\n" + read_file(folder + "/" + present) + "\n";
    }
    if (deviations.count("after")) {
        used.insert("after");
        EXPECT_NE(files, expected_files) << name << ": the folder is listed as differing but matches";
    } else {
        EXPECT_EQ(files, expected_files) << name;
        // What the tool left untouched quci has not rewritten either. (A
        // rewrite cannot be told by the inode number: a later commit may
        // get the number an earlier one freed.)
        json_object_foreach(json_object_get(transcript.get(), "after"), file, entry) {
            if (text_of(entry, "state") == "untouched") {
                EXPECT_EQ(inode_of(folder + "/" + file), inodes_before[file]) << name << " " << file;
            }
        }
    }
    for (const auto &[key, reason] : deviations)
        EXPECT_TRUE(used.count(key)) << name << ": listed line " << key << " does not exist (" << reason << ")";
    // quci leaves nothing of its own in the folder: no lock, no temp file.
    EXPECT_EQ(quci_test::TempRoot::hidden_entries(folder), "") << name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, WriteCase, testing::ValuesIn(write_cases()), [](const testing::TestParamInfo<std::string> &test) {
    std::string name = test.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

} // namespace
