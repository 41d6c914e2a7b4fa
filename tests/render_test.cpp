// SPDX-License-Identifier: GPL-3.0-or-later
// The preview's display fields, read back from real bases.
#include <gtest/gtest.h>

#include "preview/render.h"
#include "tests/support/fixture.h"
#include "tests/support/testutil.h"

using fixture::Layout;

namespace {

struct Shown {
    testutil::TempDir dir;
    std::unique_ptr<platform::File> file;
    std::vector<squish::DeletedMail> cat;
    void load(const fixture::Base& b) {
        b.save(dir.path(), "A");
        ASSERT_EQ(platform::File::open(dir.file("A.sqd"), platform::Access::ReadWrite,
                                       platform::Share::DenyNone, file), 0u);
        cat = squish::ReadDeletedCatalogue(*file);
    }
};

fixture::Message message(std::vector<std::string> kludges, std::string text) {
    fixture::Message m;
    m.from = "Käthe";
    m.to = "All";
    m.subject = "Betreff";
    m.date = fixture::dosDate(1999, 3, 5);
    m.time = fixture::dosTime(14, 3, 58);
    m.arrDate = fixture::dosDate(1999, 3, 6);
    m.kludges = std::move(kludges);
    m.text = std::move(text);
    return m;
}

TEST(Render, KludgesSeparatorAndBodyInBothLayouts) {
    const std::string sep = "\r" + std::string(60, '-') + "\r";
    for (Layout l : {Layout::WithNul, Layout::NoNul}) {
        SCOPED_TRACE(l == Layout::WithNul ? "with NUL" : "without NUL");
        fixture::Base b(l);
        b.toss(message({"MSGID: 2:240/5 1234abcd", "CHRS: CP850 2", "TZUTC: 0100"},
                       "Hallo\r * Origin: Box (2:240/5)\rSEEN-BY: 1\r"));
        b.toss(message({}, "Nur Text\r"));
        b.remove(1);
        b.remove(1);
        Shown s;
        s.load(b);
        ASSERT_EQ(s.cat.size(), 2u);
        preview::DisplayBuffers buf;
        preview::RenderedMail r;
        preview::RenderDeletedMail(*s.file, preview::MailRef::from(s.cat[0]), buf, r);
        EXPECT_EQ(r.from, "Käthe");  // the bytes as stored; the dialog decodes them
        EXPECT_EQ(r.dateWritten, "05 Mar 1999 14:03:58");
        EXPECT_EQ(r.dateArrived, "06 Mar 1999 00:00:00");
        EXPECT_EQ(r.address, "2:240/5");
        EXPECT_EQ(r.charset, "CP850");
        EXPECT_EQ(r.kludgeText, "\x01MSGID: 2:240/5 1234abcd\r\x01" "CHRS: CP850 2\r\x01TZUTC: 0100" + sep);
        EXPECT_EQ(r.bodyText, "\rHallo\r * Origin: Box (2:240/5)\rSEEN-BY: 1\r");
        const std::size_t cap = buf.kludgeCapacity();

        preview::RenderDeletedMail(*s.file, preview::MailRef::from(s.cat[1]), buf, r);
        EXPECT_EQ(r.kludgeText, "");
        EXPECT_EQ(r.address, "?");
        EXPECT_EQ(r.bodyText, "\rNur Text\r");
        EXPECT_EQ(buf.kludgeCapacity(), cap);  // never shrinks
    }
}

TEST(Render, ShorterAddressAfterALongerOne) {
    fixture::Base b;
    b.toss(message({}, " * Origin: A (2:240/2188.12)\r"));
    b.toss(message({}, " * Origin: B (1:2/3)\r"));
    b.remove(1);
    b.remove(1);
    Shown s;
    s.load(b);
    preview::DisplayBuffers buf;
    preview::RenderedMail r;
    preview::RenderDeletedMail(*s.file, preview::MailRef::from(s.cat[0]), buf, r);
    EXPECT_EQ(r.address, "2:240/2188.12");
    preview::RenderDeletedMail(*s.file, preview::MailRef::from(s.cat[1]), buf, r);
    EXPECT_EQ(r.address, "1:2/3");
}

TEST(Render, LongTextIsCutAndNulOnlyControlShowsNothing) {
    fixture::Base b(Layout::WithNul);
    b.toss(message({}, std::string(70000, 'x')));
    fixture::Message m = message({}, std::string("\0\0\0Text", 7));
    b.toss(m);
    b.remove(1);
    b.remove(1);
    Shown s;
    s.load(b);
    preview::DisplayBuffers buf;
    preview::RenderedMail r;
    preview::RenderDeletedMail(*s.file, preview::MailRef::from(s.cat[0]), buf, r);
    EXPECT_EQ(r.bodyText.size(), preview::kBodyShown);
    EXPECT_EQ(buf.bodyCapacity(), 70000u + 1 + 2);
    preview::RenderDeletedMail(*s.file, preview::MailRef::from(s.cat[1]), buf, r);
    EXPECT_EQ(s.cat[1].controlLength, 3u);
    EXPECT_EQ(r.kludgeText, "");
    EXPECT_EQ(r.bodyText, "\rText");
    EXPECT_EQ(buf.bodyCapacity(), 70000u + 1 + 2);
}

TEST(Render, DamagedEntryShowsWhatCanBeRead) {
    fixture::Base b;
    b.toss(message({"PID: X"}, "Text\r"));
    b.remove(1);
    Shown s;
    s.load(b);
    squish::DeletedMail e = s.cat[0];
    e.usedLength = 0x7FFFFFF;  // a stale or damaged entry reaching beyond the file
    e.originOffset = 0xFFFFFF00;
    e.originLength = 22;
    preview::DisplayBuffers buf;
    preview::RenderedMail r;
    preview::RenderDeletedMail(*s.file, preview::MailRef::from(e), buf, r);
    EXPECT_EQ(r.bodyText, "\rText\r");
    EXPECT_EQ(r.address, "");
}

}  // namespace
