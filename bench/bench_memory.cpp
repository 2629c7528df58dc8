// bench_memory.cpp - measuring memory and page faults.
#include "bench_memory.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <jansson.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "common/child_process.h"
#include "quci.h"
#include "wg_client.h"

namespace bench {
namespace {

// Takes each figure as the difference between two readings of a running counter, the allocator's
// or the process's minor faults, placed around a package load or a method call. The readings made
// in this process first enter the root. The fresh-load figure starts this same binary again, which
// lands in load_once, and parses the one number it prints.
long minor_faults()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void load_package()
{
    quci_context *ctx = quci_init();
    quci_section_count(ctx, "wireguard.@peers");
    quci_free(ctx);
}

double per_mb(double count, std::size_t bytes)
{
    // For example, 300 faults over a package of 524288 bytes give 600 per MB.
    return count * 1024.0 * 1024.0 / static_cast<double>(bytes);
}

// The bench binary itself, to run again in a fresh process.
std::string own_program()
{
    char path[4096];
    // readlink writes no terminating zero, so the string is built from the returned length; a
    // failure gives an empty string.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

} // namespace

std::size_t bytes_in_use()
{
    const struct mallinfo2 info = ::mallinfo2();
    // uordblks leaves out blocks the allocator mapped on their own, so large ones are added from
    // hblkhd.
    return info.uordblks + info.hblkhd;
}

std::size_t loaded_package_bytes(const BenchRoot &root)
{
    root.enter();
    const std::size_t before = bytes_in_use();
    quci_context *ctx = quci_init();
    // The count is thrown away: the call is there for the load behind it, and the second reading
    // must come before quci_free.
    quci_section_count(ctx, "wireguard.@peers");
    const std::size_t loaded = bytes_in_use() - before;
    quci_free(ctx);
    return loaded;
}

std::size_t answer_bytes(const BenchRoot &root)
{
    root.enter();
    json_t *params = json_object();
    const std::size_t before = bytes_in_use();
    json_t *result = json_object();
    get_all_config_list(params, result);
    // Params was made before the first reading, so only the answer is counted.
    const std::size_t held = bytes_in_use() - before;
    json_decref(result);
    json_decref(params);
    return held;
}

int load_once(const char *root)
{
    ::setenv("WG_CLIENT_ROOT", root, 1);
    const long before = minor_faults();
    load_package();
    std::printf("%ld\n", minor_faults() - before);
    return 0;
}

double fresh_load_faults_per_mb(const BenchRoot &root)
{
    const common::CommandResult run =
        common::run_command({own_program(), load_once_flag, root.root()}, "", 60000, 64);
    // The -1 of a failed run is printed as "-" by the table.
    return run.status == 0 ? per_mb(std::atof(run.output.c_str()), root.package_text().size()) : -1;
}

double steady_load_faults(const BenchRoot &root, int loads)
{
    root.enter();
    load_package();
    const long before = minor_faults();
    for (int load = 0; load < loads; ++load)
        load_package();
    // The division needs loads above zero.
    return static_cast<double>(minor_faults() - before) / loads;
}

long host_call_peak_kib(const BenchRoot &root, const std::string &method)
{
    root.enter();
    const std::string report = root.path("/tmp/peak_kib");
    const common::CommandResult run = common::run_command(
        {"/usr/bin/time", "-f", "%M", "-o", report, build_path("rpc-host"), "call", "wg_client", method, "{}"}, "",
        600000, 0);
    if (run.status != 0)
        return 0;
    std::ifstream in(report);
    long kib = 0;
    in >> kib;
    return kib;
}

} // namespace bench
