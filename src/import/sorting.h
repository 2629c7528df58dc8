// sorting.h - sorting the files of an upload into the passed and unpassed
// folders, with the reason for every refusal.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "frame/answer.h"
#include "frame/refusal.h"
#include "import/import_dirs.h"

namespace wg::import {

struct Sorting {
    std::vector<std::string> passed;
    std::vector<std::string> unpassed;
    std::vector<std::pair<std::string, std::string>> reasons;  // unpassed name, why

    void refuse(const std::string &name, const Refusal &refusal);
};

// Why the entry `name` of the open folder cannot be read as a
// configuration file: a link (hard links included), a folder, a device or
// other special file, or a name no peer can carry. None when it may be
// parsed.
Verdict entry_refusal(int folder, const std::string &name);

// Sorts the entry `name` of the upload folder: refused for known_refusal
// when that is given, else for what entry_refusal or the parser finds;
// then moved into the passed or unpassed folder. Nothing refused before
// parsing is ever opened.
void sort_entry(const ImportFolders &folders, const std::string &name, const Verdict &known_refusal,
                Sorting &sorting);

// `passed` and `unpassed` (each when wanted) and `reasons` into the answer.
void answer_sorting(const Sorting &sorting, Answer &answer, bool with_passed, bool with_unpassed);

} // namespace wg::import
