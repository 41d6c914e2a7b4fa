// SPDX-License-Identifier: GPL-3.0-or-later
// One deleted mail as both front ends show it, read back from real bases.
#include <gtest/gtest.h>

#include <filesystem>

#include "squish/shown_mail.h"
#include "tests/support/fixture.h"
#include "tests/support/testutil.h"

using fixture::Layout;
using Lines = std::vector<std::string>;

namespace {

// Tosses mails into an in-memory base, deletes them, saves the base to a temporary directory and
// compares what RenderDeletedMail returns with the expected fields and lines. The rendering tests
// fill a fixture::Base and hand it to Shown, whose load() must run before render() because it
// opens the file and reads the catalogue. Decoders and buffer belong to Shown and serve all its
// renders, so bytes left by one mail could surface in the next. Removal order fixes the catalogue
// index: the tests remove message 1 again and again, and render(0) is the mail tossed first.
struct Shown {
    // Declared before file, so the file is closed before the directory object is destroyed.
    testutil::TempDir dir;
    std::unique_ptr<platform::File> file;
    std::vector<squish::DeletedMail> cat;
    squish::DecoderCache decoders;
    squish::RenderBuffer buffer;
    // A failed ASSERT leaves only this function, not the calling test; cat then stays empty and
    // render(n) throws from at().
    void load(const fixture::Base& b) {
        b.save(dir.path(), "A");
        ASSERT_EQ(platform::File::open(dir.file("A.sqd"), platform::Access::ReadWrite,
                                       platform::Share::DenyNone, file), 0u);
        cat = squish::ReadDeletedCatalogue(*file);
    }
    squish::ShownMail render(const squish::DeletedMail& e) {
        return squish::RenderDeletedMail(*file, e, decoders, buffer);
    }
    squish::ShownMail render(std::size_t n) { return render(cat.at(n)); }
};

// The arrival time is left at its default, which the first test expects to read 00:00:00. The
// seconds are even because a DOS time halves them: 58 is stored as 29 and comes back as 58.
fixture::Message message(std::vector<std::string> kludges, std::string text) {
    fixture::Message m;
    m.from = "K\x84the";  // Käthe in code page 850
    m.to = "All";
    m.subject = "Betreff";
    m.date = fixture::dosDate(1999, 3, 5);
    m.time = fixture::dosTime(14, 3, 58);
    m.arrDate = fixture::dosDate(1999, 3, 6);
    m.kludges = std::move(kludges);
    m.text = std::move(text);
    return m;
}

const char* layoutName(Layout l) { return l == Layout::WithNul ? "with NULs" : "without NULs"; }

TEST(Render, KludgesSeparatorAndTextInBothLayouts) {
    for (Layout l : {Layout::WithNul, Layout::NoNul}) {
        SCOPED_TRACE(layoutName(l));
        fixture::Base b(l);
        b.toss(message({"MSGID: 2:240/5 1234abcd", "CHRS: CP850 2", "TZUTC: 0100"},
                       "Hallo\r * Origin: Box (2:240/5)\rSEEN-BY: 1\r"));
        b.toss(message({}, "Nur Text\r"));
        b.remove(1);
        // The index closed up after the first removal, so number 1 is now the second mail.
        b.remove(1);
        Shown s;
        s.load(b);
        ASSERT_EQ(s.cat.size(), 2u);
        squish::ShownMail m = s.render(0);
        EXPECT_EQ(m.from, "Käthe");
        EXPECT_EQ(m.to, "All");
        EXPECT_EQ(m.subject, "Betreff");
        EXPECT_EQ(m.dateWritten, "05 Mar 1999 14:03:58");
        EXPECT_EQ(m.dateArrived, "06 Mar 1999 00:00:00");
        EXPECT_EQ(m.address, "2:240/5");
        EXPECT_EQ(m.charset, "CP850");
        EXPECT_EQ(m.kludges, (Lines{"^AMSGID: 2:240/5 1234abcd", "^ACHRS: CP850 2", "^ATZUTC: 0100"}));
        EXPECT_TRUE(m.separator);
        // A break at the end of the text yields a last empty line, which is what makes text() end
        // in a newline.
        EXPECT_EQ(m.lines, (Lines{"Hallo", " * Origin: Box (2:240/5)", "SEEN-BY: 1", ""}));
        EXPECT_EQ(m.text(), "Hallo\n * Origin: Box (2:240/5)\nSEEN-BY: 1\n");
        const std::size_t cap = s.buffer.size();

        m = s.render(1);
        EXPECT_TRUE(m.kludges.empty());
        EXPECT_FALSE(m.separator);
        // The fixture stores its fallback address 2:240/2188 in this mail's header, but a mail
        // with neither origin line nor kludges must still show "?".
        EXPECT_EQ(m.address, "?");
        EXPECT_EQ(m.lines, (Lines{"Nur Text", ""}));
        EXPECT_EQ(s.buffer.size(), cap);  // never shrinks
    }
}

// The fields and lines of mails of each charset and each way of ending a
// line, in both layouts.
TEST(Render, MailsOfEveryCharsetAndLineEnd) {
    struct Case {
        const char* what;
        fixture::Message mail;
        std::string from, subject, charset;
        Lines kludges;
        Lines lines;
    };
    auto with = [](std::string from, std::string subject, std::vector<std::string> kludges,
                   std::string text) {
        fixture::Message m = message(std::move(kludges), std::move(text));
        m.from = std::move(from);
        m.subject = std::move(subject);
        return m;
    };
    // Order matters: case i is compared with catalogue entry i. Literals such as "\xe1" "e" are
    // split because the hex escape would otherwise take in the e that follows.
    const Case cases[] = {
        {"CP866", with("\x88\xa2\xa0\xad", "\x8f\xe0\xa8\xa2\xa5\xe2", {"CHRS: CP866 2"},
                       "\x8f\xe0\xa8\xa2\xa5\xe2\r"),
         "Иван", "Привет", "CP866", {"^ACHRS: CP866 2"}, {"Привет", ""}},
        {"CP850, CR LF, LF and CR", with("J\x94rg", "Gr\x81\xe1" "e", {"MSGID: 2:240/1 0000abc1", "CHRS: CP850 2"},
                                         "Gr\x81\xe1" "e\r\nZeile 2\nZeile 3\r\rEnde"),
         "Jörg", "Grüße", "CP850", {"^AMSGID: 2:240/1 0000abc1", "^ACHRS: CP850 2"},
         {"Grüße", "Zeile 2", "Zeile 3", "", "Ende"}},
        {"UTF-8", with("Jörg", "Привет", {"CHRS: UTF-8 4"}, "Grüße\r"), "Jörg", "Привет", "UTF-8",
         {"^ACHRS: UTF-8 4"}, {"Grüße", ""}},
        {"no CHRS: code page 850", with("J\x94rg", "Test", {"MSGID: 2:240/1 0000abc2"}, "\x84\r"), "Jörg", "Test",
         "CP850", {"^AMSGID: 2:240/1 0000abc2"}, {"ä", ""}},
        {"kludges at the end of the text",
         with("A", "B", {"MSGID: 2:240/1 0000abc3"}, "Hallo\rSEEN-BY: 240/1\r\x01PATH: 240/1\r"), "A", "B", "CP850",
         {"^AMSGID: 2:240/1 0000abc3"}, {"Hallo", "SEEN-BY: 240/1", "\x01PATH: 240/1", ""}},
        {"empty text", with("A", "B", {"MSGID: 2:240/1 0000abc4"}, ""), "A", "B", "CP850", {"^AMSGID: 2:240/1 0000abc4"},
         {""}},
        {"neither kludges nor text", with("A", "B", {}, ""), "A", "B", "CP850", {}, {""}},
        {"text beyond what is shown", with("A", "B", {}, std::string(70000, 'y') + "\rz"), "A", "B", "CP850",
         {}, {std::string(squish::kShownTextBytes - 1, 'y')}},
    };
    for (Layout l : {Layout::WithNul, Layout::NoNul}) {
        fixture::Base b(l);
        for (const Case& c : cases) b.toss(c.mail);
        // Removing number 1 once per case deletes the mails in the order of the table; the cast
        // only marks the loop variable as used.
        for (const Case& c : cases) (void)c, b.remove(1);
        Shown s;
        s.load(b);
        ASSERT_EQ(s.cat.size(), std::size(cases));
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.what) + ", " + layoutName(l));
            const squish::ShownMail m = s.render(i);
            EXPECT_EQ(m.from, c.from);
            EXPECT_EQ(m.subject, c.subject);
            EXPECT_EQ(m.charset, c.charset);
            EXPECT_EQ(m.kludges, c.kludges);
            EXPECT_EQ(m.separator, !c.kludges.empty());
            EXPECT_EQ(m.lines, c.lines);
        }
    }
}

TEST(Render, LinesAndKludgeMarks) {
    // CR, LF and CR LF each count as one break, and n breaks give n + 1 lines: "\r\r\n" is a CR
    // and a CR LF, hence three empty lines.
    const std::pair<std::string, Lines> splits[] = {
        {"", {""}},
        {"a", {"a"}},
        {"a\r", {"a", ""}},
        {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
        {"a\n\rb", {"a", "", "b"}},  // LF CR: two breaks
        {"\r\r\n", {"", "", ""}},
    };
    for (const auto& [text, lines] : splits) EXPECT_EQ(squish::SplitLines(text), lines) << text;
    // The mark is replaced wherever it stands, not just at the start of a line.
    EXPECT_EQ(squish::ShowKludgeMarks("\x01PATH: 1\x01x"), "^APATH: 1^Ax");
}

// Both origin lines put the address at the same column, so bytes left from the 13 characters of
// the first could lengthen the 5 of the second, for example to "1:2/3/2188.12".
TEST(Render, ShorterAddressAfterALongerOne) {
    fixture::Base b;
    b.toss(message({}, " * Origin: A (2:240/2188.12)\r"));
    b.toss(message({}, " * Origin: B (1:2/3)\r"));
    b.remove(1);
    b.remove(1);
    Shown s;
    s.load(b);
    EXPECT_EQ(s.render(0).address, "2:240/2188.12");
    EXPECT_EQ(s.render(1).address, "1:2/3");
}

// Only the shown part of a long text is read, and its origin line beyond
// that still gives the address.
TEST(Render, LongTextIsCutAndNulOnlyControlShowsNothing) {
    fixture::Base b(Layout::WithNul);
    b.toss(message({}, std::string(70000, 'x') + "\r * Origin: Fern (2:240/9)\r"));
    // The explicit length 7 is needed: built from the bare literal, the string would end at the
    // first NUL and be empty.
    b.toss(message({}, std::string("\0\0\0Text", 7)));
    b.remove(1);
    b.remove(1);
    Shown s;
    s.load(b);
    squish::ShownMail m = s.render(0);
    // The cut comes before the first line break, so there is one line and no empty one after it.
    EXPECT_EQ(m.lines, Lines{std::string(squish::kShownTextBytes - 1, 'x')});
    EXPECT_EQ(m.address, "2:240/9");
    // The buffer holds the message header and the shown text; finding the origin line some 70,000
    // bytes in must not make it grow.
    EXPECT_EQ(s.buffer.size(), squish::XMSG::kSize + squish::kShownTextBytes - 1);
    m = s.render(1);
    // remove() zeroed clen in the frame, so this length has to come from the stored bytes: the
    // three leading NULs count as control information.
    EXPECT_EQ(s.cat[1].controlLength, 3u);
    EXPECT_TRUE(m.kludges.empty());
    EXPECT_FALSE(m.separator);
    EXPECT_EQ(m.lines, Lines{"Text"});
    EXPECT_EQ(s.buffer.size(), squish::XMSG::kSize + squish::kShownTextBytes - 1);
}

TEST(Render, DamagedEntryShowsWhatCanBeRead) {
    fixture::Base b;
    b.toss(message({"PID: X"}, "Text\r"));
    b.remove(1);
    Shown s;
    s.load(b);
    squish::DeletedMail e = s.cat[0];
    e.usedLength = 0x7FFFFFF;  // a stale or damaged entry reaching beyond the file
    e.controlLength = 0x7FFFFF;
    e.originOffset = 0xFFFFFF00;
    e.originLength = 22;
    squish::ShownMail m = s.render(e);
    EXPECT_EQ(m.kludges, Lines{"^APID: X"});  // the rest of the frame as control information
    EXPECT_EQ(m.lines, Lines{""});
    // An origin line that is recorded but cannot be read gives an empty address, not the "?" of a
    // mail without one.
    EXPECT_EQ(m.address, "");
    // The entry claims about 128 MiB; the buffer must stay within what the file really holds.
    EXPECT_LE(s.buffer.size(), testutil::readAll(s.dir.file("A.sqd")).size());

    // The same damage with the control length left intact: now the text can be told from the
    // kludges again.
    e = s.cat[0];
    e.usedLength = 0x7FFFFFF;
    e.originOffset = 0xFFFFFF00;
    e.originLength = 22;
    m = s.render(e);
    EXPECT_EQ(m.lines, (Lines{"Text", ""}));
    EXPECT_EQ(m.address, "");
}

// The file ends inside the frame (an entry of an older, longer file): what
// is left shows, the rest reads as NUL.
TEST(Render, FrameCutByTheEndOfTheFile) {
    for (Layout l : {Layout::WithNul, Layout::NoNul}) {
        SCOPED_TRACE(layoutName(l));
        fixture::Base b(l);
        b.toss(message({"MSGID: 2:240/5 0000abcd"}, "Erste Zeile\rZweite Zeile\r * Origin: X (2:240/5)\r"));
        b.remove(1);
        Shown s;
        s.load(b);
        // Taken while the file is whole; the renders below use this entry against ever shorter
        // files.
        const squish::DeletedMail e = s.cat.at(0);
        // Frame header, message header and control information precede the text, so a cut can be
        // placed to the byte: text + 5 keeps just "Erste".
        const std::uint64_t data = e.frameOffset + std::uint64_t{squish::SQHDR::kSize};
        const std::uint64_t text = data + squish::XMSG::kSize + e.controlLength;
        struct Cut {
            std::uint64_t at;
            std::string from;
            Lines kludges, lines;
        };
        // The sizes fall from cut to cut because the file is not restored in between; a larger
        // size later would lengthen it without bringing the lost bytes back.
        const Cut cuts[] = {
            {text + 5, "Käthe", {"^AMSGID: 2:240/5 0000abcd"}, {"Erste"}},
            {data + squish::XMSG::kFromOfs + 2, "Kä", {}, {""}},
            {e.frameOffset, "", {}, {""}},
        };
        for (const Cut& c : cuts) {
            SCOPED_TRACE(c.at);
            ASSERT_EQ(s.file->setSize(c.at), 0u);
            const squish::ShownMail m = s.render(e);
            EXPECT_EQ(m.from, c.from);
            EXPECT_EQ(m.kludges, c.kludges);
            EXPECT_EQ(m.lines, c.lines);
            // The origin line lies behind each cut. The address stays empty even at the first,
            // where the MSGID kludge naming 2:240/5 still shows.
            EXPECT_EQ(m.address, "");
        }
    }
}

}  // namespace
