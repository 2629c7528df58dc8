// full_disk_test.cpp - every writer on a file system with no room left, or
// with less room than the package needs: each answers error 30 ("The
// configuration could not be saved"), and the wireguard, network and
// firewall packages stay whole, byte for byte, with no temp file left
// beside them; every reader answers as before the disk filled (a full
// disk is no package that cannot be read). The disk is a tiny tmpfs
// mounted over ROOT/etc/config for the one test and always unmounted
// after it.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "robustness/robust_root.h"
#include "support/method_table.h"
#include "support/sandbox.h"
#include "wg_client.h"

namespace robustness {
namespace {

using testing_support::Sandbox;

constexpr long page = 4096;

// A tmpfs of its own over the sandbox's /etc/config, holding copies of
// the files that stood there.
class TinyDisk {
public:
    explicit TinyDisk(const Sandbox &sandbox) : sandbox_(sandbox), folder_(sandbox.path("/etc/config"))
    {
        std::map<std::string, std::string> files;
        if (DIR *listing = opendir(folder_.c_str())) {
            while (dirent *entry = readdir(listing))
                if (entry->d_name[0] != '.')
                    files[entry->d_name] = sandbox.read(std::string("/etc/config/") + entry->d_name);
            closedir(listing);
        }
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=512k,mode=0755") != 0) {
            problem_ = std::strerror(errno);
            return;
        }
        mounted_ = true;
        for (const auto &[name, content] : files)
            sandbox.write("/etc/config/" + name, content);
    }
    ~TinyDisk()
    {
        if (mounted_ && ::umount2(folder_.c_str(), MNT_DETACH) != 0)
            ADD_FAILURE() << "cannot unmount " << folder_ << ": " << std::strerror(errno);
    }
    TinyDisk(const TinyDisk &) = delete;
    TinyDisk &operator=(const TinyDisk &) = delete;

    bool mounted() const { return mounted_; }
    const std::string &problem() const { return problem_; }

    // Fills the disk to the last byte, then gives back `free_pages` pages.
    void fill(int free_pages) const
    {
        const std::string filler = folder_ + "/.filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        std::string block(64 * 1024, 'f');
        for (std::size_t size = block.size(); size > 0; size /= 2)
            while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
            }
        if (free_pages > 0) {
            const off_t filled = ::lseek(fd, 0, SEEK_END);
            ASSERT_GE(filled, free_pages * page);
            ASSERT_EQ(::ftruncate(fd, filled - free_pages * page), 0);
        }
        ::close(fd);
    }

    // Files in the folder that are neither a package nor the filler nor a
    // lock: what a failed write left behind.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        if (DIR *listing = opendir(folder_.c_str())) {
            while (dirent *entry = readdir(listing)) {
                const std::string name = entry->d_name;
                const bool lock = name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
                if (name[0] == '.' && name != "." && name != ".." && name != ".filler" && !lock)
                    names.push_back(name);
            }
            closedir(listing);
        }
        return names;
    }

private:
    const Sandbox &sandbox_;
    std::string folder_;
    bool mounted_ = false;
    std::string problem_;
};

struct DiskWriter {
    testing_support::MethodFn method;
    const char *params;
    bool appends = false;         // adds its sections to the end of the file
    bool small_packages = false;  // also writes network or firewall (a page or two)
};

const std::vector<DiskWriter> &disk_writers()
{
    static const std::vector<DiskWriter> table = {
        {add_group, R"({"group_name":"Travel"})", true},
        {set_group, R"({"group_id":2,"group_name":"Desk"})"},
        {remove_group, R"({"group_id":2})"},
        {get_group_list, "{}"},
        {add_config,
         R"({"group_id":1,"name":"laptop","address_v4":"10.0.0.3/32","private_key":"mHvLuqeJBixbsS8gr6wYPb3aoajQGl3Db2bt3V9jcHk=","end_point":"h:1","allowed_ips":"0.0.0.0/0","public_key":"yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=","presharedkey_enable":false})"},
        {set_config,
         R"({"group_id":1,"peer_id":2,"name":"laptop","address_v4":"10.0.0.3/32","private_key":"k=","end_point":"h:1","allowed_ips":"0.0.0.0/0","public_key":"p=","presharedkey_enable":false})"},
        {remove_config, R"({"group_id":1,"peer_id":2})"},
        {clear_config_list, R"({"group_id":2})"},
        {clear_user_pass, R"({"group_id":60})"},
        {start, R"({"group_id":1,"peer_id":2,"not_reload_network":true})", false, true},
        {stop, R"({"not_reload_network":true})", false, true},
        {set_setting, R"({"group_id":1,"peer_id":1,"local_access":true,"default_metric":20})", false, true},
        {set_proxy, R"({"enable":true})"},
        {add_route, R"({"group_id":1,"peer_id":2,"route_flag":4,"dest":"10.5.0.0/16"})"},
        {set_route, R"({"group_id":1,"peer_id":1,"route_flag":4,"rule_id":1,"dest":"10.6.0.0/16"})"},
        {remove_route, R"({"group_id":1,"peer_id":1,"route_flag":4,"rule_id":1})"},
        {confirm_config, R"({"group_id":1})", true},
        {get_recommend_config, R"({"group_id":60,"country_name":["Sweden"]})", true},
    };
    return table;
}

// Readers need no room: on the full disk they answer as they did before
// it filled, never 30 or 31.
struct DiskReader {
    testing_support::MethodFn method;
    const char *params;
};

const DiskReader disk_readers[] = {
    {get_config_list, R"({"group_id":1})"},
    {get_all_config_list, "{}"},
    {get_route_list, R"({"group_id":1,"peer_id":1})"},
    {get_setting, R"({"group_id":1,"peer_id":1})"},
    {get_status, "{}"},
};

// How full the disk is: no page left (an append finds room for its first
// bytes only, in the last page of the file), or a few pages, fewer than
// the package's new copy needs (the write fails part-way). A few pages
// hold an appended section or a new network or firewall package, so those
// writers are tried on the full disk only.
struct Fullness {
    const char *name;
    int free_pages;
};

// The package ends this many bytes short of a page boundary.
constexpr std::size_t room_in_last_page = 40;

std::string package_ending_short_of_a_page(const std::string &url)
{
    const std::string head = base_wireguard(url) + "config padding 'padding'\n\toption text '";
    const std::string tail = "'\n\n";
    const std::size_t wanted = 17 * page - room_in_last_page;
    return head + std::string(wanted - head.size() - tail.size(), 'x') + tail;
}

// Named in test listings by its name, not by its bytes.
void PrintTo(const Fullness &fullness, std::ostream *out) { *out << fullness.name; }

class FullDisk : public ::testing::TestWithParam<Fullness> {};

TEST_P(FullDisk, EveryWriterAnswersSaveFailedAndKeepsThePackages)
{
    const Fullness fullness = GetParam();
    Sandbox sandbox;
    ClosedPort port;
    // A value so long that the package does not fit the pages left free.
    sandbox.write("/etc/config/wireguard", package_ending_short_of_a_page(port.url()));
    sandbox.write("/etc/config/network", base_network(sandbox));
    TinyDisk disk(sandbox);
    if (!disk.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.problem() << "): the full disk is not tried";
    const PackageFiles before = read_packages(sandbox);
    std::vector<std::string> read_before;
    for (const DiskReader &reader : disk_readers)
        read_before.push_back(testing_support::dump_json(sandbox.call_here(reader.method, reader.params).get()));
    disk.fill(fullness.free_pages);
    for (std::size_t index = 0; index < std::size(disk_readers); ++index) {
        const DiskReader &reader = disk_readers[index];
        EXPECT_EQ(testing_support::dump_json(sandbox.call_here(reader.method, reader.params).get()),
                  read_before[index])
            << testing_support::method_name(reader.method);
    }

    for (const DiskWriter &writer : disk_writers()) {
        if ((writer.appends || writer.small_packages) && fullness.free_pages > 0)
            continue;
        SCOPED_TRACE(testing_support::method_name(writer.method));
        for (const char *folder : {"/tmp/wg_passed", "/tmp/wg_upload"}) {
            sandbox.remove(folder);
            ::mkdir(sandbox.path(folder).c_str(), 0700);
        }
        sandbox.write("/tmp/wg_passed/peer.conf", peer_conf);
        sandbox.write("/tmp/mullvad", relay_list_json, 0644);

        const testing_support::Json result = sandbox.call_here(writer.method, writer.params);
        json_t *code = json_object_get(result.get(), "err_code");
        EXPECT_EQ(json_integer_value(code), 20001030) << testing_support::dump_json(result.get());
        EXPECT_TRUE(json_is_string(json_object_get(result.get(), "err_msg")));
        EXPECT_EQ(changed_packages(before, read_packages(sandbox)), std::vector<std::string>{})
            << "a package changed on the full disk";
        for (const char *name : package_names)
            EXPECT_TRUE(store_reads(name)) << name;
        EXPECT_EQ(disk.leftovers(), std::vector<std::string>{}) << "a failed write left a file";
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, FullDisk,
                         ::testing::Values(Fullness{"no_page_free", 0}, Fullness{"four_pages_free", 4}),
                         [](const ::testing::TestParamInfo<Fullness> &level) {
                             return std::string(level.param.name);
                         });

} // namespace
} // namespace robustness
