// bench_cases.h - the method calls measured, with their params and the
// state each needs before it runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <jansson.h>

#include "bench_root.h"
#include "support/method_table.h"

namespace bench {

using testing_support::MethodFn;

struct MethodCase {
    std::string name;    // row of the table
    MethodFn method;     // the exported method measured
    bool writer = false; // the package is put back before every call
    std::function<std::string(const BenchRoot &)> params;
    std::function<void(const BenchRoot &)> prepare_once;
    std::function<void(const BenchRoot &)> prepare_each;
    // Where its target is missed: what its profile says the time goes to.
    std::string why = {};
};

std::vector<MethodCase> method_cases();
// Calls a method once with params given as JSON text.
void call_method(MethodFn method, const std::string &params_text);
// get_config_list of group 1 (in a package where all peers are in it).
MethodCase one_group_listing_case();
// add_config in the crowded and in the sparse package.
std::vector<MethodCase> draw_method_cases();

// Starts the provider fake on 127.0.0.1 (once); its base address.
std::string provider_fake_address();

} // namespace bench
