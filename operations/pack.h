// SPDX-License-Identifier: GPL-3.0-or-later
// Packing one area or all areas, as both front ends run it: the areas are
// taken first, then packed one by one, each reported as it begins and as it
// ends.  A cancel stops the job between areas only: an area once begun is
// packed to its end, so no base is left half rewritten.
#pragma once

#include <string>
#include <vector>

#include "fidoconfig/config.h"
#include "operations/report.h"
#include "platform/file.h"
#include "squish/pack.h"

namespace ops {

// An area to pack: the name the user knows it by and where its files are.
struct PackTarget {
    std::string name;     // base name in the echomail directory, or the tosser's tag
    std::string dir;      // ends with the separator, or empty (the current directory)
    std::string base;     // base name of its files in dir
    std::string refused;  // not empty: it is not packed, for this reason (nothing is touched)
};

// The area of a directory and a base name.
PackTarget DirectoryArea(const std::string& dir, const std::string& base);
// The area name whose files are basePath + ".sqd"/".sqi", as a tosser's
// configuration gives it; refused when basePath ends in no base file name.
PackTarget BasePathArea(const std::string& name, const std::string& basePath);
// The area the tosser's configuration names tag, its base where the
// configuration puts it; refused when it names no Squish base.
PackTarget TosserArea(const fidoconfig::Config& cfg, const std::string& tag);

// Every area of dir for a pack of all areas, in search order: each data file
// "*.sqd", and each directory, FIFO or device named like one (an area that
// cannot be packed, not one to pass over in silence).  rc is the search's
// code when it could not run (an empty directory is no error).  All are
// taken before the first pack writes into the directory being searched.
std::vector<PackTarget> AreasToPack(const std::string& dir, platform::ApiRet& rc);
// Every Squish area of the tosser's configuration that has a data file, in
// its order (an area the tosser has not written to yet has nothing to pack).
std::vector<PackTarget> AreasToPack(const fidoconfig::Config& cfg);

enum class PackOutcome {
    Packed,   // also an area without deleted mail
    Unsound,  // refused untouched: the area is damaged
    InUse,    // held by the mail software, another program or the tosser's lock file
    Failed,   // any other failure; the area is as it was (or restored from its backups)
};

struct PackedArea {
    std::string name;
    PackOutcome outcome = PackOutcome::Packed;
    platform::ApiRet code = platform::NO_ERROR;  // platform code of a failure, if any
    std::string reason;  // Unsound: what is wrong where; otherwise what stopped it (English)
};

// The reports of a pack job beyond the common ones: each area as soon as it
// is done, so that a list drops a packed area and a terminal shows a failure
// while the job goes on.
class PackReporter : public Reporter {
public:
    virtual void packed(const PackedArea& area) { (void)area; }
};

struct PackResult {
    int total = 0;                  // areas taken
    std::vector<PackedArea> areas;  // those begun, in order, each packed to its end
    bool cancelled = false;         // a cancel stopped it before the next area

    bool allPacked() const;
};

struct PackOptions {
    // The tosser's configuration, when its areas are packed: no area is
    // packed while its lock file stands.  The wait for it is done at the
    // first area it holds, not again at each following one it still holds.
    const fidoconfig::Config* tosser = nullptr;
    // Test seam, passed to each pack.
    const squish::PackHooks* hooks = nullptr;
};

// Packs the areas in their order.  Before area n the job asks
// reporter.cancelled() and then reporter.progress(n, total, name); either
// stops it before that area.  reporter.packed() follows each area.
PackResult PackAreas(const std::vector<PackTarget>& areas, PackReporter& reporter,
                     const PackOptions& options = {});

}  // namespace ops
