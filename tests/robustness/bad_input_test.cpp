// bad_input_test.cpp - every param of every method given each bad value in
// turn, the rest of the call being one that works. Each call must answer a
// JSON object with no error or one the method may give; a refused call
// leaves the wireguard, network and firewall packages byte for byte as they
// were; no text of the caller ever runs as a command or splits a package
// line; and a number beyond the int32 range never wraps into another
// group, peer or rule. All calls run in this process; a representative
// share also goes through rpc-host, and the host itself refuses params
// text it cannot decode before any method runs. Every method is also
// called over each package it reads made unreadable: it answers 31 and
// changes nothing.
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

#include "robustness/bad_input_cases.h"
#include "robustness/robust_root.h"
#include "support/sandbox.h"

namespace robustness {
namespace {

using testing_support::Json;
using testing_support::dump_json;
using testing_support::parse_json;
using testing_support::err_code;
using testing_support::Sandbox;

struct Outcome {
    std::string answer;    // the result object as JSON text
    int error = 0;         // n of err_code, 0 for none
    PackageFiles packages;
};

class TableRoot {
public:
    TableRoot()
    {
        sandbox_.write("/etc/config/wireguard", base_wireguard(port_.url()));
        sandbox_.write("/etc/config/network", base_network(sandbox_));
        base_ = read_packages(sandbox_);
    }

    const Sandbox &sandbox() const { return sandbox_; }
    const PackageFiles &base() const { return base_; }

    // The packages and the files from outside as every call first finds them.
    void reset() const
    {
        write_packages(sandbox_, base_);
        for (const char *folder : {"/tmp/wg_upload", "/tmp/wg_passed", "/tmp/wg_unpassed"}) {
            sandbox_.remove(folder);
            ::mkdir(sandbox_.path(folder).c_str(), 0700);
        }
        sandbox_.write("/tmp/wg_upload/peer.conf", peer_conf);
        sandbox_.write("/tmp/wg_passed/peer.conf", peer_conf);
        sandbox_.write("/tmp/mullvad", relay_list_json, 0644);
    }

    Outcome call_here(const MethodCase &method, json_t *params) const
    {
        reset();
        Json result(json_object());
        EXPECT_EQ(method.method(params, result.get()), 0) << method.name();
        return outcome_of(result.get());
    }

    // The params go over standard input: a 1 MB value does not fit argv.
    Outcome call_host(const MethodCase &method, json_t *params) const
    {
        reset();
        char *text = json_dumps(params, JSON_COMPACT);
        testing_support::HostRun run = sandbox_.host({"call", "wg_client", method.name(), "-"}, text);
        std::free(text);
        EXPECT_EQ(run.exit_code, 0) << method.name() << ": " << run.err;
        EXPECT_TRUE(json_is_object(run.answer.get())) << method.name() << " answered: " << run.out;
        return outcome_of(run.answer ? run.answer.get() : nullptr);
    }

private:
    Outcome outcome_of(json_t *result) const
    {
        Outcome outcome;
        outcome.answer = dump_json(result);
        json_t *code = json_object_get(result, "err_code");
        if (code) {
            EXPECT_TRUE(json_is_integer(code)) << outcome.answer;
            EXPECT_TRUE(json_is_string(json_object_get(result, "err_msg"))) << outcome.answer;
            outcome.error = static_cast<int>(json_integer_value(code) - 20001000);
        }
        outcome.packages = read_packages(sandbox_);
        return outcome;
    }

    Sandbox sandbox_;
    ClosedPort port_;
    PackageFiles base_;
};

// The working params with one key given the bad value (or taken away).
Json params_with(const MethodCase &method, const char *key, const BadValue &bad)
{
    Json params = parse_json(method.working_params);
    if (bad.json.empty()) {
        json_object_del(params.get(), key);
        return params;
    }
    json_error_t error;
    json_t *value = json_loads(bad.json.c_str(), JSON_DECODE_ANY | JSON_ALLOW_NUL, &error);
    EXPECT_NE(value, nullptr) << bad.label << ": " << error.text;
    json_object_set_new(params.get(), key, value);
    return params;
}

// A number naming a group, a peer or a rule, whose low 32 bits could
// name another one.
bool is_wrapping_id(const Param &param, const BadValue &bad)
{
    const std::string key = param.key;
    const bool names_a_section = key.size() > 3 && key.compare(key.size() - 3, 3, "_id") == 0;
    return names_a_section && (bad.label.rfind("2^32", 0) == 0 || bad.label == "int32 max + 1");
}

class BadInputTable : public ::testing::TestWithParam<MethodCase> {
protected:
    // What every answer to a bad value must hold.
    void check(const MethodCase &method, const std::string &what, const Outcome &outcome,
               const BadValue &bad)
    {
        SCOPED_TRACE(what + " -> " + outcome.answer.substr(0, 300));
        if (outcome.error != 0) {
            EXPECT_TRUE(method.errors.count(outcome.error)) << "error " << outcome.error
                                                            << " is not one this method gives";
            EXPECT_EQ(changed_packages(root_.base(), outcome.packages), std::vector<std::string>{})
                << "a refused call changed these packages";
        }
        for (const char *name : package_names) {
            if (outcome.packages.at(name) != root_.base().at(name)) {
                EXPECT_TRUE(store_reads(name)) << name << " no longer reads";
            }
        }
        EXPECT_FALSE(root_.sandbox().exists(injection_mark)) << "the caller's text ran as a command";
        if (outcome.error == 0 && bad.json.find("\\n") != std::string::npos)
            check_no_split_line();
    }

    // A value with a line end is stored whole or not at all: it never adds
    // an option or a section of its own.
    void check_no_split_line()
    {
        for (const std::string &line : show_lines(root_.sandbox(), "wireguard")) {
            EXPECT_EQ(line.find(".injected="), std::string::npos) << line;
            EXPECT_NE(line, "wireguard.peer_9=peers") << "a line end made a section";
        }
    }

    TableRoot root_;
};

TEST_P(BadInputTable, EveryParamGivenEveryBadValue)
{
    const MethodCase &method = GetParam();
    const Outcome working = root_.call_here(method, parse_json(method.working_params).get());
    ASSERT_EQ(working.error, method.working_error) << "the working call: " << working.answer;

    int calls = 0, host_calls = 0;
    std::vector<Param> params = method.params;
    // A method that reads no params is given an unknown one.
    if (params.empty())
        params.push_back({"unexpected", Kind::text});
    for (const Param &param : params) {
        for (const BadValue &bad : bad_values()) {
            Json call = params_with(method, param.key, bad);
            const std::string what = std::string(method.name()) + " " + param.key + "=" + bad.label;
            const Outcome here = root_.call_here(method, call.get());
            ++calls;
            check(method, what, here, bad);
            if (bad.through_host) {
                check(method, what + " (through rpc-host)", root_.call_host(method, call.get()), bad);
                ++host_calls;
            }
            if (is_wrapping_id(param, bad) && !method.draws_numbers && here.error == 0) {
                // Read as 0, never as the number its low 32 bits spell.
                Json as_zero = params_with(method, param.key, {"zero", "0", false});
                const Outcome zero = root_.call_here(method, as_zero.get());
                EXPECT_EQ(here.answer, zero.answer) << what << " did not read as 0";
                EXPECT_EQ(changed_packages(here.packages, zero.packages), std::vector<std::string>{})
                    << what << " did not act as 0";
            }
        }
    }
    root_.reset();
    EXPECT_FALSE(root_.sandbox().exists(injection_mark)) << "a detached command ran the caller's text";
    std::printf("%s: %d bad inputs in process, %d of them also through rpc-host\n", method.name(),
                calls, host_calls);
}

std::string case_name(const ::testing::TestParamInfo<MethodCase> &method)
{
    return method.param.name();
}

INSTANTIATE_TEST_SUITE_P(AllMethods, BadInputTable, ::testing::ValuesIn(method_cases()), case_name);

// A method added to the module's table is tried here too.
TEST(BadInputTableCovers, EveryMethodOfTheModule)
{
    std::set<testing_support::MethodFn> covered;
    for (const MethodCase &method : method_cases())
        covered.insert(method.method);
    for (const testing_support::Method &method : testing_support::methods)
        EXPECT_TRUE(covered.count(method.call)) << method.name << " has no case";
}

// What the kernel cannot take is refused before anything is stored, by
// every writer that takes it; what just fits goes through.
TEST(KernelLimits, AreRefusedByEveryWriter)
{
    TableRoot root;
    for (const KernelLimit &limit : kernel_limits()) {
        const MethodCase *method = nullptr;
        for (const MethodCase &candidate : method_cases())
            if (candidate.method == limit.method)
                method = &candidate;
        ASSERT_NE(method, nullptr);
        const std::string what = std::string(method->name()) + " " + limit.key + "=" + limit.json +
                                 (limit.ipv6_on ? " with IPv6 on" : "");
        root.sandbox().write("/etc/config/qxipv6", std::string("config globals 'globals'\n"
                                                               "\toption enabled '") +
                                                       (limit.ipv6_on ? "1" : "0") + "'\n");
        Json call = params_with(*method, limit.key, {what, limit.json, false});
        const Outcome outcome = root.call_here(*method, call.get());
        EXPECT_EQ(outcome.error, limit.error) << what << " -> " << outcome.answer;
        if (limit.error != 0) {
            EXPECT_EQ(changed_packages(root.base(), outcome.packages), std::vector<std::string>{})
                << what << " changed these packages";
        }
    }
}

// Every file, folder and link under the root, with its mode and what it
// holds (a link: where it points).
std::map<std::string, std::string> tree_of(const Sandbox &sandbox)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(sandbox.root())) {
        const std::string name = entry.path().string().substr(sandbox.root().size());
        const auto mode = static_cast<int>(entry.symlink_status().permissions());
        if (entry.is_symlink())
            tree[name] = "link to " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            tree[name] = "folder " + std::to_string(mode);
        else
            tree[name] = std::to_string(mode) + " " + testing_support::read_file(entry.path().string());
    }
    return tree;
}

// The names whose entries differ between two trees.
std::vector<std::string> changed_entries(const std::map<std::string, std::string> &before,
                                         const std::map<std::string, std::string> &after)
{
    std::set<std::string> names;
    for (const auto &[name, entry] : before)
        if (!after.count(name) || after.at(name) != entry)
            names.insert(name);
    for (const auto &[name, entry] : after)
        if (!before.count(name))
            names.insert(name);
    return {names.begin(), names.end()};
}

struct Unreadable {
    const char *name;
    void (*make)(const Sandbox &sandbox, const std::string &path);
};

void PrintTo(const Unreadable &unreadable, std::ostream *out) { *out << unreadable.name; }

const Unreadable unreadable_forms[] = {
    // A quote left open: the real uci refuses the whole file.
    {"file_uci_refuses", [](const Sandbox &sandbox, const std::string &path) {
         sandbox.write(path, sandbox.read(path) + "\nconfig interface 'open\n");
     }},
    {"folder_in_its_place", [](const Sandbox &sandbox, const std::string &path) {
         sandbox.remove(path);
         ASSERT_EQ(::mkdir(sandbox.path(path).c_str(), 0700), 0);
     }},
};

bool reads(const MethodCase &method, const std::string &package)
{
    for (const PackagesRead &read : packages_read())
        if (read.method == method.method)
            return read.packages.count(package) > 0;
    // A method added to the module's table says which packages it reads.
    ADD_FAILURE() << method.name() << " has no entry in packages_read()";
    return false;
}

class UnreadablePackage : public ::testing::TestWithParam<Unreadable> {};

// Each package some method reads, made unreadable in turn, under every
// method's working call. A method that reads it answers 31 and nothing
// else, and leaves every file under the root as it was: no package, no
// upload or token file touched, no command started. One that does not read
// it answers as over the readable package.
TEST_P(UnreadablePackage, MethodsThatReadItAnswer31AndChangeNothing)
{
    const Unreadable unreadable = GetParam();
    TableRoot root;
    const Sandbox &sandbox = root.sandbox();
    const std::string vpnpolicy = sandbox.read("/etc/config/vpnpolicy");
    const std::string qxipv6 = sandbox.read("/etc/config/qxipv6");
    // Every package as the working calls find it, but this one.
    const auto make_unreadable = [&](const std::string &package) {
        for (const char *name : read_packages_names)
            sandbox.remove(std::string("/etc/config/") + name);
        root.reset();
        sandbox.write("/etc/config/vpnpolicy", vpnpolicy);
        sandbox.write("/etc/config/qxipv6", qxipv6);
        unreadable.make(sandbox, "/etc/config/" + package);
    };
    const auto call = [](const MethodCase &method) {
        Json result(json_object());
        method.method(parse_json(method.working_params).get(), result.get());
        return result;
    };
    std::vector<std::pair<const MethodCase *, std::string>> unaffected;
    for (const std::string package : read_packages_names) {
        for (const MethodCase &method : method_cases()) {
            if (!reads(method, package)) {
                unaffected.emplace_back(&method, package);
                continue;
            }
            SCOPED_TRACE(std::string(method.name()) + " over an unreadable " + package);
            make_unreadable(package);
            const std::map<std::string, std::string> before = tree_of(sandbox);
            EXPECT_EQ(dump_json(call(method).get()),
                      R"({"err_detail":"The file /etc/config/)" + package +
                          R"( cannot be read as a configuration package; nothing was changed.",)"
                          R"("err_msg":"The configuration could not be read","err_code":20001031})");
            EXPECT_EQ(changed_entries(before, tree_of(sandbox)), std::vector<std::string>{});
        }
    }
    // These start what they start: after every refusal above.
    for (const auto &[method, package] : unaffected) {
        SCOPED_TRACE(std::string(method->name()) + " over an unreadable " + package);
        make_unreadable(package);
        const Json result = call(*method);
        const long long error = err_code(result);
        EXPECT_EQ(error == 0 ? 0 : error - 20001000, method->working_error) << dump_json(result.get());
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, UnreadablePackage, ::testing::ValuesIn(unreadable_forms),
                         [](const ::testing::TestParamInfo<Unreadable> &form) {
                             return std::string(form.param.name);
                         });

// The host decodes the params text itself; what it cannot decode never
// reaches a method, and it says so on stderr with a non-zero exit.
TEST(HostRefusesUndecodableParams, BeforeAnyMethodRuns)
{
    TableRoot root;
    for (const HostRefusal &refusal : host_refusals()) {
        SCOPED_TRACE(refusal.label);
        for (const char *method : {"set_group", "add_group"}) {
            root.reset();
            root.sandbox().clear_fake_log();
            testing_support::HostRun run =
                root.sandbox().host({"call", "wg_client", method, "-"}, refusal.params);
            EXPECT_NE(run.exit_code, 0) << run.out;
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err, "");
            EXPECT_EQ(changed_packages(root.base(), read_packages(root.sandbox())),
                      std::vector<std::string>{});
        }
    }
}

} // namespace
} // namespace robustness
