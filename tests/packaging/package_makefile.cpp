// package_makefile.cpp - reading the OpenWrt package Makefile's declarations.
#include "package_makefile.h"

#include <sstream>

#include "support/router_root.h"

namespace packaging_tests {
namespace {

const std::string install_tree = "$(PKG_INSTALL_DIR)";
const std::string package_root = "$(1)";

bool is_script_part(const std::string &part)
{
    return part == "preinst" || part == "postinst" || part == "prerm" || part == "postrm";
}

std::vector<std::string> words_of(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Lines with make's continuations joined; "define"..."endef" bodies apart.
struct Block {
    std::string head;  // "define Package/wg-client/install"
    std::vector<std::string> lines;
};

void read_blocks(const std::string &text, std::vector<std::string> &top, std::vector<Block> &blocks)
{
    std::istringstream in(text);
    Block *open = nullptr;
    std::string joined;
    for (std::string line; std::getline(in, line);) {
        if (open && line == "endef") {
            open = nullptr;
            continue;
        }
        if (!open && line.rfind("define ", 0) == 0) {
            blocks.push_back(Block{line, {}});
            open = &blocks.back();
            continue;
        }
        // Scripts keep their lines as written; make joins the others.
        const bool script = open && is_script_part(open->head.substr(open->head.find_last_of('/') + 1));
        if (!script && !line.empty() && line.back() == '\\') {
            joined += line.substr(0, line.size() - 1) + " ";
            continue;
        }
        joined += line;
        (open ? open->lines : top).push_back(joined);
        joined.clear();
    }
}

// "NAME:=VALUE" of a line, or nothing.
bool assignment(const std::string &line, const std::string &name, std::string &value)
{
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, name.size() + 2, name + ":=") != 0)
        return false;
    value = line.substr(start + name.size() + 2);
    return true;
}

// A script is make text: "$$" is one "$"; a "$" alone is a make reference
// that the SDK would expand before the script is written.
std::string script_text(const std::vector<std::string> &lines, const std::string &head,
                        std::vector<std::string> &faults)
{
    std::string text;
    for (const std::string &line : lines) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '$') {
                text.push_back(line[i]);
            } else if (i + 1 < line.size() && line[i + 1] == '$') {
                text.push_back('$');
                ++i;
            } else {
                faults.push_back(head + ": a make reference in '" + line + "'");
            }
        }
        text.push_back('\n');
    }
    return text;
}

void read_install(PackageSection &package, const std::vector<std::string> &lines,
                  std::vector<std::string> &faults)
{
    std::set<std::string> made;
    for (const std::string &line : lines) {
        std::vector<std::string> words = words_of(line);
        if (words.empty())
            continue;
        const std::string tool = words[0];
        words.erase(words.begin());
        const auto on_router = [&](const std::string &word, std::string &path) {
            if (word.rfind(package_root, 0) != 0) {
                faults.push_back(package.name + ": '" + word + "' is not in the package");
                return false;
            }
            path = word.substr(package_root.size());
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            return true;
        };
        if (tool == "$(INSTALL_DIR)") {
            for (const std::string &word : words) {
                std::string path;
                if (on_router(word, path))
                    made.insert(path);
            }
            continue;
        }
        const std::string name = tool.size() > 3 ? tool.substr(2, tool.size() - 3) : tool;
        if (name != "INSTALL_BIN" && name != "INSTALL_DATA" && name != "INSTALL_CONF" &&
            name != "CP") {
            faults.push_back(package.name + ": unknown install step '" + line + "'");
            continue;
        }
        std::string folder;
        if (words.size() < 2 || words.back().back() != '/' || !on_router(words.back(), folder)) {
            faults.push_back(package.name + ": '" + line + "' does not copy into a folder");
            continue;
        }
        if (!made.count(folder))
            faults.push_back(package.name + ": " + folder + " is not made before '" + line + "'");
        words.pop_back();
        for (const std::string &source : words) {
            if (source.rfind(install_tree + "/", 0) != 0) {
                faults.push_back(package.name + ": '" + source + "' is not from the install tree");
                continue;
            }
            const std::string path = source.substr(install_tree.size());
            package.copies.push_back(
                PackageCopy{name, path, folder + path.substr(path.find_last_of('/'))});
        }
    }
}

void read_package(PackageSection &package, const std::vector<std::string> &lines)
{
    for (const std::string &line : lines) {
        std::string value;
        if (!assignment(line, "DEPENDS", value))
            continue;
        for (std::string word : words_of(value)) {
            if (word.empty() || word[0] != '+')
                continue;
            word.erase(0, 1);
            // "+CONDITION:package" depends on the package when the condition holds.
            if (const std::size_t colon = word.find(':'); colon != std::string::npos)
                word.erase(0, colon + 1);
            package.depends.push_back(word);
        }
    }
}

} // namespace

PackageMakefile read_package_makefile(const std::string &text)
{
    std::vector<std::string> top;
    std::vector<Block> blocks;
    read_blocks(text, top, blocks);

    PackageMakefile makefile;
    for (const std::string &line : top) {
        assignment(line, "PKG_VERSION", makefile.version);
        assignment(line, "PKG_LICENSE", makefile.license);
        assignment(line, "PKG_MAINTAINER", makefile.maintainer);
        const std::string call = "$(eval $(call BuildPackage,";
        if (line.rfind(call, 0) == 0) {
            const std::string name = line.substr(call.size(), line.find(')') - call.size());
            makefile.packages[name].name = name;
        }
    }
    for (const Block &block : blocks) {
        const std::string prefix = "define Package/";
        if (block.head.rfind(prefix, 0) != 0)
            continue;
        const std::string rest = block.head.substr(prefix.size());
        const std::string name = rest.substr(0, rest.find('/'));
        const std::string part = rest.find('/') == std::string::npos ? "" : rest.substr(rest.find('/') + 1);
        auto found = makefile.packages.find(name);
        if (found == makefile.packages.end())
            continue;  // Package/wg-client/Default and the like
        PackageSection &package = found->second;
        if (part.empty())
            read_package(package, block.lines);
        else if (part == "install")
            read_install(package, block.lines, makefile.faults);
        else if (part == "conffiles")
            for (const std::string &line : block.lines)
                for (const std::string &word : words_of(line))
                    package.conffiles.insert(word);
        else if (is_script_part(part))
            package.scripts[part] = script_text(block.lines, block.head, makefile.faults);
    }
    return makefile;
}

std::string package_makefile_path()
{
    return testing_support::source_path("packaging/openwrt/wg-client/Makefile");
}

} // namespace packaging_tests
