// SPDX-License-Identifier: GPL-3.0-or-later
// Undelete at file level: chain surgery, limits, index growth, and the
// verification that keeps a stale listing from corrupting a base.
#include <gtest/gtest.h>

#include <algorithm>

#include "squish/catalogue.h"
#include "squish/chain.h"
#include "squish/check.h"
#include "squish/undelete.h"
#include "tests/support/basecheck.h"
#include "tests/support/iofiles.h"

using fixture::Layout;
using platform::Access;
using platform::Share;

namespace {

// Builds a Squish base in memory, writes it to a temporary directory and hands out open files to
// undelete from. The tests alter base first, then call catalogue(), which saves, opens and lists
// in that order; a change to base made later stays in memory until save() runs again. After the
// undelete, close() drops the files, and header(), frame() or expectBase then look at what is on
// disk. The bytes in written are taken when a message is tossed, so they still show its content
// after its frame has been freed or overwritten.
struct Area {
    testutil::TempDir dir;
    fixture::Base base;
    std::vector<fixture::Message> msgs;
    std::vector<testutil::DataArea> written;  // data area of each tossed message
    std::unique_ptr<platform::File> sqd, sqi;

    // The generator has a fixed seed, so two Areas built with the same arguments hold the same
    // messages. FailureAtEveryWriteStopsTheJob depends on that to repeat one run many times.
    explicit Area(int n, Layout l = Layout::NoNul, std::uint32_t maxMsg = 0) : base(l, maxMsg) {
        std::mt19937 rng(5);
        for (int i = 0; i < n; ++i) {
            msgs.push_back(fixture::sampleMessage(rng, i));
            const std::uint32_t f = base.toss(msgs.back());
            // Copies the message data as it stands in the frame, cut to the message length and not
            // to the frame length, so slack behind a message is not part of the expected bytes.
            written.push_back(testutil::frameBytes(base.sqd(), f, base.frameField(f, fixture::kMsgLength)));
        }
    }
    // Message number n (1-based) of the original tossing order.
    testutil::DataArea bytesOf(int n) const { return written[n - 1]; }
    void save() { base.save(dir.path(), "A"); }
    // Both handles deny all sharing, so old ones are let go first; otherwise a second open() would
    // collide with the handles this object still holds. A failed ASSERT here ends open() and not
    // the calling test.
    void open() {
        sqd.reset();
        sqi.reset();
        ASSERT_EQ(platform::File::open(dir.file("A.sqd"), Access::ReadWrite, Share::DenyReadWrite, sqd), 0u);
        ASSERT_EQ(platform::File::open(dir.file("A.sqi"), Access::ReadWrite, Share::DenyReadWrite, sqi), 0u);
    }
    // Leaves both files open for the UndeleteJob that follows. As it begins with save(), calling
    // it after an undelete would overwrite the result with the state in memory.
    std::vector<squish::DeletedMail> catalogue() {
        save();
        open();
        return squish::ReadDeletedCatalogue(*sqd);
    }
    void close() {
        sqd.reset();
        sqi.reset();
    }
    // One job that undeletes one message, then lets go of the files.
    void undeleteOne(const squish::DeletedMail& m) {
        // Needs the files that catalogue() left open. If begin() or undelete() fails, the ASSERT
        // returns from here before close(), and the test goes on with open handles.
        squish::UndeleteJob job(*sqd, *sqi);
        ASSERT_TRUE(job.begin());
        std::string reason;
        squish::Status st;
        ASSERT_EQ(job.undelete(m, reason, st),
                  squish::UndeleteJob::Result::Undeleted) << reason << st.message;
        close();
    }
    // Reads the header back through a handle of its own, so the check sees the file and not the
    // job's copy. Call it after close(), because open() denies sharing. EXPECT is used since
    // ASSERT cannot stand in a function that returns a value.
    squish::SQBASE header() {
        squish::SQBASE b;
        std::unique_ptr<platform::File> f;
        EXPECT_EQ(platform::File::open(dir.file("A.sqd"), Access::Read, Share::DenyNone, f), 0u);
        EXPECT_TRUE(squish::ReadBase(*f, b));
        return b;
    }
    // The offset counts from the start of the .sqd file, as in the chain links and in frameOffset,
    // and must point at a frame header inside the file.
    squish::SQHDR frame(std::uint32_t ofs) {
        const auto bytes = testutil::readAll(dir.file("A.sqd"));
        return squish::SQHDR::decode(bytes.data() + ofs);
    }
};

// One deleted message taken from each position of the free chain.
TEST(Undelete, UnlinkFromEveryPosition) {
    // The numbers in deleted are original message numbers in order of deletion. take is an index
    // into the catalogue, which lists the free chain in that same order: with {2, 4, 5} and take
    // 1, message 4 comes back.
    struct Case { const char* name; std::vector<int> deleted; int take; };
    const Case cases[] = {
        {"only free frame", {3}, 0},
        {"head", {2, 4, 5}, 0},
        {"middle", {2, 4, 5}, 1},
        {"tail", {2, 4, 5}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (Layout layout : {Layout::WithNul, Layout::NoNul}) {
            Area a(6, layout);
            // the free chain gets the frames in deletion order
            std::vector<int> live = {1, 2, 3, 4, 5, 6};
            // remove() takes the current position, which shifts with each deletion, so the
            // original number is looked up in live. For {2, 4, 5} the calls are remove(2),
            // remove(3) and remove(3), and live ends as {1, 3, 6}.
            for (int n : c.deleted) {
                const auto pos = std::find(live.begin(), live.end(), n) - live.begin();
                a.base.remove(static_cast<std::uint32_t>(pos + 1));
                live.erase(live.begin() + pos);
            }
            auto cat = a.catalogue();
            ASSERT_EQ(cat.size(), c.deleted.size());
            squish::UndeleteJob job(*a.sqd, *a.sqi);
            ASSERT_TRUE(job.begin());
            // A copy by value, taken before undelete() changes the header; the checks below
            // compare against it.
            const squish::SQBASE before = job.base();
            std::string reason;
            squish::Status st;
            ASSERT_EQ(job.undelete(cat[c.take], reason, st),
                      squish::UndeleteJob::Result::Undeleted) << reason << st.message;
            a.close();

            const squish::SQBASE b = a.header();
            const std::uint32_t f = cat[c.take].frameOffset;
            // Wherever the message once stood, it is appended: its frame becomes the end of the
            // message chain. The message count, the highest number and the next unique id each go
            // up by one, while end_frame stays, since the frame is reused in place and the file
            // needs no new space.
            EXPECT_EQ(b.last_frame, f);
            EXPECT_EQ(b.num_msg, before.num_msg + 1);
            EXPECT_EQ(b.high_msg, before.high_msg + 1);
            EXPECT_EQ(b.uid, before.uid + 1);
            EXPECT_EQ(b.end_frame, before.end_frame);
            EXPECT_EQ(b.high_water, before.high_water);
            // With the last free frame gone, both ends of the free chain must be zero; one left
            // over would still point at a frame that now holds a live message.
            if (cat.size() == 1) {
                EXPECT_EQ(b.free_frame, 0u);
                EXPECT_EQ(b.last_free_frame, 0u);
            } else if (c.take == 0) {
                // Taking the head moves the start of the chain to the second entry, which must
                // also lose its link back to the recovered frame.
                EXPECT_EQ(b.free_frame, cat[1].frameOffset);
                EXPECT_EQ(a.frame(cat[1].frameOffset).prev_frame, 0u);
                EXPECT_EQ(b.last_free_frame, before.last_free_frame);
            } else if (c.take == 1) {
                // Taking the middle one of three joins its two neighbours in both directions. This
                // branch relies on the case table, where take 1 occurs just with three deleted
                // messages.
                EXPECT_EQ(a.frame(cat[0].frameOffset).next_frame, cat[2].frameOffset);
                EXPECT_EQ(a.frame(cat[2].frameOffset).prev_frame, cat[0].frameOffset);
            } else {
                // Taking the tail ends the chain at the entry before it, in that frame's own link
                // as well as in the base header.
                EXPECT_EQ(a.frame(cat[1].frameOffset).next_frame, 0u);
                EXPECT_EQ(b.last_free_frame, cat[1].frameOffset);
            }
            // The recovered frame must be a normal message frame again, with the lengths the
            // catalogue found for it and a link back to what was the last message.
            const squish::SQHDR h = a.frame(f);
            EXPECT_EQ(h.id, squish::kFrameId);
            EXPECT_EQ(h.frame_type, 0);
            EXPECT_EQ(h.msg_length, cat[c.take].usedLength);
            EXPECT_EQ(h.clen, cat[c.take].controlLength);
            EXPECT_EQ(h.prev_frame, before.last_frame);

            std::vector<testutil::DataArea> expect;
            // The messages still live plus the recovered one: for the middle case these are 1, 3,
            // 6 and then 4.
            for (int n : live) expect.push_back(a.bytesOf(n));
            expect.push_back(a.bytesOf(c.deleted[c.take]));
            testutil::expectBase(a.dir.path(), "A", expect);
        }
    }
}

TEST(Undelete, SeveralInOneJobIntoAnEmptyArea) {
    Area a(3);
    // Position 1 is removed three times because the remaining messages move up, so messages 1, 2
    // and 3 go in turn and the area ends up empty.
    a.base.remove(1);
    a.base.remove(1);
    a.base.remove(1);
    auto cat = a.catalogue();
    ASSERT_EQ(cat.size(), 3u);
    squish::UndeleteJob job(*a.sqd, *a.sqi);
    ASSERT_TRUE(job.begin());
    const std::uint32_t uid = job.base().uid;
    // An order unlike that of the catalogue, so that the new chain cannot match by chance. Message
    // 3 comes first and has to become the start of an empty message chain, then 1 and 2 are
    // appended behind it.
    for (int k : {2, 0, 1}) {
        std::string reason;
        squish::Status st;
        ASSERT_EQ(job.undelete(cat[k], reason, st),
                  squish::UndeleteJob::Result::Undeleted) << reason << st.message;
    }
    a.close();
    const squish::SQBASE b = a.header();
    EXPECT_EQ(b.begin_frame, cat[2].frameOffset);
    EXPECT_EQ(b.last_frame, cat[1].frameOffset);
    EXPECT_EQ(a.frame(cat[2].frameOffset).prev_frame, 0u);
    EXPECT_EQ(a.frame(cat[0].frameOffset).prev_frame, cat[2].frameOffset);
    EXPECT_EQ(a.frame(cat[1].frameOffset).prev_frame, cat[0].frameOffset);
    const auto sqi = testutil::readAll(a.dir.file("A.sqi"));
    // An index record has 12 bytes: frame offset at 0, unique id at 4, hash at 8. Ids are given in
    // order of undeletion, so the slots hold uid, uid + 1 and uid + 2, whatever ids the messages
    // had before.
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(squish::getU32(sqi.data() + slot * 12 + 4), uid + slot);
    EXPECT_EQ(squish::getU32(sqi.data()), cat[2].frameOffset);
    testutil::expectBase(a.dir.path(), "A", {a.bytesOf(1), a.bytesOf(2), a.bytesOf(3)});
}

// A message written on this system (no SEEN-BY lines) into the frame of an
// older, longer one from the same sender: undeleted, it reads back as it
// was written, without the older message's rest behind it.
TEST(Undelete, LocalPostInAReusedFrameComesBackAsWritten) {
    Area a(2);
    fixture::Message old = a.msgs[0];
    // The older text is long and ends in SEEN-BY and PATH lines. What the shorter post does not
    // overwrite stays in the frame and could be mistaken for the end of the new message.
    old.text = std::string(40, 'x') + "\rnoch mehr alter Text\r--- \r * Origin: Box (2:240/1)\r"
               "SEEN-BY: 240/1 5\r\x01PATH: 240/1\r";
    old.kludges = {"MSGID: 2:240/1 0000abc1", "TZUTC: 0100"};
    a.base.toss(old);
    a.base.remove(3);
    fixture::Message post = old;
    post.text = "kurz\r--- \r * Origin: Box (2:240/1)\r";
    post.kludges = {"MSGID: 2:240/1 0000abc2", "TZUTC: 0100"};
    // Passing true lets the post take the freed frame; tosses without it leave the free chain
    // alone.
    const std::uint32_t f = a.base.toss(post, true);
    const testutil::DataArea written = testutil::frameBytes(a.base.sqd(), f, a.base.frameField(f, fixture::kMsgLength));
    // Without slack there would be no old text behind the post, and the test would pass without
    // proving anything.
    ASSERT_LT(written.size(), a.base.frameField(f, fixture::kFrameLength));  // slack behind it
    a.base.remove(3);
    const auto cat = a.catalogue();
    ASSERT_EQ(cat.size(), 1u);
    // The length must come out as that of the post, not as the end of the older message further on
    // in the same frame.
    EXPECT_EQ(cat[0].usedLength, written.size());
    a.undeleteOne(cat[0]);
    testutil::expectBase(a.dir.path(), "A", {a.bytesOf(1), a.bytesOf(2), written});
}

TEST(Undelete, LimitRule) {
    struct Case { std::uint32_t num, max; bool full; };
    // The rule is equality with a limit other than zero. 5 of 5 is full, but 6 of 5 is already
    // past the limit and does not count as full, and a maximum of 0 means no limit, so 0/0 and 7/0
    // are not full either.
    const Case cases[] = {{5, 5, true}, {4, 5, false}, {6, 5, false}, {0, 0, false}, {7, 0, false}};
    for (const Case& c : cases) {
        squish::SQBASE b;
        b.num_msg = c.num;
        b.max_msg = c.max;
        EXPECT_EQ(squish::BaseIsFull(b), c.full) << c.num << "/" << c.max;
    }
    Area a(4, Layout::NoNul, 4);
    a.base.remove(2);
    // Four messages less one plus one gives four again, equal to the maximum. The toss leaves the
    // freed frame on the free chain, so there is still something to undelete.
    a.base.toss(a.msgs[0]);  // back to the limit
    auto cat = a.catalogue();
    squish::UndeleteJob job(*a.sqd, *a.sqi);
    ASSERT_TRUE(job.begin());
    EXPECT_TRUE(job.isFull());
    // The argument is an amount to add and not the new limit: 4 + 3 gives the 7 checked below.
    ASSERT_TRUE(job.raiseMaxMsg(3));
    a.close();
    EXPECT_EQ(a.header().max_msg, 7u);
}

TEST(Undelete, IndexGrowsOnlyWhenShort) {
    for (bool blankTail : {false, true}) {
        Area a(4);
        a.base.remove(2);  // leaves a blank record: 4 records for 3 messages
        // Cuts the index to 36 bytes, exactly one record for each of the three live messages, so
        // the undelete has no blank record to fill.
        if (!blankTail) a.base.sqi().resize(3 * 12);
        auto cat = a.catalogue();
        const std::size_t before = testutil::readAll(a.dir.file("A.sqi")).size();
        a.undeleteOne(cat[0]);
        // Both cases end at 48 bytes, four records: the short index grows from 36 by one record,
        // the other fills its blank one and keeps its size.
        EXPECT_EQ(testutil::readAll(a.dir.file("A.sqi")).size(), blankTail ? before : before + 12);
        testutil::expectBase(a.dir.path(), "A", {a.bytesOf(1), a.bytesOf(2), a.bytesOf(3), a.bytesOf(4)});
    }
}

TEST(Undelete, ShortIndexIsRefusedUntouched) {
    Area a(4);
    a.base.remove(2);
    a.base.sqi().resize(2 * 12);  // 3 messages, 2 records
    auto cat = a.catalogue();
    const auto sqd = testutil::readAll(a.dir.file("A.sqd"));
    squish::UndeleteJob job(*a.sqd, *a.sqi);
    // Three messages need 36 bytes of index and 24 are there. begin() has to notice this itself,
    // before a write, as the comparison of both files below shows.
    const squish::Status st = job.begin();
    EXPECT_FALSE(st);
    EXPECT_NE(st.message.find("index"), std::string::npos);
    a.close();
    EXPECT_EQ(testutil::readAll(a.dir.file("A.sqd")), sqd);
    EXPECT_EQ(testutil::readAll(a.dir.file("A.sqi")).size(), 24u);
}

// A base header whose tail is not the message chain's tail: appending there
// would cut the later messages out of the chain.
TEST(Undelete, DamagedMessageChainTailIsRefusedUntouched) {
    for (int tail : {1, 2}) {
        Area a(4);
        a.base.remove(4);
        // Messages 1 to 3 are live, so the true tail is the frame of message 3. The header is
        // pointed at message 1 or 2 instead, a real frame that still has a successor.
        a.base.setBaseField(fixture::kLastFrame, a.base.indexOffset(tail));
        auto cat = a.catalogue();
        const auto sqd = testutil::readAll(a.dir.file("A.sqd"));
        squish::UndeleteJob job(*a.sqd, *a.sqi);
        EXPECT_FALSE(job.begin());
        a.close();
        EXPECT_EQ(testutil::readAll(a.dir.file("A.sqd")), sqd);
    }
}

// A free chain that ends in a bad link: unlinking from it would write wrong
// links into further frames.
TEST(Undelete, DamagedFreeChainIsRefusedUntouched) {
    for (const bool loop : {false, true}) {
        SCOPED_TRACE(loop ? "loop" : "beyond the end");
        Area a(4);
        a.base.remove(2);
        a.base.remove(2);
        const std::uint32_t tail = a.base.baseField(fixture::kLastFreeFrame);
        // Two frames are free. The link of the second either leads back to the first, which would
        // keep a simple walk going round for good, or to an offset far beyond the end of the file.
        a.base.setFrameField(tail, fixture::kNext,
                             loop ? a.base.baseField(fixture::kFreeFrame) : 0x7FFFFFF0u);
        // Called for its side effect: it saves the damaged base and opens the files. The listing
        // itself is not needed, as begin() must already refuse.
        a.catalogue();
        const auto sqd = testutil::readAll(a.dir.file("A.sqd"));
        squish::UndeleteJob job(*a.sqd, *a.sqi);
        const squish::Status st = job.begin();
        EXPECT_FALSE(st);
        EXPECT_NE(st.message.find("free chain"), std::string::npos) << st.message;
        a.close();
        EXPECT_EQ(testutil::readAll(a.dir.file("A.sqd")), sqd);
    }
}

// The listing is stale: the mail software reused or moved frames since.
TEST(Undelete, StaleEntriesAreSkippedWithoutWriting) {
    // change alters the base in memory after the listing was read, standing in for mail software
    // at work between preview and undelete.
    struct Case { const char* name; void (*change)(Area&, const std::vector<squish::DeletedMail>&); };
    const Case cases[] = {
        {"frame reused by a new message", [](Area& a, const std::vector<squish::DeletedMail>&) {
             a.base.toss(a.msgs[1], true);
         }},
        {"frame length changed", [](Area& a, const std::vector<squish::DeletedMail>& c) {
             // shorter: a longer frame would overlap its neighbour, which is damage
             a.base.setFrameField(c[0].frameOffset, fixture::kFrameLength, c[0].frameLength - 4);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area a(4);
        a.base.remove(2);
        auto cat = a.catalogue();
        a.close();
        c.change(a, cat);
        // The order matters: the altered base is saved with the handles closed, then both files
        // are copied for comparison, and then they are opened for the job while cat still
        // describes the earlier state.
        a.save();
        const auto sqd = testutil::readAll(a.dir.file("A.sqd"));
        const auto sqi = testutil::readAll(a.dir.file("A.sqi"));
        a.open();
        squish::UndeleteJob job(*a.sqd, *a.sqi);
        // The base itself is sound, so begin() accepts it. It is for undelete() to compare the
        // entry with the frame on disk and answer Skipped with a reason, not Failed.
        ASSERT_TRUE(job.begin());
        std::string reason;
        squish::Status st;
        EXPECT_EQ(job.undelete(cat[0], reason, st),
                  squish::UndeleteJob::Result::Skipped);
        EXPECT_FALSE(reason.empty());
        a.close();
        EXPECT_EQ(testutil::readAll(a.dir.file("A.sqd")), sqd);
        EXPECT_EQ(testutil::readAll(a.dir.file("A.sqi")), sqi);
    }
}

TEST(Undelete, SameEntryTwiceIsSkippedTheSecondTime) {
    Area a(3);
    a.base.remove(2);
    auto cat = a.catalogue();
    squish::UndeleteJob job(*a.sqd, *a.sqi);
    ASSERT_TRUE(job.begin());
    std::string reason;
    squish::Status st;
    EXPECT_EQ(job.undelete(cat[0], reason, st), squish::UndeleteJob::Result::Undeleted);
    // After the first call the frame holds a live message and has left the free chain, so the same
    // entry no longer matches. A second append would put one frame into the message chain twice.
    EXPECT_EQ(job.undelete(cat[0], reason, st), squish::UndeleteJob::Result::Skipped);
    a.close();
    testutil::expectBase(a.dir.path(), "A", {a.bytesOf(1), a.bytesOf(2), a.bytesOf(3)});
}

TEST(Undelete, FailedWriteStopsTheJob) {
    Area a(4);
    a.base.remove(2);
    a.base.remove(2);
    auto cat = a.catalogue();
    // The budget is 266 bytes: 28 for the header of the next free frame, which must lose its back
    // link, and 238 for the message header. The write after those two is the one that fails.
    testutil::FailingFile failing(*a.sqd, 28 + 238);  // the neighbour and the XMSG, then nothing
    squish::UndeleteJob job(failing, *a.sqi);
    ASSERT_TRUE(job.begin());
    std::string reason;
    squish::Status st;
    EXPECT_EQ(job.undelete(cat[0], reason, st), squish::UndeleteJob::Result::Failed);
    EXPECT_FALSE(st);
    EXPECT_EQ(st.code, platform::ERROR_DISK_FULL);
    // Copied after the first failure, so the comparison at the end covers the second call.
    const auto sqi = testutil::readAll(a.dir.file("A.sqi"));
    // The second entry is intact, yet it must fail too: after a half finished change the job can
    // no longer rely on the chains and has to stay stopped.
    EXPECT_EQ(job.undelete(cat[1], reason, st), squish::UndeleteJob::Result::Failed);
    a.close();
    EXPECT_EQ(testutil::readAll(a.dir.file("A.sqi")), sqi);
}

// Every write of an undelete of two mails, failed in turn, in either file:
// the job reports the failure with its code and writes nothing more.
TEST(Undelete, FailureAtEveryWriteStopsTheJob) {
    using testutil::FaultyFile;
    // index selects the file whose writes fail; the other file gets 0, which means no failure.
    for (const bool index : {false, true}) {
        // Each run builds a fresh base and repeats the same two undeletes, so write number n is
        // the same write every time. The tallies belong to the caller because the files that fill
        // them are gone when the lambda returns.
        auto runJob = [&](std::uint64_t failAt, FaultyFile::Tally& sqdTally,
                          FaultyFile::Tally& sqiTally, std::vector<squish::UndeleteJob::Result>& results,
                          std::vector<squish::Status>& statuses) {
            Area a(5);
            a.base.remove(2);
            a.base.remove(3);
            auto cat = a.catalogue();
            FaultyFile sqd(*a.sqd, FaultyFile::Write, index ? 0 : failAt, platform::ERROR_DISK_FULL, &sqdTally);
            FaultyFile sqi(*a.sqi, FaultyFile::Write, index ? failAt : 0, platform::ERROR_DISK_FULL, &sqiTally);
            squish::UndeleteJob job(sqd, sqi);
            ASSERT_TRUE(job.begin());
            std::string reason;
            // The loop goes on after a failure on purpose, to see what a stopped job answers for
            // the next mail.
            for (const auto& m : cat) {
                squish::Status st;
                results.push_back(job.undelete(m, reason, st));
                statuses.push_back(st);
            }
        };
        FaultyFile::Tally sqdCount, sqiCount;
        std::vector<squish::UndeleteJob::Result> results;
        std::vector<squish::Status> statuses;
        // A run without failure counts the writes to the chosen file; that total sets how many
        // failing runs follow.
        runJob(0, sqdCount, sqiCount, results, statuses);
        ASSERT_EQ(results, (std::vector<squish::UndeleteJob::Result>(2, squish::UndeleteJob::Result::Undeleted)));
        const std::uint64_t total = (index ? sqiCount : sqdCount).calls[FaultyFile::Write];
        // With a total of zero the loop below would not run at all and the test would pass
        // unnoticed.
        ASSERT_GT(total, 0u);
        for (std::uint64_t n = 1; n <= total; ++n) {
            SCOPED_TRACE(std::string(index ? "index" : "data") + " write " + std::to_string(n));
            FaultyFile::Tally sqdTally, sqiTally;
            results.clear();
            statuses.clear();
            runJob(n, sqdTally, sqiTally, results, statuses);
            // An ASSERT inside runJob leaves just the lambda, so a begin() that failed there shows
            // up here as missing results.
            ASSERT_EQ(results.size(), 2u);
            EXPECT_TRUE((index ? sqiTally : sqdTally).failed);
            // The mail whose write failed reports it, and so does every later one.
            const auto failed = std::find(results.begin(), results.end(), squish::UndeleteJob::Result::Failed);
            ASSERT_NE(failed, results.end());
            EXPECT_TRUE(std::all_of(failed, results.end(),
                                    [](auto r) { return r == squish::UndeleteJob::Result::Failed; }));
            const squish::Status& st = statuses[static_cast<std::size_t>(failed - results.begin())];
            EXPECT_EQ(st.code, platform::ERROR_DISK_FULL) << st.message;
            // Nothing written after the failure.
            EXPECT_EQ((index ? sqiTally : sqdTally).calls[FaultyFile::Write], n);
        }
    }
}

TEST(Undelete, LoneNulControlKeepsItsLength) {
    Area a(2, Layout::WithNul);
    // a message whose control information is a single NUL
    fixture::Message m = a.msgs[0];
    m.kludges.clear();
    // The NUL is added as a counted string because a literal beginning with one would be read as
    // empty.
    m.text = std::string(1, '\0') + "Text\r";
    a.base.toss(m);
    a.base.remove(3);
    auto cat = a.catalogue();
    // One byte of control information must be told apart from none: the length has to be 1 in the
    // catalogue and again in the recovered frame's header.
    ASSERT_EQ(cat[0].controlLength, 1u);
    a.undeleteOne(cat[0]);
    EXPECT_EQ(a.frame(cat[0].frameOffset).clen, 1u);
}

TEST(Undelete, HashCoversSubjectWhenNameFillsItsField) {
    Area a(1);
    fixture::Message m = a.msgs[0];
    // 36 characters fill the name field to its last byte, so no NUL separates the name from the
    // subject behind it.
    m.to = std::string(36, 'X');
    m.subject = "Subj";
    a.base.toss(m);
    a.base.remove(2);
    auto cat = a.catalogue();
    a.undeleteOne(cat[0]);
    const auto sqi = testutil::readAll(a.dir.file("A.sqi"));
    // The new message has the second index record, and its hash lies at 12 + 8 = 20. It must cover
    // name and subject together, since a hash over a C string reads on until it meets a NUL.
    EXPECT_EQ(squish::getU32(sqi.data() + 12 + 8), squish::SquishHash((std::string(36, 'X') + "Subj").c_str()));
}

// Without any NUL from the name on, the hash runs into the unique id: it
// must be the one written, or the index disagrees with its message.
TEST(Undelete, HashOfANameRunningIntoTheUniqueId) {
    Area a(1);
    a.base.remove(1);
    auto& sqd = a.base.sqd();
    const std::uint32_t f = a.base.baseField(fixture::kFreeFrame);
    // 28 skips the frame header. Bytes 40 to 213 of the message header, from the name up to the
    // unique id, become 'n', so no NUL stops the hash before the id. Undelete gives the message a
    // new id, and a hash made with the old one would be wrong.
    for (std::size_t i = 40; i < 214; ++i) sqd[f + 28 + i] = 'n';
    auto cat = a.catalogue();
    a.undeleteOne(cat[0]);
    std::unique_ptr<platform::File> d, i;
    ASSERT_EQ(platform::File::open(a.dir.file("A.sqd"), Access::Read, Share::DenyWrite, d), 0u);
    ASSERT_EQ(platform::File::open(a.dir.file("A.sqi"), Access::Read, Share::DenyWrite, i), 0u);
    // CheckBase goes over data file and index together, so a hash that does not fit the stored
    // message header is reported as a problem.
    const auto r = squish::CheckBase(*d, *i);
    EXPECT_TRUE(r.ok()) << (r.problems.empty() ? "" : r.problems.front());
}

TEST(Undelete, ReadFlagsOfOtherRecordsStay) {
    Area a(3);
    a.base.markRead(1);
    a.base.remove(3);
    auto cat = a.catalogue();
    a.undeleteOne(cat[0]);
    const auto sqi = testutil::readAll(a.dir.file("A.sqi"));
    // The top bit of the hash field marks a message as read. Record 1 must keep it when record 3
    // is written, and the recovered message at 2 * 12 + 8 = 32 must come back without it.
    EXPECT_TRUE(squish::getU32(sqi.data() + 8) & 0x80000000u);
    EXPECT_FALSE(squish::getU32(sqi.data() + 2 * 12 + 8) & 0x80000000u);
}

}  // namespace

namespace {

// The job's opens against a second process acting as the mail software.
TEST(Undelete, MailSoftwareLock) {
    Area a(3);
    a.base.remove(2);
    // Saves without opening, because the lock below has to be the first to hold the file.
    a.save();
    {
        // The lock lives in this inner block, so it is released before a.open() asks for exclusive
        // access.
        testutil::MailSoftwareLock mail(a.dir.file("A.sqd"));
        ASSERT_TRUE(mail.locked());
        std::unique_ptr<platform::File> f;
        EXPECT_EQ(platform::File::open(a.dir.file("A.sqd"), Access::ReadWrite, Share::DenyReadWrite, f),
                  platform::ERROR_SHARING_VIOLATION);
        // the preview's shared handle cannot be held against it either
        ASSERT_EQ(platform::File::open(a.dir.file("A.sqd"), Access::ReadWrite, Share::DenyNone, f), 0u);
        EXPECT_EQ(f->holdAgainstMailSoftware(), platform::ERROR_SHARING_VIOLATION);
    }
    a.open();
    EXPECT_FALSE(testutil::mailSoftwareCanLock(a.dir.file("A.sqd")));
    a.close();
    std::unique_ptr<platform::File> shared;
    ASSERT_EQ(platform::File::open(a.dir.file("A.sqd"), Access::ReadWrite, Share::DenyNone, shared), 0u);
    // A shared handle by itself does not keep the mail software out. The hold does, and releasing
    // it lets the software in again while the handle stays open.
    EXPECT_TRUE(testutil::mailSoftwareCanLock(a.dir.file("A.sqd")));
    ASSERT_EQ(shared->holdAgainstMailSoftware(), 0u);
    EXPECT_FALSE(testutil::mailSoftwareCanLock(a.dir.file("A.sqd")));
    shared->releaseMailSoftwareHold();
    EXPECT_TRUE(testutil::mailSoftwareCanLock(a.dir.file("A.sqd")));
}

}  // namespace
