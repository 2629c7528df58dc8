// bench_report.h - the table `make bench` ends with: every measure at each
// package size beside its target, the growth of times from the smallest
// size to the largest, and for each target missed, which and why.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Row {
    explicit Row(std::string measure_text = {}) : measure(std::move(measure_text)) {}

    std::string measure;
    std::vector<double> at_size; // one per size; negative: not measured
    double limit = 0;            // each size at most this; 0: none
    std::string target;          // the target as said ("<= 4x")
    // The times behind the figures, one per size: their growth from the
    // smallest size to the largest counts too. Empty for what is no time.
    std::vector<double> times;
    bool judge_growth = true; // or the growth is only shown
    // The figures must be flat across sizes: the largest at most
    // flat_spread times the smallest (or all below 1).
    bool flat = false;
    std::string why; // what the profile says, told where a target is missed
};

inline constexpr double flat_spread = 1.25;

struct Block {
    std::string title;
    std::vector<Row> rows;
};

// Times may grow at most this much from the smallest size to the largest
// (20x the package).
inline constexpr double growth_limit = 22;

// A figure as the table shows it: two decimals below 10, one below 100.
std::string figure_text(double value);

// Prints the table; returns how many rows miss a target.
int print_report(const std::vector<int> &sizes, const std::vector<Block> &blocks);

} // namespace bench
