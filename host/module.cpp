// module.cpp - loading the module and looking its methods up by name.
#include "module.h"

#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "wg_client_methods.h"

namespace host {

// Turns the WG_CLIENT_METHODS list into name strings and uses them as the gate for symbol lookup
// in a module opened with dlopen. A load must succeed before a lookup can find anything, and the
// pointers found must not be used after their Module is destroyed, since that closes the handle.
const std::vector<std::string> &method_names()
{
    static const std::vector<std::string> names = {
#define HOST_METHOD_NAME(name, subsystem, family) #name,
        WG_CLIENT_METHODS(HOST_METHOD_NAME)
#undef HOST_METHOD_NAME
    };
    return names;
}

bool is_method_name(const std::string &name)
{
    const auto &names = method_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

Module::~Module()
{
    if (handle_)
        dlclose(handle_);
}

bool Module::load(const std::string &path, std::string &error)
{
    // RTLD_NOW resolves every function symbol here, so an unresolved one fails the load and not a
    // later call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char *reason = dlerror();
        error = "cannot load module " + path + ": " + (reason ? reason : "unknown error");
        return false;
    }
    return true;
}

bool Module::load_or_report(const std::string &path)
{
    std::string error;
    if (load(path, error))
        return true;
    std::fprintf(stderr, "rpc-host: %s\n", error.c_str());
    return false;
}

MethodFn Module::find(const std::string &name) const
{
    if (!handle_ || !is_method_name(name))
        return nullptr;
    return reinterpret_cast<MethodFn>(dlsym(handle_, name.c_str()));
}

std::string default_module_path()
{
    char self[PATH_MAX];
    // readlink adds no terminating NUL, so the string below is built from the returned length.
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return "wg_client.so";
    std::string dir(self, static_cast<size_t>(length));
    // "/usr/bin/rpc-host" becomes "/usr/bin/", with its slash kept for the names appended next.
    dir.erase(dir.find_last_of('/') + 1);
    // Beside the binary in a build folder; on a router rpc-host is
    // /usr/bin/rpc-host and the module /usr/lib/rpc/wg_client.so.
    const std::string beside = dir + "wg_client.so";
    const std::string installed = dir + "../lib/rpc/wg_client.so";
    if (::access(beside.c_str(), F_OK) != 0 && ::access(installed.c_str(), F_OK) == 0)
        return installed;
    return beside;
}

} // namespace host
