// import.cpp - the import methods: check_config sorts an uploaded file, or
// the files of an uploaded archive, into the passed and unpassed
// directories; confirm_config turns every file the check passed into a peer
// of the chosen group, appended to the package in one batch.
#include "import/import.h"

#include <cctype>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

#include "frame/fs.h"
#include "frame/store.h"
#include "import/addresses.h"
#include "import/archives.h"
#include "import/config_file.h"
#include "import/entry_names.h"
#include "import/import_dirs.h"
#include "import/sorting.h"
#include "package/batch.h"
#include "package/identifiers.h"
#include "package/layout.h"
#include "package/packages.h"
#include "qx_utils.h"

namespace wg::import {
namespace {

enum class UploadKind { single_file, archive };

struct KindRule {
    const char *marker;
    UploadKind kind;
    ArchiveKind archive;
};

// The first marker found anywhere in the name, in any case, decides, in
// this order: so "peers.txt.zip" is one file, "x.tar.gz" a gzip-compressed
// tar.
constexpr KindRule kind_rules[] = {
    {".txt", UploadKind::single_file, ArchiveKind::zip},
    {".conf", UploadKind::single_file, ArchiveKind::zip},
    {".zip", UploadKind::archive, ArchiveKind::zip},
    {".tar.gz", UploadKind::archive, ArchiveKind::gzip_tar},
    {".tgz", UploadKind::archive, ArchiveKind::gzip_tar},
    {".tar", UploadKind::archive, ArchiveKind::tar},
};

std::optional<KindRule> kind_of(const std::string &filename)
{
    std::string lower = filename;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const KindRule &rule : kind_rules)
        if (lower.find(rule.marker) != std::string::npos)
            return rule;
    return std::nullopt;
}

// One uploaded file, sorted on its own; the rest of the upload folder is
// left as it is.
void check_single_file(const ImportFolders &folders, const std::string &filename,
                       const Verdict &known_refusal, Answer &answer)
{
    Sorting sorting;
    if (folders.upload.valid())
        sort_entry(folders, filename, known_refusal, sorting);
    else
        sorting.refuse(filename, Refusal{"no upload folder"});
    answer_sorting(sorting, answer, !sorting.passed.empty(), !sorting.unpassed.empty());
}

// The uploaded archive under its fixed private name in the work folder;
// an upload that is no regular file is refused as it stands.
Verdict take_archive(const ImportFolders &folders, const std::string &filename,
                     const WorkFolder &work, ArchiveKind kind)
{
    struct stat info {};
    if (Verdict refusal = file_kind_refusal(folders.upload.get(), filename, info))
        return refusal;
    if (!move_entry(folders.upload.get(), filename, work.fd(), private_archive_name(kind)))
        return Refusal{"cannot be unpacked"};
    return std::nullopt;
}

// An archive refused whole is kept with the unpassed files; one that was
// unpacked is removed with the work folder, and what it held is sorted
// with whatever else the upload folder holds.
Error check_archive(const ImportFolders &folders, const std::string &filename, ArchiveKind kind,
                    Answer &answer)
{
    struct stat info {};
    // Nothing was uploaded under that name.
    if (!folders.upload.valid() ||
        ::fstatat(folders.upload.get(), filename.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Error::no_upload;
    const WorkFolder work;
    if (!work.valid())
        return Error::save_failed;
    Sorting sorting;
    if (const Verdict untaken = take_archive(folders, filename, work, kind)) {
        move_entry(folders.upload.get(), filename, folders.unpassed.get(), filename);
        sorting.refuse(filename, *untaken);
    } else if (const Verdict unpacked = unpack_archive(work, kind)) {
        move_entry(work.fd(), private_archive_name(kind), folders.unpassed.get(), filename);
        sorting.refuse(filename, *unpacked);
    } else {
        for (const auto &[name, refusal] : move_unpacked(work, kind, folders.upload.get()))
            sorting.refuse(name, refusal);
    }
    const std::vector<std::string> entries = folder_entries(folders.upload.get());
    // An archive that held no file leaves nothing to sort.
    if (entries.empty() && sorting.unpassed.empty())
        return Error::no_upload;
    for (const std::string &name : entries)
        sort_entry(folders, name, std::nullopt, sorting);
    empty_folder(folders.upload.get());
    answer_sorting(sorting, answer, true, true);
    return Error::none;
}

Error check_upload(const std::string &filename, Answer &answer)
{
    qx_log_level(6);
    if (!reset_sorting_directories())
        return Error::save_failed;
    const ImportFolders folders = open_import_folders();
    if (!folders.passed.valid() || !folders.unpassed.valid())
        return Error::save_failed;
    const std::optional<KindRule> rule = kind_of(filename);
    if (!rule) {
        check_single_file(folders, filename, Refusal{"not a supported file type"}, answer);
        return Error::none;
    }
    if (rule->kind == UploadKind::single_file) {
        check_single_file(folders, filename, std::nullopt, answer);
        return Error::none;
    }
    return check_archive(folders, filename, rule->archive, answer);
}

// Imported peers are numbered upward from the peer count plus this.
constexpr int import_number_base = 2000;
constexpr const char *default_keepalive = "25";

struct ImportedPeer {
    std::optional<std::string> name;
    ConfigValues values;
    InterfaceAddresses addresses;
    bool has_listen_port = false, has_preshared_key = false, has_keepalive = false, has_mtu = false;
};

// The file's values read again, now with their texts. The check passed it,
// but only what still parses whole is imported: the passed directory may
// hold a file the check never saw.
std::optional<ImportedPeer> read_imported_peer(int passed, const std::string &entry)
{
    if (entry_refusal(passed, entry))
        return std::nullopt;
    ParsedConfig parsed = parse_config_file(passed, entry);
    if (!parsed.acceptable())
        return std::nullopt;
    ImportedPeer peer;
    peer.addresses = split_addresses(parsed.values.address);
    if (peer.addresses.refusal)
        return std::nullopt;
    // A key counts once the file has its line with a value.
    const auto given = [&](ConfigKey key, const std::string &text) {
        return parsed.has(key) && !text.empty();
    };
    peer.has_listen_port = given(ConfigKey::listen_port, parsed.values.listen_port);
    peer.has_preshared_key = given(ConfigKey::preshared_key, parsed.values.preshared_key);
    peer.has_keepalive = given(ConfigKey::persistent_keepalive, parsed.values.persistent_keepalive);
    peer.has_mtu = given(ConfigKey::mtu, parsed.values.mtu);
    peer.values = std::move(parsed.values);
    peer.name = peer_name_of(entry);
    return peer;
}

// The section's lines in the order the package keeps for imported peers.
BatchSection peer_section(int peer_number, int group_number, const ImportedPeer &peer)
{
    const ConfigValues &values = peer.values;
    BatchSection section(layout::peers_type, layout::peer_section(peer_number), true);
    section.option("group_id", std::to_string(group_number));
    if (peer.name)
        section.option("name", *peer.name);
    section.option("address_v4", peer.addresses.v4).option("address_v6", peer.addresses.v6);
    if (!peer.addresses.v6.empty())
        section.option("ipv6_enable", "1");
    section.option("end_point", values.endpoint);
    if (peer.has_listen_port)
        section.option("listen_port", values.listen_port);
    section.option("private_key", values.private_key).option("public_key", values.public_key);
    section.option("presharedkey_enable", peer.has_preshared_key ? "1" : "0");
    if (peer.has_preshared_key)
        section.option("preshared_key", values.preshared_key);
    section.option("allowed_ips", values.allowed_ips);
    if (!values.dns.empty())
        section.option("dns", values.dns);
    section.option("persistent_keepalive",
                   peer.has_keepalive ? values.persistent_keepalive : default_keepalive);
    if (peer.has_mtu)
        section.option("mtu", values.mtu);
    section.option("local_access", "0").option("masq", "1");
    return section;
}

// Writes one section per importable file of the passed directory.
bool write_passed_peers(Store &store, int group_number, BatchFile &batch)
{
    const common::UniqueFd passed = open_passed_folder();
    if (!passed.valid())
        return true;
    UpwardCount numbers(store, store.count(layout::peers_path) + import_number_base);
    for (const std::string &entry : folder_entries(passed.get())) {
        const std::optional<ImportedPeer> peer = read_imported_peer(passed.get(), entry);
        if (!peer)
            continue;
        const std::optional<int> number = numbers.next();
        if (!number)
            return false;
        const BatchSection section = peer_section(*number, group_number, *peer);
        // A value the batch text cannot carry spoils only its own peer.
        if (section.usable() && !batch.add(section))
            return false;
    }
    return true;
}

// The sorting directories go only once the peers are in the package: a
// failed append leaves the passed files for another try.
Error import_passed_files(int group_number)
{
    qx_log_level(6);
    Store store{packages::wireguard};
    BatchFile batch;
    if (!batch.create(layout::batch_file) || !write_passed_peers(store, group_number, batch))
        return Error::save_failed;
    store.release();
    if (!batch.append_to(layout::package))
        return Error::save_failed;
    remove_sorting_directories();
    return Error::none;
}

} // namespace

Error check_config(const Params &params, Answer &answer)
{
    if (!params.has_all({"group_id", "filename"}))
        return Error::missing_param;
    const std::optional<std::string> filename = params.text("filename");
    if (!filename || !is_usable_filename(*filename))
        return Error::missing_param;
    return check_upload(*filename, answer);
}

Error confirm_config(const Params &params, Answer &)
{
    if (!params.has("group_id"))
        return Error::missing_param;
    return import_passed_files(params.integer("group_id"));
}

} // namespace wg::import
