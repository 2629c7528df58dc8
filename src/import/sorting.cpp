// sorting.cpp - looking at one uploaded file at a time and moving it to
// where the check put it.
#include "import/sorting.h"

#include <cstdio>
#include <sys/stat.h>

#include "import/conf_parser.h"
#include "import/config_file.h"
#include "import/entry_names.h"
#include "import/import_dirs.h"

namespace wg::import {
namespace {

json_t *text_of(const std::string &name)
{
    const std::string shown = shown_name(name);
    return json_stringn(shown.data(), shown.size());
}

json_t *name_list(const std::vector<std::string> &names)
{
    json_t *list = json_array();
    for (const std::string &name : names)
        json_array_append_new(list, text_of(name));
    return list;
}

// What the parser says of a file that passed the look from outside.
std::string parse_refusal(const std::string &path)
{
    wg_stat record;
    return parse_config_file(path.c_str(), &record, 0).rejected;
}

} // namespace

void Sorting::refuse(const std::string &name, const std::string &why)
{
    unpassed.push_back(name);
    reasons.emplace_back(name, why);
}

std::string entry_refusal(const std::string &directory, const std::string &name)
{
    if (std::string why = name_refusal(name); !why.empty())
        return why;
    struct stat info {};
    if (std::string why = file_kind_refusal(directory + "/" + name, info); !why.empty())
        return why;
    // A second name of a file elsewhere, which a tool could have linked in.
    if (info.st_nlink > 1)
        return "a link";
    return {};
}

void sort_entry(const std::string &name, const std::string &known_refusal, Sorting &sorting)
{
    const std::string upload = upload_directory();
    std::string why = known_refusal;
    if (why.empty())
        why = entry_refusal(upload, name);
    if (why.empty())
        why = parse_refusal(upload + "/" + name);
    const std::string target = why.empty() ? passed_directory() : unpassed_directory();
    // rename moves a link or a folder itself, never what it points at.
    std::rename((upload + "/" + name).c_str(), (target + "/" + name).c_str());
    if (why.empty())
        sorting.passed.push_back(name);
    else
        sorting.refuse(name, why);
}

void answer_sorting(const Sorting &sorting, json_t *result, bool with_passed, bool with_unpassed)
{
    if (with_passed)
        json_object_set_new(result, "passed", name_list(sorting.passed));
    if (with_unpassed)
        json_object_set_new(result, "unpassed", name_list(sorting.unpassed));
    json_t *reasons = json_object();
    for (const auto &[name, why] : sorting.reasons)
        json_object_set_new(reasons, shown_name(name).c_str(), json_string(why.c_str()));
    json_object_set_new(result, "reasons", reasons);
}

} // namespace wg::import
