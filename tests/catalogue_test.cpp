// SPDX-License-Identifier: GPL-3.0-or-later
// Records, hash, date text, measurements and the catalogue walks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "squish/catalogue.h"
#include "squish/chain.h"
#include "squish/mail.h"
#include "tests/support/fixture.h"
#include "tests/support/iofiles.h"
#include "tests/support/testutil.h"

using fixture::Layout;
using fixture::Message;

namespace {

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Records, DecodeEncodeKeepsUninterpretedBytes) {
    std::uint8_t raw[256];
    for (int i = 0; i < 256; ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + 3);
    squish::SQBASE b = squish::SQBASE::decode(raw);
    EXPECT_EQ(b.num_msg, squish::getU32(raw + 4));
    EXPECT_EQ(b.max_msg, squish::getU32(raw + 124));
    std::uint8_t out[256];
    b.encode(out);
    EXPECT_EQ(0, std::memcmp(raw, out, 256));
    b.free_frame = 0x01020304;
    b.encode(out);
    EXPECT_EQ(out[112], 0x04);
    EXPECT_EQ(out[115], 0x01);
    EXPECT_EQ(0, std::memcmp(raw + 128, out + 128, 128));

    squish::XMSG x = squish::XMSG::decode(raw);
    x.umsgid = 0xA1B2C3D4;
    x.encode(out);
    EXPECT_EQ(0, std::memcmp(raw + 4, out + 4, 210));
    EXPECT_EQ(squish::getU32(out + 214), 0xA1B2C3D4u);
    EXPECT_EQ(0, std::memcmp(raw + 218, out + 218, 20));

    squish::SQHDR h = squish::SQHDR::decode(raw);
    h.encode(out);
    EXPECT_EQ(0, std::memcmp(raw, out, 28));
}

TEST(SquishHash, KnownValues) {
    struct Case { std::vector<std::uint8_t> name; std::uint32_t hash; };
    const Case cases[] = {
        {{}, 0},
        {bytes("Sysop"), 0x007B0A60},
        {bytes("SYSOP"), 0x007B0A60},
        {bytes("abcdefgh"), 0x789ABEF8},
        {{0x8E}, 0x8E},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> z = c.name;
        z.push_back(0);
        EXPECT_EQ(squish::SquishHash(z.data(), z.size()), c.hash);
    }
    // A name filling its field without NUL stops at the bound it is given.
    const std::uint8_t full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(squish::SquishHash(full, 2), squish::SquishHash("ab"));
}

TEST(FormatMailDate, Texts) {
    struct Case { std::uint16_t date, time; const char* text; };
    const Case cases[] = {
        {fixture::dosDate(1999, 3, 5), fixture::dosTime(14, 3, 8), "05 Mar 1999 14:03:08"},
        {static_cast<std::uint16_t>((19 << 9) | (12 << 5) | 31), 0, "31 Dec 1999 00:00:00"},
        {static_cast<std::uint16_t>((127 << 9) | (13 << 5) | 31), 0xFFFF, "31 ??? 2107 31:63:62"},
        {0, 0, "00 ??? 1980 00:00:00"},
    };
    for (const Case& c : cases) {
        char text[22];
        std::memset(text, 'x', sizeof text);
        squish::FormatMailDate(c.date, c.time, text);
        EXPECT_STREQ(text, c.text);
        EXPECT_LE(std::strlen(text), 20u);
    }
}

Message msg(std::vector<std::string> kludges, std::string text) {
    Message m;
    m.from = "Jürgen";
    m.to = "All";
    m.subject = "Test";
    m.kludges = std::move(kludges);
    m.text = std::move(text);
    return m;
}

const std::string kEcho =
    "Hallo Welt\r--- \r * Origin: Box (2:240/5)\rSEEN-BY: 240/1 5\r\x01PATH: 240/5\r";

// Measurements of single data areas in both storage layouts, with the last
// kludge of each grammar glued to the text when no NUL separates them.
TEST(Measure, ControlAndTextLengths) {
    struct Case {
        const char* name;
        Layout layout;
        std::vector<std::string> kludges;
        std::string text;
        std::string slack;  // bytes behind the message in its frame
        int glued;          // first-line bytes that stay with the last kludge
    };
    const Case cases[] = {
        {"nul layout", Layout::WithNul, {"MSGID: 2:240/5 1234abcd", "PID: X 1"}, kEcho, "", 0},
        {"nul layout, no kludges", Layout::WithNul, {}, kEcho, "", 0},
        {"nul layout with slack", Layout::WithNul, {"PID: X 1"}, kEcho, "junk\rmore * Origin: y (1:1/1)\r", 0},
        {"tzutc then digits", Layout::NoNul, {"MSGID: 2:240/5 1234abcd", "TZUTC: 0100"}, "2 Leute\r" + kEcho, "", 0},
        {"negative tzutc", Layout::NoNul, {"TZUTC: -0500"}, "0815 ist gut\r", "", 0},
        {"chrs then digit", Layout::NoNul, {"CHRS: CP850 2"}, "3 Dinge\r" + kEcho, "", 0},
        {"charset", Layout::NoNul, {"CHARSET: LATIN-1 2"}, "1a\r" + kEcho, "", 0},
        {"msgid then hex letters", Layout::NoNul, {"PID: X", "MSGID: 2:240/5@fidonet 1234abcd"}, "abc def\r" + kEcho, "", 0},
        {"reply", Layout::NoNul, {"REPLY: 2:240/5.1 0000ffff"}, "Fine\r" + kEcho, "", 0},
        {"intl", Layout::NoNul, {"INTL 2:240/5 2:240/1"}, "Leute\r" + kEcho, "", 0},
        {"fmpt", Layout::NoNul, {"INTL 2:240/5 2:240/1", "FMPT 5"}, "Hallo\r" + kEcho, "", 0},
        {"product id ends before a capital", Layout::NoNul, {"MSGID: 2:240/5 1234abcd", "PID: X 1"}, "Hallo\r" + kEcho, "", 0},
        {"free text kludge glues the first line", Layout::NoNul, {"MSGID: 2:240/5 1234abcd", "NOTE: x 1"}, "Hallo\r" + kEcho, "", 5},
        {"unknown kludge", Layout::NoNul, {"FOO bar"}, "Hi\r" + kEcho, "", 2},
        {"no kludges", Layout::NoNul, {}, kEcho, "", 0},
        {"reused frame, slack of an older message", Layout::NoNul, {"TZUTC: 0100"}, kEcho,
         "der alte Text\r * Origin: Alt (2:240/9)\rSEEN-BY: 240/9\r\x01PATH: 240/9\r", 0},
        {"quoted origin line stays in the text", Layout::NoNul, {"TZUTC: 0100"},
         "Er schrieb:\r * Origin: Zitat (1:2/3)\rund weiter\r" + kEcho, "EN-BY: 1 2\r\x01PATH: 9\r", 0},
        {"no origin: runs to the end", Layout::NoNul, {"TZUTC: 0100"}, "nur Text\rzweite Zeile", "", 0},
        {"text that opens with its origin line", Layout::NoNul, {"TZUTC: 0100"},
         " * Origin: Box (2:240/5)\rSEEN-BY: 240/1 5\r\x01PATH: 240/5\r", "alter Rest", 0},
        {"origin text inside a line is no origin line", Layout::NoNul, {"TZUTC: 0100"},
         "siehe * Origin: x\rSEEN-BY: 1/1\r" + kEcho, "", 0},
        {"origin cut off by the end of the frame", Layout::NoNul, {"TZUTC: 0100"}, "nur Text\r * Orig", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Base b(c.layout);
        std::vector<std::uint8_t> d = b.dataArea(msg(c.kludges, c.text));
        d.insert(d.end(), c.slack.begin(), c.slack.end());
        std::uint32_t k = 0;
        for (const auto& s : c.kludges) k += 1 + static_cast<std::uint32_t>(s.size());
        if (c.layout == Layout::WithNul && !c.kludges.empty()) k += 1;
        const squish::Measure m = squish::MeasureDataArea(d.data(), d.size());
        EXPECT_EQ(m.controlLength, k + c.glued);
        EXPECT_EQ(m.textLength, c.text.size() - c.glued);
        EXPECT_EQ(m.textNul, c.layout == Layout::WithNul);
        EXPECT_EQ(m.usedLength, 238 + k + c.text.size() + (c.layout == Layout::WithNul ? 1 : 0));
    }
}

// A text stored without NUL ends where the tosser's own reading of it
// agrees with the sender's address it stored in the header (taken from the
// last origin line, else the MSGID kludge): the frame may hold the rest of
// an older message behind it, and a text may quote origin lines.
TEST(Measure, TextEndAgreesWithTheStoredSender) {
    const std::string trailer = "SEEN-BY: 240/1 5\r\x01PATH: 240/5\r";
    struct Case {
        const char* name;
        std::string text;   // the message as tossed
        std::string slack;  // what its frame holds behind it
        std::vector<std::uint16_t> stored;  // the header's sender address; empty: as the tosser stores it
    };
    const Case cases[] = {
        {"a local post in a reused frame, the older message from the same sender",
         "kurzer neuer Text\r--- \r * Origin: Zweiter (2:240/1)\r",
         "ile 1 der ersten\rZeile 2\r--- \r * Origin: Erster (2:240/1)\rSEEN-BY: 240/1\r\x01PATH: 240/1\r", {}},
        {"a local post in a reused frame, the older message from another sender",
         "kurzer neuer Text\r--- GoldED+/LNX 1.1.5\r * Origin: Zweiter (2:240/1)\r",
         "alt\r--- \r * Origin: Erster (2:5020/1)\rSEEN-BY: 240/1\r\x01PATH: 240/1\r", {}},
        {"a local post, the slack from within the older message's SEEN-BY lines",
         "Hallo\r---\r * Origin: Box (2:240/5)\r", "0/1 5\rSEEN-BY: 240/7 9\r\x01PATH: 240/9\r", {}},
        {"no origin line of its own, one quoted as it stood",
         "erste Zeile\r * Origin: zitiert (1:2/3)\rText nach dem Zitat\r" + trailer, "", {}},
        {"no origin line of its own, one quoted within a line, slack behind",
         "Er schrieb:\r> * Origin: Box (2:5020/1)\rAntwort\r" + trailer,
         "alter Text\r--- \r * Origin: Alt (2:240/9)\rSEEN-BY: 240/9\r\x01PATH: 240/9\r", {}},
        {"the sender's own origin line quoted before the real one",
         "Du schriebst:\r * Origin: Box (2:240/5)\rja\r" + kEcho, "Rest", {}},
        {"a SEEN-BY line in the text", "so sieht es aus:\rSEEN-BY: 240/1 5\rund mehr\r" + kEcho, "", {}},
        {"slack that repeats the message's last PATH line", "Hallo\r--- \r * Origin: Box (2:240/5)\r" + trailer,
         "\x01PATH: 240/5\r", {}},
        {"an address with point and domain",
         "Hallo\r--- \r * Origin: Punkt (2:240/5.3@fidonet)\r", "alt\r * Origin: P (2:240/5.4)\r" + trailer, {}},
        {"a tosser that stores the packet's sender: the first origin line with SEEN-BY lines ends it",
         "Hallo\r--- \r * Origin: Box (2:240/5)\r" + trailer, "alt\r--- \r * Origin: Uplink (2:240/1)\r" + trailer,
         {2, 240, 1, 0}},
        {"sender unknown: the first origin line with SEEN-BY lines behind it",
         "Zitat:\r * Origin: X (1:2/3)\rweiter\r" + kEcho, "alt\r--- \r * Origin: Y (2:240/9)\r" + trailer, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Base b(Layout::NoNul);
        const Message m = msg({"TZUTC: 0100"}, c.text);
        std::vector<std::uint8_t> d = b.dataArea(m);
        for (std::size_t i = 0; i < c.stored.size(); ++i) squish::putU16(d.data() + 148 + 2 * i, c.stored[i]);
        d.insert(d.end(), c.slack.begin(), c.slack.end());
        const squish::Measure me = squish::MeasureDataArea(d.data(), d.size());
        EXPECT_EQ(me.textLength, c.text.size());
        EXPECT_EQ(me.usedLength, b.dataArea(m).size());
    }
}

TEST(Measure, OddStarts) {
    std::vector<std::uint8_t> d(238, 0);
    auto run = [&](const std::vector<std::uint8_t>& tail) {
        std::vector<std::uint8_t> a = d;
        a.insert(a.end(), tail.begin(), tail.end());
        return squish::MeasureDataArea(a.data(), a.size());
    };
    squish::Measure m = run({0, 0, 0, 0, 0, 'H', 'i', 0});
    EXPECT_EQ(m.controlLength, 5u);
    EXPECT_EQ(m.textLength, 2u);
    EXPECT_EQ(m.usedLength, 238u + 5 + 2 + 1);
    m = run({'H', 'i', 0});
    EXPECT_EQ(m.controlLength, 0u);
    EXPECT_EQ(m.usedLength, 241u);
    m = run({0x01, 'P', 'I', 'D', 0});  // a lone kludge ended by NUL, nothing behind
    EXPECT_EQ(m.controlLength, 5u);
    EXPECT_EQ(m.usedLength, 243u);
    m = run({0, 0});  // only NULs: all control, no text, no NUL
    EXPECT_EQ(m.controlLength, 2u);
    EXPECT_EQ(m.usedLength, 240u);
    m = run({});
    EXPECT_EQ(m.usedLength, 238u);
    m = squish::MeasureDataArea(d.data(), 100);  // shorter than a message header
    EXPECT_EQ(m.controlLength, 0u);
    EXPECT_EQ(m.usedLength, 100u);
}

TEST(FindOriginAddress, Rules) {
    struct Case {
        const char* name;
        std::vector<std::string> kludges;
        std::string text;
        std::string address;  // expected bytes; "-" for none
    };
    const Case cases[] = {
        {"origin", {"MSGID: 9:9/9 00000001"}, "Hi\r * Origin: Box (2:240/5)\r", "2:240/5"},
        {"last of two origin lines", {}, " * Origin: A (1:1/1)\rx\r * Origin: B (2:2/2)\r", "2:2/2"},
        {"last pair of parentheses", {}, " * Origin: Box (Hamburg) (2:240/7.1)\r", "2:240/7.1"},
        {"msgid when the origin has none", {"PID: X", "MSGID: 2:240/6@fidonet 1234abcd"}, "Hi\r * Origin: Box\r", "2:240/6@fidonet"},
        {"cut at 22", {}, " * Origin: Box (2:240/1234.5678@fidonet.org)\r", "2:240/1234.5678@fidone"},
        {"empty parentheses", {"MSGID: 2:1/1 00000001"}, " * Origin: Box ()\r", ""},
        {"neither", {"PID: X"}, "Hallo\r", "-"},
        {"paren beyond the first CR", {}, " * Origin: Box\r(2:1/1)\r", "-"},
        // Ends the measure finds by the sender's own origin line, which it
        // hands on to the address search.
        {"below a tear line", {}, "Hi\r---\r * Origin: Box (2:240/5)\r", "2:240/5"},
        {"above SEEN-BY and PATH", {}, "Hi\r * Origin: Box (2:240/5)\rSEEN-BY: 240/5\r\x01PATH: 240/5\r",
         "2:240/5"},
        {"a second origin inside the line", {}, "Hi\r---\r * Origin: A (1:1/1) * Origin: B (2:240/5)\r", "2:240/5"},
    };
    for (Layout layout : {Layout::WithNul, Layout::NoNul}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            fixture::Base b(layout);
            const std::vector<std::uint8_t> d = b.dataArea(msg(c.kludges, c.text));
            squish::DeletedMail e = squish::DescribeDeletedMail(1000, static_cast<std::uint32_t>(d.size()),
                                                                d.data(), d.size());
            // What the measure found on its way gives what a search of its own gives.
            squish::Measure unaided = squish::MeasureDataArea(d.data(), d.size());
            unaided.lastOrigin = SIZE_MAX;
            const squish::DeletedFrame alone = squish::DescribeDeletedFrame(
                1000, static_cast<std::uint32_t>(d.size()), d.data(), d.size(), unaided);
            EXPECT_EQ(e.originOffset, alone.originOffset);
            EXPECT_EQ(e.originLength, alone.originLength);
            if (std::string(c.address) == "-") {
                EXPECT_EQ(e.originOffset, 0u);
                EXPECT_EQ(e.originLength, 0u);
                continue;
            }
            ASSERT_NE(e.originOffset, 0u);
            const std::size_t pos = e.originOffset - 1000 - 28;
            EXPECT_EQ(std::string(d.begin() + pos, d.begin() + pos + e.originLength), c.address);
        }
    }
}

TEST(DescribeDeletedMail, NamesAreCutInsideTheirFields) {
    fixture::Base b;
    Message m = msg({}, "x");
    m.from = std::string(36, 'F');
    m.to = std::string(36, 'T');
    m.subject = std::string(72, 'S');
    m.date = fixture::dosDate(1999, 12, 24);
    const auto d = b.dataArea(m);
    const squish::DeletedMail e = squish::DescribeDeletedMail(300, 999, d.data(), d.size());
    EXPECT_EQ(std::string(e.from), std::string(35, 'F'));
    EXPECT_EQ(std::string(e.to), std::string(35, 'T'));
    EXPECT_EQ(std::string(e.subject), std::string(71, 'S'));
    EXPECT_STREQ(e.dateText, "24 Dec 1999 00:00:00");
    EXPECT_EQ(e.frameLength, 999u);
}

// A base of five messages with some deleted, saved into a temp directory.
struct Area {
    testutil::TempDir dir;
    fixture::Base base;
    explicit Area(Layout l = Layout::WithNul) : base(l) {
        std::mt19937 rng(3);
        for (int i = 0; i < 5; ++i) base.toss(fixture::sampleMessage(rng, i));
    }
    std::unique_ptr<platform::File> open() {
        base.save(dir.path(), "A");
        std::unique_ptr<platform::File> f;
        EXPECT_EQ(platform::File::open(dir.file("A.sqd"), platform::Access::Read,
                                       platform::Share::DenyReadWrite, f), platform::NO_ERROR);
        return f;
    }
};

TEST(Catalogue, FreeChainOrderAndTypes) {
    Area a;
    const std::uint32_t f2 = a.base.indexOffset(2), f3 = a.base.indexOffset(3), f5 = a.base.indexOffset(5);
    a.base.remove(5);
    a.base.remove(2);
    a.base.remove(2);  // the old third
    // a free frame of type 0 between deleted ones is walked over
    a.base.setFrameField(f2, fixture::kType, 0);
    auto f = a.open();
    EXPECT_EQ(squish::CountDeletedMails(*f), 2u);
    const auto cat = squish::BuildDeletedCatalogue(*f, 2);
    ASSERT_EQ(cat.size(), 2u);
    EXPECT_EQ(cat[0].frameOffset, f5);
    EXPECT_EQ(cat[1].frameOffset, f3);
}

TEST(Catalogue, EmptyFreeChainWhateverTheTailSays) {
    Area a;
    a.base.setBaseField(fixture::kLastFreeFrame, 0x400);
    auto f = a.open();
    EXPECT_EQ(squish::CountDeletedMails(*f), 0u);
    EXPECT_TRUE(squish::ReadDeletedCatalogue(*f).empty());
}

TEST(Catalogue, BothLayoutsMeasureWhatWasWritten) {
    for (Layout l : {Layout::WithNul, Layout::NoNul}) {
        Area a(l);
        std::mt19937 rng(11);
        const Message big = fixture::sampleMessage(rng, 77, "CP850 2", 3000);
        a.base.toss(big);
        const Message small = fixture::sampleMessage(rng, 78);
        a.base.remove(6);
        a.base.toss(small, true);  // into the big frame: slack behind it
        a.base.remove(6);
        auto f = a.open();
        const auto cat = squish::ReadDeletedCatalogue(*f);
        ASSERT_EQ(cat.size(), 1u);
        EXPECT_EQ(cat[0].usedLength, a.base.dataArea(small).size());
        EXPECT_LT(cat[0].usedLength, cat[0].frameLength);
    }
}

// Damaged chains end the walk; count and catalogue agree; nothing reads
// beyond the file.
TEST(Catalogue, DamagedChainsAreBounded) {
    struct Case {
        const char* name;
        void (*damage)(fixture::Base&);
        std::uint32_t count;
    };
    const Case cases[] = {
        {"loop back to the head", [](fixture::Base& b) {
             b.setFrameField(b.baseField(fixture::kLastFreeFrame), fixture::kNext, b.baseField(fixture::kFreeFrame));
         }, 3},
        {"self loop", [](fixture::Base& b) {
             const auto h = b.baseField(fixture::kFreeFrame);
             b.setFrameField(h, fixture::kNext, h);
         }, 1},
        {"link beyond the end", [](fixture::Base& b) {
             b.setFrameField(b.baseField(fixture::kFreeFrame), fixture::kNext, 0x7FFFFFF0);
         }, 1},
        {"link into the header", [](fixture::Base& b) {
             b.setFrameField(b.baseField(fixture::kFreeFrame), fixture::kNext, 100);
         }, 1},
        {"head beyond the end", [](fixture::Base& b) { b.setBaseField(fixture::kFreeFrame, 0xFFFFFFF0); }, 0},
        {"frame_length beyond the end", [](fixture::Base& b) {
             b.setFrameField(b.baseField(fixture::kFreeFrame), fixture::kFrameLength, 0xFFFFFF00);
         }, 3},
        // Frames lie a header apart: a link into the head's first bytes
        // meets a frame seen before.
        {"link into the head's header", [](fixture::Base& b) {
             const auto h = b.baseField(fixture::kFreeFrame);
             b.setFrameField(b.baseField(fixture::kLastFreeFrame), fixture::kNext, h % 28 < 27 ? h + 1 : h - 1);
         }, 3},
        // On into frames that are not free: walked, not listed.
        {"link into the message chain", [](fixture::Base& b) {
             b.setFrameField(b.baseField(fixture::kLastFreeFrame), fixture::kNext, b.baseField(fixture::kBeginFrame));
         }, 3},
        {"the message chain links back to the head", [](fixture::Base& b) {
             const auto first = b.baseField(fixture::kBeginFrame);
             b.setFrameField(b.baseField(fixture::kLastFreeFrame), fixture::kNext, first);
             b.setFrameField(first, fixture::kNext, b.baseField(fixture::kFreeFrame));
         }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area a;
        a.base.remove(1);
        a.base.remove(1);
        a.base.remove(1);
        c.damage(a.base);
        auto f = a.open();
        squish::WalkNote note;
        EXPECT_EQ(squish::CountDeletedMails(*f, &note), c.count);
        const auto cat = squish::BuildDeletedCatalogue(*f, c.count);
        EXPECT_EQ(cat.size(), c.count);
        // The listing walks from the frames its pass kept, the count from
        // the file: the same frames, the same damage.
        squish::MailCatalogue listed;
        squish::WalkNote listNote;
        squish::ReadMailCatalogue(*f, listed, &listNote);
        EXPECT_EQ(listed.size(), c.count);
        EXPECT_EQ(listNote.damaged, note.damaged);
        EXPECT_EQ(listNote.problem, note.problem);
        EXPECT_EQ(listNote.offset, note.offset);
        std::uint64_t size = 0;
        f->size(size);
        for (const auto& e : cat) EXPECT_LE(e.frameOffset + 28ull + e.usedLength, size);
    }
}

// Field by field: the entry's padding bytes carry no meaning.
void expectSameMails(const squish::MailCatalogue& got, const squish::MailCatalogue& expected) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const squish::MailView gm = got[i], em = expected[i];
        const squish::DeletedFrame& g = gm.entry;
        const squish::DeletedFrame& e = em.entry;
        EXPECT_EQ(g.frameOffset, e.frameOffset) << i;
        EXPECT_EQ(g.frameLength, e.frameLength) << i;
        EXPECT_EQ(g.usedLength, e.usedLength) << i;
        EXPECT_EQ(g.controlLength, e.controlLength) << i;
        EXPECT_EQ(g.originOffset, e.originOffset) << i;
        EXPECT_EQ(g.originLength, e.originLength) << i;
        EXPECT_EQ(g.splitUncertain, e.splitUncertain) << i;
        EXPECT_EQ(gm.date.view(), em.date.view()) << i;
        EXPECT_EQ(gm.from, em.from) << i;
        EXPECT_EQ(gm.to, em.to) << i;
        EXPECT_EQ(gm.subject, em.subject) << i;
        EXPECT_EQ(gm.address, em.address) << i;
        EXPECT_EQ(gm.charset, em.charset) << i;
    }
}

// The listing's pass over the file steps from frame to frame by their
// lengths; a damaged length throws it off, and the deleted frames it then
// misses are read on their own: the entries stay those of the sound base.
TEST(Catalogue, PassThrownOffByAFrameLengthListsTheSame) {
    auto listing = [](Area& a) {
        auto f = a.open();
        squish::MailCatalogue mails;
        squish::WalkNote note;
        squish::ReadMailCatalogue(*f, mails, &note);
        EXPECT_FALSE(note.damaged);
        EXPECT_EQ(squish::ReadDeletedCatalogue(*f).size(), mails.size());
        return mails;
    };
    Area sound;
    sound.base.remove(4);
    sound.base.remove(2);
    const squish::MailCatalogue expected = listing(sound);
    ASSERT_EQ(expected.size(), 2u);

    const std::uint32_t f1 = sound.base.indexOffset(1), f3 = sound.base.indexOffset(2);
    struct Case {
        const char* what;
        std::uint32_t length;  // of the live first frame
    };
    const Case cases[] = {
        {"jumps over the deleted second frame", f3 - f1 - 28},
        {"runs beyond the end", 0xFFFFFF00},
        {"lands inside the next frame", 10},
        {"zero", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Area a;
        a.base.remove(4);
        a.base.remove(2);
        a.base.setFrameField(f1, fixture::kFrameLength, c.length);
        expectSameMails(listing(a), expected);
    }
}

// A large file is passed in pieces on two threads, each piece from what
// looks like a frame header at its share of the file; a file of this size in
// two, the second from the middle.  Whatever the file holds, the listing is
// the one a single pass makes: the same entries, in the same order, with the
// same damage note.
// The listing of a real file, read in pieces on two threads, against the
// same file read through a wrapper that allows one reader only: entry by
// entry and damage note by damage note.  min: entries the listing must at
// least have.
void expectListsAsOnePass(const fixture::Base& b, std::size_t min) {
    testutil::TempDir dir;
    b.save(dir.path(), "A");
    std::unique_ptr<platform::File> f;
    ASSERT_EQ(platform::File::open(dir.file("A.sqd"), platform::Access::Read, platform::Share::DenyReadWrite, f),
              platform::NO_ERROR);
    ASSERT_TRUE(f->readsInParallel());
    testutil::FaultyFile oneReader(*f);
    ASSERT_FALSE(oneReader.readsInParallel());

    squish::MailCatalogue pieces, whole;
    squish::WalkNote piecesNote, wholeNote;
    squish::ReadMailCatalogue(*f, pieces, &piecesNote);
    squish::ReadMailCatalogue(oneReader, whole, &wholeNote);
    EXPECT_GE(whole.size(), min);
    expectSameMails(pieces, whole);
    EXPECT_EQ(piecesNote.damaged, wholeNote.damaged);
    EXPECT_EQ(piecesNote.problem, wholeNote.problem);
    EXPECT_EQ(piecesNote.offset, wholeNote.offset);

    const auto entries = squish::ReadDeletedCatalogue(*f), one = squish::ReadDeletedCatalogue(oneReader);
    ASSERT_EQ(entries.size(), one.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].frameOffset, one[i].frameOffset) << i;
        EXPECT_EQ(entries[i].usedLength, one[i].usedLength) << i;
        EXPECT_STREQ(entries[i].subject, one[i].subject) << i;
    }
}

TEST(Catalogue, TwoHalvesListAsOnePass) {
    // Frames of 4 to 9 KB, about 3 MB in all, a third of them deleted; CP866
    // and CP850 mixed, texts stored without NUL.
    auto build = [] {
        fixture::Base b(Layout::NoNul);
        std::mt19937 rng(11);
        for (int i = 0; i < 480; ++i)
            b.toss(fixture::sampleMessage(rng, i, i % 2 ? "CP866 2" : "CP850 2", 4000 + (i * 37) % 5000));
        // The first, fourth, seventh...: the chain runs from the file's
        // beginning to its end.
        for (std::uint32_t n = 1; n <= b.numMsg(); n += 2) b.remove(n);
        return b;
    };
    fixture::Base sound = build();
    const std::uint64_t mid = 256 + (sound.sqd().size() - 256) / 2;
    // The frame that holds the middle, and the one before it.
    std::uint32_t middle = sound.baseField(fixture::kBeginFrame), before = 0;
    for (std::uint32_t f = 256; f < sound.sqd().size(); f += 28 + sound.frameField(f, fixture::kFrameLength)) {
        if (f + 28 + sound.frameField(f, fixture::kFrameLength) > mid) {
            middle = f;
            break;
        }
        before = f;
    }
    ASSERT_GT(before, 0u);

    struct Case {
        const char* what;
        std::function<void(fixture::Base&)> damage;
    };
    const Case cases[] = {
        {"sound", [](fixture::Base&) {}},
        {"frame headers copied into the text at the middle", [&](fixture::Base& b) {
             // Two headers back to back, as a frame and its successor would
             // be, where the search for the second piece looks first.
             const std::uint64_t at = std::max<std::uint64_t>(mid, middle + 28 + 300);
             const std::uint32_t length = 100;
             ASSERT_LE(at + 28 + length + 4, middle + 28 + b.frameField(middle, fixture::kFrameLength));
             for (const std::uint64_t h : {at, at + 28 + length}) {
                 const std::uint8_t id[4] = {0x53, 0x44, 0xAE, 0xAF};
                 std::memcpy(b.sqd().data() + h, id, 4);
             }
             for (int k = 0; k < 4; ++k) b.sqd()[at + 12 + k] = static_cast<std::uint8_t>(length >> (8 * k));
         }},
        {"a frame length before the middle lands inside its successor",
         [&](fixture::Base& b) { b.setFrameField(before, fixture::kFrameLength, 10); }},
        {"a frame length before the middle jumps over the middle and its successor",
         [&](fixture::Base& b) {
             const std::uint32_t after = middle + 28 + b.frameField(middle, fixture::kFrameLength);
             b.setFrameField(before, fixture::kFrameLength,
                             after + 28 + b.frameField(after, fixture::kFrameLength) - before - 28);
         }},
        {"a frame length before the middle runs beyond the end",
         [&](fixture::Base& b) { b.setFrameField(before, fixture::kFrameLength, 0xFFFFFF00); }},
        {"the file cut short in the second piece",
         [](fixture::Base& b) {
             std::vector<std::uint8_t>& d = b.sqd();
             d.erase(d.end() - static_cast<std::ptrdiff_t>(d.size() / 10), d.end());
         }},
    };
    // And damage at random about the middle, where the second piece is
    // looked for: lengths and links of frames set to odd values, bytes
    // overwritten, real frame headers copied into texts.
    std::vector<Case> all(std::begin(cases), std::end(cases));
    std::vector<std::uint32_t> frames;
    for (std::uint32_t f = 256; f + 28 <= sound.sqd().size(); f += 28 + sound.frameField(f, fixture::kFrameLength))
        frames.push_back(f);
    std::mt19937 rng(23);
    std::vector<std::string> labels;
    for (int round = 0; round < 24; ++round) labels.push_back("random damage, round " + std::to_string(round));
    for (const std::string& label : labels) {
        const std::uint32_t seed = static_cast<std::uint32_t>(rng());
        all.push_back({label.c_str(), [&, seed](fixture::Base& b) {
                           std::mt19937 r(seed);
                           std::vector<std::uint8_t>& d = b.sqd();
                           const std::uint64_t span = d.size() / 5;
                           auto near = [&] { return mid - span / 2 + r() % span; };
                           for (int k = 0, n = 1 + static_cast<int>(r() % 4); k < n; ++k) {
                               switch (r() % 4) {
                               case 0: {  // a frame's length
                                   const std::uint32_t f = frames[r() % frames.size()];
                                   const std::uint32_t odd[] = {0, 1, 27, 28, 100, 4000, 9000, 0x7FFFFFFF,
                                                                static_cast<std::uint32_t>(r())};
                                   b.setFrameField(f, fixture::kFrameLength, odd[r() % std::size(odd)]);
                                   break;
                               }
                               case 1: {  // a free frame's link
                                   const std::uint32_t f = frames[r() % frames.size()];
                                   b.setFrameField(f, fixture::kNext, frames[r() % frames.size()] + r() % 3);
                                   break;
                               }
                               case 2:  // bytes overwritten
                                   for (std::uint64_t at = near(), e = std::min<std::uint64_t>(at + r() % 64, d.size()); at < e; ++at)
                                       d[at] = static_cast<std::uint8_t>(r());
                                   break;
                               default: {  // a frame's header copied elsewhere
                                   const std::uint32_t f = frames[r() % frames.size()];
                                   const std::uint64_t at = near();
                                   if (at + 28 <= d.size()) std::memmove(d.data() + at, d.data() + f, 28);
                               }
                               }
                           }
                       }});
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        fixture::Base b = sound;
        c.damage(b);
        expectListsAsOnePass(b, std::string_view(c.what).rfind("random", 0) == 0 ? 0 : 101);
    }
}

// A larger file is read in more pieces than two: a piece whose start finds
// no frame (one frame spans it) goes to the piece before, and damage at a
// later piece's start drops what the pieces did.
TEST(Catalogue, PiecesListAsOnePass) {
    // Some 18 MB: 480 frames of 25 to 30 KB and one of 5 MB in the middle.
    fixture::Base sound(Layout::NoNul);
    std::mt19937 rng(5);
    for (int i = 0; i < 480; ++i) {
        sound.toss(fixture::sampleMessage(rng, i, i % 2 ? "CP866 2" : "CP850 2",
                                          i == 240 ? 5u << 20 : 25000 + (i * 37) % 5000));
        if (i % 3 == 0) sound.remove(sound.numMsg());
    }
    std::vector<std::uint32_t> frames;
    for (std::uint32_t f = 256; f + 28 <= sound.sqd().size(); f += 28 + sound.frameField(f, fixture::kFrameLength))
        frames.push_back(f);
    // The frames that hold three quarters of the file: where the last piece
    // looks for its start.
    const std::uint64_t late = sound.sqd().size() / 4 * 3;
    const auto holding = std::find_if(frames.begin(), frames.end(), [&](std::uint32_t f) {
        return f + 28 + sound.frameField(f, fixture::kFrameLength) > late;
    });
    ASSERT_NE(holding, frames.begin());
    const std::uint32_t before = *(holding - 1);

    struct Case {
        const char* what;
        std::function<void(fixture::Base&)> damage;
    };
    const Case cases[] = {
        {"sound", [](fixture::Base&) {}},
        {"a frame length before the last piece's start lands inside its successor",
         [&](fixture::Base& b) { b.setFrameField(before, fixture::kFrameLength, 10); }},
        {"a frame header copied where the last piece looks", [&](fixture::Base& b) {
             const std::uint32_t length = 100;
             std::memcpy(b.sqd().data() + late, b.sqd().data() + before, 28);
             std::memcpy(b.sqd().data() + late + 28 + length, b.sqd().data() + before, 4);
             for (int k = 0; k < 4; ++k) b.sqd()[late + 12 + k] = static_cast<std::uint8_t>(length >> (8 * k));
         }},
        {"the file cut short in the last piece",
         [](fixture::Base& b) {
             std::vector<std::uint8_t>& d = b.sqd();
             d.erase(d.end() - static_cast<std::ptrdiff_t>(d.size() / 20), d.end());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::Base b = sound;
        c.damage(b);
        expectListsAsOnePass(b, 140);
    }
}

TEST(Catalogue, TruncatedDataFile) {
    Area a;
    a.base.remove(5);
    std::vector<std::uint8_t>& d = a.base.sqd();
    d.erase(d.end() - 100, d.end());
    auto f = a.open();
    const auto cat = squish::ReadDeletedCatalogue(*f);
    ASSERT_EQ(cat.size(), 1u);
    EXPECT_LE(cat[0].frameOffset + 28ull + cat[0].usedLength, a.base.sqd().size());
}

}  // namespace
