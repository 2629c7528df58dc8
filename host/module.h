// module.h - the loaded wg_client module and the methods it exports.
#pragma once

#include <string>
#include <vector>

#include <jansson.h>

namespace host {

using MethodFn = int (*)(json_t *params, json_t *result);

// The methods a caller may reach by name. Other exports of the module take
// plain arguments and must never be called with the two JSON objects.
const std::vector<std::string> &method_names();
bool is_method_name(const std::string &name);

class Module {
public:
    Module() = default;
    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    // False with a one-line reason in error when it cannot be loaded.
    bool load(const std::string &path, std::string &error);
    // The same, with the reason written to stderr as rpc-host reports it.
    bool load_or_report(const std::string &path);
    // Null when name is no method or the module does not export it.
    MethodFn find(const std::string &name) const;

private:
    void *handle_ = nullptr;
};

// wg_client.so beside the running binary, else where a router installs it
// (../lib/rpc from the binary's folder); beside it when neither is there.
std::string default_module_path();

} // namespace host
