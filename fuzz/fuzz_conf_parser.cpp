// fuzz_conf_parser.cpp - the WireGuard configuration file parser on any
// file content, in both modes: it must never write past a text of the
// record, every text must stay NUL-terminated, and the two modes must agree
// on whether the file is acceptable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fuzz_fail.h"
#include "import/conf_parser.h"
#include "wg_client_import.h"

namespace {

// One file for the whole run: the parser reads a path, as an upload gives
// it. Kept in memory-backed /dev/shm where there is one.
char input_path_text[64];

const char *input_path() { return input_path_text; }

void make_input_file()
{
    const char *directory = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::snprintf(input_path_text, sizeof input_path_text, "%s/wgc-fuzz-conf-XXXXXX", directory);
    const int fd = mkstemp(input_path_text);
    if (fd < 0)
        std::abort();
    close(fd);
}

void write_input(const std::uint8_t *data, std::size_t size)
{
    FILE *file = std::fopen(input_path(), "wb");
    if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
        std::abort();
}

template <std::size_t Width>
void check_terminated(const char (&text)[Width], const char *name)
{
    if (!std::memchr(text, '\0', Width)) {
        fuzz::fail(std::string("conf parser: ") + name + " is not NUL-terminated");
    }
}

void check_record(const wg_stat &record)
{
    check_terminated(record.private_key, "private key");
    check_terminated(record.public_key, "public key");
    check_terminated(record.preshared_key, "preshared key");
    check_terminated(record.address, "address");
    check_terminated(record.dns, "dns");
    check_terminated(record.allowed_ips, "allowed ips");
    check_terminated(record.endpoint, "endpoint");
    check_terminated(record.listen_port, "listen port");
    check_terminated(record.mtu, "mtu");
    check_terminated(record.persistent_keepalive, "persistent keepalive");
    if (record.valid != 0 && record.valid != 1)
        fuzz::fail("conf parser: a valid flag that is neither 0 nor 1");
}

void remove_input() { unlink(input_path()); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    make_input_file();
    std::atexit(remove_input);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    write_input(data, size);
    wg_stat presence{};
    wg_stat values{};
    const int presence_result = wg_config_parse(input_path(), &presence, 0);
    const int values_result = wg_config_parse(input_path(), &values, WG_PARSE_VALUES);
    check_record(presence);
    check_record(values);
    // Presence-only mode sets the flags and nothing else.
    for (const char *text : {presence.private_key, presence.public_key, presence.preshared_key,
                             presence.address, presence.dns, presence.allowed_ips,
                             presence.endpoint, presence.listen_port, presence.mtu,
                             presence.persistent_keepalive})
        if (text[0] != '\0') {
            fuzz::fail("conf parser: a text filled in presence-only mode");
        }
    if (presence_result != values_result || presence.valid != values.valid) {
        fuzz::fail("conf parser: the two modes disagree on whether the file is acceptable");
    }
    // The reason given for a refusal is built from the same record.
    wg_stat explained{};
    const wg::import::ParseOutcome outcome =
        wg::import::parse_config_file(input_path(), &explained, WG_PARSE_VALUES);
    if (outcome.acceptable() != (values_result == 0 && values.valid == 1)) {
        fuzz::fail("conf parser: the reason disagrees with the record");
    }
    return 0;
}
