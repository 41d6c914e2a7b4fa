// SPDX-License-Identifier: GPL-3.0-or-later
// Help (library, help window, F1 by the help tables) and the
// product-information dialog, in the real program windows.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <fstream>
#include <random>

#include "app/help.h"
#include "harness.h"
#include "resources/help_library.h"
#include "tests/support/fixture.h"
#include "tavrin/version.h"

using namespace gui;
using platform::ui::Dialog;
using platform::ui::DlgMsg;
using platform::ui::MB_INFORMATION;
using platform::ui::MB_MOVEABLE;
using platform::ui::MB_OK;
using platform::ui::WA_WARNING;

namespace {

QString PanelUrl(int panel) { return resources::helpPanelUrl(panel); }

class HelpAndInfo : public Harness {
protected:
    // Prepares one area, "a", of three tossed messages with one removed, but does not start the
    // program, because a test may first have to choose another help library.
    void SetUp() override {
        Harness::SetUp();
        fixture::Base b;
        // The fixed seed gives the same messages in every run.
        std::mt19937 rng(7);
        for (int i = 0; i < 3; ++i) b.toss(fixture::sampleMessage(rng, i));
        b.remove(1);
        b.save(mail.path(), "a");
        writeSettings(mailDir());
    }
    void TearDown() override {
        Harness::TearDown();
        // The path is kept outside the fixture, so it is put back for the next test, and only
        // after the program that used it has been closed.
        SetHelpLibraryPath(QString());
    }
    HelpWindow* window() { return FindHelpWindow(app()); }
    // The page the help window shows; empty while it is not shown.
    QString page() {
        // A hidden window counts as no page. After hideHelp() a matching page therefore shows that
        // the window was opened again by the step under test, not left over from the one before.
        HelpWindow* w = window();
        return w && w->isVisible() ? w->source().toString() : QString();
    }
    void hideHelp() {
        if (HelpWindow* w = window()) w->hide();
    }
    // Runs fn on the next dialog with this id that opens (modal dialogs
    // run their own loop inside the command that opens them).
    void onDialog(int id, std::function<void(Dialog&)> fn) {
        // Call this before the command that opens the dialog, since that command returns only when
        // the dialog has ended. Whatever fn captures by reference must live until then. The main
        // window owns the timer, so it also goes away if the dialog never opens.
        auto* timer = new QTimer(&main());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [this, timer, id, fn] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<Dialog*>(w); d && d->id() == id && d->isVisible()) {
                    // Stopped before fn runs: fn may serve events, and another tick would call it
                    // a second time on the same dialog.
                    timer->stop();
                    // Deleting the timer directly would destroy the lambda that is being executed,
                    // along with its copy of fn.
                    timer->deleteLater();
                    fn(*d);
                    return;
                }
        });
        timer->start();
    }
};

}  // namespace

TEST_F(HelpAndInfo, CommandsShowTheirPanels) {
    start();
    const struct {
        int command;
        QString url;
    } cases[] = {
        {ids::MI_HELP_INDEX, resources::helpIndexUrl()},
        {ids::MI_HELP_GENERAL, PanelUrl(100)},
        {ids::PB_HELP, PanelUrl(100)},
        {ids::MI_HELP_USING, PanelUrl(resources::kUsingHelpPanel)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Hiding the window empties page(), so each command has to show it anew. Otherwise
        // PB_HELP, which shares panel 100 with the case before it, would pass without doing
        // anything.
        hideHelp();
        main().sendCommand(c.command);
        // Read straight after sendCommand without a wait, so the window has to be shown within the
        // command itself.
        EXPECT_EQ(page(), c.url);
        ASSERT_TRUE(window());
        // A right address alone would also match a page that failed to load; the text shows that
        // there is content.
        EXPECT_FALSE(window()->browser()->toPlainText().isEmpty());
    }
    // The table compares with addresses built by the resources functions, so a wrong address there
    // would match itself. One literal fixes what such an address really looks like.
    EXPECT_EQ(PanelUrl(resources::kUsingHelpPanel), "qrc:/help/usage.html");
    EXPECT_EQ(window()->windowTitle(), Title(ids::STR_SFX_HELP));
    EXPECT_FALSE(window()->windowIcon().isNull());
    // The configuration dialog's "Hilfe", with the dialog still open.
    hideHelp();
    QString fromConfig;
    // Runs inside the dialog's own loop. The page is read before PB_CANCEL, which shows that help
    // opens over the modal dialog, and the cancel then lets the sendCommand below return.
    onConfig = [&](Dialog& d) {
        d.sendCommand(ids::PB_CONFIG_HELP, platform::ui::CmdSource::PushButton);
        fromConfig = page();
        d.sendCommand(ids::PB_CANCEL, platform::ui::CmdSource::PushButton);
    };
    main().sendCommand(ids::MI_CONFIG);
    EXPECT_EQ(fromConfig, PanelUrl(300));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(HelpAndInfo, WindowKeepsItsHistory) {
    start();
    main().sendCommand(ids::MI_HELP_GENERAL);
    ASSERT_TRUE(window());
    // One reference serves the whole test, since the later commands and keys change the page in
    // the same window.
    HelpWindow& w = *window();
    // The window's keys work while it is the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    main().sendCommand(ids::MI_HELP_USING);
    // Two pages have been shown, 100 and then 0, and the second is current: there is a way back
    // but none forward.
    EXPECT_TRUE(w.backButton()->isEnabled());
    EXPECT_FALSE(w.forwardButton()->isEnabled());
    // From here the page goes 0, back to 100, Alt+Right to 0, the index button to the index,
    // Alt+Left to 0, and Alt+Up to 100.
    QTest::mouseClick(w.backButton(), Qt::LeftButton);
    EXPECT_EQ(page(), PanelUrl(100));
    QTest::keyClick(w.browser(), Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(page(), PanelUrl(0));
    QTest::mouseClick(w.indexButton(), Qt::LeftButton);
    EXPECT_EQ(page(), resources::helpIndexUrl());
    // Sent to the button, not to the browser, so the key has to work wherever the focus is in the
    // window.
    QTest::keyClick(w.indexButton(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(page(), PanelUrl(0));
    QTest::keyClick(w.browser(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(page(), PanelUrl(100));
    // F1 in the help window is help on help.
    QTest::keyClick(w.browser(), Qt::Key_F1);
    EXPECT_EQ(page(), PanelUrl(0));
}

// F1 on a control or menu item shows its panel of the help tables; a
// control without an entry gets its window's panel.
TEST_F(HelpAndInfo, F1ShowsThePanelOfTheFocusedItem) {
    start();
    // The entry field and the list are parts of one area box and share panel 220. The window
    // itself stands for a place without a control and gives 100.
    const struct {
        const char* what;
        std::function<QWidget*()> target;
        int panel;
    } mainCases[] = {
        {"area box entry field", [&] { return combo().entryField(); }, 220},
        {"area box list", [&]() -> QWidget* { return combo().list(); }, 220},
        {"Area packen", [&] { return main().control(ids::PB_PACK_AREA); }, 240},
        {"details view", [&]() -> QWidget* { return cnr().rightView(); }, 250},
        {"Hilfe", [&] { return main().control(ids::PB_HELP); }, 290},
        {"the window itself", [&]() -> QWidget* { return &main(); }, 100},
    };
    for (const auto& c : mainCases) {
        SCOPED_TRACE(c.what);
        hideHelp();
        // The key goes directly to the widget, so the test does not depend on which control has
        // the focus.
        QTest::keyClick(c.target(), Qt::Key_F1);
        EXPECT_EQ(page(), PanelUrl(c.panel));
    }

    // Menu items, in an open pull-down and in the menu bar.
    const struct {
        int submenu, item, panel;
    } menuCases[] = {
        {ids::MI_EXTRAS, ids::MI_PACK_ALL, 160},
        {ids::MI_HELP, ids::MI_PRODUCT_INFO, 210},
        {ids::MI_FILE, ids::MI_RESTART, 120},
    };
    platform::ui::Menu& bar = *app().hwndMenu;
    for (const auto& c : menuCases) {
        SCOPED_TRACE(c.item);
        hideHelp();
        QMenu* pull = bar.item(c.submenu)->menu();
        ASSERT_TRUE(pull);
        // popup() returns at once, whereas exec() would stay in the menu's loop and the key below
        // would never be sent.
        pull->popup(main().mapToGlobal(QPoint(10, 10)));
        // F1 is answered for the highlighted item, so one has to be made active as the arrow keys
        // would do it.
        pull->setActiveAction(bar.item(c.item));
        QTest::keyClick(pull, Qt::Key_F1);
        EXPECT_EQ(page(), PanelUrl(c.panel));
        // Asking for help also closes the pull-down; left open, it would go on grabbing input
        // while the help window is read.
        EXPECT_FALSE(pull->isVisible());
    }
    hideHelp();
    // Here the item is active in the bar itself, with no pull-down open, so the bar has to answer
    // the key.
    bar.setActiveAction(bar.item(ids::MI_CONFIG));
    QTest::keyClick(&bar, Qt::Key_F1);
    EXPECT_EQ(page(), PanelUrl(140));
    // Otherwise the item would stay highlighted for the rest of the test.
    bar.setActiveAction(nullptr);

    // The configuration dialog, by its own subtable.
    std::vector<QString> configPages;
    // The pages are collected while the dialog runs and compared once it has ended. The order of
    // the list is that of the keys: directory field 310, option 330, cancel button 350, group box
    // 300.
    onConfig = [&](Dialog& d) {
        for (int id : {ids::EF_DIRECTORY, ids::CK_ONLY_DELETED, ids::PB_CANCEL}) {
            // Without this an F1 that does nothing would record the previous control's page
            // instead of an empty string.
            hideHelp();
            QTest::keyClick(d.control(id), Qt::Key_F1);
            configPages.push_back(page());
        }
        hideHelp();
        // The group box has no entry of its own, so the dialog's panel 300 is expected, the same
        // one its help button shows.
        QTest::keyClick(d.control(ids::GB_DIRECTORY), Qt::Key_F1);
        configPages.push_back(page());
        d.sendCommand(ids::PB_CANCEL, platform::ui::CmdSource::PushButton);
    };
    main().sendCommand(ids::MI_CONFIG);
    EXPECT_EQ(configPages,
              (std::vector<QString>{PanelUrl(310), PanelUrl(330), PanelUrl(350), PanelUrl(300)}));
    EXPECT_TRUE(boxes().empty());
}

// Without a usable help library: message 557 once, then no help at all,
// while the program works on.
TEST_F(HelpAndInfo, UnusableLibraryGivesOneMessageAndNoHelp) {
    // Three ways to be unusable: no file at all, a file of another kind, and a real library cut
    // off in the middle.
    const struct {
        const char* name;
        std::function<void(const std::string& path)> make;
    } cases[] = {
        {"Missing", [](const std::string&) {}},
        {"NotALibrary",
         [](const std::string& p) { std::ofstream(p) << "<html>Hilfe</html>\n"; }},
        {"Truncated",
         [](const std::string& p) {
             auto bytes = testutil::readAll(
                 resources::findHelpLibrary().toStdString());
             // Makes sure that there was a real library to cut. Half of an empty or tiny file
             // would only repeat the case before.
             ASSERT_GT(bytes.size(), 1000u);
             bytes.resize(bytes.size() / 2);
             testutil::writeAll(p, bytes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home.file(std::string("TAVRIN10-") + c.name + ".HLP");
        c.make(path);
        // Has to come before start(), because the library is opened while the program starts and
        // the failure is reported then.
        SetHelpLibraryPath(QString::fromStdString(path));
        events.clear();
        start();

        // Exactly one alarm and one box, in this order, from the start alone: the list was cleared
        // just before it.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].kind, Event::Alarm);
        EXPECT_EQ(events[0].style, WA_WARNING);
        EXPECT_EQ(events[1].text, Str(ids::STR_HELP_FAILED));
        EXPECT_EQ(events[1].title, Title(ids::STR_SFX_HELP));
        EXPECT_EQ(events[1].style, static_cast<int>(MB_OK | MB_INFORMATION | MB_MOVEABLE));
        // The first scan ran in spite of the failure and found the area.
        EXPECT_EQ(comboItems(), QStringList{"a"});

        // From here on nothing may be reported. The start already told the user, and the four
        // commands, F1 and the dialog's help button have to stay silent.
        events.clear();
        for (int command : {ids::MI_HELP_INDEX, ids::MI_HELP_GENERAL, ids::PB_HELP,
                            ids::MI_HELP_USING})
            main().sendCommand(command);
        QTest::keyClick(main().control(ids::PB_PACK_AREA), Qt::Key_F1);
        // The dialog has its own ways to help, by button and by F1, so they are tried from inside
        // it before it is cancelled.
        onConfig = [&](Dialog& d) {
            d.sendCommand(ids::PB_CONFIG_HELP, platform::ui::CmdSource::PushButton);
            QTest::keyClick(d.control(ids::EF_DIRECTORY), Qt::Key_F1);
            d.sendCommand(ids::PB_CANCEL, platform::ui::CmdSource::PushButton);
        };
        main().sendCommand(ids::MI_CONFIG);
        onConfig = nullptr;
        // No instance is kept, and the loop below finds no help window either, not even a hidden
        // one.
        EXPECT_EQ(FindHelpInstance(app()), nullptr);
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<HelpWindow*>(w), nullptr);
        EXPECT_TRUE(events.empty());

        // Each case needs its own start, so the program is closed and destroyed here instead of in
        // TearDown.
        prog->hwndMain->send({DlgMsg::Close});
        prog.reset();
        // serveConfig passes over the dialog it handled last, so that is forgotten before the next
        // program opens its own.
        served = nullptr;
    }
}

TEST_F(HelpAndInfo, ProductInformation) {
    start();
    // Far from the desktop's centre: the dialog still opens centred.
    main().move(0, 0);
    // Filled while the dialog is up and checked when it has gone. The flags start as false, so a
    // dialog that never opens fails the checks; textsFit starts as true and is cleared by the
    // first label that is too narrow.
    struct Seen {
        QString title, version, freeware, authors, report;
        QColor freewareColour, authorsColour;
        bool bitmap = false, icon = false, centred = false, modal = false;
        bool survivedEsc = false, survivedClose = false, okEnds = false;
        bool textsFit = true;
    } seen;
    // Registered before the command below, which does not return until the dialog has ended.
    onDialog(ids::DLG_ABOUT, [&](Dialog& d) {
        auto text = [&](int id) { return d.control<QLabel>(id)->text(); };
        auto colour = [&](int id) {
            return d.control<QLabel>(id)->palette().color(QPalette::WindowText);
        };
        seen.title = d.windowTitle();
        seen.version = text(ids::ST_ABOUT_VERSION);
        seen.freeware = text(ids::ST_ABOUT_FREEWARE);
        seen.authors = text(ids::ST_ABOUT_AUTHORS);
        seen.report = text(ids::ST_ABOUT_REPORT_1) + ' ' + text(ids::ST_ABOUT_REPORT_2);
        seen.freewareColour = colour(ids::ST_ABOUT_FREEWARE);
        seen.authorsColour = colour(ids::ST_ABOUT_AUTHORS);
        // The version and the license line are not cut off.
        for (int id : {ids::ST_ABOUT_VERSION, ids::ST_ABOUT_FREEWARE}) {
            const QLabel* label = d.control<QLabel>(id);
            // Both values are pixels: a text that needs 210 in a label of 200 would be drawn cut
            // off.
            if (label->fontMetrics().horizontalAdvance(label->text()) > label->width())
                seen.textsFit = false;
        }
        seen.bitmap = !d.control<QLabel>(ids::BMP_PRODUCT)->pixmap().isNull();
        seen.icon = !d.windowIcon().isNull();
        seen.modal = d.isModal() || d.windowModality() != Qt::NonModal;
        const QRect screen = d.screen()->geometry();
        // Integer division has to match the program's: on a screen 800 wide a dialog of 301 stands
        // at (800 - 301) / 2 = 249 from the left edge. The screen's own origin is added because it
        // need not be 0.
        seen.centred = d.x() == screen.left() + (screen.width() - d.width()) / 2 &&
                       d.y() == screen.top() + (screen.height() - d.height()) / 2;
        // The dialog ends by its button only. Escape, the window system's close and DID_CANCEL are
        // tried first and each has to leave it undismissed.
        QTest::keyClick(&d, Qt::Key_Escape);
        seen.survivedEsc = !d.dismissed();
        d.close();
        d.sendCommand(platform::ui::DID_CANCEL);
        seen.survivedClose = !d.dismissed();
        // A real click on the button, so the path from the widget to its command is covered too.
        QTest::mouseClick(d.control<QPushButton>(ids::PB_ABOUT_OK), Qt::LeftButton);
        seen.okEnds = d.dismissed();
        if (!d.dismissed()) d.dismiss(0);  // never leave the test waiting
    });
    main().sendCommand(ids::MI_PRODUCT_INFO);

    EXPECT_EQ(seen.title, Str(ids::STR_TITLE));
    EXPECT_EQ(seen.version, "Version " TAVRIN_VERSION_SHOWN);
    EXPECT_EQ(seen.freeware, QString::fromUtf8("Lizenz: GNU GPL 3 oder später"));
    EXPECT_TRUE(seen.textsFit);
    EXPECT_EQ(seen.freewareColour, QColor(150, 0, 0));
    EXPECT_EQ(seen.authorsColour, QColor(150, 0, 0));
    EXPECT_TRUE(seen.authors.contains("Die Tavrin-Entwickler")) << seen.authors.toStdString();
    EXPECT_TRUE(seen.report.contains("Issue-Tracker")) << seen.report.toStdString();
    EXPECT_TRUE(seen.bitmap);
    EXPECT_TRUE(seen.icon);
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(seen.centred);
    EXPECT_TRUE(seen.survivedEsc);
    EXPECT_TRUE(seen.survivedClose);
    EXPECT_TRUE(seen.okEnds);
    EXPECT_TRUE(boxes().empty());
    // Nothing is stored for it, and it is gone.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<Dialog*>(w)) {
            // A dialog that was only hidden would still be among the top-level widgets and be
            // found here.
            EXPECT_NE(d->id(), ids::DLG_ABOUT);
        }
}
