// SPDX-License-Identifier: GPL-3.0-or-later
// Contract: for any pair of files, undeleting every listed message either
// is refused with both files byte-identical - exactly when the check calls
// the base damaged - or leaves a base the check passes that holds every
// message of the input's message chain byte for byte, in order, followed by
// the undeleted ones.  A skipped message writes nothing.  The undeleted
// messages come back whole with consecutive unique ids, and no byte outside
// the headers the undelete rewrites has changed - live mail, deleted mail
// and slack alike.
#include <algorithm>

#include "fuzz/harness.h"
#include "squish/catalogue.h"
#include "squish/soundness.h"
#include "squish/undelete.h"
#include "tests/support/iofiles.h"

using testutil::FaultyFile;
using testutil::MemoryFile;

namespace {

// The writes (and resizes) that passed through, so that "nothing was
// written" can be told without comparing whole files after every step.
std::uint64_t writes(const testutil::FaultyFile& f) {
    return f.calls(testutil::FaultyFile::Write) + f.calls(testutil::FaultyFile::Resize);
}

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

// Bytes of the data file the undelete may change: the base header, the
// headers of the frames on either chain, and attr and umsgid of the
// messages it brings back.
std::vector<bool> mayChange(const fuzz::Bytes& sqd, const std::vector<std::uint32_t>& undeleted) {
    std::vector<bool> m(sqd.size(), false);
    auto mark = [&](std::uint64_t from, std::uint64_t n) {
        for (std::uint64_t p = from; p < from + n && p < m.size(); ++p) m[p] = true;
    };
    mark(0, squish::SQBASE::kSize);
    for (std::uint32_t head : {squish::getU32(sqd.data() + 104), squish::getU32(sqd.data() + 112)})
        for (std::uint32_t f = head; f != 0 && f + std::uint64_t{squish::SQHDR::kSize} <= sqd.size();
             f = squish::getU32(sqd.data() + f + 4)) {
            if (m[f]) break;  // the check passed, so this is only a guard
            mark(f, squish::SQHDR::kSize);
        }
    for (std::uint32_t f : undeleted) {
        mark(f + std::uint64_t{squish::SQHDR::kSize}, 4);
        mark(f + std::uint64_t{squish::SQHDR::kSize} + 214, 4);
    }
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Images im = fuzz::split(data, size);
    MemoryFile sqd(im.sqd), sqi(im.sqi);

    const bool soundBefore = writerProblems(sqd, sqi).empty();
    const auto cat = squish::ReadDeletedCatalogue(sqd);

    FaultyFile d(sqd), i(sqi);  // no call fails: they count
    squish::UndeleteJob job(d, i);
    const squish::Status begun = job.begin();
    if (!begun) {
        FUZZ_CHECK(writes(d) + writes(i) == 0, "a refused job wrote");
        FUZZ_CHECK(!soundBefore, "sound base refused: " + begun.message);
        FUZZ_CHECK(sqd.bytes() == im.sqd, "refused, but the data file changed");
        FUZZ_CHECK(sqi.bytes() == im.sqi, "refused, but the index file changed");
        return 0;
    }
    FUZZ_CHECK(soundBefore, "a job began on a base the check calls damaged");
    const std::uint32_t numBefore = job.base().num_msg;
    const std::uint32_t uidBefore = job.base().uid;
    if (job.isFull() && !job.raiseMaxMsg(static_cast<std::uint32_t>(cat.size()))) return 0;

    std::vector<std::uint32_t> undeleted;
    std::vector<const squish::DeletedMail*> undeletedEntries;
    bool failed = false;
    for (const squish::DeletedMail& e : cat) {
        const std::uint64_t writesBefore = writes(d) + writes(i);
        std::string reason;
        squish::Status st;
        const auto r = job.undelete(e, reason, st);
        if (r == squish::UndeleteJob::Result::Skipped) {
            FUZZ_CHECK(writes(d) + writes(i) == writesBefore, "a skipped message wrote: " + reason);
            FUZZ_CHECK(!reason.empty(), "skipped without a reason");
        } else if (r == squish::UndeleteJob::Result::Failed) {
            FUZZ_CHECK(false, "undelete failed on a sound base: " + st.message);
            failed = true;
            break;
        } else {
            undeleted.push_back(e.frameOffset);
            undeletedEntries.push_back(&e);
        }
    }
    if (failed) return 0;

    // A second undelete of the same message would link its frame twice.
    if (!undeleted.empty()) {
        const std::uint64_t writesBefore = writes(d) + writes(i);
        std::string reason;
        squish::Status st;
        const auto r = job.undelete(*undeletedEntries.front(), reason, st);
        FUZZ_CHECK(r == squish::UndeleteJob::Result::Skipped, "undeleted twice");
        FUZZ_CHECK(writes(d) + writes(i) == writesBefore, "the second attempt wrote");
    }
    const auto after = writerProblems(sqd, sqi);
    FUZZ_CHECK(after.empty(), "the undelete broke a sound base: " + joined(after));
    FUZZ_CHECK(job.base().num_msg == numBefore + undeleted.size(), "num_msg");
    FUZZ_CHECK(squish::CountDeletedMails(sqd) == cat.size() - undeleted.size(),
               "deleted messages left over do not add up");

    const fuzz::Bytes& sqdAfter = sqd.bytes();
    const fuzz::Bytes& sqiAfter = sqi.bytes();
    FUZZ_CHECK(sqdAfter.size() == im.sqd.size(), "the data file changed its size");
    const std::vector<bool> free = mayChange(im.sqd, undeleted);
    for (std::size_t p = 0; p < im.sqd.size(); ++p)
        FUZZ_CHECK(free[p] || sqdAfter[p] == im.sqd[p], "byte " + std::to_string(p) + " changed");
    const std::size_t oldRecords = std::size_t{numBefore} * squish::SQIDX::kSize;
    FUZZ_CHECK(sqiAfter.size() >= oldRecords &&
                   std::equal(im.sqi.begin(), im.sqi.begin() + static_cast<std::ptrdiff_t>(oldRecords),
                              sqiAfter.begin()),
               "index records of live messages changed");

    // The message chain: the input's messages byte for byte (umsgid aside),
    // then the undeleted ones in the order they came back.
    const auto chainBefore = fuzz::messageChain(im.sqd), chainAfter = fuzz::messageChain(sqdAfter);
    FUZZ_CHECK(chainAfter.size() == chainBefore.size() + undeleted.size(), "message chain length");
    for (std::size_t k = 0; k < chainBefore.size(); ++k)
        FUZZ_CHECK(chainAfter[k] == chainBefore[k] &&
                       fuzz::withoutUmsgid(fuzz::messageBytes(sqdAfter, chainAfter[k])) ==
                           fuzz::withoutUmsgid(fuzz::messageBytes(im.sqd, chainBefore[k])),
                   "live message " + std::to_string(k + 1) + " changed");
    for (std::size_t k = 0; k < undeleted.size(); ++k)
        FUZZ_CHECK(chainAfter[chainBefore.size() + k] == undeleted[k], "undeleted message out of place");

    for (std::size_t k = 0; k < undeleted.size(); ++k) {
        const std::uint32_t f = undeleted[k];
        const squish::DeletedMail& e = *undeletedEntries[k];
        const std::string at = "undeleted frame " + std::to_string(f);
        const squish::SQHDR h = squish::SQHDR::decode(sqdAfter.data() + f);
        FUZZ_CHECK(h.frame_type == squish::kFrameMessage, at);
        FUZZ_CHECK(h.frame_length == e.frameLength, at + ": frame_length changed");
        FUZZ_CHECK(h.msg_length == e.usedLength, at + ": msg_length is not the measured length");
        FUZZ_CHECK(h.clen == e.controlLength, at + ": clen is not the measured length");
        const std::uint8_t* x = sqdAfter.data() + f + squish::SQHDR::kSize;
        const std::uint8_t* was = im.sqd.data() + f + squish::SQHDR::kSize;
        FUZZ_CHECK((squish::getU32(x) & ~squish::kAttrUid) == (squish::getU32(was) & ~squish::kAttrUid) &&
                       (squish::getU32(x) & squish::kAttrUid),
                   at + ": attr");
        FUZZ_CHECK(squish::getU32(x + 214) == uidBefore + k, at + ": umsgid not consecutive from uid");
    }
    return 0;
}
