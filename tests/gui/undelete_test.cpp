// SPDX-License-Identifier: GPL-3.0-or-later
// The undelete job started by "Entlöschen" in the main window, against real
// bases: what it writes, and what the list, the controls and the area list
// show afterwards.
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

#include "undelete_support.h"

using namespace gui;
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
using platform::ui::WA_WARNING;

namespace {

class Undelete : public UndeleteHarness {};

// The box and the alarm before it.
void ExpectBox(const std::vector<Event>& events, std::size_t at, const QString& text,
               int suffix, unsigned style, int alarm) {
    ASSERT_GT(events.size(), at);
    ASSERT_GE(at, 1u);
    EXPECT_EQ(events[at].kind, Event::Box);
    EXPECT_EQ(events[at].text, text);
    EXPECT_EQ(events[at].title, Title(suffix));
    EXPECT_EQ(events[at].style, static_cast<int>(style | MB_MOVEABLE));
    EXPECT_EQ(events[at - 1].kind, Event::Alarm);
    EXPECT_EQ(events[at - 1].style, alarm);
}

}  // namespace

// Rows leave the list in list order, the title counts what is left, the
// first remaining row is selected when none of the selection is left, and
// the base is consistent with exactly those messages back.
TEST_F(Undelete, BringsTheSelectedMailsBack) {
    struct Case {
        const char* name;
        std::vector<int> selected;  // rows of the list
        std::vector<int> leftRows;  // rows of the original list still shown
    };
    const Case cases[] = {
        {"one", {1}, {0, 2, 3}},
        {"several", {0, 2, 3}, {1}},
        {"all", {0, 1, 2, 3}, {}},
        {"none selected", {}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases)
    for (fixture::Layout layout : {fixture::Layout::WithNul, fixture::Layout::NoNul}) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(layout == fixture::Layout::NoNul ? "without NULs" : "with NULs");
        const AreaFiles a(Samples(7), {2, 5, 3, 7}, 0, layout);
        a.save(mail.path(), "a");
        writeSettings(mailDir());
        if (!prog) start();
        command(ids::MI_RESTART);
        list("a");
        const QStringList before = listedFrom();
        ASSERT_EQ(before.size(), 4);
        select(c.selected);
        events.clear();
        command(ids::PB_UNDELETE);

        EXPECT_TRUE(events.empty());  // no box, no sound
        QStringList left;
        for (int r : c.leftRows) left << before[r];
        EXPECT_EQ(listedFrom(), left);
        EXPECT_EQ(app().listView->recordCount, static_cast<int>(c.leftRows.size()));
        EXPECT_EQ(cnrTitle(), titleWith("a", static_cast<int>(c.leftRows.size())));
        if (!c.leftRows.empty()) {
            EXPECT_EQ(selectedRows(), std::vector<int>{0});
        }
        EXPECT_EQ(enabled(ids::PB_UNDELETE), !c.leftRows.empty());
        EXPECT_EQ(enabled(ids::PB_PREVIEW), !c.leftRows.empty());
        for (int id : {ids::PB_SHOW_DELETED, ids::PB_PACK_AREA, ids::PB_END})
            EXPECT_TRUE(enabled(id)) << id;
        for (int id : {ids::MI_FILE, ids::MI_CONFIG, ids::MI_EXTRAS})
            EXPECT_TRUE(menuEnabled(id)) << id;
        EXPECT_EQ(app().busy, 0);
        testutil::expectBase(mail.path(), "a", a.liveWith(c.selected));
        // A new listing finds exactly the rows that were left.
        command(ids::PB_SHOW_DELETED);
        EXPECT_EQ(listedFrom(), left);
    }
}

// A row whose frame the mail software reused since the listing is skipped
// and stays; the others are undeleted; one box names the skipped ones by
// their dates.
TEST_F(Undelete, SkipsAMailChangedSinceTheListing) {
    AreaFiles a(Samples(6), {2, 4, 5});
    a.save(mail.path(), "a");
    writeSettings(mailDir());
    start();
    list("a");
    const QString staleDate = row(0)[0];
    const QStringList before = listedFrom();

    // The mail software writes a new message into the first free frame.
    fixture::Message small;
    small.from = "Neu";
    small.to = "Alle";
    small.subject = "klein";
    small.date = fixture::dosDate(2001, 2, 3);
    small.text = "x\r";
    a.base.toss(small, /*reuseFree=*/true);
    a.save(mail.path(), "a");
    const std::vector<testutil::DataArea> liveNow = testutil::liveMessages(a.base.sqd());

    select({0, 1, 2});
    events.clear();
    command(ids::PB_UNDELETE);
    // The area is listed again, so that list and title match the file: the
    // refused mail's frame holds the new message now.  The relisting starts
    // a moment after the job, so it is waited for before anything is checked.
    ASSERT_TRUE(WaitFor([&] { return cnrTitle() == titleWith("a", 0) && idle(); }));
    EXPECT_TRUE(listedFrom().isEmpty());

    // The job's box first; the only other is the new listing's note.
    ASSERT_EQ(boxes().size(), 2u);
    ExpectBox(events, 1, "a: " + staleDate + Str(ids::STR_UNDELETE_SKIPPED), ids::STR_SFX_UNDELETE,
              MB_OK | MB_WARNING, WA_WARNING);
    EXPECT_EQ(events[1].owner, &main());
    EXPECT_EQ(boxes()[1].text, "a" + Str(ids::STR_AREA_NO_DELETED));
    EXPECT_EQ(before.size(), 3);
    std::vector<testutil::DataArea> expected = liveNow;
    for (int r : {1, 2}) expected.push_back(a.written[static_cast<std::size_t>(a.deleted[r] - 1)]);
    testutil::expectBase(mail.path(), "a", expected);
}

TEST_F(Undelete, SkippedBoxNamesAtMostFourDates) {
    AreaFiles a(Samples(8), {1, 2, 3, 4, 5, 6});
    a.save(mail.path(), "a");
    writeSettings(mailDir());
    start();
    list("a");
    QStringList dates;
    for (int r = 0; r < 6; ++r) dates << row(r)[0];
    // Another program packed the base: every listed frame is gone.
    AreaFiles packed(Samples(2), {});
    packed.save(mail.path(), "a");
    select({0, 1, 2, 3, 4, 5});
    events.clear();
    command(ids::PB_UNDELETE);
    // Nothing was undeleted, and the new listing finds what the file holds.
    ASSERT_TRUE(WaitFor([&] { return cnrTitle() == titleWith("a", 0) && idle(); }));
    ASSERT_GE(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text,
              "a: " + dates.mid(0, 4).join(", ") + ", ..." + Str(ids::STR_UNDELETE_SKIPPED));
    testutil::expectBase(mail.path(), "a", packed.liveWith({}));
}

// A full base: question 510; OK raises the limit by the number of selected
// mails before the first is undeleted, Cancel changes nothing at all.
TEST_F(Undelete, FullBase) {
    struct Case {
        const char* name;
        int answer;
        std::uint32_t maxMsg;  // the base holds 3 messages
        std::uint32_t maxAfter;
    };
    const Case cases[] = {
        {"full, OK", MBID_OK, 3, 6},
        {"full, Cancel", MBID_CANCEL, 3, 3},
        // Only a base at its limit asks; the job may take it past the limit.
        {"room for one: no question", MBID_OK, 4, 4},
        {"room for all three", MBID_OK, 6, 6},
        {"no limit", MBID_OK, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AreaFiles a(Samples(6), {1, 4, 6}, c.maxMsg);
        a.save(mail.path(), "a");
        writeSettings(mailDir());
        if (!prog) start();
        command(ids::MI_RESTART);
        list("a");
        select({0, 1, 2});
        const auto sqd = Bytes(mail.file("a.sqd"));
        const auto sqi = Bytes(mail.file("a.sqi"));
        events.clear();
        answers = {c.answer};
        command(ids::PB_UNDELETE);
        answers.clear();

        const bool question = c.maxMsg == 3;
        ASSERT_EQ(boxes().size(), question ? 1u : 0u);
        if (question) {
            ExpectBox(events, 1, Str(ids::STR_RAISE_LIMIT), ids::STR_SFX_UNDELETE,
                      MB_OKCANCEL | MB_INFORMATION, WA_NOTE);
            EXPECT_EQ(events[1].owner, &main());
        }
        if (c.answer == MBID_CANCEL) {
            EXPECT_TRUE(enabled(ids::PB_UNDELETE));
            EXPECT_TRUE(enabled(ids::PB_PREVIEW));
            EXPECT_EQ(Bytes(mail.file("a.sqd")), sqd);
            EXPECT_EQ(Bytes(mail.file("a.sqi")), sqi);
            EXPECT_EQ(cnr().recordCount(), 3u);
            EXPECT_EQ(cnrTitle(), titleWith("a", 3));
            EXPECT_EQ(selectedRows(), (std::vector<int>{0, 1, 2}));
        } else {
            EXPECT_EQ(header("a").max_msg, c.maxAfter);
            EXPECT_EQ(cnr().recordCount(), 0u);
            testutil::expectBase(mail.path(), "a", a.liveWith({0, 1, 2}));
        }
    }
}

// The last deleted mail of an area: with "only areas with deleted mails" the
// area leaves the area list (and with the last area the buttons go); without
// it the area stays.
TEST_F(Undelete, LastDeletedMailOfTheArea) {
    struct Case {
        const char* name;
        int onlyDeleted;
        bool otherArea;
        QStringList items;
        QString comboText;
        QString title;
        int noAreas;
        bool areaButtons;
    };
    const Case cases[] = {
        {"only deleted, other area left", 1, true, {"b"}, "", Str(ids::STR_NO_AREA_CHOSEN), 0, true},
        {"only deleted, last area", 1, false, {}, Str(ids::STR_COMBO_NO_DELETED_AREAS),
         Str(ids::STR_NO_AREA_CHOSEN), 1, false},
        {"all areas", 0, false, {"a"}, "a", "a: " + Str(ids::STR_NO_DELETED_MAILS), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(mail.path());
        std::filesystem::create_directories(mail.path());
        const AreaFiles a(Samples(3), {2});
        a.save(mail.path(), "a");
        if (c.otherArea) AreaFiles(Samples(3, 9), {1}).save(mail.path(), "b");
        writeSettings(mailDir(), 0, c.onlyDeleted);
        prog.reset();
        start();
        list("a");
        select({0});
        command(ids::PB_UNDELETE);

        EXPECT_EQ(comboItems(), c.items);
        EXPECT_EQ(combo().text(), c.comboText);
        EXPECT_EQ(cnrTitle(), c.title);
        EXPECT_EQ(app().noAreas, c.noAreas);
        EXPECT_EQ(enabled(ids::PB_SHOW_DELETED), c.areaButtons);
        EXPECT_EQ(enabled(ids::PB_PACK_AREA), c.areaButtons);
        EXPECT_FALSE(enabled(ids::PB_UNDELETE));
        EXPECT_FALSE(enabled(ids::PB_PREVIEW));
        EXPECT_TRUE(enabled(ids::PB_END));
        testutil::expectBase(mail.path(), "a", a.liveWith({0}));
    }
}

// A file held by someone else: 549 behind the area name (550 for any other
// failure); nothing is written and the list stays as it was.
TEST_F(Undelete, OpenFailures) {
    struct Case {
        const char* what;
        std::function<void(std::unique_ptr<platform::File>&)> hold;
        int textId;
    };
    const Case cases[] = {
        {"data file opened elsewhere for writing",
         [&](std::unique_ptr<platform::File>& f) {
             ASSERT_EQ(platform::File::open(mail.file("a.sqd"), platform::Access::ReadWrite,
                                            platform::Share::DenyNone, f),
                       platform::NO_ERROR);
         },
         ids::STR_AREA_LOCKED},
        {"index held exclusively",
         [&](std::unique_ptr<platform::File>& f) {
             ASSERT_EQ(platform::File::open(mail.file("a.sqi"), platform::Access::Read,
                                            platform::Share::DenyReadWrite, f),
                       platform::NO_ERROR);
         },
         ids::STR_AREA_LOCKED},
        {"index missing",
         [&](std::unique_ptr<platform::File>&) { std::filesystem::remove(mail.file("a.sqi")); },
         ids::STR_AREA_OPEN_ERROR},
        {"data file missing",
         [&](std::unique_ptr<platform::File>&) { std::filesystem::remove(mail.file("a.sqd")); },
         ids::STR_AREA_OPEN_ERROR},
        {"data file replaced by a directory",
         [&](std::unique_ptr<platform::File>&) {
             std::filesystem::remove(mail.file("a.sqd"));
             std::filesystem::create_directory(mail.file("a.sqd"));
         },
         ids::STR_AREA_OPEN_ERROR},
    };
    writeSettings(mailDir());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AreaFiles a(Samples(4), {1, 3});
        a.save(mail.path(), "a");
        if (!prog) start();
        command(ids::MI_RESTART);
        list("a");
        select({1});
        std::unique_ptr<platform::File> held;
        c.hold(held);
        const bool sqdThere = std::filesystem::is_regular_file(mail.file("a.sqd"));
        const auto sqd = sqdThere ? Bytes(mail.file("a.sqd")) : std::vector<std::uint8_t>{};
        events.clear();
        command(ids::PB_UNDELETE);
        held.reset();

        ASSERT_EQ(events.size(), 2u);
        // Only a lock reads as locked; an open error names its cause.
        const QString cause = c.textId != ids::STR_AREA_OPEN_ERROR ? QString()
                              : std::string(c.what) == "data file replaced by a directory"
                                  ? QStringLiteral(" (Is a directory)")
                                  : QStringLiteral(" (No such file or directory)");
        ExpectBox(events, 1, "a" + cause + Str(c.textId), ids::STR_SFX_UNDELETE, MB_OK | MB_ERROR, WA_ERROR);
        EXPECT_EQ(events[1].owner, &main());
        if (sqdThere) {
            EXPECT_EQ(Bytes(mail.file("a.sqd")), sqd);
        }
        if (std::filesystem::is_directory(mail.file("a.sqd"))) std::filesystem::remove(mail.file("a.sqd"));
        EXPECT_EQ(cnr().recordCount(), 2u);
        EXPECT_EQ(cnrTitle(), titleWith("a", 2));
        EXPECT_EQ(selectedRows(), std::vector<int>{1});
        EXPECT_TRUE(enabled(ids::PB_UNDELETE));
        EXPECT_TRUE(enabled(ids::PB_SHOW_DELETED));
        EXPECT_EQ(app().busy, 0);
    }
}

TEST_F(Undelete, MailSoftwareAtWorkLocksTheArea) {
    const AreaFiles a(Samples(4), {1, 3});
    a.save(mail.path(), "a");
    writeSettings(mailDir());
    start();
    list("a");
    select({0});
    const auto sqd = Bytes(mail.file("a.sqd"));
    {
        testutil::MailSoftwareLock lock(mail.file("a.sqd"));
        ASSERT_TRUE(lock.locked());
        events.clear();
        command(ids::PB_UNDELETE);
    }
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "a" + Str(ids::STR_AREA_LOCKED));
    EXPECT_EQ(Bytes(mail.file("a.sqd")), sqd);
    EXPECT_EQ(cnr().recordCount(), 2u);
}

// Problems found once the files are open: a damaged base is refused before
// anything is written; a write that fails stops the job, and the mail whose
// undelete failed stays in the list.
TEST_F(Undelete, StopsOnDamageAndOnWriteErrors) {
    struct Case {
        const char* what;
        std::function<void()> damage;  // after the listing
        int textId;
        QString prefix;  // before the text: the area, and for damage what is wrong where
    };
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const Case cases[] = {
        {"index shorter than the base header says",
         [&] { std::filesystem::resize_file(mail.file("a.sqi"), 12); },
         ids::STR_AREA_UNSOUND,
         "a: the area is damaged: index holds 1 records for 2 messages (it ends at 0xC)"},
        {"no write beyond the first bytes of a file",
         [&] {
             // Frame headers lie far beyond 100 bytes: their writes fail
             // (EFBIG) while the job's reads go on.
             ::signal(SIGXFSZ, SIG_IGN);
             rlimit small = saved;
             small.rlim_cur = 100;
             ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
         },
         ids::STR_UNDELETE_IO_ERROR, "a"},
    };
    writeSettings(mailDir());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AreaFiles a(Samples(5), {1, 2, 4});
        a.save(mail.path(), "a");
        if (!prog) start();
        command(ids::MI_RESTART);
        list("a");
        select({0, 2});
        const auto sqd = Bytes(mail.file("a.sqd"));
        c.damage();
        events.clear();
        command(ids::PB_UNDELETE);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, SIG_DFL);

        ASSERT_EQ(events.size(), 2u);
        ExpectBox(events, 1, c.prefix + Str(c.textId), ids::STR_SFX_UNDELETE, MB_OK | MB_ERROR, WA_ERROR);
        EXPECT_EQ(Bytes(mail.file("a.sqd")), sqd);
        EXPECT_EQ(cnr().recordCount(), 3u);
        EXPECT_EQ(cnrTitle(), titleWith("a", 3));
        EXPECT_TRUE(enabled(ids::PB_UNDELETE));
        EXPECT_EQ(app().busy, 0);
    }
}

// The list's area is the one undeleted from, whatever area was chosen since
// (a pack of another area that was declined leaves that one chosen).
TEST_F(Undelete, WorksOnTheListedAreaNotTheLastChosen) {
    const AreaFiles a(Samples(4), {1, 3});
    const AreaFiles b(Samples(4, 11), {2, 4});
    a.save(mail.path(), "a");
    b.save(mail.path(), "b");
    writeSettings(mailDir());
    start();
    list("a");
    std::strcpy(app().currentArea, "b");
    const auto bBytes = Bytes(mail.file("b.sqd"));
    select({1});
    command(ids::PB_UNDELETE);
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(cnrTitle(), titleWith("a", 1));
    testutil::expectBase(mail.path(), "a", a.liveWith({1}));
    EXPECT_EQ(Bytes(mail.file("b.sqd")), bBytes);
}

TEST_F(Undelete, ControlsAreDisabledWhileTheJobRuns) {
    const AreaFiles a(Samples(3), {1}, 2);  // full: the question comes while the job runs
    a.save(mail.path(), "a");
    writeSettings(mailDir());
    start();
    list("a");
    select({0});
    std::vector<bool> during;
    onBox = [&](const Event&) {
        during = {app().busy == 1,
                  enabled(ids::PB_SHOW_DELETED), enabled(ids::PB_PACK_AREA),
                  enabled(ids::PB_PREVIEW),      enabled(ids::PB_UNDELETE),
                  enabled(ids::PB_END),          menuEnabled(ids::MI_FILE),
                  menuEnabled(ids::MI_CONFIG),   menuEnabled(ids::MI_EXTRAS),
                  enabled(ids::PB_HELP),         menuEnabled(ids::MI_HELP)};
    };
    answers = {MBID_CANCEL};
    command(ids::PB_UNDELETE);
    const std::vector<bool> expected = {true,  false, false, false, false, false,
                                        false, false, false, true,  true};
    EXPECT_EQ(during, expected);
}
