// SPDX-License-Identifier: GPL-3.0-or-later
// The areas of an echomail directory: every data file "*.sqd", named by its
// base name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/file.h"

namespace squish {

// dir ended by the separator unless empty (the current directory).
std::string DirWithSeparator(const std::string& dir);

// Base names (the file name without its last four characters, whatever the
// extension's case) in directory-search order, at most max of them.  rc is
// the search's code when it could not run, 0 otherwise (an empty directory
// is no error).
std::vector<std::string> FindAreas(const std::string& dir, std::size_t max, platform::ApiRet& rc);

}  // namespace squish
