// import_support.cpp - helpers of the import tests.
#include "import/import_support.h"

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>

namespace import_testing {

using testing_support::Sandbox;

void upload(const Sandbox &sandbox, const std::string &file, const std::string &name)
{
    // The expectation is not fatal: a failed upload is reported with its stderr, and the calling
    // test goes on.
    testing_support::HostRun run = sandbox.host({"upload", file, name});
    EXPECT_EQ(run.exit_code, 0) << "upload " << file << " " << name << ": " << run.err;
}

void upload_text(const Sandbox &sandbox, const std::string &name, const std::string &content)
{
    // One work path can serve each call because the name the upload gets is passed separately.
    const std::string work = "/work/upload-source";
    sandbox.write(work, content);
    upload(sandbox, sandbox.path(work), name);
}

void run(const Sandbox &sandbox, const std::string &line)
{
    // Starting at -1 means a status that is never filled in also fails the check.
    int status = -1;
    const std::string out = sandbox.shell(line, &status);
    EXPECT_EQ(status, 0) << line << "\n" << out;
}

std::string stage(const Sandbox &sandbox, const std::string &folder,
                  const std::vector<StagedFile> &files)
{
    for (const StagedFile &file : files)
        sandbox.write("/work/" + folder + "/" + file.path, file.content);
    return sandbox.path("/work/" + folder);
}

std::string json_quoted(const std::string &text)
{
    testing_support::Json value(json_stringn(text.data(), text.size()));
    return testing_support::dump_json(value.get());
}

std::vector<std::string> sorted_names(json_t *array)
{
    std::vector<std::string> names;
    size_t index;
    json_t *value;
    if (!json_is_array(array))
        return names;
    json_array_foreach(array, index, value) names.emplace_back(json_string_value(value));
    std::sort(names.begin(), names.end());
    return names;
}

std::string reason_of(json_t *answer, const std::string &name)
{
    // Jansson's lookup returns null for a null or non-object argument, so a missing "reasons"
    // needs no check of its own.
    json_t *reason = json_object_get(json_object_get(answer, "reasons"), name.c_str());
    return json_is_string(reason) ? json_string_value(reason) : "";
}

std::string section_text(const std::string &package, const std::string &section_name)
{
    // The closing quote and newline belong to the search, so asking for 'wg' does not stop at
    // 'wg1'.
    const std::size_t start = package.find("config peers '" + section_name + "'\n");
    if (start == std::string::npos)
        return {};
    const std::size_t end = package.find("\n\n", start);
    // The + 2 keeps both newlines: a start of 10 and an end of 50 give 42 bytes, 10 to 51. A last
    // section without an empty line after it runs to the end of the text.
    return package.substr(start, end == std::string::npos ? std::string::npos : end - start + 2);
}

std::string tree_snapshot(const std::string &dir)
{
    // Changing into dir first keeps the listed paths relative, and sorting removes find's
    // unspecified order. A folder that can't be entered gives an empty listing. dir is put in
    // single quotes, so it must not hold one itself.
    std::string line = "cd '" + dir + "' 2>/dev/null && find . -printf '%p %y %l %s\\n' | sort"
                       " && find . -type f -exec md5sum {} + | sort";
    FILE *pipe = popen(line.c_str(), "r");
    std::string listing;
    if (!pipe)
        return listing;
    char chunk[4096];
    while (size_t got = fread(chunk, 1, sizeof chunk, pipe))
        listing.append(chunk, got);
    pclose(pipe);
    return listing;
}

} // namespace import_testing
