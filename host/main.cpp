// main.cpp - rpc-host: loads wg_client and calls its methods by name.
//
//   rpc-host [--module PATH] call wg_client METHOD [JSON|-]
//   rpc-host [--module PATH] list wg_client
//   rpc-host upload FILE [NAME]
//   rpc-host [--module PATH] serve [--listen ADDR:PORT] [--web DIR] [--allow-host NAME]...
//                                  [--tls-cert FILE --tls-key FILE]
//   rpc-host passwd
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "module.h"

namespace {

void usage()
{
    std::fprintf(stderr,
                 "usage: rpc-host [--module PATH] call wg_client METHOD [JSON|-]\n"
                 "       rpc-host [--module PATH] list wg_client\n"
                 "       rpc-host upload FILE [NAME]\n"
                 "       rpc-host [--module PATH] serve [--listen ADDR:PORT] [--web DIR]\n"
                 "                [--allow-host NAME]... [--tls-cert FILE --tls-key FILE]\n"
                 "       rpc-host passwd   (the web login's password, read from stdin)\n");
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string module_path = host::default_module_path();
    if (args.size() >= 2 && args[0] == "--module") {
        module_path = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        usage();
        return 2;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    for (const host::Command &known : host::commands()) {
        if (command == known.name)
            return known.run(module_path, args);
    }
    std::fprintf(stderr, "rpc-host: unknown command '%s'\n", command.c_str());
    usage();
    return 2;
}
