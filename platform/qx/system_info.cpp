// system_info.cpp - facts read from the system: directory sizes and the
// kernel's interface counters.
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>

#include "qx_utils.h"

// Counts the entries of a directory, and finds one network interface's traffic counters by
// scanning a text table line by line. The two functions share no state, and each holds its handle
// in a unique_ptr whose deleter closes it on every return. A directory that cannot be opened
// counts as 0, like an empty one, while a failed counter lookup gives -1 and leaves the outputs
// unwritten.
extern "C" int read_number_of_files(const char *directory)
{
    if (!directory)
        return 0;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(directory), closedir);
    if (!dir)
        return 0;
    int count = 0;
    while (const dirent *entry = readdir(dir.get())) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++count;
    }
    return count;
}

// /proc/net/dev is the view of the reading process's network namespace, so
// a caller inside a namespace sees the counters of its own interfaces.
extern "C" int get_ifstats_by_ifname(const char *ifname,
                                     unsigned long long *rx_packets, unsigned long long *tx_packets,
                                     unsigned long long *rx_bytes, unsigned long long *tx_bytes)
{
    if (!ifname || !*ifname)
        return -1;
    std::unique_ptr<FILE, int (*)(FILE *)> dev(std::fopen("/proc/net/dev", "re"), std::fclose);
    if (!dev)
        return -1;
    char line[512];
    const size_t name_length = std::strlen(ifname);
    while (std::fgets(line, sizeof line, dev.get())) {
        const char *name = line;
        while (*name == ' ')
            ++name;
        // The colon must follow at once, or a prefix would match: for eth1, the line of eth10 has
        // '0' at index 4 and is passed over.
        if (std::strncmp(name, ifname, name_length) != 0 || name[name_length] != ':')
            continue;
        unsigned long long rx[8] = {}, tx[2] = {};
        // Eight receive columns come before the transmit ones, so transmitted bytes and packets
        // are the ninth and tenth numbers.
        int fields = std::sscanf(name + name_length + 1,
                                 "%llu %llu %llu %llu %llu %llu %llu %llu %llu %llu",
                                 &rx[0], &rx[1], &rx[2], &rx[3], &rx[4], &rx[5], &rx[6], &rx[7],
                                 &tx[0], &tx[1]);
        if (fields != 10)
            return -1;
        if (rx_bytes) *rx_bytes = rx[0];
        if (rx_packets) *rx_packets = rx[1];
        if (tx_bytes) *tx_bytes = tx[0];
        if (tx_packets) *tx_packets = tx[1];
        return 0;
    }
    return -1;
}
