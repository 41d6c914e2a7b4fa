// SPDX-License-Identifier: GPL-3.0-or-later
// The pack job with its progress dialog, run by the real main window
// against real bases.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <map>
#include <random>

#include "harness.h"
#include "app/pack_job.h"
#include "squish/records.h"
#include "tests/support/basecheck.h"
#include "tests/support/fixture.h"

using namespace gui;
using platform::ui::Dialog;
using platform::ui::DlgMsg;
using platform::ui::MB_INFORMATION;
using platform::ui::MB_MOVEABLE;
using platform::ui::MB_OK;
using platform::ui::MB_WARNING;
using platform::ui::MB_YESNO;
using platform::ui::WA_NOTE;
using platform::ui::WA_WARNING;

namespace {

// An area as the mail software left it.
struct Area {
    // The bytes of both files as written to disk. They later serve to prove either that an area
    // was left alone or that the backups equal it.
    std::vector<std::uint8_t> sqd, sqi;
    std::vector<testutil::DataArea> live;
};

// Builds an area from sample messages, removes some and writes it out. The generator is seeded
// from the name, so a given name yields the same messages for the same counts within one run. With
// 4 messages and 1 deleted, three stay on the message chain.
Area SaveArea(const std::string& dir, const std::string& name, int messages, int deleted) {
    fixture::Base b;
    std::mt19937 rng(static_cast<unsigned>(std::hash<std::string>{}(name)));
    for (int i = 0; i < messages; ++i) b.toss(fixture::sampleMessage(rng, i));
    for (int k = 0; k < deleted; ++k) b.remove(1);
    b.save(dir, name);
    return {b.sqd(), b.sqi(), testutil::liveMessages(b.sqd())};
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// What the progress dialog showed each time it moved to the next area.
struct Shown {
    // Counts from 1, as the dialog's text does: shown[0] belongs to area number 1.
    int number;
    QString line, area;
};

class Pack : public Harness {
protected:
    // Installs the observer through which the tests see the dialog. What it sees is copied into
    // the fixture, because the dialog is gone by the time the expectations run.
    void SetUp() override {
        Harness::SetUp();
        SetPackProgressObserver([this](Dialog& dlg, int n) {
            // Done for the first area of a job only, so that one dialog gets one finished handler
            // and dialogEnds counts its ends. A test that runs several jobs has to clear shown
            // before each, or the next dialog goes unobserved here.
            if (shown.empty()) {
                dialogTitle = dlg.windowTitle();
                dialogModal = dlg.isModal() || dlg.windowModality() != Qt::NonModal;
                dialogHasIcon = !dlg.windowIcon().isNull();
                firstShown.start();
                QObject::connect(&dlg, &QDialog::finished, [this] {
                    ++dialogEnds;
                    shownForMs = firstShown.elapsed();
                });
            }
            shown.push_back({n, label(dlg, ids::ST_PACK_LINE), label(dlg, ids::ST_PACK_AREA)});
            // Once the dialog was hidden for one area this stays false. It is also true when no
            // area was shown at all, so it means something only together with a check on the size
            // of shown.
            dialogVisible = dialogVisible && dlg.isVisible();
            // Runs after the entry was stored, in the middle of the job, so a hook can press
            // buttons of the live dialog and read its reaction at once.
            if (onArea) onArea(dlg, n);
        });
    }
    // The observer holds a pointer to this fixture and is registered outside it, so it must be
    // gone before the fixture is. The armed thread failures are also set back, or a test that
    // failed early could spoil the next one.
    void TearDown() override {
        Harness::TearDown();
        SetPackProgressObserver(nullptr);
        platform::ui::FailThreadStarts(0);
    }

    static QString label(Dialog& dlg, int id) { return dlg.control<QLabel>(id)->text(); }

    // Writes the area into the fixture's mail directory and remembers it. expectPacked and
    // expectUntouched look the name up with at(), which throws for an area that was never
    // remembered.
    Area save(const std::string& name, int messages, int deleted) {
        return areas[name] = SaveArea(mail.path(), name, messages, deleted);
    }
    // A packed area still has the live messages it had before, has an empty list of free frames,
    // and left backups equal to the old files. Only names stored in areas can be checked.
    void expectPacked(const std::string& name) {
        SCOPED_TRACE(name);
        const Area& before = areas.at(name);
        testutil::expectBase(mail.path(), name, before.live);
        const auto sqd = testutil::readAll(mail.file(name + ".sqd"));
        // decode reads a whole header from the pointer, so a shorter file must stop here. The
        // assertion leaves this helper only; the calling test goes on.
        ASSERT_GE(sqd.size(), squish::SQBASE::kSize);
        EXPECT_EQ(squish::SQBASE::decode(sqd.data()).free_frame, 0u);
        // The backups hold the area as it was: it was packed exactly once.
        EXPECT_EQ(testutil::readAll(mail.file(name + ".sqb")), before.sqd);
        EXPECT_EQ(testutil::readAll(mail.file(name + ".sqx")), before.sqi);
    }
    // Equal bytes alone would not rule out a pack that happened to reproduce the file, so the
    // absence of both backups is checked as well.
    void expectUntouched(const std::string& name) {
        SCOPED_TRACE(name);
        const Area& before = areas.at(name);
        EXPECT_EQ(testutil::readAll(mail.file(name + ".sqd")), before.sqd);
        EXPECT_EQ(testutil::readAll(mail.file(name + ".sqi")), before.sqi);
        EXPECT_FALSE(Exists(mail.file(name + ".sqb")));
        EXPECT_FALSE(Exists(mail.file(name + ".sqx")));
    }
    // Selects the area through the list of the combo box, as a user would. A missing or doubled
    // name fails the test, but the caller still continues after the return.
    void choose(const QString& name) {
        const auto found = combo().list()->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        combo().list()->setCurrentItem(found[0]);
    }
    // Lists an area, so that there is a listing for the pack to empty.
    void list(const QString& name) {
        choose(name);
        command(ids::PB_SHOW_DELETED);
        ASSERT_GT(cnr().recordCount(), 0u);
        // Drops what the listing itself recorded, so that the pack's alarm becomes events[0] and
        // its question events[1], where ExpectQuestion looks for them.
        events.clear();
    }
    // Translates the recorded boxes into string ids, in the order they appeared. A box with
    // another text is skipped silently, so a test that must rule out further boxes has to check
    // the size of boxes() too.
    std::vector<int> boxTexts() {
        std::vector<int> out;
        for (const Event& e : boxes())
            for (int id : {ids::STR_PACK_CONFIRM, ids::STR_PACK_FAILED, ids::STR_BUSY,
                           ids::STR_THREAD_FAILED})
                // The failure message names the first failed area and why ahead of its text.
                if (e.text == Str(id) || (id == ids::STR_PACK_FAILED && e.text.endsWith(Str(id))))
                    out.push_back(id);
        return out;
    }
    // Common to every pack that ran: the main window given back as the job
    // leaves it, the dialog gone.
    void expectEndState() {
        // Holds for exactly one job whose dialog reached the observer. A job that showed no area
        // leaves dialogEnds at 0 and needs its own checks.
        EXPECT_EQ(app().busy, 0);
        EXPECT_EQ(app().hwndPackDialog, nullptr);
        EXPECT_EQ(dialogEnds, 1);
        // Proves something where list() filled the container beforehand; otherwise it was possibly
        // empty all along.
        EXPECT_EQ(cnr().recordCount(), 0u);
        EXPECT_EQ(cnrTitle(), Str(ids::STR_NO_AREA_CHOSEN));
        EXPECT_FALSE(enabled(ids::PB_UNDELETE));
        EXPECT_FALSE(enabled(ids::PB_PREVIEW));
        EXPECT_TRUE(enabled(ids::PB_END));
        for (int id : {ids::MI_FILE, ids::MI_CONFIG, ids::MI_EXTRAS}) EXPECT_TRUE(menuEnabled(id));
        // A cleared hwndPackDialog does not prove that the window is gone, so the application's
        // top-level widgets are searched for a leftover.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<Dialog*>(w)) {
                EXPECT_NE(d->id(), ids::DLG_PACK);
            }
    }

    std::map<std::string, Area> areas;
    std::vector<Shown> shown;
    // Optional hook of a single test, called for each area shown; empty means no intervention.
    std::function<void(Dialog&, int)> onArea;
    QString dialogTitle;
    // Starts as the opposite of what is expected, like dialogHasIcon and shownForMs, so that a
    // test fails if the observer never ran. dialogVisible has to start true because it is
    // accumulated with a logical and.
    bool dialogModal = true;
    bool dialogVisible = true;
    bool dialogHasIcon = false;
    int dialogEnds = 0;
    QElapsedTimer firstShown;
    // Milliseconds from the first area shown to the end of the dialog; -1 as long as it has not
    // ended.
    qint64 shownForMs = -1;
};

// The question comes first, as a warning under the pack title.
void ExpectQuestion(const std::vector<Event>& events) {
    // Guards the two index accesses below. The caller must have cleared earlier events, since the
    // question is looked up by position.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].kind, Event::Alarm);
    EXPECT_EQ(events[0].style, WA_WARNING);
    EXPECT_EQ(events[1].kind, Event::Box);
    EXPECT_EQ(events[1].text, Str(ids::STR_PACK_CONFIRM));
    EXPECT_EQ(events[1].title, Title(ids::STR_SFX_PACK));
    // Enter keeps the area: "Nein" is the default.
    EXPECT_EQ(events[1].style,
              static_cast<int>(MB_YESNO | MB_WARNING | platform::ui::MB_DEFBUTTON2 | MB_MOVEABLE));
}

// One setting combination for packing a single area "a", with the state of the area box expected
// afterwards.
struct OneAreaCase {
    const char* name;
    int onlyDeleted;
    // Written to the settings and also used as the expected number of note alarms: 0 gives none, 1
    // gives one.
    int notify;
    std::vector<std::string> others;  // further areas with deleted mails
    QStringList itemsAfter;
    QString comboTextAfter;
    bool areaButtonsAfter;
    // 1 goes with the placeholder text in the area box and disabled area buttons, 0 with a box
    // that still lists areas.
    int noAreasAfter;
};

// GoogleTest finds this by argument lookup and prints the case name in its messages instead of the
// raw bytes of the struct.
void PrintTo(const OneAreaCase& c, std::ostream* os) { *os << c.name; }

// Pack already derives from the GoogleTest base class, so only the parameter interface is added.
// TestWithParam would bring in that base a second time.
class PackOneArea : public Pack, public ::testing::WithParamInterface<OneAreaCase> {};

}  // namespace

TEST_P(PackOneArea, PacksItAndUpdatesTheAreaBox) {
    const OneAreaCase& c = GetParam();
    // Six messages less two deleted ones: four have to survive the pack.
    save("a", 6, 2);
    for (const std::string& o : c.others) save(o, 4, 1);
    writeSettings(mailDir(), c.notify, c.onlyDeleted);
    start();
    list("a");
    command(ids::PB_PACK_AREA);

    expectPacked("a");
    for (const std::string& o : c.others) expectUntouched(o);
    ExpectQuestion(events);
    EXPECT_EQ(boxTexts(), std::vector<int>{ids::STR_PACK_CONFIRM});
    EXPECT_EQ(alarms(WA_NOTE), c.notify);
    // The entry is indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].line, "Packe Area");
    EXPECT_EQ(shown[0].area, "a");
    EXPECT_EQ(dialogTitle, app().titlePack);
    EXPECT_EQ(dialogTitle, Title(ids::STR_SFX_PACK));
    EXPECT_TRUE(dialogVisible);
    EXPECT_TRUE(dialogHasIcon);
    // Modeless: help in the main window stays at hand.
    EXPECT_FALSE(dialogModal);
    // One area alone stays readable for about a second.
    EXPECT_GE(shownForMs, 900);
    EXPECT_STREQ(app().currentArea, "a");

    expectEndState();
    EXPECT_EQ(comboItems(), c.itemsAfter);
    // When only areas with deleted mails are listed, the packed area drops out. With "b" left, the
    // text becomes empty and the buttons stay enabled; with nothing left, the placeholder appears
    // and they are disabled.
    EXPECT_EQ(combo().text(), c.comboTextAfter);
    EXPECT_EQ(enabled(ids::PB_SHOW_DELETED), c.areaButtonsAfter);
    EXPECT_EQ(enabled(ids::PB_PACK_AREA), c.areaButtonsAfter);
    EXPECT_EQ(app().noAreas, c.noAreasAfter);
}

// The case names become part of the test names, so they have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Pack, PackOneArea,
    ::testing::Values(
        OneAreaCase{"AllAreasListedKeepsIt", 0, 0, {"b"}, {"a", "b"}, "a", true, 0},
        OneAreaCase{"OnlyDeletedRemovesIt", 1, 1, {"b"}, {"b"}, "", true, 0},
        OneAreaCase{"OnlyDeletedLastAreaLeaves", 1, 0, {}, {},
                    Str(ids::STR_COMBO_NO_DELETED_AREAS), false, 1}),
    [](const ::testing::TestParamInfo<OneAreaCase>& i) { return std::string(i.param.name); });

namespace {

// Like OneAreaCase, but for packing the whole directory, so there are no other areas to name.
struct AllAreasCase {
    const char* name;
    int onlyDeleted;
    QStringList itemsAfter;
    QString comboTextAfter;
    bool areaButtonsAfter;
    int noAreasAfter;
};

void PrintTo(const AllAreasCase& c, std::ostream* os) { *os << c.name; }

class PackAllAreas : public Pack, public ::testing::WithParamInterface<AllAreasCase> {};

}  // namespace

// Every data file of the directory, in the order of the search, each once,
// those without deleted mails and those not listed included.
TEST_P(PackAllAreas, PacksEveryAreaOnceInSearchOrder) {
    const AllAreasCase& c = GetParam();
    // Saved out of alphabetical order, so that the order seen later cannot simply be the order of
    // creation. Area "b" has nothing deleted, so the pack must reach it even when the area box
    // leaves it out.
    save("c", 5, 2);
    save("a", 4, 1);
    save("b", 3, 0);
    writeSettings(mailDir(), 0, c.onlyDeleted);
    start();
    list("a");
    command(ids::MI_PACK_ALL);

    for (const char* n : {"a", "b", "c"}) expectPacked(n);
    ExpectQuestion(events);
    EXPECT_EQ(boxTexts(), std::vector<int>{ids::STR_PACK_CONFIRM});
    ASSERT_EQ(shown.size(), 3u);
    const char* order[] = {"a", "b", "c"};
    // Number, count and name must agree at each step: for i = 1 the entry has number 2, the line
    // "Packe Area 2 von 3" and the area "b".
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(shown[i].number, i + 1);
        EXPECT_EQ(shown[i].line, QStringLiteral("Packe Area %1 von 3").arg(i + 1));
        EXPECT_EQ(shown[i].area, order[i]);
    }
    // The job leaves the last area it packed here, while the area box may still show "a", the one
    // chosen before.
    EXPECT_STREQ(app().currentArea, "c");
    expectEndState();
    EXPECT_EQ(comboItems(), c.itemsAfter);
    EXPECT_EQ(combo().text(), c.comboTextAfter);
    EXPECT_EQ(enabled(ids::PB_SHOW_DELETED), c.areaButtonsAfter);
    EXPECT_EQ(enabled(ids::PB_PACK_AREA), c.areaButtonsAfter);
    EXPECT_EQ(app().noAreas, c.noAreasAfter);
}

// With all areas listed, the box keeps its choice. With only deleted ones listed, the pack has
// removed every reason to list an area, so the box ends up empty with its placeholder.
INSTANTIATE_TEST_SUITE_P(
    Pack, PackAllAreas,
    ::testing::Values(AllAreasCase{"AllAreasListed", 0, {"a", "b", "c"}, "a", true, 0},
                      AllAreasCase{"OnlyDeleted", 1, {}, Str(ids::STR_COMBO_NO_DELETED_AREAS),
                                   false, 1}),
    [](const ::testing::TestParamInfo<AllAreasCase>& i) { return std::string(i.param.name); });

TEST_F(Pack, CancelDuringTheSecondOfFiveLeavesTheRestAlone) {
    for (const char* n : {"a", "b", "c", "d", "e"}) save(n, 4, 2);
    writeSettings(mailDir());
    start();
    QString lineAfterCancel, areaAfterCancel;
    // Both start as the opposite of what is expected, so that the test fails if the second area is
    // never reached.
    bool cancelEnabledAfter = true, stillOpen = false;
    onArea = [&](Dialog& dlg, int n) {
        if (n != 2) return;
        // The click is delivered before mouseClick returns, so the texts read next are already
        // those after the cancel. They are copied here because the dialog no longer exists when
        // they are compared.
        QTest::mouseClick(dlg.control<QPushButton>(ids::PB_PACK_CANCEL), Qt::LeftButton);
        lineAfterCancel = label(dlg, ids::ST_PACK_LINE);
        areaAfterCancel = label(dlg, ids::ST_PACK_AREA);
        cancelEnabledAfter = dlg.control(ids::PB_PACK_CANCEL)->isEnabled();
        stillOpen = dlg.isVisible() && !dlg.dismissed();
    };
    command(ids::MI_PACK_ALL);

    EXPECT_EQ(lineAfterCancel, "Bitte warten bis das Packen");
    EXPECT_EQ(areaAfterCancel, "der aktuellen Area abgeschlossen ist.");
    EXPECT_FALSE(cancelEnabledAfter);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(app().cancelRequested, 1);
    // Two entries show that the dialog did not move on to a third area after the cancel.
    ASSERT_EQ(shown.size(), 2u);
    // The area being packed was finished; none was begun after it.
    expectPacked("a");
    expectPacked("b");
    for (const char* n : {"c", "d", "e"}) expectUntouched(n);
    EXPECT_STREQ(app().currentArea, "b");
    EXPECT_EQ(boxTexts(), std::vector<int>{ids::STR_PACK_CONFIRM});
    expectEndState();
}

TEST_F(Pack, AnswerNoChangesNothing) {
    save("a", 5, 2);
    save("b", 3, 1);
    writeSettings(mailDir());
    start();
    list("a");
    // Title and record count of the listing before the question; declining must leave both as they
    // are, whereas a pack would empty the listing.
    const QString title = cnrTitle();
    const unsigned records = cnr().recordCount();
    for (int command : {ids::PB_PACK_AREA, ids::MI_PACK_ALL}) {
        SCOPED_TRACE(command);
        events.clear();
        answers = {platform::ui::MBID_NO};
        // The loop variable hides the fixture's command() method, so the command is sent to the
        // main window directly and the wait for idle is spelled out.
        main().sendCommand(command);
        ASSERT_TRUE(WaitFor([&] { return idle(); }));
        EXPECT_EQ(boxTexts(), std::vector<int>{ids::STR_PACK_CONFIRM});
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(cnr().recordCount(), records);
        EXPECT_EQ(cnrTitle(), title);
        for (int id : {ids::PB_SHOW_DELETED, ids::PB_PACK_AREA, ids::PB_UNDELETE, ids::PB_PREVIEW,
                       ids::PB_END})
            EXPECT_TRUE(enabled(id)) << id;
        for (int id : {ids::MI_FILE, ids::MI_CONFIG, ids::MI_EXTRAS}) EXPECT_TRUE(menuEnabled(id));
        EXPECT_EQ(comboItems(), (QStringList{"a", "b"}));
        EXPECT_EQ(app().busy, 0);
        EXPECT_EQ(app().hwndPackDialog, nullptr);
    }
    // Checked after both rounds, so neither command may have touched the files.
    expectUntouched("a");
    expectUntouched("b");
}

// Locked areas are left as they are and reported once, after the dialog
// has closed and while the job still holds busy.
TEST_F(Pack, LockedAreasGiveOneMessage) {
    // Both cases run in one test, each with its own directory and its own program instance.
    struct Case {
        const char* name;
        bool allAreas;
        std::vector<std::string> locked;
    };
    const Case cases[] = {
        {"OneArea", false, {"b"}},
        {"AllAreas", true, {"b", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        // SaveArea is called directly because save() writes to the fixture's directory, while each
        // case has its own. Clearing keeps areas of the previous case out of the final loop.
        areas.clear();
        for (const char* n : {"a", "b", "c", "d", "e"})
            areas[n] = SaveArea(dir.path(), n, 4, 1);
        writeSettings(dir.path() + "/", 1);
        start();
        // The locks are taken only after the program has started, so it starts up against unlocked
        // files.
        std::vector<std::unique_ptr<testutil::MailSoftwareLock>> locks;
        for (const std::string& n : c.locked) {
            locks.push_back(std::make_unique<testutil::MailSoftwareLock>(dir.file(n + ".sqd")));
            ASSERT_TRUE(locks.back()->locked());
        }
        events.clear();
        // Clearing shown also makes the observer attach to the new dialog; with the old entries
        // left in, dialogEnds would stay 0.
        shown.clear();
        dialogEnds = 0;
        // Both values start as the opposite of what is expected and are sampled while the failure
        // message is up, since the state afterwards would not show the order.
        bool dialogOpenAtMessage = true;
        int busyAtMessage = 0;
        onBox = [&](const Event& e) {
            // The question passes through the same hook and must not overwrite the samples.
            if (!e.text.endsWith(Str(ids::STR_PACK_FAILED))) return;
            dialogOpenAtMessage = app().hwndPackDialog && app().hwndPackDialog->isVisible();
            busyAtMessage = app().busy;
        };
        if (c.allAreas) {
            command(ids::MI_PACK_ALL);
        } else {
            choose("b");
            command(ids::PB_PACK_AREA);
        }
        // Newest first: a later lock's process holds the earlier ones' pipes.
        while (!locks.empty()) locks.pop_back();

        EXPECT_EQ(boxTexts(), (std::vector<int>{ids::STR_PACK_CONFIRM, ids::STR_PACK_FAILED}));
        const std::vector<Event> b = boxes();
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[1].title, Title(ids::STR_SFX_PACK));
        EXPECT_EQ(b[1].style, static_cast<int>(MB_OK | MB_WARNING | MB_MOVEABLE));
        // The first area that failed and the reason, ahead of the text.
        const QString prefix = b[1].text.left(b[1].text.size() - Str(ids::STR_PACK_FAILED).size());
        EXPECT_TRUE(prefix.startsWith("b: ")) << prefix.toStdString();
        // "b: " takes three characters, so at least four more must name a reason.
        EXPECT_GT(prefix.size(), 6) << "no reason";
        // The suffix counts the failures beyond the first: with "b" and "d" locked the message
        // names "b" and adds "(+1)"; with "b" alone there is no suffix.
        EXPECT_EQ(prefix.contains("(+1)"), c.locked.size() > 1) << prefix.toStdString();
        // The alarm of the finished job, then the message's own.
        ASSERT_GE(events.size(), 3u);
        // Covers the two events before the last one, which is the message box itself. With five
        // events these are the indices 2 and 3.
        for (std::size_t i = events.size() - 3; i < events.size() - 1; ++i) {
            EXPECT_EQ(events[i].kind, Event::Alarm);
            EXPECT_EQ(events[i].style, WA_NOTE);
        }
        EXPECT_FALSE(dialogOpenAtMessage);
        EXPECT_EQ(busyAtMessage, 1);
        for (const auto& [name, area] : areas) {
            const bool locked = std::find(c.locked.begin(), c.locked.end(), name) != c.locked.end();
            // In the one-area case nothing is packed at all, because the single area chosen is the
            // locked one; the others must merely have no backup.
            const bool packed = !locked && c.allAreas;
            EXPECT_EQ(Exists(dir.file(name + ".sqb")), packed) << name;
            if (locked) {
                EXPECT_EQ(testutil::readAll(dir.file(name + ".sqd")), area.sqd) << name;
                EXPECT_EQ(testutil::readAll(dir.file(name + ".sqi")), area.sqi) << name;
            } else if (packed) {
                testutil::expectBase(dir.path(), name, area.live);
            }
        }
        EXPECT_EQ(app().busy, 0);
        EXPECT_EQ(dialogEnds, 1);
        // The hook refers to variables of this loop pass and must not outlive them.
        onBox = nullptr;
        // The program is closed and destroyed before the next pass starts another one, and before
        // the temporary directory of this pass goes away.
        prog->hwndMain->send({DlgMsg::Close});
        prog.reset();
    }
}

// A damaged area is refused untouched, and its own message says what is
// wrong where; the general failure message does not follow it.
TEST_F(Pack, DamagedAreaIsRefusedWithWhatIsWrong) {
    save("a", 4, 1);
    // A reference into the map: the bytes changed below are also the ones expectUntouched compares
    // with, so it expects the damaged file and not the sound one.
    Area& b = areas["b"] = SaveArea(mail.path(), "b", 4, 1);
    squish::putU32(b.sqd.data() + 4, 1);  // num_msg and high_msg 1, three on the chain
    squish::putU32(b.sqd.data() + 8, 1);
    testutil::writeAll(mail.file("b.sqd"), b.sqd);
    writeSettings(mailDir());
    start();
    choose("b");
    command(ids::PB_PACK_AREA);

    // The damage message matches none of the known ids, so only the question appears here. The
    // count of two boxes below accounts for the other one.
    EXPECT_EQ(boxTexts(), (std::vector<int>{ids::STR_PACK_CONFIRM}));
    const std::vector<Event> shownBoxes = boxes();
    ASSERT_EQ(shownBoxes.size(), 2u);
    EXPECT_EQ(shownBoxes[1].text,
              "b: the area is damaged: base header at 0x0: num_msg is 1 but the message chain holds 3 "
              "frames" + Str(ids::STR_AREA_UNSOUND));
    EXPECT_EQ(shownBoxes[1].title, Title(ids::STR_SFX_PACK));
    expectUntouched("b");
    expectUntouched("a");
    EXPECT_EQ(app().busy, 0);
}

// A directory named like a data file is an area the pack cannot pack: the
// general failure message names it and why, the other areas are packed.
TEST_F(Pack, PackAllReportsADataFileThatIsADirectory) {
    save("a", 4, 1);
    save("c", 4, 1);
    // No entry is made in areas for "b", so its fate is checked directly on the file system at the
    // end.
    std::filesystem::create_directory(mail.file("b.sqd"));
    writeSettings(mailDir());
    start();
    command(ids::MI_PACK_ALL);

    expectPacked("a");
    expectPacked("c");
    // The directory counts as an area in the total and is shown in its turn, although it cannot be
    // packed.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1].area, "b");
    EXPECT_EQ(shown[1].line, QStringLiteral("Packe Area 2 von 3"));
    EXPECT_EQ(boxTexts(), (std::vector<int>{ids::STR_PACK_CONFIRM, ids::STR_PACK_FAILED}));
    const std::vector<Event> b = boxes();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_TRUE(b[1].text.startsWith("b: cannot open ")) << b[1].text.toStdString();
    EXPECT_TRUE(b[1].text.contains("Is a directory")) << b[1].text.toStdString();
    EXPECT_TRUE(std::filesystem::is_directory(mail.file("b.sqd")));
    expectEndState();
}

TEST_F(Pack, DialogCannotBeEndedWhileThePackRuns) {
    save("a", 4, 1);
    save("b", 4, 1);
    writeSettings(mailDir());
    start();
    bool survived = false;
    onArea = [&](Dialog& dlg, int n) {
        if (n != 1) return;
        // Tries each way out in turn: the Escape key, closing the window, the dialog's reject
        // slot, the close message, and the standard OK and Cancel commands. They come during the
        // first area, so the job still has one to go.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        dlg.close();
        // A direct connection runs the slot before the call returns, so its effect would already
        // show in the check below.
        QMetaObject::invokeMethod(&dlg, "reject", Qt::DirectConnection);
        dlg.send({DlgMsg::Close});
        for (int id : {platform::ui::DID_OK, platform::ui::DID_CANCEL}) dlg.sendCommand(id);
        survived = dlg.isVisible() && !dlg.dismissed();
    };
    command(ids::MI_PACK_ALL);
    EXPECT_TRUE(survived);
    // The second area was still shown after the attempts, so they did not stop the job either.
    ASSERT_EQ(shown.size(), 2u);
    expectPacked("a");
    expectPacked("b");
    expectEndState();
}

// Nothing would close the dialog if the loop did not run: the job closes it
// itself and gives the main window back.
TEST_F(Pack, LoopThatCannotStartEndsTheJobCleanly) {
    save("a", 4, 1);
    writeSettings(mailDir());
    start();
    // The failure is armed only when the question appears, so that it meets the start of the pack
    // loop and not a thread started earlier.
    onBox = [&](const Event& e) {
        if (e.text == Str(ids::STR_PACK_CONFIRM)) platform::ui::FailThreadStarts(1);
    };
    choose("a");
    command(ids::PB_PACK_AREA);

    EXPECT_EQ(boxTexts(), (std::vector<int>{ids::STR_PACK_CONFIRM, ids::STR_BUSY}));
    const std::vector<Event> b = boxes();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[1].title, Title(ids::STR_SFX_PACK));
    EXPECT_EQ(b[1].style, static_cast<int>(MB_OK | MB_INFORMATION | MB_MOVEABLE));
    // The observer never ran, so dialogEnds is still 0 and expectEndState cannot be used; the
    // state is checked piece by piece instead.
    EXPECT_TRUE(shown.empty());
    expectUntouched("a");
    EXPECT_EQ(app().busy, 0);
    EXPECT_EQ(app().hwndPackDialog, nullptr);
    EXPECT_TRUE(enabled(ids::PB_SHOW_DELETED));
    EXPECT_TRUE(enabled(ids::PB_PACK_AREA));
    EXPECT_TRUE(enabled(ids::PB_END));
    for (int id : {ids::MI_FILE, ids::MI_CONFIG, ids::MI_EXTRAS}) EXPECT_TRUE(menuEnabled(id));
    // The next pack works.
    events.clear();
    // Otherwise the next question would arm the failure again and the second pack would fail like
    // the first.
    onBox = nullptr;
    command(ids::PB_PACK_AREA);
    expectPacked("a");
}

TEST_F(Pack, DirectoryWithoutDataFiles) {
    writeSettings(mailDir());
    start();
    // The scan's message and configuration dialog come and go first.
    ASSERT_TRUE(WaitFor([&] { return configOpenings == 1 && idle(); }));
    // Leaves out what was recorded during startup, so that only the pack's own question counts.
    events.clear();
    command(ids::MI_PACK_ALL);
    // The question is asked even though there is nothing to pack; the job then ends without
    // showing an area.
    EXPECT_EQ(boxTexts(), std::vector<int>{ids::STR_PACK_CONFIRM});
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(app().busy, 0);
    EXPECT_EQ(app().hwndPackDialog, nullptr);
    EXPECT_EQ(app().noAreas, 1);
    EXPECT_TRUE(std::filesystem::is_empty(mail.path()));
}

// A hub carries thousands of echoes: one job packs them all.
TEST_F(Pack, PacksEveryAreaOfALargeDirectory) {
    // Built once and saved under many names, which is cheaper than generating each area. The fixed
    // seed keeps the content the same from run to run.
    fixture::Base base;
    std::mt19937 rng(5);
    base.toss(fixture::sampleMessage(rng, 0));
    base.toss(fixture::sampleMessage(rng, 1));
    base.remove(1);
    constexpr int kAreas = 2000;
    // Zero padding gives each name five characters, from a0000 to a1999, so the buffer has room to
    // spare.
    char name[16];
    for (int i = 0; i < kAreas; ++i) {
        std::snprintf(name, sizeof name, "a%04d", i);
        base.save(mail.path(), name);
    }
    writeSettings(mailDir());
    start();
    // Sent directly, so that the wait below can use a time limit of its own.
    main().sendCommand(ids::MI_PACK_ALL);
    // Each pack syncs its files to the disk: a bound against a hang only.
    ASSERT_TRUE(WaitFor([&] { return idle(); }, 600000));
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kAreas));
    EXPECT_EQ(shown.back().line, Str(ids::STR_PACK_COUNT).arg(kAreas).arg(kAreas));
    for (int i = 0; i < kAreas; ++i) {
        std::snprintf(name, sizeof name, "a%04d", i);
        // The backup serves as the sign that an area was packed; the contents are not compared
        // here.
        EXPECT_TRUE(Exists(mail.file(std::string(name) + ".sqb"))) << name;
    }
    EXPECT_EQ(boxTexts(), std::vector<int>{ids::STR_PACK_CONFIRM});
}
