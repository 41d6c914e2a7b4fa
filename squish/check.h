// SPDX-License-Identifier: GPL-3.0-or-later
// Consistency check of a base: the header as the mail software checks it,
// chains, frame ids, types, links and lengths, counts and the index.
#pragma once

#include <string>
#include <vector>

#include "platform/file.h"

namespace squish {

struct CheckReport {
    std::vector<std::string> problems;
    bool ok() const { return problems.empty(); }
};

CheckReport CheckBase(platform::IoFile& sqd, platform::IoFile& sqi);

}  // namespace squish
