// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands, the busy protocol, closing and the profile,
// the configuration dialog and the single instance.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QSplitter>
#include <QTest>
#include <atomic>
#include <random>

#include "harness.h"
#include "app/area_scan.h"
#include "platform/ui/instance.h"
#include "tests/support/fixture.h"

using namespace gui;
using platform::ui::DlgMsg;
using platform::ui::MB_ERROR;
using platform::ui::MB_INFORMATION;
using platform::ui::MB_MOVEABLE;
using platform::ui::MB_OK;
using platform::ui::WA_ERROR;
using platform::ui::WA_NOTE;

namespace {

// Atomic because the workers count on their own threads while the test reads on the GUI thread.
// Global because a worker is handed nothing but the AppState.
std::atomic<int> g_scans{0};
std::atomic<int> g_packs{0};

// Counts and then does the real scan, so the area list and busy change as they do in the program.
void CountingScan(AppState* app) {
    ++g_scans;
    AreaScanWorker(app);
}

// Stands in for the pack job: owns the claim and gives it back.
void CountingPack(AppState* app) {
    ++g_packs;
    app->busy = 0;
}

// The base is built from a fixed seed, so the same arguments give the same messages each time.
void SaveBase(const std::string& dir, const std::string& area, int messages, int deleted) {
    fixture::Base b;
    std::mt19937 rng(3);
    for (int i = 0; i < messages; ++i) b.toss(fixture::sampleMessage(rng, i));
    for (int k = 0; k < deleted; ++k) b.remove(1);
    b.save(dir, area);
}

class MainWindow : public Harness {
protected:
    // The base and the settings have to exist before start(), whose first scan reads them. The
    // counting workers come in and the counters are cleared afterwards, so g_scans and g_packs
    // hold only what the test's own commands cause.
    void startWithArea(int notify = 0, int split = 0) {
        SaveBase(mail.path(), "a", 3, 0);
        writeSettings(mailDir(), notify, 0, split);
        start();
        Workers().scan = CountingScan;
        Workers().pack = CountingPack;
        g_scans = 0;
        g_packs = 0;
        // Chooses area "a"; the commands for a single area act on the chosen row.
        combo().list()->setCurrentRow(0);
    }
    // Reads the profile, not app().settings. The two differ from the moment the configuration
    // dialog changes something until the main window closes.
    Settings storedSettings() {
        return DecodeSettings(platform::ui::QueryProfileData(Str(ids::STR_TITLE),
                                                             Str(ids::STR_KEY_DATA)));
    }
    // Written when the main window closes, so an empty value serves the tests as proof that no
    // closing took place.
    QByteArray storedMain() {
        return platform::ui::QueryProfileData(Str(ids::STR_TITLE), Str(ids::STR_KEY_MAIN));
    }
};

}  // namespace

// While a worker runs, the busy-tested commands say 541 (closing 540) under
// their own title; the others are dropped without a word.
TEST_F(MainWindow, RefusesWorkWhileBusy) {
    struct Case {
        int command;
        int textId;  // 0: dropped silently
        int suffix;
    };
    const Case cases[] = {
        {ids::MI_RESTART, ids::STR_BUSY, ids::STR_SFX_SCAN},
        {ids::MI_PACK_ALL, ids::STR_BUSY, ids::STR_SFX_PACK},
        {ids::PB_PACK_AREA, ids::STR_BUSY, ids::STR_SFX_PACK},
        {ids::MI_EXIT, ids::STR_END_REFUSED, ids::STR_SFX_EXIT},
        {ids::PB_END, ids::STR_END_REFUSED, ids::STR_SFX_EXIT},
        {ids::PB_SHOW_DELETED, 0, 0},
        {ids::PB_UNDELETE, 0, 0},
    };
    startWithArea();
    // A marker that is no real area: a refused command must leave it alone, or the running worker
    // would find another area under its hands.
    std::strcpy(app().currentArea, "keep");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        events.clear();
        // Set by hand without a thread, so RunningThreads() being 0 below shows that the command
        // started none.
        app().busy = 1;  // as a running worker holds it
        main().sendCommand(c.command);
        QCoreApplication::processEvents();
        if (c.textId == 0) {
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events[0].kind, Event::Alarm);
            EXPECT_EQ(events[0].style, WA_NOTE);
            EXPECT_EQ(events[1].text, Str(c.textId));
            EXPECT_EQ(events[1].title, Title(c.suffix));
            EXPECT_EQ(events[1].style, static_cast<int>(MB_OK | MB_INFORMATION | MB_MOVEABLE));
        }
        // The claim belongs to the running worker. A refused command that cleared it would let a
        // second worker start beside the first.
        EXPECT_EQ(app().busy, 1);
        EXPECT_EQ(platform::ui::RunningThreads(), 0);
        EXPECT_FALSE(main().dismissed());
        EXPECT_STREQ(app().currentArea, "keep");
    }
    // Enter in the area list while busy, or while no area can be chosen.
    events.clear();
    // The loop leaves busy at 1, so this first Enter is tried while busy. The second, below, is
    // tried with busy at 0 but noAreas set. Both have to be dropped without a message.
    main().send({DlgMsg::Control, ids::CB_AREAS, platform::ui::CBN_ENTER});
    app().busy = 0;
    app().noAreas = 1;
    main().send({DlgMsg::Control, ids::CB_AREAS, platform::ui::CBN_ENTER});
    app().noAreas = 0;
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(g_scans, 0);
    EXPECT_EQ(g_packs, 0);
    // Closing while busy wrote nothing.
    EXPECT_TRUE(storedMain().isEmpty());
}

TEST_F(MainWindow, SecondClickBeforeTheWorkerRunsStartsNoSecondWorker) {
    startWithArea();
    events.clear();
    // Two clicks handled back to back, before any worker thread got to run.
    main().sendCommand(ids::PB_SHOW_DELETED);
    main().sendCommand(ids::PB_SHOW_DELETED);
    main().sendCommand(ids::MI_RESTART);
    ASSERT_TRUE(WaitFor([&] { return idle(); }));
    int noDeleted = 0, busy = 0;
    for (const Event& e : boxes()) {
        // Comparisons add up as 0 or 1. The first click gives the box about no deleted mail, the
        // second is dropped silently and MI_RESTART gives the busy box, hence one of each and no
        // scan.
        noDeleted += e.text == "a" + Str(ids::STR_AREA_NO_DELETED);
        busy += e.text == Str(ids::STR_BUSY);
    }
    EXPECT_EQ(noDeleted, 1);
    EXPECT_EQ(busy, 1);
    EXPECT_EQ(g_scans, 0);
}

TEST_F(MainWindow, WorkerThatCannotStartGivesBusyBack) {
    struct Case {
        int command;
        int suffix;
    };
    startWithArea();
    for (const Case& c : {Case{ids::PB_SHOW_DELETED, ids::STR_SFX_LIST},
                          Case{ids::MI_RESTART, ids::STR_SFX_SCAN},
                          Case{ids::PB_PACK_AREA, ids::STR_SFX_PACK}}) {
        SCOPED_TRACE(c.command);
        events.clear();
        // Set again for every command, so each one meets exactly one failed start.
        platform::ui::FailThreadStarts(1);
        main().sendCommand(c.command);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].style, WA_ERROR);
        EXPECT_EQ(events[1].text, Str(ids::STR_THREAD_FAILED));
        EXPECT_EQ(events[1].title, Title(c.suffix));
        EXPECT_EQ(events[1].style, static_cast<int>(MB_OK | MB_ERROR | MB_MOVEABLE));
        // No worker exists that could give the claim back, so the command has to do it. If it
        // stayed at 1, all later work would be refused, and closing too.
        EXPECT_EQ(app().busy, 0);
    }
    // The chosen area stays current although its worker never ran.
    EXPECT_STREQ(app().currentArea, "a");
    // The next command works again.
    events.clear();
    // Shows that the failure left nothing behind: the same command now runs to its end and reports
    // that "a" has no deleted mail.
    command(ids::PB_SHOW_DELETED);
    EXPECT_EQ(boxes().size(), 1u);
    EXPECT_EQ(cnrTitle(), "a: " + Str(ids::STR_NO_DELETED_MAILS));
}

TEST_F(MainWindow, PackAllEmptiesTheCurrentArea) {
    startWithArea();
    command(ids::PB_PACK_AREA);
    EXPECT_STREQ(app().currentArea, "a");
    command(ids::MI_PACK_ALL);
    EXPECT_STREQ(app().currentArea, "");
    // Both commands went to the same worker.
    EXPECT_EQ(g_packs, 2);
    EXPECT_TRUE(boxes().empty());
}

TEST_F(MainWindow, AcceleratorsGiveTheirCommands) {
    startWithArea();
    // Shortcuts reach only the active window, so without this the keys could be lost.
    main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
    struct Case {
        QKeyCombination key;
        int scans, packs;
    };
    // The numbers are running totals, since the counters are not cleared between keys: after the
    // third key there are two scans and one pack.
    const Case cases[] = {
        {Qt::ControlModifier | Qt::Key_S, 1, 0},
        {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_S, 2, 0},
        {Qt::ControlModifier | Qt::Key_P, 2, 1},
        {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_P, 2, 2},
    };
    for (const Case& c : cases) {
        QTest::keyClick(&main(), c.key.key(), c.key.keyboardModifiers());
        // The next key would be refused if the worker of this one still held busy.
        ASSERT_TRUE(WaitFor([&] { return idle(); }));
        EXPECT_EQ(g_scans, c.scans);
        EXPECT_EQ(g_packs, c.packs);
    }
    QTest::keyClick(&main(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(main().dismissed());
}

TEST_F(MainWindow, EscDoesNotEndTheProgram) {
    startWithArea();
    QTest::keyClick(&main(), Qt::Key_Escape);
    // The entry field gets the key as well, since a control may pass Escape on to its window.
    QTest::keyClick(combo().entryField(), Qt::Key_Escape);
    EXPECT_FALSE(main().dismissed());
    EXPECT_TRUE(main().isVisible());
    // Closing would have stored the window's position.
    EXPECT_TRUE(storedMain().isEmpty());
}

TEST_F(MainWindow, ClosingStoresPositionAndSettingsWithTheSplitBar) {
    startWithArea(1, 120);
    EXPECT_EQ(cnr().splitbarPos(), 120);
    QSplitter* split = cnr().splitter();
    // The sizes have to add up to the width without the handle, or QSplitter shares out the
    // difference and the left part is not exactly 200. With a width of 600 and a handle of 6 the
    // total is 594, which leaves 394 for the right.
    const int total = split->width() - split->handleWidth();
    split->setSizes({200, total - 200});
    main().sendCommand(ids::PB_END);
    ASSERT_TRUE(main().dismissed());
    EXPECT_EQ(main().result(), 1);
    // The window is hidden but still exists until prog is reset, so its position can be read
    // below.
    EXPECT_FALSE(main().isVisible());

    const QByteArray raw =
        platform::ui::QueryProfileData(Str(ids::STR_TITLE), Str(ids::STR_KEY_DATA));
    // Checked before decoding, so a record of another length stops the test here.
    ASSERT_EQ(raw.size(), 268);
    const Settings s = DecodeSettings(raw);
    // The bar's position at closing, not the 120 the program started with.
    EXPECT_EQ(s.splitbarPos, 200);
    EXPECT_STREQ(s.echomailDir, mailDir().c_str());
    EXPECT_EQ(s.notifySound, 1);
    EXPECT_FALSE(storedMain().isEmpty());

    // The next start finds both.
    const QPoint pos = main().pos();
    // A new program reads the same profile, because the path set in SetUp still stands.
    prog.reset();
    start();
    EXPECT_EQ(cnr().splitbarPos(), 200);
    EXPECT_EQ(main().pos(), pos);
}

TEST_F(MainWindow, StoredSplitBarOfZeroBecomes50) {
    startWithArea(0, 0);
    // The replacement is made in the settings themselves, not just in the view, so 50 is also what
    // closing would store.
    EXPECT_EQ(app().settings->splitbarPos, 50);
    EXPECT_EQ(cnr().splitbarPos(), 50);
}

// ---------------------------------------------------------------------------
class ConfigDialog : public MainWindow {
protected:
    // Runs command 1014 with the dialog handled by act.
    int configure(const std::function<void(platform::ui::Dialog&)>& act) {
        // The result of this function is g_scans as a running total, not the scans of this call
        // alone. Callers compare it with the count they expect since startWithArea().
        const int before = configOpenings;
        // Only this opening: one that a failed rescan brings up is cancelled.
        bool used = false;
        onConfig = [&](platform::ui::Dialog& d) {
            if (used) return d.sendCommand(ids::PB_CANCEL, platform::ui::CmdSource::PushButton);
            used = true;
            act(d);
        };
        // Returns when the dialog has ended, so act has run by then.
        main().sendCommand(ids::MI_CONFIG);
        // Checked before the wait below, during which a failed rescan may open the dialog again.
        // EXPECT is used because ASSERT does not compile in a function that returns a value.
        EXPECT_EQ(configOpenings, before + 1);
        EXPECT_TRUE(WaitFor([&] { return idle(); }));
        // The lambda refers to locals of this call, so it must not stay behind when they go.
        onConfig = nullptr;
        return g_scans;
    }
    static void setDir(platform::ui::Dialog& d, const QString& text) {
        d.control<QLineEdit>(ids::EF_DIRECTORY)->setText(text);
    }
    static void press(platform::ui::Dialog& d, int id) {
        // A real click, so check boxes toggle and buttons send their own commands.
        QTest::mouseClick(d.control(id), Qt::LeftButton);
    }
};

TEST_F(ConfigDialog, AddsTheSeparatorOnlyWhenMissing) {
    struct Case {
        QString typed;
        std::string stored;
    };
    startWithArea();
    const QString dir = QString::fromStdString(mail.path());
    // Only a missing separator is added and nothing is tidied: a path that ends with two keeps
    // both.
    const Case cases[] = {
        {dir, mail.path() + "/"},
        {dir + "/", mail.path() + "/"},
        {dir + "//", mail.path() + "//"},
    };
    int scans = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Applying rescans each time, even when the stored directory comes out the same as before,
        // so the total goes 1, 2, 3.
        EXPECT_EQ(configure([&](platform::ui::Dialog& d) {
                      setDir(d, c.typed);
                      press(d, ids::PB_APPLY);
                  }),
                  ++scans);
        EXPECT_STREQ(app().settings->echomailDir, c.stored.c_str());
        EXPECT_EQ(configResult, 1);
    }
    // The stored directory is what the dialog shows next time.
    configure([&](platform::ui::Dialog& d) {
        EXPECT_EQ(d.control<QLineEdit>(ids::EF_DIRECTORY)->text(), dir + "//");
        EXPECT_EQ(d.windowTitle(), Str(ids::STR_TITLE) + Str(ids::STR_SFX_CONFIG));
        press(d, ids::PB_CANCEL);
    });
}

TEST_F(ConfigDialog, TakesTheOptionsAndRescans) {
    startWithArea();
    configure([&](platform::ui::Dialog& d) {
        // Unchecked at first because startWithArea() stored 0. The press below therefore turns the
        // option on.
        EXPECT_FALSE(d.control<QCheckBox>(ids::CK_NOTIFY_SOUND)->isChecked());
        press(d, ids::CK_NOTIFY_SOUND);
        press(d, ids::CK_ONLY_DELETED);
        press(d, ids::PB_APPLY);
    });
    EXPECT_EQ(app().settings->notifySound, 1);
    EXPECT_EQ(app().settings->onlyDeletedAreas, 1);
    // The dialog has no field for the split bar, so taking its values over must leave the 50 from
    // the start as it was.
    EXPECT_EQ(app().settings->splitbarPos, 50);
    EXPECT_EQ(g_scans, 1);
    // Area "a" has no deleted mail: the rescan with the option takes nothing.
    EXPECT_EQ(comboItems(), QStringList{});
    // The settings reach the profile only when the main window closes.
    EXPECT_EQ(storedSettings().notifySound, 0);
}

TEST_F(ConfigDialog, CancelLeavesSettingsAndDoesNotRescan) {
    startWithArea();
    // Comparing the encoded records covers every stored field at once.
    const QByteArray before = EncodeSettings(*app().settings);
    configure([&](platform::ui::Dialog& d) {
        setDir(d, "/elsewhere");
        press(d, ids::CK_NOTIFY_SOUND);
        press(d, ids::PB_CANCEL);
    });
    EXPECT_EQ(EncodeSettings(*app().settings), before);
    EXPECT_EQ(g_scans, 0);
    // The list from the first scan is still there.
    EXPECT_EQ(comboItems(), QStringList{"a"});
}

TEST_F(ConfigDialog, ResultIsKeptBetweenOpenings) {
    startWithArea();
    // "Übernehmen", then closed by the window system: both rescan.
    EXPECT_EQ(configure([&](platform::ui::Dialog& d) { press(d, ids::PB_APPLY); }), 1);
    EXPECT_EQ(configure([&](platform::ui::Dialog& d) { d.close(); }), 2);
    // "Abbruch", then closed: neither does.
    EXPECT_EQ(configure([&](platform::ui::Dialog& d) { press(d, ids::PB_CANCEL); }), 2);
    EXPECT_EQ(configure([&](platform::ui::Dialog& d) { d.close(); }), 2);
}

TEST_F(ConfigDialog, EscIsIgnored) {
    startWithArea();
    configure([&](platform::ui::Dialog& d) {
        // Tried on the dialog and on its entry field, since either may be the one to receive the
        // key.
        QTest::keyClick(&d, Qt::Key_Escape);
        QTest::keyClick(d.control(ids::EF_DIRECTORY), Qt::Key_Escape);
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.dismissed());
        press(d, ids::PB_CANCEL);
    });
    EXPECT_EQ(g_scans, 0);
}

// 259 bytes fit the record with the separator only when the text already
// ends with it; a longer path is refused, not cut into another one.
TEST_F(ConfigDialog, RefusesADirectoryThatDoesNotFit) {
    struct Case {
        QString typed;
        bool accepted;
    };
    startWithArea();
    // The limit counts UTF-8 bytes, not characters. In the last case 0xfc takes two bytes, so "/"
    // and 129 of them make 1 + 258 = 259, and the separator brings 260. A check on the 130
    // characters would let it through.
    const Case cases[] = {
        {"/" + QString(257, 'd'), true},         // 258 + separator = 259
        {"/" + QString(257, 'd') + "/", true},   // 259, ends with it
        {"/" + QString(258, 'd'), false},        // 259 + separator = 260
        {"/" + QString(258, 'd') + "/", false},  // 260
        {"/" + QString(129, QChar(0xfc)), false},  // 130 characters, 259 bytes + separator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.size());
        events.clear();
        // An accepted case leaves 1 behind, so each case starts from the same state.
        configResult = 0;
        const int scans = g_scans;
        const QByteArray before = EncodeSettings(*app().settings);
        configure([&](platform::ui::Dialog& d) {
            setDir(d, c.typed);
            press(d, ids::PB_APPLY);
            // Apply has ended the dialog in this case, so it is not touched again.
            if (c.accepted) return;
            // Still open, told why.
            EXPECT_TRUE(d.isVisible());
            ASSERT_FALSE(boxes().empty());
            EXPECT_EQ(boxes()[0].text, Str(ids::STR_DIR_TOO_LONG));
            EXPECT_EQ(boxes()[0].title, Str(ids::STR_TITLE) + Str(ids::STR_SFX_CONFIG));
            press(d, ids::PB_CANCEL);
        });
        if (c.accepted) {
            // Exactly one more, although no such directory exists: a dialog that the failed rescan
            // brings up is cancelled by configure() and causes no further scan.
            EXPECT_EQ(g_scans, scans + 1);
            // Both accepted texts end at 259 bytes, one as 258 with the separator added and one as
            // typed.
            EXPECT_EQ(std::string(app().settings->echomailDir).size(), 259u);
        } else {
            EXPECT_EQ(g_scans, scans);
            EXPECT_EQ(EncodeSettings(*app().settings), before);
        }
    }
}

TEST_F(ConfigDialog, OpensCentredWithoutAStoredPosition) {
    startWithArea();
    configure([&](platform::ui::Dialog& d) {
        const QRect screen = d.screen()->geometry();
        // Integer division, so an odd remainder rounds down: 800 - 301 = 499 gives 249.
        EXPECT_EQ(d.x(), (screen.width() - d.width()) / 2);
        EXPECT_EQ(d.y(), (screen.height() - d.height()) / 2);
        // This limit counts characters, so it does not replace the check on bytes when the text is
        // applied.
        EXPECT_EQ(d.control<QLineEdit>(ids::EF_DIRECTORY)->maxLength(), 260);
        press(d, ids::PB_CANCEL);
    });
}

// ---------------------------------------------------------------------------
TEST_F(MainWindow, SecondStartEndsWithZeroAndRaisesTheFirstWindow) {
    // This process has to hold the user's single instance itself. If a running program already has
    // it, the second start would find that one and not this window.
    if (CheckSingleInstance() == 1) GTEST_SKIP() << "another instance runs for this user";
    startWithArea();
    // Minimized first, so that being raised is a change the test can see.
    main().showMinimized();
    ASSERT_TRUE(WaitFor([&] { return main().isMinimized(); }));
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // The child does not share the profile path set in this process, so its configuration
    // directory is pointed at the test's own.
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(home.path()));
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TAVRIN_EXE), {});
    ASSERT_TRUE(second.waitForStarted());
    // WaitFor keeps this process's event loop running, so the window can react to the second
    // start. QProcess::waitForFinished would block it. The limit is longer because a whole program
    // has to start and end.
    EXPECT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // Said on stderr, so that a start from a terminal does not seem to do nothing.
    EXPECT_TRUE(QString::fromLocal8Bit(second.readAllStandardError())
                    .contains(Str(ids::STR_ALREADY_RUNNING)));
    EXPECT_FALSE(main().isMinimized());
    // The second start did not get as far as a window or a profile write.
    EXPECT_TRUE(storedMain().isEmpty());
    // The claim belongs to the process, not to the fixture, so it would otherwise last into the
    // tests that follow.
    platform::ui::SingleInstance::Release();
}
