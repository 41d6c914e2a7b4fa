// SPDX-License-Identifier: GPL-3.0-or-later
#include "operations/pack.h"

#include <algorithm>

#include "fidoconfig/lockfile.h"
#include "platform/file.h"
#include "squish/areas.h"

namespace ops {

namespace {

// A base name that names files in its directory, not the directory itself.
bool isBaseName(const std::string& base) {
    // The empty case comes from a path that ends in a slash: "/mail/" leaves nothing behind the
    // last one.
    return !base.empty() && base != "." && base != ".." && base.find('/') == std::string::npos;
}

PackOutcome outcomeOf(const squish::Status& why) {
    // The soundness test reports damage with no platform code; every I/O
    // failure carries its code.
    if (why.code == platform::NO_ERROR) return PackOutcome::Unsound;
    // PackAreas uses this code for a standing lock file too, so an area held by the tosser is
    // reported as InUse.
    if (why.code == platform::ERROR_SHARING_VIOLATION) return PackOutcome::InUse;
    return PackOutcome::Failed;
}

}  // namespace

bool PackResult::allPacked() const {
    // This is true for an empty list, and areas holds those begun and no others: a job cancelled
    // before its first area answers true, so cancelled has to be read separately.
    return std::all_of(areas.begin(), areas.end(),
                       [](const PackedArea& a) { return a.outcome == PackOutcome::Packed; });
}

PackTarget DirectoryArea(const std::string& dir, const std::string& base) {
    PackTarget t;
    t.name = base;
    t.dir = squish::DirWithSeparator(dir);
    t.base = base;
    return t;
}

PackTarget BasePathArea(const std::string& name, const std::string& basePath) {
    PackTarget t;
    t.name = name;
    // "/mail/net" gives dir "/mail/" and base "net". The slash stays with dir because file names
    // are appended to it directly. Without a slash dir stays empty.
    const std::size_t slash = basePath.rfind('/');
    if (slash == std::string::npos) {
        t.base = basePath;
    } else {
        t.dir = basePath.substr(0, slash + 1);
        t.base = basePath.substr(slash + 1);
    }
    if (!isBaseName(t.base)) t.refused = "no base file name in " + basePath;
    return t;
}

PackTarget TosserArea(const fidoconfig::Config& cfg, const std::string& tag) {
    const fidoconfig::Area* a = cfg.find(tag);
    // An unknown tag and an unsupported area both yield a refused target rather than none, so
    // PackAreas reports the request as a failure.
    if (!a || !a->supported()) {
        PackTarget t;
        t.name = tag;
        t.refused = "no Squish area " + tag;
        return t;
    }
    return BasePathArea(a->tag, a->path);
}

std::vector<PackTarget> AreasToPack(const std::string& dir, platform::ApiRet& rc) {
    // SIZE_MAX asks for the areas without a limit on their number.
    std::vector<std::string> names = squish::FindAreas(dir, SIZE_MAX, rc);
    // A file named only ".sqd" names no area anybody could choose.
    std::erase(names, std::string());
    for (const std::string& special : platform::SpecialEntries(squish::DirWithSeparator(dir), "*.sqd"))
        if (special.size() > 4) names.push_back(special.substr(0, special.size() - 4));
    // The search gives its names sorted, as are the special entries: sorted
    // together they stay in search order.
    std::sort(names.begin(), names.end());
    std::vector<PackTarget> areas;
    areas.reserve(names.size());
    for (const std::string& n : names) areas.push_back(DirectoryArea(dir, n));
    return areas;
}

std::vector<PackTarget> AreasToPack(const fidoconfig::Config& cfg) {
    std::vector<PackTarget> areas;
    // The letter case on the disk may differ from the configuration's, so the path is resolved
    // before the test. A directory or FIFO of that name is passed over here, unlike in the form
    // that takes a directory.
    for (const fidoconfig::Area& a : cfg.areas)
        if (a.supported() && platform::isRegularFile(platform::resolveCase(a.path + ".sqd")))
            areas.push_back(BasePathArea(a.tag, a.path));
    return areas;
}

PackResult PackAreas(const std::vector<PackTarget>& areas, PackReporter& reporter,
                     const PackOptions& options) {
    PackResult r;
    r.total = static_cast<int>(areas.size());
    // Each target adds at most one entry, so the vector does not reallocate during the loop and a
    // reference given to packed() stays valid while the job runs.
    r.areas.reserve(areas.size());
    // Carries over from one area to the next. If the lock stands at area 1, that area gets the
    // wait and area 2 a call without it; once a check finds the lock gone, a later lock is waited
    // for again. Without a tosser it stays false and holds nothing back.
    bool tosserHeld = false;
    for (int n = 1; n <= r.total; ++n) {
        const PackTarget& t = areas[static_cast<std::size_t>(n - 1)];
        // The area at which the job stops gets no entry, so r.areas can be shorter than r.total.
        if (reporter.cancelled() || !reporter.progress(n, r.total, t.name)) {
            r.cancelled = true;
            break;
        }
        // Declared inside the loop so that the failure of one area does not carry over to the
        // next.
        squish::Status why;
        if (!t.refused.empty()) {
            why = squish::Status::failure(t.refused, platform::ERROR_FILE_NOT_FOUND);
        } else {
            if (options.tosser) {
                // A tosser that started meanwhile is waited for again; one
                // that held the previous area is not waited for once more.
                tosserHeld = fidoconfig::WaitForLockFile(options.tosser->lockFile,
                                                         options.tosser->advisoryLock, !tosserHeld);
                if (tosserHeld)
                    why = squish::Status::failure(
                        "the tosser's lock file " + options.tosser->lockFile + " is present",
                        platform::ERROR_SHARING_VIOLATION);
            }
            // The outcome is taken from why, not from the return value.
            if (!tosserHeld) squish::PackArea(t.dir, t.base, &why, options.hooks);
        }
        PackedArea done;
        done.name = t.name;
        // A Status tests false on failure; otherwise done keeps its defaults, Packed and NO_ERROR.
        if (!why) {
            done.outcome = outcomeOf(why);
            done.code = why.code;
            done.reason = why.message;
        }
        r.areas.push_back(std::move(done));
        reporter.packed(r.areas.back());
    }
    return r;
}

}  // namespace ops
