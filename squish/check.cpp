// SPDX-License-Identifier: GPL-3.0-or-later
#include "squish/check.h"

#include "squish/soundness.h"

namespace squish {

// The same test the writing jobs run: a base the check passes is one they
// write to, and the other way round.
CheckReport CheckBase(platform::IoFile& sqd, platform::IoFile& sqi) {
    constexpr std::size_t kMaxProblems = 200;
    CheckReport r;
    r.problems = InspectBase(sqd, sqi, kMaxProblems);
    return r;
}

}  // namespace squish
