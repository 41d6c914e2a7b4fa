// SPDX-License-Identifier: GPL-3.0-or-later
// Verifies a base on disk: consistent by the check, and every message on
// its message chain byte-identical to an expected set of data areas (the
// unique id, which an undelete renews, aside).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "squish/check.h"
#include "squish/records.h"
#include "tests/support/fixture.h"
#include "tests/support/testutil.h"

namespace testutil {

using DataArea = std::vector<std::uint8_t>;

inline DataArea normalized(DataArea d) {
    if (d.size() >= 218) std::fill(d.begin() + 214, d.begin() + 218, 0);
    return d;
}

// The live messages of an in-memory base, as the mail software wrote them.
inline std::vector<DataArea> liveMessages(const std::vector<std::uint8_t>& sqd) {
    std::vector<DataArea> out;
    std::uint32_t f = squish::getU32(sqd.data() + 104);
    while (f != 0) {
        const std::uint32_t len = squish::getU32(sqd.data() + f + 16);
        out.push_back(normalized(DataArea(sqd.begin() + f + 28, sqd.begin() + f + 28 + len)));
        f = squish::getU32(sqd.data() + f + 4);
    }
    return out;
}

// The message bytes of the frame at f of an in-memory base, for a deleted
// message given its length as written.
inline DataArea frameBytes(const std::vector<std::uint8_t>& sqd, std::uint32_t f, std::size_t len) {
    return normalized(DataArea(sqd.begin() + f + 28, sqd.begin() + f + 28 + len));
}

inline void expectBase(const std::string& dir, const std::string& area, std::vector<DataArea> expected) {
    std::unique_ptr<platform::File> d, i;
    ASSERT_EQ(platform::File::open(dir + "/" + area + ".sqd", platform::Access::Read,
                                   platform::Share::DenyWrite, d), platform::NO_ERROR);
    ASSERT_EQ(platform::File::open(dir + "/" + area + ".sqi", platform::Access::Read,
                                   platform::Share::DenyWrite, i), platform::NO_ERROR);
    const squish::CheckReport r = squish::CheckBase(*d, *i);
    for (const auto& p : r.problems) ADD_FAILURE() << area << ": " << p;
    std::vector<DataArea> live = liveMessages(readAll(dir + "/" + area + ".sqd"));
    std::sort(live.begin(), live.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(live.size(), expected.size());
    EXPECT_TRUE(live == expected) << area << ": live messages differ from what was written";
}

}  // namespace testutil
