// SPDX-License-Identifier: GPL-3.0-or-later
// The undelete job both front ends run: what it asks, what it reports and
// what it leaves in the base, on bases held in memory.
#include <gtest/gtest.h>

#include <random>

#include "operations/undelete_mails.h"
#include "resources/ids.h"
#include "squish/catalogue.h"
#include "squish/records.h"
#include "squish/soundness.h"
#include "tests/support/fixture.h"
#include "tests/support/iofiles.h"

using fixture::Base;
using testutil::FaultyFile;
using testutil::MemoryFile;

namespace {

// Answers the limit question as told and records every report.
struct Recorder : ops::UndeleteReporter {
    bool answer = false;
    int stopBefore = 0;  // progress says stop before this mail (1-based; 0: never)
    std::vector<int> asked;
    std::vector<int> progressed;
    std::vector<std::vector<std::size_t>> batches;
    bool ask(int textId, const std::string&) override {
        asked.push_back(textId);
        return answer;
    }
    bool progress(int n, int, const std::string&) override {
        progressed.push_back(n);
        return n != stopBefore;
    }
    void undeleted(const std::vector<std::size_t>& batch) override { batches.push_back(batch); }
};

// Seven mails tossed, four of them deleted (numbers 2, 3, 5, 7 of the
// tossing order).
Base MakeBase(std::uint32_t maxMsg = 0) {
    Base b(fixture::Layout::NoNul, maxMsg);
    std::mt19937 rng(3);
    for (int i = 0; i < 7; ++i) b.toss(fixture::sampleMessage(rng, i));
    for (std::uint32_t n : {7u, 5u, 3u, 2u}) b.remove(n);
    return b;
}

squish::SQBASE HeaderOf(MemoryFile& sqd) {
    return squish::SQBASE::decode(sqd.bytes().data());
}

}  // namespace

// The outcomes a front end tells apart, each with what the base holds after.
TEST(UndeleteJob, OutcomesAndWhatTheBaseHoldsAfter) {
    struct Case {
        const char* name;
        std::uint32_t maxMsg;                 // 3: the base is full
        void (*damage)(Base&);                // null: sound
        bool answer;                          // to the limit question
        bool stale;                           // the second mail is undeleted behind the job's back
        bool refused, full, declined, raised;
        std::vector<std::size_t> undeleted;
        std::size_t skipped;
    };
    const Case cases[] = {
        {"sound", 0, nullptr, false, false, false, false, false, false, {0, 1, 2, 3}, 0},
        {"unsound", 0, [](Base& b) { b.setBaseField(fixture::kNumMsg, 9); }, false, false, true,
         false, false, false, {}, 0},
        {"full, raised", 3, nullptr, true, false, false, true, false, true, {0, 1, 2, 3}, 0},
        {"full, declined", 3, nullptr, false, false, false, true, true, false, {}, 0},
        {"stale entry", 0, nullptr, false, true, false, false, false, false, {0, 2, 3}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Base b = MakeBase(c.maxMsg);
        if (c.damage) c.damage(b);
        MemoryFile sqd(b.sqd()), sqi(b.sqi());
        const std::vector<squish::DeletedMail> mails = squish::ReadDeletedCatalogue(sqd);
        ASSERT_EQ(mails.size(), 4u);
        if (c.stale) {
            // Another program brought the second mail back since the listing.
            Recorder other;
            ASSERT_EQ(ops::UndeleteMails(sqd, sqi, std::vector<squish::DeletedFrame>{mails[1]}, other).undeleted.size(), 1u);
        }
        const MemoryFile sqdBefore(sqd.bytes()), sqiBefore(sqi.bytes());
        const std::uint32_t numBefore = HeaderOf(sqd).num_msg;

        Recorder rec;
        rec.answer = c.answer;
        const ops::UndeleteResult r = ops::UndeleteMails(sqd, sqi, mails, rec);
        EXPECT_EQ(r.refused, c.refused);
        EXPECT_EQ(r.full, c.full);
        EXPECT_EQ(r.declined, c.declined);
        EXPECT_EQ(r.limitRaised, c.raised);
        EXPECT_FALSE(r.failed) << r.failure.message;
        EXPECT_EQ(r.undeleted, c.undeleted);
        ASSERT_EQ(r.skipped.size(), c.skipped);
        if (c.skipped) {
            EXPECT_EQ(r.skipped[0].item, 1u);
            EXPECT_NE(r.skipped[0].reason.find("no longer a free frame"), std::string::npos)
                << r.skipped[0].reason;
        }
        // Asked only about a full base, and by the limit question.
        EXPECT_EQ(rec.asked, c.full ? std::vector<int>{ids::STR_RAISE_LIMIT} : std::vector<int>{});
        if (c.refused) {
            // What is wrong and where, and not a byte written.
            EXPECT_EQ(r.refusal.code, platform::NO_ERROR);
            EXPECT_NE(r.refusal.message.find("num_msg"), std::string::npos) << r.refusal.message;
            EXPECT_NE(r.refusal.message.find("0x"), std::string::npos) << r.refusal.message;
        }
        if (c.refused || c.declined) {
            EXPECT_FALSE(r.worked);
            EXPECT_TRUE(rec.progressed.empty());
            EXPECT_EQ(sqd.bytes(), sqdBefore.bytes());
            EXPECT_EQ(sqi.bytes(), sqiBefore.bytes());
            continue;
        }
        EXPECT_TRUE(r.worked);
        EXPECT_EQ(rec.progressed, (std::vector<int>{1, 2, 3, 4}));
        // One batch for so few, naming what is back.
        ASSERT_EQ(rec.batches.size(), 1u);
        EXPECT_EQ(rec.batches[0], c.undeleted);
        // The base is sound and holds the mails that are back.
        EXPECT_TRUE(squish::VerifySound(sqd, sqi)) << squish::VerifySound(sqd, sqi).message;
        EXPECT_EQ(HeaderOf(sqd).num_msg, numBefore + c.undeleted.size());
        EXPECT_EQ(squish::CountDeletedMails(sqd), 4u - c.undeleted.size() - (c.stale ? 1 : 0));
        if (c.raised) {
            EXPECT_EQ(r.maxMsg, 3u + 4u);
            EXPECT_EQ(HeaderOf(sqd).max_msg, r.maxMsg);
        }
    }
}

// Every write and every flush of a job with a raised limit, failed in turn:
// the job stops there and says so with the code, it never reports a mail
// back that it did not finish, and what it reported stays sound.
TEST(UndeleteJob, FailureAtEveryWriteAndFlush) {
    for (const FaultyFile::Op op : {FaultyFile::Write, FaultyFile::Flush}) {
        for (const bool index : {false, true}) {
            FaultyFile::Tally count;
            {
                Base b = MakeBase(3);
                MemoryFile sqd(b.sqd()), sqi(b.sqi());
                const auto mails = squish::ReadDeletedCatalogue(sqd);
                FaultyFile d(sqd, op, 0, platform::ERROR_DISK_FULL, index ? nullptr : &count);
                FaultyFile i(sqi, op, 0, platform::ERROR_DISK_FULL, index ? &count : nullptr);
                Recorder rec;
                rec.answer = true;
                ASSERT_EQ(ops::UndeleteMails(d, i, mails, rec).undeleted.size(), 4u);
            }
            ASSERT_GT(count.calls[op], 0u);
            for (std::uint64_t n = 1; n <= count.calls[op]; ++n) {
                SCOPED_TRACE(std::string(op == FaultyFile::Write ? "write " : "flush ") + std::to_string(n) +
                             (index ? " of the index" : " of the data file"));
                Base b = MakeBase(3);
                MemoryFile sqd(b.sqd()), sqi(b.sqi());
                const auto mails = squish::ReadDeletedCatalogue(sqd);
                FaultyFile::Tally tally;
                FaultyFile d(sqd, op, index ? 0 : n, platform::ERROR_DISK_FULL, index ? nullptr : &tally);
                FaultyFile i(sqi, op, index ? n : 0, platform::ERROR_DISK_FULL, index ? &tally : nullptr);
                Recorder rec;
                rec.answer = true;
                const ops::UndeleteResult r = ops::UndeleteMails(d, i, mails, rec);
                EXPECT_TRUE(tally.failed);
                ASSERT_TRUE(r.failed);
                EXPECT_EQ(r.failure.code, platform::ERROR_DISK_FULL) << r.failure.message;
                if (op == FaultyFile::Write) {
                    // Nothing written after the failure.
                    EXPECT_EQ(tally.calls[FaultyFile::Write], n);
                    // Reported back means whole: the mails named left the free chain.
                    std::size_t reported = 0;
                    for (const auto& batch : rec.batches) reported += batch.size();
                    EXPECT_EQ(reported, r.undeleted.size());
                    EXPECT_LE(squish::CountDeletedMails(sqd), 4u - r.undeleted.size());
                } else {
                    // Every mail is back, but the job does not call that success.
                    EXPECT_EQ(r.undeleted.size(), 4u);
                    EXPECT_NE(r.failure.message.find("flush"), std::string::npos);
                    EXPECT_TRUE(squish::VerifySound(sqd, sqi));
                }
            }
        }
    }
}

// Mails come back in batches, so a list can drop many rows in one go; a
// stop between mails keeps what is back and flushes it.
TEST(UndeleteJob, BatchesAndStop) {
    Base b(fixture::Layout::NoNul);
    std::mt19937 rng(4);
    const std::uint32_t n = ops::kUndeleteBatch + 10;
    for (std::uint32_t i = 0; i < n; ++i) b.toss(fixture::sampleMessage(rng, static_cast<int>(i)));
    for (std::uint32_t i = n; i >= 1; --i) b.remove(i);
    for (const int stopBefore : {0, 7}) {
        SCOPED_TRACE(stopBefore);
        MemoryFile sqd(b.sqd()), sqi(b.sqi());
        FaultyFile::Tally flushes;
        FaultyFile d(sqd, FaultyFile::Flush, 0, platform::ERROR_DISK_FULL, &flushes);
        const auto mails = squish::ReadDeletedCatalogue(sqd);
        ASSERT_EQ(mails.size(), n);
        Recorder rec;
        rec.stopBefore = stopBefore;
        const ops::UndeleteResult r = ops::UndeleteMails(d, sqi, mails, rec);
        EXPECT_FALSE(r.failed) << r.failure.message;
        EXPECT_EQ(r.cancelled, stopBefore != 0);
        const std::size_t back = stopBefore ? static_cast<std::size_t>(stopBefore - 1) : n;
        ASSERT_EQ(r.undeleted.size(), back);
        std::vector<std::size_t> reported;
        for (const auto& batch : rec.batches) {
            EXPECT_LE(batch.size(), ops::kUndeleteBatch);
            reported.insert(reported.end(), batch.begin(), batch.end());
        }
        EXPECT_EQ(reported, r.undeleted);
        EXPECT_EQ(rec.batches.size(), stopBefore ? 1u : 2u);
        EXPECT_EQ(flushes.calls[FaultyFile::Flush], 1u);
        EXPECT_TRUE(squish::VerifySound(sqd, sqi));
    }
}
