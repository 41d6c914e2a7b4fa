// SPDX-License-Identifier: GPL-3.0-or-later
// Contract: the check returns on any pair of files, never worse than a list
// of problems.  What it calls sound must be sound for the code that relies
// on its verdict: the catalogue's walk of the free chain meets no damage and
// counts every frame of it, and an undelete job accepts the base.
#include "fuzz/harness.h"
#include "squish/catalogue.h"
#include "squish/check.h"
#include "squish/undelete.h"
#include "tests/support/iofiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Images im = fuzz::split(data, size);
    testutil::MemoryFile sqd(im.sqd), sqi(im.sqi);

    const squish::CheckReport r = squish::CheckBase(sqd, sqi);
    if (!r.ok()) return 0;

    squish::WalkNote note;
    const std::uint32_t deleted = squish::CountDeletedMails(sqd, &note);
    FUZZ_CHECK(!note.damaged, "sound base, but the catalogue walk says: " + note.problem);
    std::uint32_t freeFrames = 0;
    for (std::uint32_t f = squish::getU32(im.sqd.data() + 112);
         f != 0 && f + std::uint64_t{squish::SQHDR::kSize} <= im.sqd.size() && freeFrames <= deleted;
         f = squish::getU32(im.sqd.data() + f + 4))
        ++freeFrames;
    FUZZ_CHECK(deleted == freeFrames, "sound base: " + std::to_string(freeFrames) +
                                          " free frames but " + std::to_string(deleted) + " counted");

    squish::UndeleteJob job(sqd, sqi);
    const squish::Status s = job.begin();
    FUZZ_CHECK(s.ok, "sound base refused by the undelete: " + s.message);
    return 0;
}
