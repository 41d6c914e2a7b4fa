// SPDX-License-Identifier: GPL-3.0-or-later
// The consistency check finds each kind of damage it is meant to find.
#include <gtest/gtest.h>

#include "squish/check.h"
#include "squish/records.h"
#include "tests/support/fixture.h"
#include "tests/support/testutil.h"

namespace {

// Saves a base built in memory to a temporary directory, opens its data and index files and hands
// both to CheckBase. Sound bases must give an ok report; each damage case spoils a fresh sample in
// memory and looks for a given word among the reported problems. The directory is declared before
// the file handles, so it is destroyed only after both are closed.
squish::CheckReport checkBase(const fixture::Base& b) {
    testutil::TempDir dir;
    b.save(dir.path(), "A");
    std::unique_ptr<platform::File> d, i;
    EXPECT_EQ(platform::File::open(dir.file("A.sqd"), platform::Access::Read, platform::Share::DenyWrite, d), 0u);
    EXPECT_EQ(platform::File::open(dir.file("A.sqi"), platform::Access::Read, platform::Share::DenyWrite, i), 0u);
    return squish::CheckBase(*d, *i);
}

// The fixed seed gives the same six messages on each call. Removing 5 before 2 leaves the
// numbering below 5 alone, so four messages stay on the chain and two frames are free, which the
// damage cases count on.
fixture::Base sample(fixture::Layout l = fixture::Layout::NoNul) {
    fixture::Base b(l);
    std::mt19937 rng(4);
    for (int i = 0; i < 6; ++i) b.toss(fixture::sampleMessage(rng, i));
    b.remove(5);
    b.remove(2);
    b.markRead(1);
    return b;
}

TEST(Check, SoundBasesPass) {
    for (auto l : {fixture::Layout::WithNul, fixture::Layout::NoNul}) {
        fixture::Base b = sample(l);
        std::mt19937 rng(8);
        b.toss(fixture::sampleMessage(rng, 99), true);
        EXPECT_TRUE(checkBase(b).ok());
        EXPECT_TRUE(checkBase(fixture::Base(l)).ok());
    }
}

TEST(Check, FindsDamage) {
    // The damage functions capture nothing, so the lambdas convert to plain function pointers.
    struct Case { const char* name; void (*damage)(fixture::Base&); const char* expect; };
    const Case cases[] = {
        {"num_msg", [](fixture::Base& b) { b.setBaseField(fixture::kNumMsg, 9); }, "num_msg"},
        {"back link", [](fixture::Base& b) { b.setFrameField(b.indexOffset(2), fixture::kPrev, 0); }, "prev_frame"},
        {"type on message chain", [](fixture::Base& b) { b.setFrameField(b.indexOffset(1), fixture::kType, 1); }, "frame_type"},
        {"type on free chain", [](fixture::Base& b) { b.setFrameField(b.baseField(fixture::kFreeFrame), fixture::kType, 0); }, "frame_type"},
        {"loop", [](fixture::Base& b) { b.setFrameField(b.indexOffset(3), fixture::kNext, b.indexOffset(1)); }, "loop"},
        {"beyond the file", [](fixture::Base& b) { b.setFrameField(b.indexOffset(4), fixture::kFrameLength, 0x10000000); }, "beyond"},
        {"on both chains", [](fixture::Base& b) {
             // Both directions are linked, so the free chain runs into message 4 without a broken
             // back link at the joint.
             b.setFrameField(b.baseField(fixture::kLastFreeFrame), fixture::kNext, b.indexOffset(4));
             b.setFrameField(b.indexOffset(4), fixture::kPrev, b.baseField(fixture::kLastFreeFrame));
         }, "both chains"},
        {"tail", [](fixture::Base& b) { b.setBaseField(fixture::kLastFrame, b.indexOffset(2)); }, "last frame"},
        {"index order", [](fixture::Base& b) { squish::putU32(b.sqi().data(), b.indexOffset(2)); }, "index record 1"},
        {"umsgid", [](fixture::Base& b) { squish::putU32(b.sqi().data() + 12 + 4, 777); }, "umsgid"},
        {"hash", [](fixture::Base& b) { squish::putU32(b.sqi().data() + 8, 0x1234); }, "hash"},
        {"short index", [](fixture::Base& b) { b.sqi().resize(12); }, "records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new base for each case keeps one damage from hiding or causing another.
        fixture::Base b = sample();
        c.damage(b);
        const squish::CheckReport r = checkBase(b);
        ASSERT_FALSE(r.ok());
        bool found = false;
        // One damage can upset several checks, so the expected word may stand in any of the
        // problems, not just the first.
        for (const auto& p : r.problems) found = found || p.find(c.expect) != std::string::npos;
        EXPECT_TRUE(found) << r.problems.front();
    }
}

}  // namespace
