// SPDX-License-Identifier: GPL-3.0-or-later
// The preview dialog run by the real main window against real bases:
// what it shows, its navigation, its undelete and how it shares the data
// file with the rest of the program.
#include <QFontInfo>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <filesystem>

#include "undelete_support.h"

using namespace gui;
using platform::ui::CmdSource;
using platform::ui::DlgMsg;
using platform::ui::MB_ERROR;
using platform::ui::MB_INFORMATION;
using platform::ui::MB_MOVEABLE;
using platform::ui::MB_OK;
using platform::ui::MB_OKCANCEL;
using platform::ui::MB_WARNING;
using platform::ui::MBID_CANCEL;
using platform::ui::MBID_OK;
using platform::ui::WA_ERROR;
using platform::ui::WA_NOTE;

namespace {

class Preview : public UndeleteHarness {
protected:
    // Area "a" saved, the program started, "a" listed and rows selected.
    void startWith(const AreaFiles& a, const std::vector<int>& rows) {
        a.save(mail.path(), "a");
        writeSettings(mailDir());
        if (!prog) start();
        command(ids::MI_RESTART);
        list("a");
        select(rows);
    }
    QByteArray storedPosition() {
        return platform::ui::QueryProfileData(Str(ids::STR_TITLE), Str(ids::STR_KEY_PREV));
    }
    bool fileIsFree(const std::string& path) {
        std::unique_ptr<platform::File> f;
        return platform::File::open(path, platform::Access::Read, platform::Share::DenyReadWrite,
                                    f) == platform::NO_ERROR;
    }
};

fixture::Message Mail(std::string from, std::string subject, std::vector<std::string> kludges,
                      std::string text) {
    fixture::Message m;
    m.from = std::move(from);
    m.to = "Alle";
    m.subject = std::move(subject);
    m.date = fixture::dosDate(1999, 3, 5);
    m.time = fixture::dosTime(14, 3, 58);
    m.arrDate = fixture::dosDate(1999, 3, 6);
    m.kludges = std::move(kludges);
    m.text = std::move(text);
    return m;
}

const QString kSeparator = QString(60, u'-');

}  // namespace

TEST_F(Preview, DialogAsLoaded) {
    const AreaFiles a(Samples(4), {1, 2, 3});
    startWith(a, {0});
    openPreview();
    platform::ui::Dialog& d = *preview();
    EXPECT_EQ(d.windowTitle(), Title(ids::STR_SFX_PREVIEW));
    EXPECT_FALSE(d.isModal());
    EXPECT_TRUE(main().isEnabled());
    for (int id : {ids::EF_PV_FROM, ids::EF_PV_ADDRESS, ids::EF_PV_WRITTEN, ids::EF_PV_TO,
                   ids::EF_PV_TO_ADDRESS, ids::EF_PV_ARRIVED, ids::EF_PV_SUBJECT}) {
        auto* f = d.control<QLineEdit>(id);
        EXPECT_TRUE(f->isReadOnly()) << id;
        EXPECT_EQ(f->palette().color(QPalette::Base), QColor(204, 204, 204)) << id;
    }
    EXPECT_EQ(d.control<QLineEdit>(ids::EF_PV_FROM)->maxLength(), 36);
    EXPECT_EQ(d.control<QLineEdit>(ids::EF_PV_TO)->maxLength(), 36);
    EXPECT_EQ(d.control<QLineEdit>(ids::EF_PV_SUBJECT)->maxLength(), 72);
    EXPECT_EQ(field(ids::EF_PV_TO_ADDRESS), "");
    auto* mle = d.control<QPlainTextEdit>(ids::MLE_PV_TEXT);
    EXPECT_TRUE(mle->isReadOnly());
    EXPECT_EQ(mle->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(mle->tabChangesFocus());
    EXPECT_TRUE(QFontInfo(mle->font()).fixedPitch());
    EXPECT_TRUE(d.control<QPushButton>(ids::PB_PV_UNDELETE)->isDefault());
    // No stored position: centred.
    EXPECT_TRUE(storedPosition().isEmpty());
    const QRect screen = d.screen()->geometry();
    EXPECT_EQ(d.x(), (screen.width() - d.width()) / 2);
    EXPECT_EQ(d.y(), (screen.height() - d.height()) / 2);
    // The preview does not take busy.
    EXPECT_TRUE(idle());
}

// The selected rows in list order, whatever order they were selected in,
// and the navigation rules.
TEST_F(Preview, StepsThroughTheSelection) {
    const AreaFiles a(Samples(8), {2, 4, 6, 1, 8, 7});
    startWith(a, {4, 0, 5, 2, 3});
    const QStringList from = listedFrom();
    const int order[] = {0, 2, 3, 4, 5};  // the rows the preview holds, in its order
    openPreview();
    struct Step {
        int command;  // 0: as opened
        int position;
        std::vector<bool> nav;  // |<< << >> >>|
    };
    const Step steps[] = {
        {0, 0, {false, false, true, true}},
        {ids::PB_PV_NEXT, 1, {true, true, true, true}},
        {ids::PB_PV_LAST, 4, {true, true, false, false}},
        {ids::PB_PV_PREV, 3, {true, true, true, true}},
        {ids::PB_PV_FIRST, 0, {false, false, true, true}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        if (s.command) press(s.command);
        EXPECT_EQ(field(ids::EF_PV_FROM), from[order[s.position]]);
        EXPECT_EQ(navButtons(), s.nav);
    }
}

TEST_F(Preview, OneSelectedMailDisablesTheNavigation) {
    const AreaFiles a(Samples(3), {1, 2});
    startWith(a, {1});
    openPreview();
    EXPECT_EQ(navButtons(), (std::vector<bool>{false, false, false, false}));
}

// Kludge lines with a visible 0x01 and the separator, the texts decoded with
// the message's charset, every CR a line break, the address of each message
// alone, and at most 64000 bytes of text.
TEST_F(Preview, ShowsTheMessage) {
    struct Case {
        fixture::Message mail;
        QString from, subject, address, text;
    };
    const std::vector<Case> cases = {
        {Mail("J\x94rg", "Gr\x81\xe1" "e",
              {"MSGID: 2:240/2188.12 1234abcd", "CHRS: CP850 2", "TZUTC: 0100"},
              "Hallo \x84\x94\x81\r * Origin: Box (2:240/2188.12)\r"),
         "Jörg", "Grüße", "2:240/2188.12",
         "^AMSGID: 2:240/2188.12 1234abcd\n^ACHRS: CP850 2\n^ATZUTC: 0100\n" + kSeparator +
             "\n\nHallo äöü\n * Origin: Box (2:240/2188.12)\n"},
        {Mail("\x88\xa2\xa0\xad", "\x8f\xe0\xa8\xa2\xa5\xe2", {"CHRS: CP866 2"},
              "\x8f\xe0\xa8\xa2\xa5\xe2\r * Origin: X (1:2/3)\r"),
         "Иван", "Привет", "1:2/3",
         "^ACHRS: CP866 2\n" + kSeparator + "\n\nПривет\n * Origin: X (1:2/3)\n"},
        {Mail("Ohne", "Kludges", {}, "Nur Text\r\nZweite Zeile"), "Ohne", "Kludges", "?",
         "\nNur Text\nZweite Zeile"},
        {Mail("Lang", "Text", {}, std::string(70000, 'x')), "Lang", "Text", "?",
         "\n" + QString(63999, u'x')},
    };
    std::vector<fixture::Message> mails;
    std::vector<int> all;
    for (const Case& c : cases) mails.push_back(c.mail);
    for (int i = 1; i <= static_cast<int>(cases.size()); ++i) all.push_back(i);
    for (fixture::Layout layout : {fixture::Layout::WithNul, fixture::Layout::NoNul}) {
    SCOPED_TRACE(layout == fixture::Layout::NoNul ? "without NULs" : "with NULs");
    closePreview();
    const AreaFiles a(mails, all, 0, layout);
    startWith(a, {0, 1, 2, 3});
    openPreview();
    QString first;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) press(ids::PB_PV_NEXT);
        const Case& c = cases[i];
        EXPECT_EQ(field(ids::EF_PV_FROM), c.from);
        EXPECT_EQ(field(ids::EF_PV_TO), "Alle");
        EXPECT_EQ(field(ids::EF_PV_SUBJECT), c.subject);
        EXPECT_EQ(field(ids::EF_PV_ADDRESS), c.address);
        EXPECT_EQ(field(ids::EF_PV_WRITTEN), "05 Mar 1999 14:03:58");
        EXPECT_EQ(field(ids::EF_PV_ARRIVED), "06 Mar 1999 00:00:00");
        EXPECT_EQ(text(), c.text);
        if (i == 0) first = text();
    }
    press(ids::PB_PV_FIRST);
    EXPECT_EQ(text(), first);
    }
}

// Stored without NULs, the first text line is glued to the last kludge: the
// preview splits it as the writing tool did, and says so where it can only
// guess.
TEST_F(Preview, GluedLastKludge) {
    const std::vector<fixture::Message> mails = {
        Mail("Bernd", "Live", {"MSGID: 2:240/1 00000001", "NOTE: known"}, "Hi\r"),
        Mail("Hans", "GoldED", {"MSGID: 2:240/2 00000002", "PID: GoldED+/LNX 1.1.5-b20070503"},
             "Hallo Bernd,\r"),
        Mail("Hans", "Note", {"MSGID: 2:240/3 00000003", "NOTE: known"}, "Text beginnt hier.\r"),
        Mail("Hans", "Codepage", {"MSGID: 2:240/4 00000004", "CODEPAGE: CP850"}, "Gru\xe1\r"),
    };
    const AreaFiles a(mails, {2, 3, 4}, 0, fixture::Layout::NoNul);
    startWith(a, {0, 1, 2});
    openPreview();
    EXPECT_EQ(text(), "^AMSGID: 2:240/2 00000002\n^APID: GoldED+/LNX 1.1.5-b20070503\n" + kSeparator +
                          "\n\nHallo Bernd,\n");
    press(ids::PB_PV_NEXT);
    EXPECT_EQ(text(), "^AMSGID: 2:240/3 00000003\n^ANOTE: known\n" + kSeparator + "\n\nText beginnt hier.\n");
    press(ids::PB_PV_NEXT);
    EXPECT_EQ(text(), Str(ids::STR_SPLIT_UNCERTAIN) + "\n^AMSGID: 2:240/4 00000004\n^ACODEPAGE: CP850Gruß\n" +
                          kSeparator + "\n\n\n");
}

// Undeleting the shown mail: it leaves the preview, the list and the free
// chain; the preview shows the entry before it (or the new first one) and
// closes with its last entry.
TEST_F(Preview, UndeleteRemovesTheShownEntry) {
    struct Case {
        const char* name;
        int selected;  // rows 0.. of six deleted mails
        int shown;
        int shownAfter;  // original row, -1: the preview closed
        std::vector<bool> nav;
    };
    const Case cases[] = {
        {"one", 1, 0, -1, {}},
        {"five, third", 5, 2, 1, {true, true, true, true}},
        {"five, first", 5, 0, 1, {false, false, true, true}},
        {"five, last", 5, 4, 3, {true, true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AreaFiles a(Samples(8), {1, 3, 4, 5, 6, 8});
        std::vector<int> rows;
        for (int r = 0; r < c.selected; ++r) rows.push_back(r);
        startWith(a, rows);
        const QStringList from = listedFrom();
        openPreview();
        for (int i = 0; i < c.shown; ++i) press(ids::PB_PV_NEXT);
        ASSERT_EQ(field(ids::EF_PV_FROM), from[c.shown]);
        events.clear();
        press(ids::PB_PV_UNDELETE);

        EXPECT_TRUE(events.empty());
        QStringList left = from;
        left.removeAt(c.shown);
        EXPECT_EQ(listedFrom(), left);
        EXPECT_EQ(cnrTitle(), titleWith("a", 5));
        if (c.shownAfter < 0) {
            EXPECT_EQ(preview(), nullptr);
            EXPECT_EQ(previewsOpen(), 0);
            EXPECT_FALSE(storedPosition().isEmpty());
            EXPECT_TRUE(fileIsFree(mail.file("a.sqd")));
        } else {
            ASSERT_NE(preview(), nullptr);
            EXPECT_EQ(field(ids::EF_PV_FROM), from[c.shownAfter]);
            EXPECT_EQ(navButtons(), c.nav);
            closePreview();
        }
        testutil::expectBase(mail.path(), "a", a.liveWith({c.shown}));
    }
}

// From the preview, a refused undelete leaves the preview on its message
// and the base as it was.
TEST_F(Preview, UndeleteRefused) {
    struct Case {
        const char* what;
        std::uint32_t maxMsg;
        std::function<std::shared_ptr<void>(AreaFiles&)> before;  // what it returns is held
        QString text;
        unsigned style;
        bool ownedByPreview;
    };
    const Case cases[] = {
        {"index held by another program", 0,
         [&](AreaFiles&) -> std::shared_ptr<void> {
             std::unique_ptr<platform::File> f;
             EXPECT_EQ(platform::File::open(mail.file("a.sqi"), platform::Access::Read,
                                            platform::Share::DenyReadWrite, f),
                       platform::NO_ERROR);
             return std::shared_ptr<platform::File>(std::move(f));
         },
         "a" + Str(ids::STR_AREA_LOCKED), MB_OK | MB_ERROR, false},
        {"mail software at work", 0,
         [&](AreaFiles&) -> std::shared_ptr<void> {
             auto lock = std::make_shared<testutil::MailSoftwareLock>(mail.file("a.sqd"));
             EXPECT_TRUE(lock->locked());
             return lock;
         },
         "a" + Str(ids::STR_AREA_LOCKED), MB_OK | MB_ERROR, false},
        {"limit reached, not raised", 2, [](AreaFiles&) { return std::shared_ptr<void>(); },
         Str(ids::STR_RAISE_LIMIT), MB_OKCANCEL | MB_INFORMATION, true},
        {"frame reused since the listing", 0,
         [&](AreaFiles& a) {
             fixture::Message small = Mail("Neu", "klein", {}, "x\r");
             a.base.toss(small, /*reuseFree=*/true);
             a.save(mail.path(), "a");
             return std::shared_ptr<void>();
         },
         "", MB_OK | MB_WARNING, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AreaFiles a(Samples(4), {1, 3}, c.maxMsg);
        startWith(a, {0, 1});
        const QString date = row(0)[0];
        openPreview();
        const QString shown = field(ids::EF_PV_FROM);
        std::shared_ptr<void> held = c.before(a);
        const auto sqd = Bytes(mail.file("a.sqd"));
        events.clear();
        answers = {MBID_CANCEL};
        press(ids::PB_PV_UNDELETE);
        answers.clear();
        held.reset();

        ASSERT_EQ(boxes().size(), 1u);
        const Event box = boxes()[0];
        EXPECT_EQ(box.text, c.text.isEmpty() ? "a: " + date + Str(ids::STR_UNDELETE_SKIPPED) : c.text);
        EXPECT_EQ(box.title, Title(ids::STR_SFX_UNDELETE));
        EXPECT_EQ(box.style, static_cast<int>(c.style | MB_MOVEABLE));
        EXPECT_EQ(box.owner.data(), c.ownedByPreview ? static_cast<QWidget*>(preview())
                                                     : static_cast<QWidget*>(&main()));
        ASSERT_NE(preview(), nullptr);
        EXPECT_EQ(field(ids::EF_PV_FROM), shown);
        EXPECT_EQ(Bytes(mail.file("a.sqd")), sqd);
        EXPECT_EQ(cnr().recordCount(), 2u);
        EXPECT_EQ(app().busy, 0);
        // Still the preview's: nobody else gets the file exclusively.
        EXPECT_FALSE(fileIsFree(mail.file("a.sqd")));
        // And its next undelete works.
        if (c.maxMsg != 0) answers = {MBID_OK};
        if (!c.text.isEmpty()) press(ids::PB_PV_UNDELETE);
        answers.clear();
        closePreview();
        if (!c.text.isEmpty()) {
            EXPECT_EQ(cnr().recordCount(), 1u);
            testutil::expectBase(mail.path(), "a", a.liveWith({0}));
        }
    }
}

TEST_F(Preview, FullBaseRaisedFromThePreview) {
    AreaFiles a(Samples(4), {1, 3}, 2);
    startWith(a, {0, 1});
    openPreview();
    QWidget* owner = nullptr;
    onBox = [&](const Event& e) { owner = e.owner; };
    answers = {MBID_OK};
    press(ids::PB_PV_UNDELETE);
    EXPECT_EQ(owner, preview());
    EXPECT_EQ(header("a").max_msg, 3u);
    closePreview();
    testutil::expectBase(mail.path(), "a", a.liveWith({0}));
}

// The shown mail is back while the filter hides its row: the row leaves the
// list all the same, which must not offer it for another undelete.
TEST_F(Preview, UndeleteOfAMailTheFilterHides) {
    AreaFiles a(Samples(4), {1, 3});
    startWith(a, {0});
    openPreview();
    cnr().setFilterText(row(1)[1]);
    ASSERT_TRUE(WaitFor([&] { return cnr().recordCount() == 1u; }, 5000));
    press(ids::PB_PV_UNDELETE);
    EXPECT_EQ(preview(), nullptr);  // its only mail is back
    EXPECT_EQ(cnr().totalRecordCount(), 1u);
    EXPECT_EQ(app().listView->recordCount, 1);
    testutil::expectBase(mail.path(), "a", a.liveWith({0}));
}

// Closing the preview while its undelete waits for an answer: the job goes
// on through the data file, which closes once the job is done with it.
TEST_F(Preview, ClosedWhileItsUndeleteRuns) {
    AreaFiles a(Samples(4), {1, 3}, 2);
    startWith(a, {0, 1});
    openPreview();
    onBox = [&](const Event&) { preview()->send({DlgMsg::Close}); };
    answers = {MBID_OK};
    press(ids::PB_PV_UNDELETE);
    EXPECT_EQ(preview(), nullptr);
    EXPECT_EQ(cnr().recordCount(), 1u);
    testutil::expectBase(mail.path(), "a", a.liveWith({0}));
    EXPECT_TRUE(fileIsFree(mail.file("a.sqd")));
}

// Two clicks on "Entlöschen" before the job runs start one job.
TEST_F(Preview, SecondClickStartsNoSecondJob) {
    AreaFiles a(Samples(5), {1, 2, 4});
    startWith(a, {0, 1, 2});
    const QStringList from = listedFrom();
    openPreview();
    preview()->sendCommand(ids::PB_PV_UNDELETE, CmdSource::PushButton);
    preview()->sendCommand(ids::PB_PV_UNDELETE, CmdSource::PushButton);
    ASSERT_TRUE(WaitFor([&] { return idle(); }));
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(field(ids::EF_PV_FROM), from[1]);
    closePreview();
    testutil::expectBase(mail.path(), "a", a.liveWith({0}));
}

TEST_F(Preview, ButtonsDoNothingWhileAWorkerRuns) {
    AreaFiles a(Samples(4), {1, 2, 3});
    startWith(a, {0, 1, 2});
    openPreview();
    const QString shown = field(ids::EF_PV_FROM);
    const auto sqd = Bytes(mail.file("a.sqd"));
    app().busy = 1;  // as a running worker holds it
    for (int id : {ids::PB_PV_NEXT, ids::PB_PV_LAST, ids::PB_PV_UNDELETE})
        preview()->sendCommand(id, CmdSource::PushButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(platform::ui::RunningThreads(), 0);
    EXPECT_EQ(field(ids::EF_PV_FROM), shown);
    EXPECT_EQ(navButtons(), (std::vector<bool>{false, false, true, true}));
    app().busy = 0;
    EXPECT_EQ(Bytes(mail.file("a.sqd")), sqd);
    EXPECT_TRUE(events.empty());
}

TEST_F(Preview, UndeleteThatCannotStart) {
    AreaFiles a(Samples(4), {1, 2});
    startWith(a, {0, 1});
    openPreview();
    const QString shown = field(ids::EF_PV_FROM);
    events.clear();
    platform::ui::FailThreadStarts(1);
    press(ids::PB_PV_UNDELETE);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].style, WA_NOTE);
    EXPECT_EQ(events[1].text, Str(ids::STR_BUSY));
    EXPECT_EQ(events[1].title, Title(ids::STR_SFX_PREVIEW));
    EXPECT_EQ(events[1].style, static_cast<int>(MB_OK | MB_INFORMATION | MB_MOVEABLE));
    EXPECT_EQ(app().busy, 0);
    EXPECT_EQ(field(ids::EF_PV_FROM), shown);
    // The next click works.
    press(ids::PB_PV_UNDELETE);
    closePreview();
    testutil::expectBase(mail.path(), "a", a.liveWith({0}));
}

// The preview keeps its own copies: the list may be rebuilt for another
// area or emptied while it is open, and its undelete then leaves that list
// alone.
TEST_F(Preview, OutlivesTheListing) {
    const AreaFiles a(Samples(6), {1, 3, 5});
    // Area b has its deleted mails in the same frames as a, under other names.
    std::vector<fixture::Message> other = a.msgs;
    for (fixture::Message& m : other) std::reverse(m.from.begin(), m.from.end());
    const AreaFiles b(other, {1, 3, 5});
    b.save(mail.path(), "b");
    startWith(a, {0, 1, 2});
    const QStringList aFrom = listedFrom();
    openPreview();
    list("b");
    ASSERT_EQ(cnr().recordCount(), 3u);
    select({0});
    const QStringList bFrom = listedFrom();
    const auto bBytes = Bytes(mail.file("b.sqd"));
    press(ids::PB_PV_NEXT);
    EXPECT_EQ(field(ids::EF_PV_FROM), aFrom[1]);
    press(ids::PB_PV_UNDELETE);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(field(ids::EF_PV_FROM), aFrom[0]);
    EXPECT_EQ(listedFrom(), bFrom);
    EXPECT_EQ(selectedRows(), std::vector<int>{0});
    EXPECT_EQ(cnrTitle(), titleWith("b", 3));
    EXPECT_EQ(Bytes(mail.file("b.sqd")), bBytes);
    // A rescan empties the list; the preview still shows its mails.
    command(ids::MI_RESTART);
    EXPECT_EQ(cnr().recordCount(), 0u);
    press(ids::PB_PV_LAST);
    EXPECT_EQ(field(ids::EF_PV_FROM), aFrom[2]);
    closePreview();
    testutil::expectBase(mail.path(), "a", a.liveWith({1}));
}

// The preview holds its area's data file, which the exclusive opens of the
// listing and of the main window's undelete would find locked: they close
// the preview of their area first and do their work, never reporting the
// area locked by another process.
TEST_F(Preview, GivesWayToTheMainWindowsWorkOnItsArea) {
    const AreaFiles a(Samples(5), {1, 2, 4});
    startWith(a, {0, 1});
    openPreview();
    events.clear();
    command(ids::PB_UNDELETE);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(preview(), nullptr);
    EXPECT_EQ(cnr().recordCount(), 1u);
    testutil::expectBase(mail.path(), "a", a.liveWith({0, 1}));
    select({0});
    openPreview();
    events.clear();
    command(ids::PB_SHOW_DELETED);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(preview(), nullptr);
    EXPECT_EQ(cnr().recordCount(), 1u);
}

TEST_F(Preview, SecondPreviewBringsTheOpenOneForward) {
    const AreaFiles a(Samples(4), {1, 2, 3});
    startWith(a, {0, 1});
    openPreview();
    platform::ui::Dialog* first = preview();
    press(ids::PB_PV_NEXT);
    cnr().selectRow(cnr().sourceRow(2), true);
    // Enter in the list, then the button.
    main().send({DlgMsg::Control, ids::CNR_MAILS, platform::ui::CN_ENTER});
    ASSERT_TRUE(WaitFor([&] { return idle(); }));
    command(ids::PB_PREVIEW);
    EXPECT_EQ(preview(), first);
    EXPECT_EQ(previewsOpen(), 1);
    EXPECT_EQ(navButtons(), (std::vector<bool>{true, true, false, false}));
}

TEST_F(Preview, OpensNothingWithoutASelectedMail) {
    const AreaFiles a(Samples(3), {1, 2});
    startWith(a, {});
    command(ids::PB_PREVIEW);
    EXPECT_EQ(preview(), nullptr);
    EXPECT_EQ(previewsOpen(), 0);
    EXPECT_TRUE(events.empty());
}

TEST_F(Preview, OpenFailures) {
    struct Case {
        const char* what;
        std::function<void(std::unique_ptr<platform::File>&)> before;
        int textId;
    };
    const Case cases[] = {
        {"held exclusively",
         [&](std::unique_ptr<platform::File>& f) {
             ASSERT_EQ(platform::File::open(mail.file("a.sqd"), platform::Access::Read,
                                            platform::Share::DenyReadWrite, f),
                       platform::NO_ERROR);
         },
         ids::STR_AREA_LOCKED},
        {"removed", [&](std::unique_ptr<platform::File>&) { std::filesystem::remove(mail.file("a.sqd")); },
         ids::STR_AREA_OPEN_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AreaFiles a(Samples(3), {1, 2});
        startWith(a, {0});
        std::unique_ptr<platform::File> held;
        c.before(held);
        events.clear();
        command(ids::PB_PREVIEW);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].style, WA_ERROR);
        EXPECT_EQ(events[1].text, "a" + Str(c.textId));
        EXPECT_EQ(events[1].title, Title(ids::STR_SFX_PREVIEW));
        EXPECT_EQ(events[1].style, static_cast<int>(MB_OK | MB_ERROR | MB_MOVEABLE));
        EXPECT_EQ(events[1].owner.data(), &main());
        EXPECT_EQ(previewsOpen(), 0);
    }
}

// Closed by "Abbruch", the window system or Esc: the data file is free at
// once; the first two keep the position for the next preview.
TEST_F(Preview, ClosingLetsGoOfTheFile) {
    struct Case {
        const char* how;
        std::function<void(platform::ui::Dialog&)> close;
        bool stored;
    };
    const Case cases[] = {
        {"Abbruch", [](platform::ui::Dialog& d) { d.sendCommand(ids::PB_PV_CANCEL, CmdSource::PushButton); },
         true},
        {"window system", [](platform::ui::Dialog& d) { d.close(); }, true},
        {"Esc", [](platform::ui::Dialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, false},
    };
    const AreaFiles a(Samples(3), {1, 2});
    startWith(a, {0, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        platform::ui::WriteProfileData(Str(ids::STR_TITLE), Str(ids::STR_KEY_PREV), {});
        openPreview();
        preview()->move(37, 41);
        c.close(*preview());
        EXPECT_EQ(preview(), nullptr);
        EXPECT_TRUE(fileIsFree(mail.file("a.sqd")));
        EXPECT_EQ(!storedPosition().isEmpty(), c.stored);
        if (c.stored) {
            openPreview();
            EXPECT_EQ(preview()->pos(), QPoint(37, 41));
            press(ids::PB_PV_CANCEL);
        }
    }
}

TEST_F(Preview, HelpShowsPanel400) {
    static std::vector<int> panels;
    panels.clear();
    const AreaFiles a(Samples(3), {1});
    startWith(a, {0});
    openPreview();
    const HelpHooks saved = Help();
    Help().display = [](AppState&, int panel) { panels.push_back(panel); };
    press(ids::PB_PV_HELP);
    Help() = saved;
    EXPECT_EQ(panels, std::vector<int>{400});
}

// The demo directory: a mail previewed and undeleted from the preview,
// another from the main window; the base is consistent afterwards.
TEST_F(Preview, DemoDirectory) {
    fixture::buildDemoDirectory(mail.path());
    writeSettings(mailDir());
    start();
    events.clear();  // the scan's note on the area without index
    list("ALLGEMEIN");
    const int listed = static_cast<int>(cnr().recordCount());
    ASSERT_GE(listed, 3);
    select({0, 1});
    openPreview();
    EXPECT_NE(text().indexOf("^AMSGID:"), -1);
    press(ids::PB_PV_UNDELETE);
    closePreview();
    cnr().selectRow(cnr().sourceRow(0), true);
    command(ids::PB_UNDELETE);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(static_cast<int>(cnr().recordCount()), listed - 2);
    std::unique_ptr<platform::File> d, i;
    ASSERT_EQ(platform::File::open(mail.file("ALLGEMEIN.sqd"), platform::Access::Read,
                                   platform::Share::DenyWrite, d), platform::NO_ERROR);
    ASSERT_EQ(platform::File::open(mail.file("ALLGEMEIN.sqi"), platform::Access::Read,
                                   platform::Share::DenyWrite, i), platform::NO_ERROR);
    const squish::CheckReport r = squish::CheckBase(*d, *i);
    EXPECT_TRUE(r.problems.empty());
    for (const std::string& p : r.problems) ADD_FAILURE() << p;
    EXPECT_EQ(squish::CountDeletedMails(*d), static_cast<std::uint32_t>(listed - 2));
}
