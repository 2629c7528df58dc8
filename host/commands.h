// commands.h - the sub-commands of rpc-host.
#pragma once

#include <string>
#include <vector>

namespace host {

// Ties a command word to the function that runs it. main compares the word with each name and
// passes on the module path and the arguments after that word; the returned int becomes the exit
// status.
struct Command {
    const char *name;
    int (*run)(const std::string &module_path, const std::vector<std::string> &args);
};

const std::vector<Command> &commands();

int run_call(const std::string &module_path, const std::vector<std::string> &args);
int run_list(const std::string &module_path, const std::vector<std::string> &args);
int run_upload(const std::string &module_path, const std::vector<std::string> &args);
int run_serve(const std::string &module_path, const std::vector<std::string> &args);
int run_passwd(const std::string &module_path, const std::vector<std::string> &args);

} // namespace host
