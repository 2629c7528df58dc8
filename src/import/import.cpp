// upload_check.cpp - check_config: sorts an uploaded file, or the files of
// an uploaded archive, into the passed and unpassed directories.
#include <cstdio>
#include <optional>
#include <unistd.h>

#include "frame/fs.h"
#include "frame/method.h"
#include "frame/params.h"
#include "import/archives.h"
#include "import/entry_names.h"
#include "import/import_dirs.h"
#include "import/sorting.h"
#include "qx_utils.h"
#include "wg_client.h"

namespace wg::import {
namespace {

enum class UploadKind { single_file, archive };

struct KindRule {
    const char *marker;
    UploadKind kind;
    ArchiveKind archive;
};

// The first marker found anywhere in the name decides, in this order: so
// "peers.txt.zip" is one file, "x.tar.gz" a gzip-compressed tar.
constexpr KindRule kind_rules[] = {
    {".txt", UploadKind::single_file, ArchiveKind::zip},
    {".conf", UploadKind::single_file, ArchiveKind::zip},
    {".zip", UploadKind::archive, ArchiveKind::zip},
    {".tar.gz", UploadKind::archive, ArchiveKind::gzip_tar},
    {".tar", UploadKind::archive, ArchiveKind::tar},
};

std::optional<KindRule> kind_of(const std::string &filename)
{
    for (const KindRule &rule : kind_rules)
        if (filename.find(rule.marker) != std::string::npos)
            return rule;
    return std::nullopt;
}

void check_single_file(const std::string &filename, json_t *result)
{
    Sorting sorting;
    if (is_own_directory(upload_directory()))
        sort_entry(filename, "", sorting);
    else
        sorting.refuse(filename, "no upload folder");
    answer_sorting(sorting, result, !sorting.passed.empty(), !sorting.unpassed.empty());
}

// An archive refused whole is kept with the unpassed files; one that was
// unpacked is removed, and what it held is sorted with whatever else the
// upload directory holds.
int check_archive(const std::string &filename, ArchiveKind kind, json_t *result)
{
    const std::string upload = upload_directory();
    if (!is_own_directory(upload))
        return err::no_upload;
    const std::string archive = upload + "/" + filename;
    const Unpacking unpacking = unpack_archive(archive, upload, kind);
    Sorting sorting;
    if (!unpacking.refused.empty()) {
        std::rename(archive.c_str(), (unpassed_directory() + "/" + filename).c_str());
        sorting.refuse(filename, unpacking.refused);
    } else {
        remove_tree(archive);
    }
    const std::vector<std::string> entries = directory_entries(upload);
    if (entries.empty() && sorting.unpassed.empty())
        return err::no_upload;
    for (const std::string &name : entries)
        sort_entry(name, unpacking.leaving.count(name) ? "its path leaves the folder" : "",
                   sorting);
    empty_directory(upload);
    answer_sorting(sorting, result, true, true);
    return err::none;
}

int check_config_body(json_t *params, json_t *result)
{
    if (!has_all(params, {"group_id", "filename"}))
        return err::missing_param;
    const std::optional<std::string> filename = text_param(params, "filename");
    if (!filename || !is_usable_filename(*filename))
        return err::missing_param;
    qx_log_level(6);
    if (!reset_sorting_directories())
        return err::save_failed;
    const std::optional<KindRule> rule = kind_of(*filename);
    if (!rule)
        return err::none;
    if (rule->kind == UploadKind::single_file) {
        check_single_file(*filename, result);
        return err::none;
    }
    return check_archive(*filename, rule->archive, result);
}

} // namespace
} // namespace wg::import

extern "C" int check_config(json_t *params, json_t *result)
{
    return wg::run_method(result, [&] { return wg::import::check_config_body(params, result); });
}
