// package_view.cpp - parsing `quci show` output (pkg.sec=type,
// pkg.sec.opt='value' with '\'' for a quote).
#include "support/package_view.h"

#include <sstream>
#include <vector>

namespace testing_support {
namespace {

// Answers questions about a package by running `quci show` in the sandbox and splitting each
// output line into a path and an unquoted value. The queries below filter those lines by path,
// value or exit status. Nothing is cached, so each query runs the command again.
struct ShowLine {
    std::string path;
    std::string value;
};

// Undoes the show form's quoting: 'a'\''b' 'c' -> a'b c.
std::string unquote(const std::string &text)
{
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\'') {
            // The quote itself is dropped. A blank between two quoted items lies outside the
            // quotes and is copied, which joins list items.
            quoted = !quoted;
        } else if (c == '\\' && !quoted && i + 1 < text.size()) {
            // Outside quotes a backslash yields the next character as it is; inside them it is an
            // ordinary character.
            out.push_back(text[++i]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<ShowLine> show(const Sandbox &sandbox, const std::string &what, int *status)
{
    std::string out = sandbox.shell("'" + build_path("quci") + "' show " + what, status);
    std::vector<ShowLine> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // Only the first '=' splits, so a base64 key keeps the '=' at its own end.
        std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        lines.push_back({line.substr(0, eq), unquote(line.substr(eq + 1))});
    }
    return lines;
}

} // namespace

Options section_options(const Sandbox &sandbox, const std::string &section)
{
    Options options;
    int status = 0;
    for (const ShowLine &line : show(sandbox, "'" + section + "'", &status)) {
        // The extra character skips the section's own type line and ensures that an option name is
        // left after the dot.
        if (line.path.size() > section.size() + 1 && line.path.compare(0, section.size(), section) == 0)
            options[line.path.substr(section.size() + 1)] = line.value;
    }
    return options;
}

std::string section_type(const Sandbox &sandbox, const std::string &section)
{
    int status = 0;
    for (const ShowLine &line : show(sandbox, "'" + section + "'", &status))
        if (line.path == section)
            return line.value;
    return "";
}

bool package_parses(const Sandbox &sandbox, const std::string &package)
{
    int status = -1;
    // The lines are thrown away; only the exit status matters here.
    show(sandbox, package, &status);
    return status == 0;
}

std::vector<std::string> sections_of_type(const Sandbox &sandbox, const std::string &package,
                                          const std::string &type)
{
    std::vector<std::string> sections;
    int status = 0;
    for (const ShowLine &line : show(sandbox, package, &status)) {
        // A single dot marks a section line. Without this test an option whose value happens to
        // equal the type would be listed too.
        if (line.value == type && line.path.find('.') == line.path.rfind('.'))
            sections.push_back(line.path);
    }
    return sections;
}

} // namespace testing_support
