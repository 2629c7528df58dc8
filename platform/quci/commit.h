// commit.h - writing a handle's changes to one package file.
#pragma once

#include <string>

#include "file_io.h"
#include "store.h"

namespace quci {

// Under the package's lock (file_io.h): re-reads the file as it is now,
// replays the state's change log onto it and, when that changes anything,
// replaces the file whole. Afterwards the state's view is the file and its
// log is empty. On a failure before the rename the file is as it was and
// the log is kept for another try; once renamed, the change is in place (a
// failing directory fsync is still reported) and the log is spent.
Status commit_package(const std::string &file, PackageState &state, const WriteSettings &settings,
                      std::string &problem);

} // namespace quci
