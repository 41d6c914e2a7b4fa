// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a base is sound enough to be written to: the one test every
// writing job runs on the files it holds before its first write, and the
// test the check command reports.  A write that trusts a damaged header,
// index or chain loses mail, so a base that fails is left untouched.
//
// What the mail software itself leaves in sound bases is no damage: blank
// index records behind num_msg, free frames with msg_length and clen 0,
// slack behind the text of a reused frame, the read flag in bit 31 of an
// index hash, control information and text without NULs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "squish/records.h"
#include "squish/status.h"

namespace squish {

// The mail software refuses to open an area that counts more messages.
inline constexpr std::uint32_t kMaxMessages = 1000000;

struct SoundFrame {
    std::uint32_t ofs = 0;
    SQHDR hdr;
};

// What the test walked, for the job that runs on it.
struct SoundBase {
    SQBASE base;
    std::uint64_t dataSize = 0, indexSize = 0;
    std::vector<SoundFrame> messages;  // message chain, in chain order (= index order)
    std::vector<SQIDX> index;          // the first num_msg records
    std::vector<SoundFrame> freeFrames;  // free chain, in chain order
};

// Problems of the header alone as the mail software's open sees them: a
// header that fails these makes it refuse the area.  Empty when it passes.
std::string HeaderProblem(const SQBASE& base);

// Every problem found (at most maxProblems, each naming its offset); an
// I/O failure while reading ends the test with ioFailure set.  out, when
// given, receives the walk's results (complete only when nothing was found).
// checkHashes: whether an index hash that differs from the recipient's is a
// problem.  The check names it; writers pass over it, since a hash only
// speeds up the search by name, and Squish writers of other systems fold
// the recipient by their own locale: refusing those bases would keep a
// sysop from packing mail that is intact.
std::vector<std::string> InspectBase(platform::IoFile& sqd, platform::IoFile& sqi,
                                     std::size_t maxProblems, SoundBase* out = nullptr,
                                     Status* ioFailure = nullptr, bool checkHashes = true);

// Success, or a failure naming the first problem and its offset.  The code
// of the failure is NO_ERROR for damage and the platform code for an I/O
// failure while reading.
Status VerifySound(platform::IoFile& sqd, platform::IoFile& sqi, SoundBase* out = nullptr);

}  // namespace squish
