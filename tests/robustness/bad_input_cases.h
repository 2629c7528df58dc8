// bad_input_cases.h - the table of every method with the params it reads,
// a call that works, the errors it may answer; and the bad values each
// param is given in turn.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <jansson.h>

#include "support/method_table.h"

namespace robustness {

enum class Kind { integer, boolean, text, list };

struct Param {
    const char *key;
    Kind kind;
};

struct MethodCase {
    testing_support::MethodFn method;
    const char *working_params;      // JSON: a call that goes through
    std::vector<Param> params;       // every param the method reads
    std::set<int> errors;            // error numbers it may answer
    bool draws_numbers;              // new sections get drawn numbers
    int working_error = 0;           // what the working call answers here

    const char *name() const { return testing_support::method_name(method); }
};

const std::vector<MethodCase> &method_cases();

// Named in test listings by its method, not by its bytes.
void PrintTo(const MethodCase &method, std::ostream *out);

struct BadValue {
    std::string label;
    std::string json;    // the value as JSON text; "" means the key is absent
    bool through_host;   // also sent through rpc-host (the representative share)
};

// Every bad value: each wrong JSON type, empty, 1 MB long, NUL inside,
// shell metacharacters, line ends, non-ASCII, numbers at and beyond the
// int32 limits.
const std::vector<BadValue> &bad_values();

// A value of one param, beside the working call's others, that the kernel
// cannot take (refused with 12) or that just fits (0); with ipv6_on the
// platform's IPv6 switch is on for the call.
struct KernelLimit {
    testing_support::MethodFn method;
    const char *key;
    const char *json;
    int error;
    bool ipv6_on = false;
};
const std::vector<KernelLimit> &kernel_limits();

// The packages a method reads: one of them that is there but cannot be
// read makes it answer 31 before it changes anything; any other package
// it does not touch.
struct PackagesRead {
    testing_support::MethodFn method;
    std::set<std::string> packages;
};
const std::vector<PackagesRead> &packages_read();

// Every package some method reads.
inline const char *const read_packages_names[] = {"wireguard", "network", "firewall", "vpnpolicy",
                                                  "qxipv6"};

// Params text the host itself must refuse before any method runs.
struct HostRefusal {
    const char *label;
    std::string params;
};
const std::vector<HostRefusal> &host_refusals();

// The file a shell-metacharacter value would create if it ever ran.
inline constexpr const char *injection_mark = "/injected";

} // namespace robustness
