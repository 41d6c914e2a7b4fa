// SPDX-License-Identifier: GPL-3.0-or-later
// Where the last kludge ends in bases stored without NULs, where the text is
// glued to it: the kludges the area's live messages really carry, the
// grammar of product ids, and the mark on a split that stays a guess.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "squish/catalogue.h"
#include "squish/chain.h"
#include "squish/learned_kludges.h"
#include "squish/undelete.h"
#include "tests/support/fixture.h"
#include "tests/support/testutil.h"

using fixture::Layout;
using fixture::Message;

namespace {

const std::string kRest =
    "\r--- \r * Origin: Box (2:240/5)\rSEEN-BY: 240/1 5\r\x01PATH: 240/5\r";

Message mailWith(const std::string& lastKludge, const std::string& firstLine) {
    Message m;
    m.from = "J\x81rgen";
    m.to = "All";
    m.subject = "Test";
    m.kludges = {"MSGID: 2:240/2188 5f3a0001", "CHRS: CP850 2", lastKludge};
    m.text = firstLine + kRest;
    return m;
}

std::uint32_t kludgeBytes(const Message& m) {
    std::uint32_t k = 0;
    for (const auto& s : m.kludges) k += 1 + static_cast<std::uint32_t>(s.size());
    return k;
}

// First lines glued to the last kludge, in the order of the expectation
// strings below.
struct FirstLine {
    const char* name;
    std::string text;
};
const FirstLine kFirstLines[] = {
    {"english", "Hello All,"},
    {"german", "Hallo zusammen, wie geht's?"},
    {"german umlaut (CP850)", "\x9A" "brigens steht der Termin."},
    {"cyrillic (CP866)", "\x8F\xE0\xA8\xA2\xA5\xE2 \xA2\xE1\xA5\xAC!"},
    {"quote with blank", " JS> Das sehe ich anders."},
    {"quote", "> Das sehe ich anders."},
    {"digits", "2 Leute kommen mit."},
    {"empty", ""},
    {"small letter", "moin zusammen,"},
};

// Per first line: R split right, F split right but marked uncertain, U the
// kludge runs to the first CR and is marked uncertain.
struct Row {
    const char* kludge;
    const char* alone;        // nothing learned
    const char* withLearned;  // the area's live messages carry this kludge
};
const Row kRows[] = {
    {"PID: hpt/lnx 1.9 2024-03-02", "RRRRRRRRR", "RRRRRRRRR"},             // the tosser's own post
    {"TID: hpt/lnx 1.9.0-cur 2024-03-02", "RRRRRRRRR", "RRRRRRRRR"},       // the tosser
    {"TID: txt2pkt/lnx 1.9 2024-03-02", "RRRRRRRRR", "RRRRRRRRR"},         // its posting tool
    {"TID: hpt/lnx 1.4.0-sta 01-10-2002", "RRRRRRRRR", "RRRRRRRRR"},       // older builds
    {"TID: hpt/lnx 1.4.0-rel", "UURRURURU", "RRRRRRRRF"},                  // a release: no date
    {"PID: GoldED+/LNX 1.1.5-b20070503", "RRRRURURU", "RRRRRRFRF"},
    {"PID: GED+W32 1.1.5-b20070503", "RRRRURURU", "RRRRRRFRF"},
    {"PID: FMail-lnx64 2.1.0.18-Beta20170815", "RRRRURURU", "RRRRRRFRF"},
    {"PID: GoldED 2.50+", "UURRURURU", "RRRRRRRRR"},
    {"TID: Mystic BBS 1.12 A48", "RRRRURURU", "RRRRRRFRF"},
    {"TID: SBBSecho 3.15-Linux r3.201 Jun 18 2021 GCC 7.5.0", "UUUUUUUUU", "RRRRRRFRF"},
    {"NOTE: any text here", "UUUUUUUUU", "RRRRRRRRF"},
    {"CODEPAGE: CP866", "UUUUUUUUU", "RRRRRRFRF"},
};

squish::LearnedKludges areaKludges(const std::string& own) {
    squish::LearnedKludges l;
    // What else such an area carries, shorter values of the same tools among
    // them: the longest match wins.
    for (const char* v : {"TZUTC: 0100", "PID: GoldED+/LNX 1.1.5", "TID: hpt/lnx 1.9",
                          "TID: Mystic BBS 1.12", "NOTE: any text", "CHRS: CP866 2",
                          "PID: Msged/LNX 6.3", "TID: SBBSecho 3.15-Linux"})
        l.add(v);
    l.add(own);
    return l;
}

TEST(KludgeSplit, LastKludgeAndFirstLine) {
    fixture::Base b(Layout::NoNul);
    for (const Row& row : kRows) {
        const squish::LearnedKludges learned = areaKludges(row.kludge);
        for (std::size_t i = 0; i < std::size(kFirstLines); ++i) {
            const FirstLine& line = kFirstLines[i];
            const Message m = mailWith(row.kludge, line.text);
            const std::vector<std::uint8_t> d = b.dataArea(m);
            const std::uint32_t k = kludgeBytes(m);
            for (bool withLearned : {false, true}) {
                SCOPED_TRACE(std::string(row.kludge) + " / " + line.name +
                             (withLearned ? " / learned" : " / alone"));
                const char want = (withLearned ? row.withLearned : row.alone)[i];
                const squish::Measure got =
                    squish::MeasureDataArea(d.data(), d.size(), withLearned ? &learned : nullptr);
                const std::uint32_t glued = want == 'U' ? static_cast<std::uint32_t>(line.text.size()) : 0;
                EXPECT_EQ(got.controlLength, k + glued);
                EXPECT_EQ(got.textLength, m.text.size() - glued);
                EXPECT_EQ(got.usedLength, d.size());
                EXPECT_EQ(got.splitUncertain, want != 'R');
                EXPECT_TRUE(got.wantsLearned);
            }
        }
    }
}

// Fixed grammars decide alone and never ask for learned values; the same
// kludges stored with their NULs are never uncertain.
TEST(KludgeSplit, FixedGrammarsAndNulLayoutNeedNoLearning) {
    for (Layout layout : {Layout::NoNul, Layout::WithNul}) {
        fixture::Base b(layout);
        for (const char* last : {"TZUTC: 0100", "CHRS: CP866 2", "MSGID: 2:240/5 0badcafe", "REPLY: 2:240/5 0000ffff"}) {
            SCOPED_TRACE(last);
            const Message m = mailWith(last, "2 Leute");
            const auto d = b.dataArea(m);
            const squish::Measure got = squish::MeasureDataArea(d.data(), d.size());
            EXPECT_EQ(got.controlLength, kludgeBytes(m) + (layout == Layout::WithNul ? 1 : 0));
            EXPECT_FALSE(got.splitUncertain);
            EXPECT_FALSE(got.wantsLearned);
        }
        const Message m = mailWith("NOTE: any text here", "Text starts here.");
        const auto d = b.dataArea(m);
        const squish::Measure got = squish::MeasureDataArea(d.data(), d.size());
        EXPECT_EQ(got.splitUncertain, layout == Layout::NoNul);
    }
}

// A learned value against the grammar: a shorter variant of the deleted
// message's value gives way where the grammar sees further; where they
// disagree otherwise, the learned value holds, marked.
TEST(KludgeSplit, LearnedValueAgainstTheGrammar) {
    struct Case {
        const char* learned;
        const char* kludge;
        const char* firstLine;
        std::uint32_t end;  // bytes of the value kept with the kludge
        bool uncertain;
    };
    const Case cases[] = {
        {"TID: hpt/lnx 1.9", "TID: hpt/lnx 1.9.0-cur 2024-03-02", "Hello All,", 33, false},
        {"TID: Mystic BBS 1.12", "TID: Mystic BBS 1.12 A48", "Hello All,", 24, false},
        {"TID: Mystic BBS 1.12", "TID: Mystic BBS 1.12", " JS> So nicht.", 20, false},
        {"PID: X 2.0RC3", "PID: X 2.0RC3", "Hallo", 13, true},
    };
    fixture::Base b(Layout::NoNul);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kludge + std::string(" / ") + c.firstLine);
        squish::LearnedKludges l;
        l.add(std::string(c.learned));
        const Message m = mailWith(c.kludge, c.firstLine);
        const auto d = b.dataArea(m);
        const squish::Measure got = squish::MeasureDataArea(d.data(), d.size(), &l);
        EXPECT_EQ(got.controlLength, kludgeBytes(m) - std::strlen(c.kludge) + c.end);
        EXPECT_EQ(got.splitUncertain, c.uncertain);
    }
}

TEST(LearnedKludges, KeepsDistinctBoundedValuesAndFindsTheLongest) {
    squish::LearnedKludges l;
    l.add(std::string("PID: X 1.0"));
    l.add(std::string("PID: X 1.0"));
    l.add(std::string("PID: X 1.0-b2"));
    l.add(std::string(""));
    l.add(std::string("PID: bad\rvalue"));
    l.add(std::string("PID: nul\0", 9));
    l.add(std::string(squish::LearnedKludges::kMaxLength + 1, 'x'));
    EXPECT_EQ(l.size(), 2u);
    auto longest = [&](const std::string& s) {
        return l.longestPrefix(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    EXPECT_EQ(longest("PID: X 1.0-b2Hallo"), 13u);
    EXPECT_EQ(longest("PID: X 1.0-b3Hallo"), 10u);
    EXPECT_EQ(longest("PID: X 1.0"), 10u);
    EXPECT_EQ(longest("PID: X 1."), 0u);
    EXPECT_EQ(longest("TID: X 1.0"), 0u);
    EXPECT_EQ(longest(""), 0u);

    squish::LearnedKludges full;
    for (std::size_t i = 0; i < squish::LearnedKludges::kMaxValues + 10; ++i)
        full.add("NOTE: " + std::to_string(i));
    EXPECT_EQ(full.size(), squish::LearnedKludges::kMaxValues);
    EXPECT_TRUE(full.full());
}

// An area as the tosser writes it: live messages of several tools, some
// deleted ones.
struct Area {
    testutil::TempDir dir;
    fixture::Base base;
    explicit Area(Layout l = Layout::NoNul) : base(l) {}
    std::uint32_t toss(const std::string& last, const std::string& firstLine) {
        return base.toss(mailWith(last, firstLine));
    }
    std::unique_ptr<platform::File> open(platform::Access access = platform::Access::Read) {
        base.save(dir.path(), "A");
        std::unique_ptr<platform::File> f;
        EXPECT_EQ(platform::File::open(dir.file("A.sqd"), access, platform::Share::DenyReadWrite, f),
                  platform::NO_ERROR);
        return f;
    }
};

TEST(LearnKludges, LastKludgeOfEachLiveMessage) {
    for (Layout layout : {Layout::NoNul, Layout::WithNul}) {
        Area a(layout);
        a.toss("NOTE: any text here", "Hi");
        a.toss("NOTE: any text here", "Ho");
        a.toss("TID: SBBSecho 3.15-Linux r3.201 Jun 18 2021 GCC 7.5.0", "Hi");
        Message ids = mailWith("x", "Hi");
        ids.kludges = {"CHRS: CP850 2", "MSGID: 2:240/5 12345678"};  // ids are not kept
        a.base.toss(ids);
        a.toss("PID: deleted 1.0", "Hi");
        a.base.remove(5);
        auto f = a.open();
        squish::LearnNote note;
        const squish::LearnedKludges l = squish::LearnKludges(*f, &note);
        EXPECT_FALSE(note.damaged);
        EXPECT_EQ(note.messages, 4u);
        EXPECT_EQ(l.size(), 2u);
        const std::string probe = "NOTE: any text hereText";
        EXPECT_EQ(l.longestPrefix(reinterpret_cast<const std::uint8_t*>(probe.data()), probe.size()), 19u);
    }
}

// Damage ends the learning with what it had; lengths that do not fit their
// frame teach nothing; the listing goes on all the same.
TEST(LearnKludges, DamageStopsLearningNotTheListing) {
    struct Case {
        const char* name;
        void (*damage)(fixture::Base&, std::uint32_t second);
        bool damaged;
        std::size_t learned;
    };
    const Case cases[] = {
        {"loop on the message chain", [](fixture::Base& b, std::uint32_t s) {
             b.setFrameField(s, fixture::kNext, s);
         }, true, 2},
        {"link beyond the end", [](fixture::Base& b, std::uint32_t s) {
             b.setFrameField(s, fixture::kNext, 0x7FFFFFF0);
         }, true, 2},
        {"clen beyond the frame", [](fixture::Base& b, std::uint32_t s) {
             b.setFrameField(s, fixture::kClen, 0xFFFFFF00);
         }, false, 2},
        {"clen beyond msg_length", [](fixture::Base& b, std::uint32_t s) {
             b.setFrameField(s, fixture::kClen, b.frameField(s, fixture::kMsgLength));
         }, false, 2},
        {"head beyond the end", [](fixture::Base& b, std::uint32_t) {
             b.setBaseField(fixture::kBeginFrame, 0xFFFFFFF0);
         }, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area a;
        a.toss("NOTE: first", "x");
        const std::uint32_t second = a.toss("NOTE: second", "x");
        a.toss("NOTE: third", "x");
        a.toss("NOTE: fourth", "x");
        a.toss("NOTE: any text here", "Text starts here.");
        a.base.remove(5);
        c.damage(a.base, second);
        auto f = a.open();
        squish::LearnNote note;
        const squish::LearnedKludges l = squish::LearnKludges(*f, &note);
        EXPECT_EQ(note.damaged, c.damaged) << note.problem;
        if (c.damaged) {
            EXPECT_EQ(l.size(), c.learned);
        } else {
            EXPECT_EQ(l.size(), 3u);  // all but the damaged second
        }
        const auto cat = squish::ReadDeletedCatalogue(*f);
        ASSERT_EQ(cat.size(), 1u);
        EXPECT_TRUE(cat[0].splitUncertain);
    }
}

// Listing and undelete take one split: the clen written back is exactly
// the kludge part, learned from the area where the grammar cannot tell.
TEST(KludgeSplit, ListingAndUndeleteAgree) {
    struct Case {
        const char* last;
        std::string firstLine;
        bool liveTwin;  // a live message carries the same last kludge
        bool uncertain;
    };
    const Case cases[] = {
        {"PID: GoldED+/LNX 1.1.5-b20070503", "Hallo Bernd, sch\x94n von dir zu h\x94ren.", false, false},
        {"PID: GoldED+/LNX 1.1.5-b20070503", "2 Leute kommen mit.", false, true},
        {"NOTE: any text here", "Text starts here.", true, false},
        {"NOTE: any text here", "Text starts here.", false, true},
        {"TID: txt2pkt/lnx 1.9 2024-03-02", "Hello All,", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.last) + " / " + c.firstLine);
        Area a;
        a.toss("TID: hpt/lnx 1.9.0-cur 2024-03-02", "Moin");
        if (c.liveTwin) a.toss(c.last, "Anything");
        const Message gone = mailWith(c.last, c.firstLine);
        const std::uint32_t frame = a.base.toss(gone);
        a.base.remove(a.base.numMsg());
        a.base.save(a.dir.path(), "A");
        std::unique_ptr<platform::File> sqd, sqi;
        ASSERT_EQ(platform::File::open(a.dir.file("A.sqd"), platform::Access::ReadWrite,
                                       platform::Share::DenyReadWrite, sqd), platform::NO_ERROR);
        ASSERT_EQ(platform::File::open(a.dir.file("A.sqi"), platform::Access::ReadWrite,
                                       platform::Share::DenyReadWrite, sqi), platform::NO_ERROR);
        const std::uint32_t count = squish::CountDeletedMails(*sqd);
        const auto built = squish::BuildDeletedCatalogue(*sqd, count);
        const auto cat = squish::ReadDeletedCatalogue(*sqd);
        ASSERT_EQ(cat.size(), 1u);
        ASSERT_EQ(built.size(), 1u);
        EXPECT_EQ(built[0].controlLength, cat[0].controlLength);
        EXPECT_EQ(built[0].splitUncertain, cat[0].splitUncertain);
        EXPECT_EQ(cat[0].splitUncertain, c.uncertain);
        const std::uint32_t k = kludgeBytes(gone);
        EXPECT_EQ(cat[0].controlLength, c.uncertain ? k + c.firstLine.size() : k);

        squish::UndeleteJob job(*sqd, *sqi);
        ASSERT_TRUE(job.begin());
        std::string reason;
        squish::Status st;
        ASSERT_EQ(job.undelete(cat[0], reason, st),
                  squish::UndeleteJob::Result::Undeleted) << reason << st.message;
        squish::SQHDR h;
        ASSERT_TRUE(squish::ReadFrameHeader(*sqd, frame, h));
        EXPECT_EQ(h.clen, cat[0].controlLength);
        EXPECT_EQ(h.msg_length, a.base.dataArea(gone).size());
    }
}

}  // namespace
