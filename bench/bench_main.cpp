// bench_main.cpp - every method against its floor (one load of the
// package, or one load and one write), at 100, 1000 and 5000 peers, and a
// table of the ratios and of the growth from 1000 to 5000 peers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench_cases.h"
#include "bench_root.h"
#include "quci.h"

namespace bench {
namespace {

// Mean real time per call in microseconds, by benchmark name.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> micros;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration)
                micros[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

void register_floors(const BenchRoot &root, int size)
{
    const std::string suffix = "/" + std::to_string(size);
    benchmark::RegisterBenchmark(("floor_read_bytes" + suffix).c_str(), [&root](benchmark::State &state) {
        const std::string file = root.path("/etc/config/wireguard");
        for (auto _ : state) {
            std::ifstream in(file, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            benchmark::DoNotOptimize(bytes.str().size());
        }
    })->Unit(benchmark::kMicrosecond)->MinTime(0.2);
    benchmark::RegisterBenchmark(("floor_load" + suffix).c_str(), [&root](benchmark::State &state) {
        root.enter();
        for (auto _ : state) {
            quci_context *ctx = quci_init();
            benchmark::DoNotOptimize(quci_section_count(ctx, "wireguard.@peers"));
            quci_free(ctx);
        }
    })->Unit(benchmark::kMicrosecond)->MinTime(0.2);
    benchmark::RegisterBenchmark(("floor_load_write" + suffix).c_str(), [&root](benchmark::State &state) {
        root.enter();
        bool on = false;
        for (auto _ : state) {
            quci_context *ctx = quci_init();
            quci_set(ctx, "wireguard.global.global_proxy", (on = !on) ? "1" : "0");
            quci_commit(ctx, "wireguard");
            quci_free(ctx);
        }
    })->Unit(benchmark::kMicrosecond)->MinTime(0.2);
}

void register_method(const BenchRoot &root, int size, const MethodCase &method_case)
{
    const std::string name = method_case.name + "/" + std::to_string(size);
    benchmark::RegisterBenchmark(name.c_str(), [&root, &method_case](benchmark::State &state) {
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
            json_decref(result);
        }
        json_decref(params);
    })->Unit(benchmark::kMicrosecond)->MinTime(0.2);
}

// Peak resident size of one `rpc-host call`, in KiB, as GNU time reports
// it: time forks the host from its own small image, so the figure is the
// host's and not this large process's (a child of ours would start out
// counting our pages).
long host_call_peak_kib(const BenchRoot &root, MethodFn method)
{
    root.enter();
    const std::string report = root.path("/tmp/peak_kib");
    const std::string line = "/usr/bin/time -f %M -o '" + report + "' '" + build_path("rpc-host") +
                             "' call wg_client " + testing_support::method_name(method) + " '{}' >/dev/null";
    if (std::system(line.c_str()) != 0)
        return 0;
    std::ifstream in(report);
    long kib = 0;
    in >> kib;
    return kib;
}

void register_process(const BenchRoot &root, int size)
{
    benchmark::RegisterBenchmark(("rpc_host_get_all_config_list/" + std::to_string(size)).c_str(),
                                 [&root](benchmark::State &state) {
        for (auto _ : state)
            host_call_peak_kib(root, get_all_config_list);
    })->Unit(benchmark::kMicrosecond)->MinTime(0.2);
}

std::string ratio_text(double value) { char b[32]; std::snprintf(b, sizeof b, "%7.2f", value); return b; }

void print_table(const std::map<std::string, double> &micros, const std::vector<MethodCase> &cases,
                 const std::vector<int> &sizes)
{
    auto at = [&](const std::string &name, int size) {
        auto found = micros.find(name + "/" + std::to_string(size));
        return found == micros.end() ? 0.0 : found->second;
    };
    std::printf("\n%-30s %12s %12s %12s %10s %10s\n", "case", "100 peers", "1000 peers",
                "5000 peers", "ratio@5000", "growth");
    std::printf("%-30s %12s %12s %12s %10s %10s\n", "", "(x floor)", "(x floor)", "(x floor)", "", "1k->5k");
    auto row = [&](const std::string &name, const std::string &floor) {
        std::printf("%-30s", name.c_str());
        for (int size : sizes) {
            const double f = at(floor, size), t = at(name, size);
            std::printf(" %12s", f > 0 && t > 0 ? ratio_text(t / f).c_str() : "      -");
        }
        const double t1 = at(name, 1000), t5 = at(name, 5000), f5 = at(floor, 5000);
        std::printf(" %10s %10s\n", f5 > 0 && t5 > 0 ? ratio_text(t5 / f5).c_str() : "-",
                    t1 > 0 && t5 > 0 ? ratio_text(t5 / t1).c_str() : "-");
    };
    std::printf("-- store floors (load vs plain read of the bytes)\n");
    row("floor_load", "floor_read_bytes");
    row("floor_load_write", "floor_load");
    std::printf("-- readers (x load floor), writers (x load+write floor)\n");
    for (const MethodCase &c : cases)
        row(c.name, c.writer ? "floor_load_write" : "floor_load");
    std::printf("-- whole process (x load floor)\n");
    row("rpc_host_get_all_config_list", "floor_load");
    const double crowded = micros.count("add_config_crowded/9000") ? micros.at("add_config_crowded/9000") : 0;
    const double sparse = micros.count("add_config_sparse/9000") ? micros.at("add_config_sparse/9000") : 0;
    if (crowded > 0 && sparse > 0)
        std::printf("-- random draw: add_config with 9000 of 10000 numbers taken / with all free: %s\n",
                    ratio_text(crowded / sparse).c_str());
}

} // namespace
} // namespace bench

int main(int argc, char **argv)
{
    using namespace bench;
    benchmark::Initialize(&argc, argv);
    const std::vector<int> sizes = {100, 1000, 5000};
    std::vector<std::unique_ptr<BenchRoot>> roots;
    const std::vector<MethodCase> cases = method_cases();
    for (int size : sizes) {
        roots.push_back(std::make_unique<BenchRoot>(
            PackageShape{.peers = size, .provider_api = provider_fake_address()}));
        const BenchRoot &root = *roots.back();
        register_floors(root, size);
        for (const MethodCase &c : cases)
            register_method(root, size, c);
        register_process(root, size);
    }
    // The random draw in a crowded package against the same package with
    // every number free.
    roots.push_back(std::make_unique<BenchRoot>(
        PackageShape{.peers = 9000, .rules_per_peer = 0, .provider_api = ""}));
    roots.push_back(std::make_unique<BenchRoot>(PackageShape{
        .peers = 9000, .rules_per_peer = 0, .first_peer_number = 20001, .provider_api = ""}));
    const std::vector<MethodCase> draw_cases = draw_method_cases();
    register_method(*roots[roots.size() - 2], 9000, draw_cases[0]);
    register_method(*roots[roots.size() - 1], 9000, draw_cases[1]);

    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    print_table(reporter.micros, cases, sizes);
    const long baseline = host_call_peak_kib(*roots[0], get_status);
    const long peak = host_call_peak_kib(*roots[2], get_all_config_list);
    const double file_kib = static_cast<double>(roots[2]->package_text().size()) / 1024.0;
    std::printf("-- memory: rpc-host get_all_config_list on 5000 peers: %ld KiB peak, %ld KiB "
                "baseline, package %.0f KiB: %.2fx the package above the baseline\n",
                peak, baseline, file_kib, (peak - baseline) / file_kib);
    benchmark::Shutdown();
    return 0;
}
