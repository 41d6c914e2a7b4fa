// SPDX-License-Identifier: GPL-3.0-or-later
// Contract: for any pair of files, a pack either refuses - a base the check
// calls damaged always, or a write that failed on the way (half of the
// inputs run out of disk at a write chosen by the input) - with both files
// byte-identical to what they were, or it leaves a base the check passes,
// without free frames, that holds every message of the input's message
// chain byte for byte, in the same order, under the same unique ids.
#include "fuzz/harness.h"
#include "squish/soundness.h"
#include "squish/pack.h"
#include "tests/support/iofiles.h"

namespace {

// What the writers test: the check's problems less a foreign index hash,
// which the pack keeps as stored.
std::vector<std::string> writerProblems(platform::IoFile& sqd, platform::IoFile& sqi) {
    return squish::InspectBase(sqd, sqi, 20, nullptr, nullptr, false);
}

std::string joined(const std::vector<std::string>& problems) {
    std::string s;
    for (const auto& p : problems) s += (s.empty() ? "" : "; ") + p;
    return s;
}

struct Live {
    std::vector<fuzz::Bytes> messages;  // data areas in chain order
    std::vector<std::uint32_t> umsgids;
};

Live liveOf(const fuzz::Bytes& sqd, const fuzz::Bytes& sqi) {
    Live l;
    const auto frames = fuzz::messageChain(sqd);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        l.messages.push_back(fuzz::messageBytes(sqd, frames[k]));
        l.umsgids.push_back(squish::getU32(sqi.data() + k * squish::SQIDX::kSize + 4));
    }
    return l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Images im = fuzz::split(data, size);
    const std::string dir = fuzz::scratchDir();
    const std::string sqdPath = dir + "/A.sqd", sqiPath = dir + "/A.sqi";
    // Each run starts without backups, as the first pack of an area does.
    fuzz::removeFile(dir + "/A" + squish::kDataBackupExt);
    fuzz::removeFile(dir + "/A" + squish::kIndexBackupExt);
    fuzz::writeFile(sqdPath, im.sqd);
    fuzz::writeFile(sqiPath, im.sqi);

    bool soundBefore = false;
    {
        testutil::MemoryFile sqd(im.sqd), sqi(im.sqi);
        soundBefore = writerProblems(sqd, sqi).empty();
    }

    // The n-th write to any of the files the pack writes fails as on a full
    // disk.  The pack writes through large buffers: an input of up to 64 KiB
    // takes a handful of writes, so most choices fail one, a few none.
    const std::uint64_t h = fuzz::fnv1a(data, size);
    testutil::FaultyFile::Tally writes;
    squish::PackHooks hooks;
    const bool inject = h & 1;
    if (inject) {
        const std::uint64_t failAt = 1 + (h >> 1) % 12;
        hooks.wrap = [&writes, failAt](platform::IoFile& real, const std::string&) -> platform::IoFile* {
            return new testutil::FaultyFile(real, testutil::FaultyFile::Write, failAt,
                                            platform::ERROR_DISK_FULL, &writes);
        };
    }

    squish::Status why;
    const int packed = squish::PackArea(dir, "A", &why, inject ? &hooks : nullptr);
    FUZZ_CHECK(packed == 0 || packed == 1, "result " + std::to_string(packed));
    FUZZ_CHECK(!writes.failed || packed == 0, "packed although a write failed");
    const fuzz::Bytes sqdAfter = fuzz::readFile(sqdPath);
    const fuzz::Bytes sqiAfter = fuzz::readFile(sqiPath);
    if (packed == 0) {
        FUZZ_CHECK(!why.ok && !why.message.empty(), "refused without a reason");
        FUZZ_CHECK(!soundBefore || writes.failed, "sound base refused: " + why.message);
        FUZZ_CHECK(sqdAfter == im.sqd, "refused, but the data file changed: " + why.message);
        FUZZ_CHECK(sqiAfter == im.sqi, "refused, but the index file changed: " + why.message);
        return 0;
    }
    FUZZ_CHECK(why.ok, "packed, but with a failure: " + why.message);
    FUZZ_CHECK(soundBefore, "packed a base the check calls damaged");

    {
        testutil::MemoryFile sqd(sqdAfter), sqi(sqiAfter);
        const auto r = writerProblems(sqd, sqi);
        FUZZ_CHECK(r.empty(), "the pack broke a sound base: " + joined(r));
    }
    FUZZ_CHECK(squish::getU32(sqdAfter.data() + 112) == 0, "free frames left after the pack");
    const Live before = liveOf(im.sqd, im.sqi), after = liveOf(sqdAfter, sqiAfter);
    FUZZ_CHECK(before.messages.size() == after.messages.size(),
               std::to_string(before.messages.size()) + " messages before, " +
                   std::to_string(after.messages.size()) + " after");
    for (std::size_t k = 0; k < before.messages.size(); ++k) {
        FUZZ_CHECK(before.messages[k] == after.messages[k], "message " + std::to_string(k + 1) + " changed");
        FUZZ_CHECK(before.umsgids[k] == after.umsgids[k], "message " + std::to_string(k + 1) + " got a new id");
    }
    FUZZ_CHECK(squish::getU32(sqdAfter.data() + 20) == squish::getU32(im.sqd.data() + 20), "uid changed");
    return 0;
}
