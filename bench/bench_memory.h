// bench_memory.h - what a loaded package and an answer hold, the page
// faults of a load, and the peak of a whole `rpc-host call`.
#pragma once

#include <cstddef>
#include <string>

#include "bench_root.h"

namespace bench {

// What the allocator has handed out and not got back: heap and mapped blocks.
std::size_t bytes_in_use();

// The memory of one loaded package: what a handle holds once it has loaded
// the root's wireguard package.
std::size_t loaded_package_bytes(const BenchRoot &root);

// The memory of get_all_config_list's answer (its JSON tree), once the
// method has returned and freed its store handle.
std::size_t answer_bytes(const BenchRoot &root);

// Minor page faults of one load per MB of the package, in a process that
// has made no load before (the bench run again with --load-once).
double fresh_load_faults_per_mb(const BenchRoot &root);
// Minor page faults of one load in this process, the mean of `loads`
// loads after a first one: what comes back from the allocator is reused.
double steady_load_faults(const BenchRoot &root, int loads);

// The part of the bench run again in a fresh process: loads ROOT's
// wireguard once and prints the minor faults that took.
int load_once(const char *root);
inline constexpr const char *load_once_flag = "--load-once";

// Peak resident size of one `rpc-host call wg_client METHOD '{}'` in KiB,
// as GNU time reports it (0 when it failed): the host starts from its own
// small image, so the figure is the host's and not this large process's.
long host_call_peak_kib(const BenchRoot &root, const std::string &method);

} // namespace bench
