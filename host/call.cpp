// call.cpp - `call` and `list`: one method call with its answer on stdout.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>

#include "commands.h"
#include "json_ptr.h"
#include "module.h"

namespace host {
namespace {

// Handles one method call from the command line, the listing of callable methods, and the table
// that main searches for a command. A call passes through checks in order of cost: argument count,
// object name, method name, JSON text, and only then loading the module. The method fills a result
// object, which is streamed to stdout through a fixed buffer. Exit status 2 means the call was
// never made, 1 that its answer could not be written.
constexpr const char *object_name = "wg_client";


bool check_object_name(const std::string &name)
{
    if (name == object_name)
        return true;
    std::fprintf(stderr, "rpc-host: unknown object '%s'\n", name.c_str());
    return false;
}

// The params text: the argument, or standard input for "-" or none.
std::string params_text(const std::vector<std::string> &args)
{
    // Here args[0] is the object and args[1] the method, so the JSON can only be args[2].
    if (args.size() >= 3 && args[2] != "-")
        return args[2];
    // This blocks until end of input, so a call without JSON at a terminal waits for the user to
    // close it.
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

// The answer streamed to stdout through a buffer of its own: a listing of
// thousands of peers is never held twice, as objects and again as one text,
// and its hundreds of thousands of small pieces cost a copy each, not a
// locked stdio call each.
class AnswerWriter {
public:
    // Jansson calls this plain function for each piece; data carries the writer back in, and -1
    // makes the dump stop.
    static int append(const char *piece, size_t size, void *data)
    {
        return static_cast<AnswerWriter *>(data)->append(piece, size) ? 0 : -1;
    }

    bool append(const char *piece, size_t size)
    {
        // With 65000 bytes held, 536 are free, so a piece of 1000 first flushes and then starts at
        // offset 0. used_ never exceeds the buffer size, so the subtraction cannot wrap.
        if (size > sizeof buffer_ - used_ && !flush())
            return false;
        // A piece larger than the whole buffer goes straight out; the flush above has already sent
        // what came before it, so the order holds.
        if (size > sizeof buffer_)
            return std::fwrite(piece, 1, size, stdout) == size;
        std::memcpy(buffer_ + used_, piece, size);
        used_ += size;
        return true;
    }

    bool flush()
    {
        const bool written = std::fwrite(buffer_, 1, used_, stdout) == used_;
        used_ = 0;
        return written;
    }

private:
    char buffer_[64 * 1024];
    size_t used_ = 0;
};

bool write_answer(const json_t *result)
{
    AnswerWriter writer;
    // The flush hands the last bytes to stdio and fflush hands them to the system, so a full disk
    // or closed output is noticed here and not lost at exit.
    return json_dump_callback(result, AnswerWriter::append, &writer,
                              JSON_COMPACT | JSON_PRESERVE_ORDER) == 0 &&
           writer.append("\n", 1) && writer.flush() && std::fflush(stdout) == 0;
}

} // namespace

int run_call(const std::string &module_path, const std::vector<std::string> &args)
{
    if (args.size() < 2 || args.size() > 3) {
        std::fprintf(stderr, "rpc-host: usage: call wg_client METHOD [JSON|-]\n");
        return 2;
    }
    if (!check_object_name(args[0]))
        return 2;
    const std::string &method = args[1];
    // Checked before the parameters are read, so a mistyped method fails at once instead of
    // waiting on stdin.
    if (!is_method_name(method)) {
        std::fprintf(stderr, "rpc-host: unknown method '%s'\n", method.c_str());
        return 2;
    }
    std::string text = params_text(args);
    // Blank or missing input counts as a call without parameters.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        text = "{}";
    json_error_t error;
    JsonPtr params(json_loadb(text.data(), text.size(), JSON_REJECT_DUPLICATES | JSON_ALLOW_NUL, &error));
    if (!params) {
        std::fprintf(stderr, "rpc-host: bad JSON params: %s (line %d)\n", error.text, error.line);
        return 2;
    }
    if (!json_is_object(params.get())) {
        std::fprintf(stderr, "rpc-host: params must be a JSON object\n");
        return 2;
    }
    Module module;
    if (!module.load_or_report(module_path))
        return 2;
    MethodFn fn = module.find(method);
    if (!fn) {
        std::fprintf(stderr, "rpc-host: the module does not export '%s'\n", method.c_str());
        return 2;
    }
    // Declared after module, so it is released before the module is unloaded.
    JsonPtr result(json_object());
    fn(params.get(), result.get());
    if (!write_answer(result.get())) {
        std::fprintf(stderr, "rpc-host: cannot write the answer\n");
        return 1;
    }
    return 0;
}

int run_list(const std::string &module_path, const std::vector<std::string> &args)
{
    if (args.size() != 1 || !check_object_name(args[0])) {
        std::fprintf(stderr, "rpc-host: usage: list wg_client\n");
        return 2;
    }
    Module module;
    if (!module.load_or_report(module_path))
        return 2;
    for (const std::string &name : method_names()) {
        // Only names that the loaded module really exports are printed, in the order of
        // method_names().
        if (module.find(name))
            std::printf("%s\n", name.c_str());
    }
    return 0;
}

const std::vector<Command> &commands()
{
    static const std::vector<Command> table = {
        {"call", run_call},
        {"list", run_list},
        {"upload", run_upload},
        {"serve", run_serve},
        {"passwd", run_passwd},
    };
    return table;
}

} // namespace host
