// sorting.cpp - looking at one uploaded file at a time and moving it to
// where the check put it.
#include "import/sorting.h"

#include <sys/stat.h>

#include "import/config_file.h"
#include "import/entry_names.h"

namespace wg::import {
namespace {

// Decides for one upload entry at a time whether it passes, moves it to the matching folder and
// records the outcome for the answer. The checks run from the name to the file's kind to its
// content, and the first refusal ends them. Names are stored as raw bytes and made fit for JSON
// only when the answer is written.
AnswerList name_list(const std::vector<std::string> &names)
{
    AnswerList list;
    for (const std::string &name : names)
        list.add_text(shown_name(name));
    return list;
}

} // namespace

void Sorting::refuse(const std::string &name, const Refusal &refusal)
{
    // Both lists grow together, so each unpassed name has its reason at the same index.
    unpassed.push_back(name);
    reasons.emplace_back(name, refusal.reason);
}

Verdict entry_refusal(int folder, const std::string &name)
{
    // The name is judged first, so a refused one costs no look at the file.
    if (Verdict refusal = name_refusal(name))
        return refusal;
    struct stat info {};
    if (Verdict refusal = file_kind_refusal(folder, name, info))
        return refusal;
    // A second name of a file elsewhere, which a tool could have linked in.
    if (info.st_nlink > 1)
        return Refusal{"a link"};
    return std::nullopt;
}

void sort_entry(const ImportFolders &folders, const std::string &name, const Verdict &known_refusal,
                Sorting &sorting)
{
    const int upload = folders.upload.get();
    Verdict refusal = known_refusal;
    if (!refusal)
        refusal = entry_refusal(upload, name);
    // Parsing comes last because it needs the file's content; a link or device refused above never
    // gets that far.
    if (!refusal)
        refusal = parse_config_file(upload, name).refusal;
    move_entry(upload, name, refusal ? folders.unpassed.get() : folders.passed.get(), name);
    if (refusal)
        sorting.refuse(name, *refusal);
    else
        sorting.passed.push_back(name);
}

void answer_sorting(const Sorting &sorting, Answer &answer, bool with_passed, bool with_unpassed)
{
    if (with_passed)
        answer.list("passed", name_list(sorting.passed));
    if (with_unpassed)
        answer.list("unpassed", name_list(sorting.unpassed));
    // Written even when nothing was refused, unlike the two lists, which depend on the caller's
    // flags.
    AnswerObject reasons;
    for (const auto &[name, why] : sorting.reasons)
        reasons.text(shown_name(name).c_str(), why);
    answer.object("reasons", std::move(reasons));
}

} // namespace wg::import
