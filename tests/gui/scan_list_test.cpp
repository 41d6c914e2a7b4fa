// SPDX-License-Identifier: GPL-3.0-or-later
// The area scan and the deleted-mail listing, run by the real main window
// against real bases.
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QListWidget>
#include <QTableView>
#include <filesystem>
#include <random>

#include "harness.h"
#include "app/area_scan.h"
#include "app/mail_list_model.h"
#include "squish/catalogue.h"
#include "squish/charset.h"
#include "tests/support/fixture.h"

using namespace gui;
using platform::ui::MB_INFORMATION;
using platform::ui::MB_MOVEABLE;
using platform::ui::MB_OK;
using platform::ui::MB_WARNING;
using platform::ui::MB_ERROR;
using platform::ui::WA_ERROR;
using platform::ui::WA_NOTE;
using platform::ui::WA_WARNING;

namespace {

// A base of `messages` messages whose first `deleted` were deleted, in order.
fixture::Base MakeBase(int messages, int deleted, std::vector<fixture::Message>* tossed = nullptr) {
    // The seed comes from the two counts, so the same arguments give the same random sequence on
    // every run; MakeBase(5, 3) seeds with 5 * 31 + 3 = 158. Callers that pass tossed get the
    // messages in toss order, to compare with what a listing shows.
    fixture::Base b;
    std::mt19937 rng(static_cast<unsigned>(messages * 31 + deleted));
    for (int i = 0; i < messages; ++i) {
        fixture::Message m = fixture::sampleMessage(rng, i);
        if (tossed) tossed->push_back(m);
        b.toss(m);
    }
    // Message 1 is removed again and again because the next one moves up to number 1. With 5
    // messages and 3 deletions, the tossed messages 0, 1 and 2 go, in that order, and that order
    // becomes the free chain.
    for (int k = 0; k < deleted; ++k) b.remove(1);
    return b;
}

// Leaves a data file and its index in dir: area "a" gives a.sqd and a.sqi. The scan cases below
// rename or remove one of the two.
void SaveBase(const std::string& dir, const std::string& area, int messages, int deleted) {
    MakeBase(messages, deleted).save(dir, area);
}

// This overload of rename throws on failure, so a setup that misses its file fails the test
// instead of running it against the wrong directory.
void Rename(const std::string& dir, const std::string& from, const std::string& to) {
    std::filesystem::rename(dir + "/" + from, dir + "/" + to);
}

// The outcome of a scan as the main window shows it.
struct ScanCase {
    // Also becomes the test's name suffix, so it must be unique within the suite and hold only
    // letters, digits and underscores.
    const char* name;
    // Fills the mail directory. It runs before start(), because the first scan happens while the
    // program starts.
    std::function<void(const std::string& dir)> setup;
    int onlyDeleted;
    std::vector<int> boxes;  // text ids, in order
    // Can exceed the number of items: an area without an index is counted but not offered, so
    // OneIndexMissing expects 3 here and only two names.
    int count;               // AreaList.count
    // 1 when no area was taken, either for want of data files or because the filter dropped them.
    // Areas that only lack their index leave it at 0, even when the combo box stays empty.
    int noAreas;
    QStringList items;
    QString comboText;
    bool areaButtons;  // 2003, 2004
    bool extrasMenu;   // 1015
    // How often the configuration dialog opens by itself: once when no data file is found,
    // otherwise not at all.
    int configOpenings;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScanCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ScanOutcome : public Harness, public ::testing::WithParamInterface<ScanCase> {};

}  // namespace

TEST_P(ScanOutcome, ShowsWhatTheOutcomeTableSays) {
    const ScanCase& c = GetParam();
    c.setup(mail.path());
    writeSettings(mailDir(), 0, c.onlyDeleted);
    // Starts as true so that the last check can pass only if the dialog handler really ran and saw
    // the program idle.
    bool busyWhenConfigOpened = true;
    onConfig = [&](platform::ui::Dialog& d) {
        busyWhenConfigOpened = app().busy != 0;
        // Cancelling asks for no rescan. The directory is unchanged, so a rescan would only meet
        // the same lack of data files.
        d.sendCommand(ids::PB_CANCEL, platform::ui::CmdSource::PushButton);
    };
    start();
    // Where a dialog is expected, its count must be reached as well as the idle state. For cases
    // that expect 0 openings the count matches from the start and idle() alone decides.
    ASSERT_TRUE(WaitFor([&] { return configOpenings == c.configOpenings && idle(); }));

    std::vector<int> shown;
    for (const Event& e : boxes()) {
        EXPECT_EQ(e.title, Title(ids::STR_SFX_SCAN));
        EXPECT_EQ(e.style, static_cast<int>(MB_OK | MB_WARNING | MB_MOVEABLE));
        // Turns the box texts back into ids, so the comparison below covers both which messages
        // came and their order. A text may carry one leading blank.
        for (int id : {ids::STR_NO_AREAS, ids::STR_NO_DELETED_AREAS, ids::STR_NO_INDEX,
                       ids::STR_SEARCH_ERROR})
            if (e.text == Str(id) || e.text == " " + Str(id)) {
                shown.push_back(id);
            }
    }
    EXPECT_EQ(shown, c.boxes);
    // Each box follows its own warning alarm.
    ASSERT_GE(events.size(), 2 * c.boxes.size());
    // Written as i + 1 < size() because the size is unsigned: with no events, size() - 1 would
    // wrap to a huge number, whereas 1 < 0 simply ends the loop.
    for (std::size_t i = 0; i + 1 < events.size(); ++i)
        if (events[i + 1].kind == Event::Box) {
            EXPECT_EQ(events[i].kind, Event::Alarm);
            EXPECT_EQ(events[i].style, WA_WARNING);
        }
    EXPECT_EQ(app().areaList->count, c.count);
    EXPECT_EQ(app().noAreas, c.noAreas);
    EXPECT_EQ(comboItems(), c.items);
    EXPECT_EQ(combo().text(), c.comboText);
    // Nothing is preselected, even when areas are offered; the user has to choose one.
    EXPECT_EQ(combo().querySelection(), -1);
    EXPECT_EQ(enabled(ids::PB_SHOW_DELETED), c.areaButtons);
    EXPECT_EQ(enabled(ids::PB_PACK_AREA), c.areaButtons);
    // Not tied to the area buttons: NoneTaken and NoIndexAtAll expect this menu enabled while both
    // buttons are disabled.
    EXPECT_EQ(menuEnabled(ids::MI_EXTRAS), c.extrasMenu);
    // Common to every outcome.
    EXPECT_EQ(app().busy, 0);
    EXPECT_FALSE(enabled(ids::PB_UNDELETE));
    EXPECT_FALSE(enabled(ids::PB_PREVIEW));
    EXPECT_TRUE(enabled(ids::PB_END));
    EXPECT_TRUE(menuEnabled(ids::MI_FILE));
    EXPECT_TRUE(menuEnabled(ids::MI_CONFIG));
    EXPECT_EQ(cnr().recordCount(), 0u);
    EXPECT_EQ(cnrTitle(), Str(ids::STR_NO_AREA_CHOSEN));
    if (c.configOpenings > 0) {
        EXPECT_FALSE(busyWhenConfigOpened);
    }
}

// The values are positional and must follow the field order of ScanCase; the two numbers around
// the item list and the two flags are easy to swap unnoticed. GoogleTest evaluates them while
// registering tests, before any fixture exists, so Str() must work without a running window.
INSTANTIATE_TEST_SUITE_P(
    Scan, ScanOutcome,
    ::testing::Values(
        ScanCase{"NoDataFile", [](const std::string&) {}, 0, {ids::STR_NO_AREAS}, 0, 1, {},
                 Str(ids::STR_COMBO_NO_AREAS), false, false, 1},
        ScanCase{"OnlyOtherFiles",
                 [](const std::string& d) {
                     // Only a.sqi keeps its name. A file ending in .sqd.bak does not match
                     // "*.sqd", so the outcome equals that of an empty directory.
                     SaveBase(d, "a", 2, 0);
                     Rename(d, "a.sqd", "a.sqd.bak");
                 },
                 0, {ids::STR_NO_AREAS}, 0, 1, {}, Str(ids::STR_COMBO_NO_AREAS), false, false, 1},
        ScanCase{"NoneTaken",
                 [](const std::string& d) {
                     // Data files exist but the filter rejects both. That gives a different
                     // message from an empty directory, and the configuration does not open.
                     SaveBase(d, "a", 3, 0);
                     SaveBase(d, "b", 2, 0);
                 },
                 1, {ids::STR_NO_DELETED_AREAS}, 0, 1, {}, Str(ids::STR_COMBO_NO_DELETED_AREAS),
                 false, true, 0},
        ScanCase{"OneIndexMissing",
                 [](const std::string& d) {
                     SaveBase(d, "a", 3, 1);
                     SaveBase(d, "b", 3, 1);
                     SaveBase(d, "c", 3, 0);
                     // Area b stays in the count but not in the list, which gives 3 against "a"
                     // and "c". Area c is offered without deleted mails because the filter is off.
                     std::filesystem::remove(d + "/b.sqi");
                 },
                 0, {ids::STR_NO_INDEX}, 3, 0, {"a", "c"}, "", true, true, 0},
        ScanCase{"NoIndexAtAll",
                 [](const std::string& d) {
                     SaveBase(d, "a", 3, 1);
                     SaveBase(d, "b", 3, 1);
                     // Two indexes are missing but a single box is expected, so the message comes
                     // once per scan and not once per area.
                     std::filesystem::remove(d + "/a.sqi");
                     std::filesystem::remove(d + "/b.sqi");
                 },
                 0, {ids::STR_NO_INDEX}, 2, 0, {}, "", false, true, 0},
        ScanCase{"OnlyAreasWithDeletedMails",
                 [](const std::string& d) {
                     // Area b is filtered out without any box and, unlike an area with a missing
                     // index, is not counted either.
                     SaveBase(d, "a", 3, 1);
                     SaveBase(d, "b", 3, 0);
                 },
                 1, {}, 1, 0, {"a"}, "", true, true, 0},
        ScanCase{"AllAreasInSearchOrder",
                 [](const std::string& d) {
                     // Saved in reverse order, so the expected "a", "b" cannot come from the order
                     // of creation.
                     SaveBase(d, "b", 3, 0);
                     SaveBase(d, "a", 3, 1);
                 },
                 0, {}, 2, 0, {"a", "b"}, "", true, true, 0},
        ScanCase{"LetterCaseOfTheFileSystem",
                 [](const std::string& d) {
                     SaveBase(d, "x", 3, 1);
                     Rename(d, "x.sqd", "AREA.SQD");
                     Rename(d, "x.sqi", "AREA.SQI");
                     // Data file and index differ in case here, and the index must still be found.
                     // The name offered keeps the spelling of the data file: "Mixed", not "mixed".
                     SaveBase(d, "y", 3, 1);
                     Rename(d, "y.sqd", "Mixed.SQD");
                     Rename(d, "y.sqi", "mixed.sqi");
                 },
                 0, {}, 2, 0, {"AREA", "Mixed"}, "", true, true, 0},
        ScanCase{"WildcardInNameNeedsItsOwnIndex",
                 [](const std::string& d) {
                     // Used as a search pattern, "a?.sqi" would also match ab.sqi. The area "a?"
                     // must not pass on its neighbour's index, so both are counted but only "ab"
                     // is offered.
                     SaveBase(d, "a?", 3, 1);
                     SaveBase(d, "ab", 3, 1);
                     std::filesystem::remove(d + "/a?.sqi");
                 },
                 0, {ids::STR_NO_INDEX}, 2, 0, {"ab"}, "", true, true, 0}),
    [](const ::testing::TestParamInfo<ScanCase>& i) { return std::string(i.param.name); });

class Scan : public Harness {};

TEST_F(Scan, EmptyProfileScansTheCurrentDirectoryThenOpensTheConfiguration) {
    // No "Data" entry: the directory is empty, so "*.sqd" is searched where
    // the process runs.
    const auto cwd = std::filesystem::current_path();
    // The current directory belongs to the whole process, so it is changed before start() for the
    // scan and put back once the scan is over, before later tests run.
    std::filesystem::current_path(mail.path());
    start();
    ASSERT_TRUE(WaitFor([&] { return configOpenings == 1 && idle(); }));
    std::filesystem::current_path(cwd);
    // No settings were written, so these are the defaults: no directory, sound off, filter off,
    // split bar at 50.
    EXPECT_EQ(app().settings->echomailDir[0], '\0');
    EXPECT_EQ(app().settings->notifySound, 0);
    EXPECT_EQ(app().settings->onlyDeletedAreas, 0);
    EXPECT_EQ(app().settings->splitbarPos, 50);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, Str(ids::STR_NO_AREAS));
    // Nothing was written by the scan; "Abbruch" asked for no rescan.
    EXPECT_EQ(events.size(), 2u);
}

// With the filter on and no deleted mails, this area would normally be dropped. It is offered
// because a data file that cannot be opened is reported as 1, the same answer as for a missing
// file; after the lock is released the real answer, 0, comes through.
TEST_F(Scan, LockedDataFileCountsAsHavingDeletedMails) {
    SaveBase(mail.path(), "a", 3, 0);
    writeSettings(mailDir(), 0, 1);
    // Owns the open file; the denial of read and write access lasts until reset() closes it.
    std::unique_ptr<platform::File> hold;
    ASSERT_EQ(platform::File::open(mail.file("a.sqd"), platform::Access::Read,
                                   platform::Share::DenyReadWrite, hold),
              platform::NO_ERROR);
    start();
    EXPECT_EQ(comboItems(), QStringList{"a"});
    EXPECT_EQ(AreaHasDeletedMails(mail.file("a.sqd")), 1);
    hold.reset();
    EXPECT_EQ(AreaHasDeletedMails(mail.file("a.sqd")), 0);
    EXPECT_EQ(AreaHasDeletedMails(mail.file("missing.sqd")), 1);
}

// A hub carries thousands of echoes: the scan takes them all.
TEST_F(Scan, TakesEveryAreaOfALargeDirectory) {
    // Built once in memory and saved under 2000 names, which avoids generating 2000 bases.
    const fixture::Base base = MakeBase(1, 0);
    char name[16];
    for (int i = 0; i < 2000; ++i) {
        // Padding to four digits makes alphabetical order equal numerical order, so after sorting
        // the ends must be a0000 and a1999.
        std::snprintf(name, sizeof name, "a%04d", i);
        base.save(mail.path(), name);
    }
    writeSettings(mailDir());
    start();
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(app().areaList->count, 2000);
    ASSERT_EQ(combo().itemCount(), 2000);
    QStringList items = comboItems();
    items.sort();
    EXPECT_EQ(items.front(), "a0000");
    EXPECT_EQ(items.back(), "a1999");
}

TEST_F(Scan, NotifySoundAfterEveryScanWhenSet) {
    SaveBase(mail.path(), "a", 3, 1);
    writeSettings(mailDir(), 1);
    start();
    EXPECT_EQ(alarms(WA_NOTE), 1);
    // Runs another scan. The events are not cleared in between, so the count goes from 1 to 2.
    command(ids::MI_RESTART);
    EXPECT_EQ(alarms(WA_NOTE), 2);
    EXPECT_TRUE(boxes().empty());
}

// ---------------------------------------------------------------------------
class Listing : public Harness {
protected:
    // Needs exactly one exact match. On any other result ASSERT_EQ returns before found[0] is
    // read; that macro is also why the helper must return void.
    void chooseArea(const QString& name) {
        const auto found = combo().list()->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        combo().list()->setCurrentItem(found[0]);
    }
    // Needs a started program whose scan has offered the area. The tests read the results straight
    // after it, without a wait of their own.
    void list(const QString& name) {
        chooseArea(name);
        command(ids::PB_SHOW_DELETED);
    }
};

TEST_F(Listing, ListsTheDeletedMailsInFreeChainOrder) {
    std::vector<fixture::Message> tossed;
    MakeBase(5, 3, &tossed).save(mail.path(), "a");
    writeSettings(mailDir(), 1);
    start();
    // The scan at start has already sounded its notification, since the setting is on. Clearing
    // makes the count of 1 below belong to the listing alone.
    events.clear();
    list("a");

    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(alarms(WA_NOTE), 1);  // the notification, after the records appeared
    ASSERT_EQ(cnr().recordCount(), 3u);
    EXPECT_EQ(app().listView->recordCount, 3);
    EXPECT_EQ(cnrTitle(), "a: 3 " + Str(ids::STR_DELETED_MAILS));
    EXPECT_TRUE(enabled(ids::PB_PREVIEW));
    EXPECT_TRUE(enabled(ids::PB_UNDELETE));
    for (int id : {ids::PB_SHOW_DELETED, ids::PB_PACK_AREA, ids::PB_END})
        EXPECT_TRUE(enabled(id)) << id;
    for (int id : {ids::MI_FILE, ids::MI_CONFIG, ids::MI_EXTRAS}) EXPECT_TRUE(menuEnabled(id)) << id;
    EXPECT_TRUE(cnr().selectedRows().empty());

    // Deleted first to last: the free chain's order.
    ASSERT_NE(app().mailModel->catalogue(), nullptr);
    const squish::MailCatalogue& cat = *app().mailModel->catalogue();
    squish::TextDecoder cp850("CP850");
    auto decoded = [&](const std::string& s) { return QString::fromStdString(cp850.decode(s)); };
    ASSERT_EQ(cat.size(), 3u);
    // Row 0 must show tossed[0], the first mail deleted, and so on to row 2. The names are checked
    // against the tossed messages, the date against the catalogue entry.
    for (int i = 0; i < 3; ++i) {
        const QStringList r = row(i);
        const squish::MailView m = cat[static_cast<std::size_t>(i)];
        EXPECT_EQ(r[0], QString::fromLatin1(m.date.view().data(), static_cast<qsizetype>(m.date.view().size())));
        EXPECT_EQ(r[1], decoded(tossed[static_cast<std::size_t>(i)].from));
        EXPECT_EQ(r[2], decoded(tossed[static_cast<std::size_t>(i)].to));
        EXPECT_EQ(r[3], decoded(tossed[static_cast<std::size_t>(i)].subject));
        // Row i shows catalogue entry i itself, not a copy.
        EXPECT_EQ(&app().mailModel->mail(cnr().sourceRow(i)).entry, &m.entry);
    }
    // "Datum" alone in the left pane, the rest in the right one.
    EXPECT_FALSE(cnr().leftView()->isColumnHidden(0));
    EXPECT_TRUE(cnr().leftView()->isColumnHidden(1));
    EXPECT_TRUE(cnr().rightView()->isColumnHidden(0));
    EXPECT_FALSE(cnr().rightView()->isColumnHidden(3));
}

TEST_F(Listing, ShowsCodePage850TextsDecoded) {
    fixture::Base b;
    fixture::Message m;
    m.from = "J\x94rg M\x81ller";
    m.to = "Alle";
    // The literal is split because a hex escape takes in every hex digit that follows: "\xe1e"
    // would be one escape, not the byte for "ß" and the letter e. No CHRS kludge is set, so this
    // also covers the fallback to code page 850.
    m.subject = "Gr\x81\xe1" "e";
    m.text = "Text\r";
    b.toss(m);
    b.remove(1);
    b.save(mail.path(), "a");
    writeSettings(mailDir());
    start();
    list("a");
    ASSERT_EQ(cnr().recordCount(), 1u);
    EXPECT_EQ(row(0)[1], QString::fromUtf8("Jörg Müller"));
    EXPECT_EQ(row(0)[3], QString::fromUtf8("Grüße"));
}

// The list decodes each mail by its CHRS kludge, as the command line does:
// the same names in both, whatever the charset.
TEST_F(Listing, ShowsTheSameNamesAsTheCommandLine) {
    fixture::Base b(fixture::Layout::NoNul);
    // The same letter needs different bytes per charset: "ö" is 94 in CP850 and C3 B6 in UTF-8. A
    // null chrs means that no CHRS kludge is added, and that mail must be read as CP850.
    const struct {
        const char* from;
        const char* subject;
        const char* chrs;
    } mails[] = {
        {"\x84\xAC\xA8\xE2\xE0\xA8\xA9 \x8A\xAE\xA7\xAB\xAE\xA2", "\x8F\xE0\xA8\xA2\xA5\xE2", "CHRS: CP866 2"},
        {"J\x94rg M\x81ller", "Gr\x81\xe1" "e", "CHRS: CP850 2"},
        {"J\xC3\xB6rg \xC5\x81\xC3\xB3" "d\xC5\xBA", "\xE2\x82\xAC 5", "CHRS: UTF-8 4"},
        {"J\x94rg", "ohne Kludge", nullptr},
    };
    for (const auto& c : mails) {
        fixture::Message m;
        m.from = c.from;
        m.to = "Alle";
        m.subject = c.subject;
        m.kludges = {"MSGID: 2:5020/1 12345678"};
        if (c.chrs) m.kludges.push_back(c.chrs);
        m.text = "Text\r";
        b.toss(m);
    }
    // Every mail is deleted, first to last, so row i of the listing corresponds to mails[i].
    for (std::size_t i = 0; i < std::size(mails); ++i) b.remove(1);
    b.save(mail.path(), "a");
    writeSettings(mailDir());
    start();
    list("a");
    ASSERT_EQ(cnr().recordCount(), std::size(mails));

    QProcess cli;
    cli.start(QStringLiteral(TAVRIN_CLI), {"list", "--json", QString::fromStdString(mail.path()), "a"});
    // False if the program could not be started or ran longer than 30 seconds.
    ASSERT_TRUE(cli.waitForFinished(30000));
    const QJsonArray listed =
        QJsonDocument::fromJson(cli.readAllStandardOutput()).object()["messages"].toArray();
    // Output that is not valid JSON yields an empty array, so it stops here instead of passing
    // with a loop that never runs.
    ASSERT_EQ(listed.size(), static_cast<int>(std::size(mails)));
    for (int i = 0; i < listed.size(); ++i) {
        const QJsonObject e = listed[i].toObject();
        EXPECT_EQ(row(i)[0], e["date"].toString());
        EXPECT_EQ(row(i)[1], e["from"].toString());
        EXPECT_EQ(row(i)[2], e["to"].toString());
        EXPECT_EQ(row(i)[3], e["subject"].toString());
    }
    // Fixed expectations on top of the comparison: if both programs decoded wrongly in the same
    // way, the loop above would still pass.
    EXPECT_EQ(row(0)[1], QString::fromUtf8("Дмитрий Козлов"));
    EXPECT_EQ(row(1)[1], QString::fromUtf8("Jörg Müller"));
    EXPECT_EQ(row(2)[1], QString::fromUtf8("Jörg Łódź"));
    EXPECT_EQ(row(2)[3], QString::fromUtf8("€ 5"));
    EXPECT_EQ(row(3)[1], QString::fromUtf8("Jörg"));
}

// A free chain that ends in damage lists what it reached and says that the
// list is incomplete.
TEST_F(Listing, SaysWhenADamagedChainCutTheListingShort) {
    // The tail of the free chain links beyond the end of the file; in "b"
    // the head itself does, so nothing is reached.
    fixture::Base a = MakeBase(4, 2);
    // Looks up the last free frame in the base header and spoils only its forward link. Both
    // deleted mails are reached before the damage, so two rows are still listed.
    a.setFrameField(a.baseField(fixture::kLastFreeFrame), fixture::kNext, 0x7FFFFFF0u);
    a.save(mail.path(), "a");
    fixture::Base b = MakeBase(4, 2);
    b.setBaseField(fixture::kFreeFrame, 0x7FFFFFF0u);
    b.save(mail.path(), "b");
    writeSettings(mailDir());
    start();
    // The order matters: "a" leaves two rows and an enabled undelete button, so "b" also shows
    // that a listing that reaches nothing clears both.
    for (const auto& [area, reached] : {std::pair<QString, int>{"a", 2}, {"b", 0}}) {
        SCOPED_TRACE(area.toStdString());
        events.clear();
        list(area);
        EXPECT_EQ(cnr().recordCount(), static_cast<unsigned>(reached));
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].text, area + Str(ids::STR_LIST_INCOMPLETE));
        EXPECT_EQ(boxes()[0].title, Title(ids::STR_SFX_LIST));
        EXPECT_EQ(boxes()[0].style, static_cast<int>(MB_OK | MB_WARNING | MB_MOVEABLE));
        EXPECT_EQ(enabled(ids::PB_UNDELETE), reached > 0);
    }
}

TEST_F(Listing, AreaWithoutDeletedMails) {
    SaveBase(mail.path(), "a", 3, 0);
    writeSettings(mailDir(), 1);
    start();
    events.clear();
    list("a");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "a" + Str(ids::STR_AREA_NO_DELETED));
    EXPECT_EQ(boxes()[0].title, Title(ids::STR_SFX_LIST));
    EXPECT_EQ(boxes()[0].style, static_cast<int>(MB_OK | MB_INFORMATION | MB_MOVEABLE));
    // Only the box's own alarm: no notification without deleted mails.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Event::Alarm);
    EXPECT_EQ(events[0].style, WA_NOTE);
    // The area name stays in the title here, whereas a failed open falls back to the text for no
    // chosen area.
    EXPECT_EQ(cnrTitle(), "a: " + Str(ids::STR_NO_DELETED_MAILS));
    EXPECT_EQ(cnr().recordCount(), 0u);
    EXPECT_FALSE(enabled(ids::PB_PREVIEW));
    EXPECT_FALSE(enabled(ids::PB_UNDELETE));
    EXPECT_EQ(app().mailModel->catalogue(), nullptr);
}

// Open failures: the message behind the area name, nothing listed, and a
// title that no longer claims work in progress.
TEST_F(Listing, OpenFailures) {
    // The before step runs after a successful listing and creates the obstacle for the next one.
    // It captures hold and mailerFd by reference, so the lock outlives the call and lasts until
    // the following round releases it.
    struct Case {
        const char* what;
        std::function<void()> before;
        int textId;
    };
    std::unique_ptr<platform::File> hold;
    int mailerFd = -1;
    const std::vector<Case> cases = {
        {"removed since the scan", [&] { std::filesystem::remove(mail.file("a.sqd")); },
         ids::STR_AREA_NOT_FOUND},
        {"opened elsewhere for writing",
         [&] {
             // This opener denies nothing to others, yet its write access alone must be enough for
             // the area to be reported as locked.
             ASSERT_EQ(platform::File::open(mail.file("a.sqd"), platform::Access::ReadWrite,
                                            platform::Share::DenyNone, hold),
                       platform::NO_ERROR);
         },
         ids::STR_AREA_LOCKED},
        {"write-locked by the mail software",
         [&] {
             // The mail software locks byte 0 for writing while it changes a base.
             mailerFd = ::open(mail.file("a.sqd").c_str(), O_RDWR);
             ASSERT_GE(mailerFd, 0);
             // Zeroing matters beyond the fields set below: F_OFD_SETLK requires l_pid to be 0.
             struct flock fl = {};
             fl.l_type = F_WRLCK;
             fl.l_whence = SEEK_SET;
             fl.l_start = 0;
             fl.l_len = 1;
             // An open file description lock conflicts with other opens in the same process, which
             // is needed as the program under test runs inside this one. A classic F_SETLK lock
             // belongs to the process and would not get in its way.
             ASSERT_EQ(::fcntl(mailerFd, F_OFD_SETLK, &fl), 0);
         },
         ids::STR_AREA_LOCKED},
        {"held exclusively", [&] {
             ASSERT_EQ(platform::File::open(mail.file("a.sqd"), platform::Access::Read,
                                            platform::Share::DenyReadWrite, hold),
                       platform::NO_ERROR);
         },
         ids::STR_AREA_LOCKED},
    };
    writeSettings(mailDir());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SaveBase(mail.path(), "a", 4, 2);
        hold.reset();
        // Closing the descriptor drops its lock; -1 then marks that none is open, so it is not
        // closed twice.
        if (mailerFd >= 0) ::close(mailerFd);
        mailerFd = -1;
        // Only the first round starts the program; later rounds reuse it and rely on the rescan
        // below to offer the restored area again.
        if (!prog) start();
        command(ids::MI_RESTART);
        list("a");  // a listing first: the failed one must remove it
        ASSERT_EQ(cnr().recordCount(), 2u);
        events.clear();
        c.before();
        // Sent without choosing again, so that the area is still selected from the listing before
        // it.
        command(ids::PB_SHOW_DELETED);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].text, "a" + Str(c.textId));
        EXPECT_EQ(boxes()[0].style, static_cast<int>(MB_OK | MB_ERROR | MB_MOVEABLE));
        EXPECT_EQ(events[0].kind, Event::Alarm);
        EXPECT_EQ(events[0].style, WA_ERROR);
        EXPECT_EQ(cnr().recordCount(), 0u);
        EXPECT_EQ(app().mailModel->catalogue(), nullptr);
        EXPECT_EQ(cnrTitle(), Str(ids::STR_NO_AREA_CHOSEN));
        EXPECT_FALSE(enabled(ids::PB_PREVIEW));
        EXPECT_TRUE(enabled(ids::PB_SHOW_DELETED));
        EXPECT_EQ(app().busy, 0);
    }
    // hold closes itself when it goes out of scope, but a raw descriptor does not.
    if (mailerFd >= 0) ::close(mailerFd);
}

TEST_F(Listing, SecondListingShowsTheSameLines) {
    SaveBase(mail.path(), "a", 6, 4);
    writeSettings(mailDir());
    start();
    list("a");
    // Copies of the rows, since the second listing replaces the contents. The count must then be 4
    // again and not 8, which shows that the rows are not appended.
    std::vector<QStringList> first;
    for (int i = 0; i < 4; ++i) first.push_back(row(i));
    command(ids::PB_SHOW_DELETED);
    ASSERT_EQ(cnr().recordCount(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(row(i), first[static_cast<std::size_t>(i)]);
    EXPECT_EQ(app().listView->recordCount, 4);
}

TEST_F(Listing, TitleIsCutAt63Characters) {
    // The name alone is longer than the limit, so the cut falls inside it: the title is 63 times
    // "n", without the colon and the count.
    const std::string name(70, 'n');
    SaveBase(mail.path(), name, 3, 1);
    writeSettings(mailDir());
    start();
    list(QString::fromStdString(name));
    EXPECT_EQ(cnrTitle(), QString::fromStdString(name).left(63));
}

TEST_F(Listing, AreaChoice) {
    SaveBase(mail.path(), "a", 3, 1);
    SaveBase(mail.path(), "b", 4, 2);
    writeSettings(mailDir());
    start();
    // Nothing chosen or typed: 552, nothing started.
    command(ids::PB_SHOW_DELETED);
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, Str(ids::STR_CHOOSE_AREA));
    EXPECT_EQ(boxes()[0].title, Title(ids::STR_SFX_LIST));
    EXPECT_EQ(cnrTitle(), Str(ids::STR_NO_AREA_CHOSEN));
    // Typed, nothing selected, no earlier choice: the typed name.
    combo().setText("b");
    command(ids::PB_SHOW_DELETED);
    EXPECT_EQ(QString(app().currentArea), "b");
    EXPECT_EQ(cnr().recordCount(), 2u);
    // Enter in the area list is the same command.
    events.clear();
    chooseArea("a");
    // A key click does not wait for the listing, hence the two waits: first for the changed area,
    // then for its single record to replace the two of "b".
    QTest::keyClick(combo().list(), Qt::Key_Return);
    ASSERT_TRUE(WaitFor([&] { return idle() && QString(app().currentArea) == "a"; }));
    ASSERT_TRUE(WaitFor([&] { return cnr().recordCount() == 1u; }));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(Listing, ControlsAreDisabledWhileTheWorkerRuns) {
    SaveBase(mail.path(), "a", 3, 0);
    writeSettings(mailDir());
    start();
    std::vector<bool> during;
    // The state has to be sampled while the box is up, because after list() returns the program is
    // idle again. If no box came, during would stay empty and fail the comparison.
    onBox = [&](const Event&) {
        during = {app().busy == 1,
                  enabled(ids::PB_SHOW_DELETED), enabled(ids::PB_PACK_AREA),
                  enabled(ids::PB_PREVIEW),      enabled(ids::PB_UNDELETE),
                  enabled(ids::PB_END),          menuEnabled(ids::MI_FILE),
                  menuEnabled(ids::MI_CONFIG),   menuEnabled(ids::MI_EXTRAS),
                  enabled(ids::PB_HELP),         menuEnabled(ids::MI_HELP)};
    };
    list("a");  // no deleted mail: its box comes while the worker runs
    // Same order as the samples above: busy, then eight controls that must be disabled, from the
    // show button to the extras menu, and finally the help button and help menu, which stay
    // usable.
    const std::vector<bool> expected = {true,  false, false, false, false, false,
                                        false, false, false, true,  true};
    EXPECT_EQ(during, expected);
}
