// import_support.h - what the import tests share: fixture files, uploads
// through rpc-host, archives built with the real tools, answers read back.
#pragma once

#include <string>
#include <vector>

#include <jansson.h>

#include "support/sandbox.h"

namespace import_testing {

using testing_support::fixture;
using testing_support::fixture_path;

// `rpc-host upload FILE NAME`; fails the test unless it exits 0.
void upload(const testing_support::Sandbox &sandbox, const std::string &file,
            const std::string &name);
// Writes content to a work file under the sandbox and uploads it as name.
void upload_text(const testing_support::Sandbox &sandbox, const std::string &name,
                 const std::string &content);

// A folder of files under ROOT/work/<folder>, each {relative path, content}.
struct StagedFile {
    std::string path;
    std::string content;
};
std::string stage(const testing_support::Sandbox &sandbox, const std::string &folder,
                  const std::vector<StagedFile> &files);

// Runs a shell line in the sandbox; fails the test on a non-zero status.
void run(const testing_support::Sandbox &sandbox, const std::string &line);

// text as a JSON string literal, quotes included.
std::string json_quoted(const std::string &text);

// The names of a JSON array of strings, sorted; empty for anything else.
std::vector<std::string> sorted_names(json_t *array);
// answer.reasons[name], "" when absent.
std::string reason_of(json_t *answer, const std::string &name);

// The lines of one section as the package file holds them, from its
// "config" line to the empty line after it.
std::string section_text(const std::string &package, const std::string &section_name);

// Every path below dir with its kind and content, to see that nothing
// changed there. Links are listed with their target, never followed.
std::string tree_snapshot(const std::string &dir);

} // namespace import_testing
