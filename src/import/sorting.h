// sorting.h - sorting the files of an upload into the passed and unpassed
// directories, with the reason for every refusal.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "frame/answer.h"
#include "frame/refusal.h"

namespace wg::import {

struct Sorting {
    std::vector<std::string> passed;
    std::vector<std::string> unpassed;
    std::vector<std::pair<std::string, std::string>> reasons;  // unpassed name, why

    void refuse(const std::string &name, const Refusal &refusal);
};

// Why the entry `name` of directory cannot be read as a configuration
// file: a link (hard links included), a folder, a device or other special
// file, or a name no peer can carry. None when it may be parsed.
Verdict entry_refusal(const std::string &directory, const std::string &name);

// Sorts the entry `name` of the upload directory: refused for
// known_refusal when that is given, else for what entry_refusal or the
// parser finds; then moved into the passed or unpassed directory. Nothing
// refused before parsing is ever opened.
void sort_entry(const std::string &name, const Verdict &known_refusal, Sorting &sorting);

// `passed` and `unpassed` (each when wanted) and `reasons` into the answer.
void answer_sorting(const Sorting &sorting, Answer &answer, bool with_passed, bool with_unpassed);

} // namespace wg::import
