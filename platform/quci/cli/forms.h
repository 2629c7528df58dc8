// forms.h - the text `quci show` and `quci get` print, as uci prints it.
#pragma once

#include <string>

#include "quci/model.h"

namespace quci::cli {

struct ShowForm {
    bool section_names = false; // -X: anonymous sections by name, not @type[i]
    std::string delimiter = " "; // -d: between list items
};

// Every section of a package: "pkg.sec=type", then "pkg.sec.opt='value'"
// per option, a list's items each quoted, between delimiters. Anonymous
// sections appear as pkg.@type[i] unless names are asked for.
void show_package(std::string &out, const Package &package, const ShowForm &form);
// One section or one option, shown by the section's name: uci numbers
// anonymous sections only while it shows a whole package.
void show_section(std::string &out, const Package &package, const Section &section, const ShowForm &form);
void show_option(std::string &out, const Package &package, const Section &section, const Option &option,
                 const ShowForm &form);

// What `get` prints for an option: its value, or a list's items between
// delimiters, quoted where they hold a blank.
std::string got_value(const Option &option, const ShowForm &form);

} // namespace quci::cli
