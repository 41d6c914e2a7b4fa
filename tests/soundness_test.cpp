// SPDX-License-Identifier: GPL-3.0-or-later
// No writing job touches a base that is not sound: each damage below is
// refused by the pack and by the undelete with both files byte-identical,
// with the problem and its offset named, and the check calls exactly these
// bases damaged.  What the mail software itself leaves behind is no damage.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "squish/catalogue.h"
#include "squish/chain.h"
#include "squish/check.h"
#include "squish/pack.h"
#include "squish/soundness.h"
#include "squish/undelete.h"
#include "tests/support/basecheck.h"

using fixture::Layout;

namespace {

// Seven live messages, two deleted ones on the free chain, blank index
// records behind num_msg, a read flag.
fixture::Base sevenLive(Layout layout = Layout::NoNul) {
    fixture::Base b(layout);
    // The fixed seed gives the same messages on each run, so a failing case can be repeated.
    std::mt19937 rng(21);
    for (int i = 0; i < 9; ++i) b.toss(fixture::sampleMessage(rng, i));
    // The higher number goes first, so that 3 still means the third message tossed. The free chain
    // then runs from the sixth to the third, and the live ones are the tossed 1, 2, 4, 5, 7, 8 and
    // 9.
    b.remove(6);
    b.remove(3);
    b.markRead(2);
    return b;
}

// Puts a base on disk and keeps a copy of both files as saved, the yardstick for showing that a
// refused job wrote nothing.
struct Files {
    testutil::TempDir dir;
    std::vector<std::uint8_t> sqd, sqi;
    explicit Files(const fixture::Base& b) {
        b.save(dir.path(), "A");
        sqd = testutil::readAll(dir.file("A.sqd"));
        sqi = testutil::readAll(dir.file("A.sqi"));
    }
    // Reads the files afresh by name, so callers first let go of the handles from open(), which
    // deny others reading and writing.
    void expectUntouched() const {
        EXPECT_EQ(testutil::readAll(dir.file("A.sqd")), sqd);
        EXPECT_EQ(testutil::readAll(dir.file("A.sqi")), sqi);
    }
    std::unique_ptr<platform::File> open(const char* name) const {
        std::unique_ptr<platform::File> f;
        // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that
        // returns void.
        EXPECT_EQ(platform::File::open(dir.file(name), platform::Access::ReadWrite,
                                       platform::Share::DenyReadWrite, f),
                  platform::NO_ERROR);
        return f;
    }
};

// One way to break a sound base. The texts to look for are fragments, so a case pins down which
// rule fired without repeating the whole message.
struct Damage {
    const char* name;
    std::function<void(fixture::Base&)> apply;
    const char* expect;  // in the first problem
};

const std::vector<Damage>& damages() {
    using namespace fixture;
    // Each case is applied to a fresh sevenLive(), which explains the counts of 7. Index records
    // are 12 bytes and numbered from 1, so record 4 starts at 3 * 12 = 0x24 and record 5 at 0x30.
    static const std::vector<Damage> cases = {
        {"counts 1 while 7 frames are on the chain",
         [](Base& b) { b.setBaseField(kNumMsg, 1), b.setBaseField(kHighMsg, 1); },
         "num_msg is 1 but the message chain holds 7"},
        {"counts one short after an interrupted append", [](Base& b) { b.interruptLastAppend(); },
         "num_msg is 6 but the message chain holds 7"},
        {"num_msg patched to 0", [](Base& b) { b.setBaseField(kNumMsg, 0); }, "differs from high_msg"},
        {"both counts patched to 0",
         [](Base& b) { b.setBaseField(kNumMsg, 0), b.setBaseField(kHighMsg, 0); },
         "num_msg is 0 but the message chain holds 7"},
        {"index record names a free frame",
         [](Base& b) { b.setIndexField(4, kIdxOfs, b.baseField(kFreeFrame)); }, "index record 4 at 0x24"},
        {"two index records name the same frame",
         [](Base& b) { b.setIndexField(5, kIdxOfs, b.indexOffset(4)); }, "index record 5 at 0x30"},
        {"msg_length 200 beyond frame_length",
         [](Base& b) {
             // Only the message length grows; the frame keeps its size, so the message claims 200
             // bytes more than its frame can hold.
             const std::uint32_t f = b.indexOffset(3);
             b.setFrameField(f, kMsgLength, b.frameField(f, kFrameLength) + 200);
         },
         "exceeds frame_length"},
        {"msg_length below the message header plus clen",
         [](Base& b) {
             // One byte below the least possible length: the 238 bytes of the message header plus
             // the control information.
             const std::uint32_t f = b.indexOffset(2);
             b.setFrameField(f, kMsgLength, 238 + b.frameField(f, kClen) - 1);
         },
         "smaller than the message header plus clen"},
        {"wrong frame id", [](Base& b) { b.setFrameField(b.indexOffset(5), kId, 0x12345678); }, "frame id"},
        {"frames overlap",
         [](Base& b) {
             // The frames were appended without gaps, so 64 more bytes reach into the second
             // frame. The message length still fits, which leaves the overlap as the fault to be
             // found.
             const std::uint32_t f = b.indexOffset(1);
             b.setFrameField(f, kFrameLength, b.frameField(f, kFrameLength) + 64);
         },
         "overlaps"},
        {"tail not named by the header", [](Base& b) { b.setBaseField(kLastFrame, b.indexOffset(6)); },
         "last frame is"},
        {"message frame typed free", [](Base& b) { b.setFrameField(b.indexOffset(2), kType, 1); }, "frame_type"},
        {"free frame typed message",
         [](Base& b) { b.setFrameField(b.baseField(kLastFreeFrame), kType, 0); }, "frame_type"},
        {"free chain tail", [](Base& b) { b.setBaseField(kLastFreeFrame, b.baseField(kFreeFrame)); },
         "free chain: last frame"},
        {"free chain without head", [](Base& b) { b.setBaseField(kFreeFrame, 0); }, "free_frame is 0x0"},
        {"frame on both chains",
         [](Base& b) {
             // Links the end of the free chain to live message 7, so that a walk along the free
             // chain runs into a frame the message chain also owns.
             const std::uint32_t last = b.baseField(kLastFreeFrame), f = b.indexOffset(7);
             b.setFrameField(last, kNext, f);
         },
         "free chain frame at"},
        {"umsgid", [](Base& b) { b.setIndexField(2, kIdxUmsgid, 777); }, "umsgid 777"},
        {"index shorter than num_msg", [](Base& b) { b.sqi().resize(5 * 12); }, "index holds 5 records for 7"},
        {"header length", [](Base& b) { squish::putU16(b.sqd().data(), 100); }, "header length 100"},
        {"end_frame 0", [](Base& b) { b.setBaseField(kEndFrame, 0); }, "end_frame is 0"},
        {"end_frame before the last frame's end",
         [](Base& b) { b.setBaseField(kEndFrame, b.baseField(kEndFrame) - 10); }, "beyond end_frame"},
        {"counts beyond uid + 1", [](Base& b) { b.setBaseField(kUid, 3); }, "exceeds uid + 1"},
        {"data file cut inside a frame", [](Base& b) { b.sqd().resize(b.sqd().size() - 100); },
         "beyond the end of the file"},
        {"data file shorter than its header", [](Base& b) { b.sqd().resize(200); }, "cut off"},
    };
    return cases;
}

TEST(Soundness, SoundBasesPassAsTheMailSoftwareLeavesThem) {
    for (Layout layout : {Layout::WithNul, Layout::NoNul}) {
        fixture::Base b = sevenLive(layout);
        std::mt19937 rng(3);
        fixture::Message small = fixture::sampleMessage(rng, 50);
        small.text = "short\r";
        // The fixed parts and kludges stay as sampled; only the text is shortened, so that the
        // mail fits a freed frame with room to spare.
        b.toss(small, true);  // first fit into a freed frame: slack behind its text
        Files f(b);
        auto d = f.open("A.sqd"), i = f.open("A.sqi");
        squish::SoundBase sb;
        const squish::Status s = squish::VerifySound(*d, *i, &sb);
        EXPECT_TRUE(s) << s.message;
        // Seven live messages plus the one just tossed, which took one of the two free frames.
        EXPECT_EQ(sb.messages.size(), 8u);
        EXPECT_EQ(sb.freeFrames.size(), 1u);
        // Nine tosses grew the index to nine records and removals do not shorten it: 108 bytes
        // against the 96 that eight messages need.
        EXPECT_GT(sb.indexSize, 8u * 12);  // blank records behind num_msg
        EXPECT_TRUE(squish::CheckBase(*d, *i).ok());
    }
}

TEST(Soundness, DamagedBasesAreRefusedByEveryWriterAndNamedByTheCheck) {
    for (const Damage& c : damages()) {
        SCOPED_TRACE(c.name);
        fixture::Base b = sevenLive();
        c.apply(b);
        Files f(b);

        // Kept outside the block because the pack, which runs after the handles are closed, must
        // report the same problem.
        std::string first;
        {
            // The block ends the life of these handles before the files are compared and before
            // PackArea opens the area by name.
            auto d = f.open("A.sqd"), i = f.open("A.sqi");
            const squish::CheckReport r = squish::CheckBase(*d, *i);
            // Must be fatal: front() on an empty list of problems would be undefined.
            ASSERT_FALSE(r.ok());
            first = r.problems.front();
            EXPECT_NE(first.find(c.expect), std::string::npos) << first;
            EXPECT_NE(first.find("0x"), std::string::npos) << "no offset: " << first;

            // The undelete: refused at its start, with the check's words.
            squish::UndeleteJob job(*d, *i);
            const squish::Status s = job.begin();
            EXPECT_FALSE(s);
            // A refusal is no system error, so the code stays NO_ERROR and callers must look at
            // the status itself and its message.
            EXPECT_EQ(s.code, platform::NO_ERROR);
            EXPECT_EQ(s.message, "the area is damaged: " + first);
        }
        f.expectUntouched();

        squish::Status why;
        // 0 stands for an area that was not packed; the test of the foreign hash below expects 1
        // for success.
        EXPECT_EQ(squish::PackArea(f.dir.path(), "A", &why), 0);
        EXPECT_EQ(why.code, platform::NO_ERROR);
        EXPECT_EQ(why.message, "the area is damaged: " + first);
        f.expectUntouched();
        // A refused pack leaves no backup either: the last good one stays.
        EXPECT_FALSE(std::filesystem::exists(f.dir.file("A.sqb")));
        // Nor may a half-made backup under its temporary name be left over.
        EXPECT_FALSE(std::filesystem::exists(f.dir.file("A.sqb.new")));
    }
}

// A hash folded differently from ours (another system's writer, another
// locale) is named by the check, but the mail is intact: both writers go on,
// and the pack keeps the hash as it was stored.
TEST(Soundness, ForeignIndexHashIsNamedButDoesNotStopTheWriters) {
    fixture::Base b = sevenLive();
    // The top bit is the read flag, the same one markRead() sets; the other 31 bits hold the
    // foreign hash 0x1234.
    b.setIndexField(3, fixture::kIdxHash, 0x80001234u);
    Files f(b);
    {
        auto d = f.open("A.sqd"), i = f.open("A.sqi");
        const squish::CheckReport r = squish::CheckBase(*d, *i);
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.problems.front().find("hash 0x80001234"), std::string::npos) << r.problems.front();
        squish::UndeleteJob job(*d, *i);
        // Only the start is tried, since that is where a damaged base is turned away.
        const squish::Status s = job.begin();
        EXPECT_TRUE(s) << s.message;
    }
    squish::Status why;
    // Fatal, because the index read below means nothing unless the pack went through.
    ASSERT_EQ(squish::PackArea(f.dir.path(), "A", &why), 1) << why.message;
    auto i = f.open("A.sqi");
    std::uint8_t rec[12];
    std::size_t got = 0;
    // The pack drops deleted frames but keeps the order of the live messages, so message 3 is
    // still the third record, at byte 24.
    ASSERT_EQ(i->readAt(2 * 12, rec, sizeof rec, got), platform::NO_ERROR);
    ASSERT_EQ(got, sizeof rec);
    // Compares all 32 bits, so the read flag has to survive along with the hash.
    EXPECT_EQ(squish::getU32(rec + 8), 0x80001234u);
}

// The mail software refuses an area with more messages than 1,000,000 or
// than uid + 1: neither the limit nor an undelete may lead there.
TEST(Soundness, LimitsOfTheMailSoftwareAreKept) {
    {
        fixture::Base b(Layout::NoNul, 999998);
        std::mt19937 rng(5);
        b.toss(fixture::sampleMessage(rng, 1));
        Files f(b);
        auto d = f.open("A.sqd");
        squish::SQBASE base;
        ASSERT_TRUE(squish::ReadBase(*d, base));
        // 999,998 plus 5 would be 1,000,003, so the raise has to stop at the limit.
        ASSERT_TRUE(squish::RaiseMaxMsg(*d, base, 5));
        EXPECT_EQ(base.max_msg, squish::kMaxMessages);
        // The first comparison sees just the structure in memory; reading the header again shows
        // that the capped value also reached the file.
        ASSERT_TRUE(squish::ReadBase(*d, base));
        EXPECT_EQ(base.max_msg, squish::kMaxMessages);
    }
    {
        // One more unique id would make uid + 1 wrap to 0.
        const std::uint32_t uid = 0xFFFFFFFEu;
        fixture::Base b = sevenLive();
        b.setBaseField(fixture::kUid, uid);
        Files f(b);
        auto d = f.open("A.sqd"), i = f.open("A.sqi");
        const auto cat = squish::ReadDeletedCatalogue(*d);
        ASSERT_EQ(cat.size(), 2u);
        squish::UndeleteJob job(*d, *i);
        // The base itself is sound, since 7 messages are far below uid + 1 = 0xFFFFFFFF. The
        // refusal must therefore come from the single undelete.
        ASSERT_TRUE(job.begin());
        std::string reason;
        squish::Status st;
        // The mail is skipped with a reason rather than reported as a failed job.
        EXPECT_EQ(job.undelete(cat[0], reason, st),
                  squish::UndeleteJob::Result::Skipped);
        EXPECT_NE(reason.find("most messages"), std::string::npos) << reason;
        // The handles deny reading to others, so they are closed before the files are read by
        // name.
        d.reset();
        i.reset();
        f.expectUntouched();
    }
}

}  // namespace
