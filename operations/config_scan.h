// SPDX-License-Identifier: GPL-3.0-or-later
// The area scan over the tosser's configuration: which of its areas the
// area list offers.
#pragma once

#include <vector>

#include "fidoconfig/config.h"

namespace ops {

struct ConfigScanResult {
    bool anySquish = false;     // the configuration names at least one Squish area
    bool missingIndex = false;  // an area was left out because its index file is missing
    // The areas to list, in the configuration's order: Squish areas with
    // both files (with deleted mail only, when asked).  They point into the
    // configuration scanned.
    std::vector<const fidoconfig::Area*> listed;
};

// onlyDeleted: take only areas that hold deleted mail.  An area the tosser
// has not written to yet (no data file) is passed over.
ConfigScanResult ScanConfigAreas(const fidoconfig::Config& cfg, bool onlyDeleted);

}  // namespace ops
