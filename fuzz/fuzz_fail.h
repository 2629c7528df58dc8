// fuzz_fail.h - how a target reports a broken rule. The runs close the
// targets' stderr (the module prints a line for every answer that is not
// JSON), so the message goes where the sanitizers report, which is where
// libFuzzer's own output goes too.
#pragma once

#include <cstdlib>
#include <string>

#include <sanitizer/common_interface_defs.h>

namespace fuzz {

[[noreturn]] inline void fail(const std::string &what)
{
    __sanitizer_report_error_summary(what.c_str());
    std::abort();
}

} // namespace fuzz
