// SPDX-License-Identifier: GPL-3.0-or-later
#include "operations/config_scan.h"

#include "operations/jobs.h"
#include "platform/file.h"

namespace ops {

ConfigScanResult ScanConfigAreas(const fidoconfig::Config& cfg, bool onlyDeleted) {
    ConfigScanResult r;
    for (const fidoconfig::Area& a : cfg.areas) {
        if (!a.supported()) continue;
        r.anySquish = true;
        const std::string sqd = platform::resolveCase(a.path + ".sqd");
        if (!platform::isRegularFile(sqd)) continue;
        if (onlyDeleted && AreaHasDeletedMails(sqd) == 0) continue;
        // Tested after the other filters, so an area without a data file, or without deleted mail
        // when onlyDeleted is set, does not raise missingIndex.
        if (!platform::isRegularFile(platform::resolveCase(a.path + ".sqi"))) {
            r.missingIndex = true;
            continue;
        }
        // The loop variable has to stay a reference: the address of a copy would dangle.
        r.listed.push_back(&a);
    }
    return r;
}

}  // namespace ops
