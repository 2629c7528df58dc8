// bench_main.cpp - the store against a plain read of its file, every method
// against its floor (one load of the package, or one load and one write,
// plus the external commands one call of it waited for, replayed), at
// 1000, 5000 and 20,000 peers; the memory of a loaded package and of a
// whole `rpc-host call`; one group of 5000 peers listed, also through the
// web host; and the table of all of it against the targets.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bench_cases.h"
#include "bench_commands.h"
#include "bench_memory.h"
#include "bench_report.h"
#include "bench_root.h"
#include "bench_serve.h"
#include "common/unique_fd.h"
#include "quci.h"

namespace bench {
namespace {

constexpr double mib = 1024.0 * 1024.0;

// The real uci's peak for `uci show` of a package this size, from its
// figures per byte at 5000 peers (15.6 MB on 3.7 MB) and 20,000 peers (58
// MB on 14.7 MB), the nearer one taken.
double uci_peak_bytes(std::size_t package_bytes)
{
    const double per_byte = package_bytes < 10 * mib ? 15.6 / 3.7 : 58.0 / 14.7;
    return per_byte * static_cast<double>(package_bytes);
}

// Every benchmark runs three times and counts its fastest run: the machine
// is shared, and what others run at the same moment only ever slows a run.
benchmark::internal::Benchmark *timed(benchmark::internal::Benchmark *bench)
{
    return bench->Unit(benchmark::kMicrosecond)->MinTime(0.2)->Repetitions(3);
}

// The fastest run's mean real time per call in microseconds, by benchmark name.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> micros;
    // Benchmarks whose call answered an error, with what it answered: they
    // count no time.
    std::map<std::string, std::string> errors;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            if (run.error_occurred) {
                errors.try_emplace(run.run_name.function_name, run.error_message);
                continue;
            }
            const double time = run.GetAdjustedRealTime();
            auto [known, made] = micros.try_emplace(run.run_name.function_name, time);
            if (!made && time < known->second)
                known->second = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// A plain read of the file into a string, as C++ reads a file whole: the
// floor the store's load is held to.
void read_plainly(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    benchmark::DoNotOptimize(bytes.str().size());
}

// What any load has to do at the least: the file read whole into a buffer
// of its size, in one read where it can.
void read_bytes(const std::string &file)
{
    const common::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0)
        return;
    const auto size = static_cast<std::size_t>(info.st_size);
    std::unique_ptr<char[]> bytes(new char[size + 1]);
    std::size_t done = 0;
    for (;;) {
        const ssize_t got = ::read(fd.get(), bytes.get() + done, size + 1 - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || (done += static_cast<std::size_t>(got)) > size)
            break;
    }
    benchmark::DoNotOptimize(bytes.get()[0]);
}

void load_package()
{
    quci_context *ctx = quci_init();
    benchmark::DoNotOptimize(quci_section_count(ctx, "wireguard.@peers"));
    quci_free(ctx);
}

void load_and_write_package(bool on)
{
    quci_context *ctx = quci_init();
    quci_set(ctx, "wireguard.global.global_proxy", on ? "1" : "0");
    quci_commit(ctx, "wireguard");
    quci_free(ctx);
}

std::string command_floor_name(const MethodCase &method_case)
{
    return "floor_" + method_case.name;
}

void register_floors(const BenchRoot &root, const std::string &suffix)
{
    timed(benchmark::RegisterBenchmark(("floor_read_plainly/" + suffix).c_str(), [&root](benchmark::State &state) {
        const std::string file = root.path("/etc/config/wireguard");
        for (auto _ : state)
            read_plainly(file);
    }));
    timed(benchmark::RegisterBenchmark(("floor_read_bytes/" + suffix).c_str(), [&root](benchmark::State &state) {
        const std::string file = root.path("/etc/config/wireguard");
        for (auto _ : state)
            read_bytes(file);
    }));
    timed(benchmark::RegisterBenchmark(("floor_load/" + suffix).c_str(), [&root](benchmark::State &state) {
        root.enter();
        for (auto _ : state)
            load_package();
    }));
    timed(benchmark::RegisterBenchmark(("floor_load_write/" + suffix).c_str(), [&root](benchmark::State &state) {
        root.enter();
        bool on = false;
        for (auto _ : state)
            load_and_write_package(on = !on);
    }));
}

// The external commands of one call of the method, in the state its
// benchmark calls it in (the call itself is not measured). A writer's
// package is put back after it, so the floors measured first load the
// package as generated.
std::vector<RecordedCommand> record_case(const BenchRoot &root, const MethodCase &method_case)
{
    root.enter();
    if (method_case.prepare_once)
        method_case.prepare_once(root);
    if (method_case.writer)
        root.restore_package();
    if (method_case.prepare_each)
        method_case.prepare_each(root);
    std::vector<RecordedCommand> commands = record_commands(
        root.path("/bench/commands"), [&] { call_method(method_case.method, method_case.params(root)); });
    if (method_case.writer)
        root.restore_package();
    return commands;
}

// The floor of a method that runs external commands: its load (or load and
// write) and the commands one call of it ran, replayed.
void register_command_floor(const BenchRoot &root, const std::string &suffix, const MethodCase &method_case,
                            std::vector<RecordedCommand> commands)
{
    const std::string name = command_floor_name(method_case) + "/" + suffix;
    timed(benchmark::RegisterBenchmark(
        name.c_str(), [&root, writer = method_case.writer, commands = std::move(commands)](benchmark::State &state) {
            root.enter();
            bool on = false;
            for (auto _ : state) {
                if (writer)
                    load_and_write_package(on = !on);
                else
                    load_package();
                replay_commands(commands);
            }
        }));
}

void register_method(const BenchRoot &root, const std::string &suffix, const MethodCase &method_case)
{
    const std::string name = method_case.name + "/" + suffix;
    timed(benchmark::RegisterBenchmark(name.c_str(), [&root, &method_case](benchmark::State &state) {
        root.enter();
        if (method_case.prepare_once)
            method_case.prepare_once(root);
        json_t *params = json_loads(method_case.params(root).c_str(), 0, nullptr);
        for (auto _ : state) {
            if (method_case.writer || method_case.prepare_each) {
                state.PauseTiming();
                if (method_case.writer)
                    root.restore_package();
                if (method_case.prepare_each)
                    method_case.prepare_each(root);
                state.ResumeTiming();
            }
            json_t *result = json_object();
            method_case.method(params, result);
            // A method that answers an error did not do its work: its time
            // would pass for a fast method.
            const json_int_t code = json_integer_value(json_object_get(result, "err_code"));
            json_decref(result);
            if (code != 0) {
                state.SkipWithError(("answers err_code " + std::to_string(code)).c_str());
                break;
            }
        }
        json_decref(params);
    }));
}

void register_process(const BenchRoot &root, const std::string &suffix)
{
    const std::string name = "rpc_host_get_all_config_list/" + suffix;
    timed(benchmark::RegisterBenchmark(name.c_str(), [&root](benchmark::State &state) {
        for (auto _ : state)
            host_call_peak_kib(root, "get_all_config_list");
    }));
}

// get_config_list of the one group through the web host, with what a
// browser accepts and with no encoding at all.
void register_served(ServedHost &host, const std::string &suffix)
{
    for (const char *encoding : {"gzip, deflate, br", "identity"}) {
        const std::string name = std::string("serve_get_config_list_") +
                                 (std::string(encoding) == "identity" ? "identity" : "browser") + "/" + suffix;
        timed(benchmark::RegisterBenchmark(name.c_str(), [&host, encoding](benchmark::State &state) {
            for (auto _ : state)
                if (host.call("get_config_list", R"({"group_id":1})", encoding) == 0)
                    state.SkipWithError("the web host gave no answer");
        }));
    }
}

// The measured figures, by benchmark name and size.
class Figures {
public:
    Figures(const std::map<std::string, double> &micros, std::vector<std::string> suffixes)
        : micros_(micros), suffixes_(std::move(suffixes))
    {
    }
    // One time per size (negative where not measured).
    std::vector<double> times(const std::string &name) const
    {
        std::vector<double> found;
        for (const std::string &suffix : suffixes_)
            found.push_back(time(name, suffix));
        return found;
    }
    double time(const std::string &name, const std::string &suffix) const
    {
        auto found = micros_.find(name + "/" + suffix);
        return found == micros_.end() ? -1 : found->second;
    }
    // A row of `name`'s time over `floor`'s at each size.
    Row ratio_row(const std::string &measure, const std::string &name, const std::string &floor) const
    {
        Row row(measure);
        row.times = times(name);
        const std::vector<double> under = times(floor);
        for (std::size_t at = 0; at < row.times.size(); ++at)
            row.at_size.push_back(row.times[at] > 0 && under[at] > 0 ? row.times[at] / under[at] : -1);
        return row;
    }

private:
    const std::map<std::string, double> &micros_;
    std::vector<std::string> suffixes_;
};

Row limited(Row row, double limit, const std::string &target, std::string why = {})
{
    row.limit = limit;
    row.target = target;
    row.why = std::move(why);
    return row;
}

// Memory and page faults of the store at each size.
Block store_memory_block(const std::vector<std::unique_ptr<BenchRoot>> &roots)
{
    Row held("loaded package / its file");
    Row fresh("load's page faults per MB, fresh process");
    Row steady("load's page faults, after the first");
    for (const auto &root : roots) {
        root->restore_package(); // as generated, whatever the writers left
        const double size = static_cast<double>(root->package_text().size());
        held.at_size.push_back(static_cast<double>(loaded_package_bytes(*root)) / size);
        fresh.at_size.push_back(fresh_load_faults_per_mb(*root));
        steady.at_size.push_back(steady_load_faults(*root, 10));
    }
    fresh.flat = true;
    fresh.target = "flat";
    return {"store memory (measured in this process)",
            {limited(held, 1.5, "<= 1.5x"), fresh, steady}};
}

// The peak of a whole `rpc-host call get_all_config_list` above the same
// call on an empty package, with the shares of the store and the answer.
Block process_memory_block(const std::vector<std::unique_ptr<BenchRoot>> &roots, const BenchRoot &empty)
{
    const long baseline_kib = host_call_peak_kib(empty, "get_all_config_list");
    Row peak("peak above the baseline, MB"), store("  of it the loaded package, MB");
    Row answer("  of it the answer's JSON tree, MB"), uci("uci show's peak at this size, MB");
    Row against("peak above baseline / uci's peak");
    for (const auto &root : roots) {
        root->restore_package();
        const long above_kib = host_call_peak_kib(*root, "get_all_config_list") - baseline_kib;
        const double above = static_cast<double>(above_kib) * 1024;
        const double reference = uci_peak_bytes(root->package_text().size());
        peak.at_size.push_back(above / mib);
        store.at_size.push_back(static_cast<double>(loaded_package_bytes(*root)) / mib);
        answer.at_size.push_back(static_cast<double>(answer_bytes(*root)) / mib);
        uci.at_size.push_back(reference / mib);
        against.at_size.push_back(above / reference);
    }
    return {"memory of rpc-host call get_all_config_list (baseline: the call on an empty package, " +
                std::to_string(baseline_kib / 1024) + " MB)",
            {peak, store, answer, uci,
             limited(against, 1.0, "<= 1x",
                     "the peak is the answer's JSON tree, twice the package and more (jansson allocates every "
                     "member and text); the loaded package is freed before it is built")}};
}

// What the floors replay, the root's path shortened.
void print_commands(const std::map<std::string, std::vector<RecordedCommand>> &ran, const std::string &root)
{
    std::printf("\n-- commands in the floors, as one call ran them (detached ones are left out)\n");
    for (const auto &[name, commands] : ran)
        for (const RecordedCommand &command : commands) {
            std::string line;
            for (const std::string &arg : command.argv) {
                std::string shown = arg;
                for (std::size_t at; (at = shown.find(root)) != std::string::npos;)
                    shown.replace(at, root.size(), "ROOT");
                line += (line.empty() ? "" : " ") + shown;
            }
            std::printf("%-26s %s%s%s\n", name.c_str(), command.waited ? "" : "(detached, left out) ",
                        line.c_str(),
                        command.input.empty() ? "" : (" <" + std::to_string(command.input.size()) + " bytes").c_str());
        }
}

} // namespace
} // namespace bench

int main(int argc, char **argv)
{
    using namespace bench;
    if (argc == 3 && std::strcmp(argv[1], load_once_flag) == 0)
        return load_once(argv[2]);
    // Every time measured in this process with the memory the allocator
    // keeps: glibc otherwise moves its mmap threshold with the largest
    // block freed so far, so whether a block of some size comes as fresh
    // pages (a fault per page) depends on what ran before it. What a load
    // costs in page faults is measured apart, in a fresh process too.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    benchmark::Initialize(&argc, argv);
    const std::vector<int> sizes = {1000, 5000, 20000};
    std::vector<std::string> suffixes;
    std::vector<std::unique_ptr<BenchRoot>> roots;
    const std::vector<MethodCase> cases = method_cases();
    // What each method that starts commands started, at the first size it
    // started any; those it waits for are in its own floor.
    std::map<std::string, std::vector<RecordedCommand>> ran;
    for (int size : sizes) {
        suffixes.push_back(std::to_string(size));
        roots.push_back(
            std::make_unique<BenchRoot>(PackageShape{.peers = size, .provider_api = provider_fake_address()}));
        register_floors(*roots.back(), suffixes.back());
        for (const MethodCase &c : cases) {
            std::vector<RecordedCommand> commands = record_case(*roots.back(), c);
            if (!commands.empty())
                ran.try_emplace(c.name, commands);
            if (!commands_label(commands).empty())
                register_command_floor(*roots.back(), suffixes.back(), c, std::move(commands));
            register_method(*roots.back(), suffixes.back(), c);
        }
        register_process(*roots.back(), suffixes.back());
    }
    // One group of 5000 peers, as the web page opens it.
    const std::string one_group = "one_group_5000";
    const BenchRoot grouped(PackageShape{.peers = 5000, .groups = 1, .provider_api = ""});
    register_floors(grouped, one_group);
    const MethodCase group_listing = one_group_listing_case();
    register_method(grouped, one_group, group_listing);
    ServedHost served(grouped);
    if (served.ready())
        register_served(served, one_group);
    // The random draw in a crowded package against the same package with
    // every number free.
    const BenchRoot crowded(PackageShape{.peers = 9000, .rules_per_peer = 0, .provider_api = ""});
    const BenchRoot sparse(
        PackageShape{.peers = 9000, .rules_per_peer = 0, .first_peer_number = 20001, .provider_api = ""});
    const std::vector<MethodCase> draw_cases = draw_method_cases();
    register_method(crowded, "9000", draw_cases[0]);
    register_method(sparse, "9000", draw_cases[1]);

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const Figures figures(reporter.micros, suffixes);
    std::vector<Block> blocks;
    Row load_and_write = figures.ratio_row("load and write / load", "floor_load_write", "floor_load");
    load_and_write.judge_growth = false; // its fsync's time is the disk's
    blocks.push_back({"the store (times over their floor)",
                      {limited(figures.ratio_row("load / a plain read of the file", "floor_load", "floor_read_plainly"),
                               4, "<= 4x"),
                       figures.ratio_row("load / read(2) into a buffer of its size", "floor_load", "floor_read_bytes"),
                       load_and_write}});
    blocks.push_back(store_memory_block(roots));
    Block readers{"readers (x load floor, + the commands it runs in brackets)", {}};
    Block writers{"writers (x load+write floor, + the commands it runs in brackets)", {}};
    for (const MethodCase &c : cases) {
        auto commands = ran.find(c.name);
        const bool own_floor = commands != ran.end() && !commands_label(commands->second).empty();
        Row row = figures.ratio_row(own_floor ? c.name + " (+ " + commands_label(commands->second) + ")" : c.name,
                                    c.name,
                                    own_floor  ? command_floor_name(c)
                                    : c.writer ? "floor_load_write"
                                               : "floor_load");
        const double limit = c.writer ? 1.5 : c.name == "get_all_config_list" ? 1.3 : 1.2;
        (c.writer ? writers : readers).rows.push_back(limited(row, limit, "<= " + figure_text(limit) + "x", c.why));
    }
    blocks.push_back(readers);
    blocks.push_back(writers);
    blocks.push_back({"whole process (x load floor)",
                      {figures.ratio_row("rpc-host call get_all_config_list", "rpc_host_get_all_config_list",
                                         "floor_load")}});
    blocks.push_back(process_memory_block(roots, BenchRoot(PackageShape{.peers = 0, .groups = 1, .provider_api = ""})));
    // One group of 5000 peers, as the web page opens it: figures of the
    // 5000-peer column.
    const auto at_5000 = [](double value) { return std::vector<double>{-1, value, -1}; };
    const double group_floor = figures.time("floor_load", one_group);
    const double listed = figures.time(group_listing.name, one_group);
    const double browser = figures.time("serve_get_config_list_browser", one_group);
    const double identity = figures.time("serve_get_config_list_identity", one_group);
    Row group_row("get_config_list of it (x its load floor)");
    group_row.at_size = at_5000(listed > 0 && group_floor > 0 ? listed / group_floor : -1);
    Row served_row("the same through rpc-host serve, x the method");
    served_row.at_size = at_5000(identity > 0 && listed > 0 ? identity / listed : -1);
    Row browser_row("  with a browser's Accept-Encoding, x without");
    browser_row.at_size = at_5000(browser > 0 && identity > 0 ? browser / identity : -1);
    blocks.push_back({"one group of 5000 peers (rpc-host serve: " +
                          (served.ready() ? std::string("started") : std::string("could not start here")) + ")",
                      {limited(group_row, 1.2, "<= 1.20x",
                               "it lists 5000 peers as get_all_config_list does: 16 reads a peer through the C "
                               "interface and a JSON object of 15 members a peer"),
                       served_row,
                       limited(browser_row, 2, "<= 2x",
                               "the web host compresses the answer when the browser accepts it (cpp-httplib's "
                               "brotli at quality 11 once took 2.7 s for the 2 MB)")}});
    print_commands(ran, roots.front()->root());
    print_report(sizes, blocks);
    for (const auto &[name, error] : reporter.errors)
        std::printf("-- %s %s: no time counted\n", name.c_str(), error.c_str());

    const double crowded_time = figures.time("add_config_crowded", "9000");
    const double sparse_time = figures.time("add_config_sparse", "9000");
    if (crowded_time > 0 && sparse_time > 0)
        std::printf("-- random draw: add_config with 9000 of 10000 numbers taken / with all free: %s\n",
                    figure_text(crowded_time / sparse_time).c_str());
    benchmark::Shutdown();
    return 0;
}
