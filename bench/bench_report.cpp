// bench_report.cpp - printing the table of targets.
#include "bench_report.h"

#include <cstdio>

namespace bench {
// Turns the measured rows into a printed table and a count of missed targets. For each row the
// limit, flatness and growth checks write into one string, missed; if it is still empty at the end
// the row passes, otherwise it is printed as the verdict and counted. Negative values stand for
// "not measured" throughout and print as "-".
std::string figure_text(double value)
{
    if (value < 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : value >= 10 ? "%.1f" : "%.2f", value);
    return text;
}

int print_report(const std::vector<int> &sizes, const std::vector<Block> &blocks)
{
    std::printf("\n%-46s", "measure (peers:)");
    for (int size : sizes)
        std::printf(" %9d", size);
    std::printf(" %10s %9s  %s\n", "target", "growth", "verdict");
    int missed_rows = 0;
    for (const Block &block : blocks) {
        std::printf("-- %s\n", block.title.c_str());
        for (const Row &row : block.rows) {
            std::printf("%-46s", row.measure.c_str());
            std::string missed;
            for (std::size_t at = 0; at < sizes.size(); ++at) {
                // A row with fewer figures than sizes is filled up with -1, which cannot exceed a
                // limit.
                const double value = at < row.at_size.size() ? row.at_size[at] : -1;
                std::printf(" %9s", figure_text(value).c_str());
                if (row.limit > 0 && value > row.limit)
                    missed += (missed.empty() ? "" : ", ") + std::to_string(sizes[at]);
            }
            const double first = row.times.empty() ? -1 : row.times.front();
            const double last = row.times.size() < sizes.size() ? -1 : row.times.back();
            // Growth needs a time for each size. For example, 2 ms growing to 50 ms gives 25,
            // above 22, and prints "grows 25.0x (target <= 22.0x)".
            const double growth = first > 0 && last > 0 ? last / first : -1;
            if (row.flat) {
                double low = -1, high = -1;
                for (double value : row.at_size)
                    if (value >= 0) {
                        // A negative low means no figure seen yet, so the first measured one sets
                        // both ends.
                        low = low < 0 || value < low ? value : low;
                        high = value > high ? value : high;
                    }
                // With 1.0 and 1.3 the row misses, as 1.3 is above 1.0 * 1.25.
                if (high >= 1 && high > low * flat_spread)
                    missed = "not flat: " + figure_text(high) + " against " + figure_text(low);
            }
            std::printf(" %10s %9s", row.target.empty() ? "-" : row.target.c_str(), figure_text(growth).c_str());
            // Until here missed holds bare sizes, as "100, 2000"; a flat row's text is already
            // whole.
            if (!missed.empty() && !row.flat)
                missed = "over " + row.target + " at " + missed;
            if (row.judge_growth && growth > growth_limit)
                missed += (missed.empty() ? "" : "; ") + std::string("grows ") + figure_text(growth) + "x (target <= " +
                          figure_text(growth_limit) + "x)";
            if (missed.empty()) {
                std::printf("  %s\n", row.limit > 0 || row.flat || growth > 0 ? "ok" : "");
                continue;
            }
            ++missed_rows;
            std::printf("  MISSED: %s\n", missed.c_str());
            if (!row.why.empty())
                std::printf("%-46s   why: %s\n", "", row.why.c_str());
        }
    }
    std::printf("%d of the measures miss a target.\n", missed_rows);
    return missed_rows;
}

} // namespace bench
