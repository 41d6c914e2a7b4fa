// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the real program windows in the test process: a private profile, an
// echomail directory of real bases, message boxes answered and alarms seen
// by the test, the configuration dialog handled while it runs.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTableView>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/config_dialog.h"
#include "app/main_window.h"
#include "app/startup.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/profile.h"
#include "platform/ui/system.h"
#include "preview/preview_dialog.h"
#include "resources/resources.h"
#include "tests/support/testutil.h"

// Readable failure output.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{' << l.join(QStringLiteral(", ")).toStdString() << '}';
}

namespace gui {

// Serves the event loop until pred holds or the time is up.
inline bool WaitFor(const std::function<bool()>& pred, int ms = 10000) {
    // The condition is tested before the clock, so one that already holds returns true at once
    // without serving an event, and one that comes true during the last pass still counts.
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms) return false;
        // The workers report back through the event loop, so a plain sleep here would leave the
        // condition waiting for its own result.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Alarms and boxes share one record type and one list, so a test can check their order, such as
// events[0] the alarm and events[1] the box. For an alarm the title, text and owner stay empty.
struct Event {
    enum Kind { Alarm, Box } kind;
    int style = 0;          // alarm style or box style
    QString title, text;    // boxes
    bool onGuiThread = true;
    // A QPointer turns null when its widget is destroyed, so an event kept past its window holds
    // no dangling pointer.
    QPointer<QWidget> owner{};  // boxes
};

// The text of a string, as the program shows it.
inline QString Str(int id) { return QString::fromUtf8(resources::FindString(id)); }
inline QString Title(int suffix) { return Str(ids::STR_TITLE) + Str(suffix); }

class Harness : public ::testing::Test {
protected:
    // The profile path is set first. A derived SetUp has to call this one before writeSettings, or
    // the record would go to another profile.
    void SetUp() override {
        platform::ui::SetProfilePath(QString::fromStdString(home.file("tavrin.ini")));
        RegisterUndeleteAndPreview();
        platform::ui::SetAlarmObserver([this](int style) {
            events.push_back({Event::Alarm, style, {}, {},
                              QThread::currentThread() == qApp->thread()});
        });
        platform::ui::SetMessageBoxHook([this](const platform::ui::MessageBoxRequest& r) {
            // Recorded before onBox runs, so the callback finds its own box as the last entry of
            // events.
            events.push_back({Event::Box, static_cast<int>(r.style), r.title, r.text,
                              QThread::currentThread() == qApp->thread(), r.owner});
            if (onBox) onBox(events.back());
            // Answers are used up in order. With two queued, the first two boxes take them and the
            // third gets MBID_OK, so a test that expects no question needs to queue nothing.
            if (answers.empty()) return platform::ui::MBID_OK;
            const int a = answers.front();
            answers.pop_front();
            return a;
        });
        // A modal dialog runs its own event loop inside the command that opens it. The timer still
        // fires in that loop, which is how the test reaches a dialog while sendCommand has not yet
        // returned.
        configTimer.setInterval(10);
        QObject::connect(&configTimer, &QTimer::timeout, [this] { serveConfig(); });
        configTimer.start();
        // This is not a member of the fixture and keeps its value between openings, so a result
        // left by an earlier test would decide what closing the dialog does in the next.
        configResult = 0;
    }

    void TearDown() override {
        if (prog) {
            // The main window refuses to close while busy is set, so running workers get time to
            // end first.
            WaitFor([this] { return idle(); });
            if (!prog->hwndMain->dismissed()) {
                // Reached with busy still set when the wait ran out or a test set it by hand.
                // Without this the Close below would be refused.
                prog->app->busy = 0;
                prog->hwndMain->send({platform::ui::DlgMsg::Close});
            }
            // The program goes before the hooks, so a box or alarm raised while it closes is still
            // answered here.
            prog.reset();
        }
        configTimer.stop();
        // Both callbacks capture this, so they have to be removed before the fixture is destroyed.
        platform::ui::SetAlarmObserver(nullptr);
        platform::ui::SetMessageBoxHook(nullptr);
    }

    // The settings record in the profile, before the program starts.
    void writeSettings(const std::string& dir, int notify = 0, int onlyDeleted = 0, int split = 0) {
        Settings s;
        // snprintf ends the text with a zero and cuts whatever exceeds the field.
        std::snprintf(s.echomailDir, sizeof s.echomailDir, "%s", dir.c_str());
        s.notifySound = static_cast<std::uint16_t>(notify);
        s.onlyDeletedAreas = static_cast<std::uint16_t>(onlyDeleted);
        s.splitbarPos = split;
        platform::ui::WriteProfileData(Str(ids::STR_TITLE), Str(ids::STR_KEY_DATA),
                                       EncodeSettings(s));
    }
    std::string mailDir() const { return mail.path() + "/"; }

    // Starts the program and waits for the first scan to end.
    void start() {
        prog = StartProgram();
        // A failed ASSERT leaves start() only; the test that called it goes on.
        ASSERT_TRUE(WaitFor([this] { return idle(); }));
    }
    // Both parts are needed: a worker gives busy back while its thread is still running, so busy
    // alone would report the end too early.
    bool idle() const { return prog && prog->app->busy == 0 && platform::ui::RunningThreads() == 0; }
    void command(int id) {
        prog->hwndMain->sendCommand(id);
        ASSERT_TRUE(WaitFor([this] { return idle(); }));
    }

    AppState& app() { return *prog->app; }
    platform::ui::Dialog& main() { return *prog->hwndMain; }
    platform::ui::Container& cnr() { return *prog->app->hwndContainer; }
    platform::ui::SimpleCombo& combo() { return *prog->app->hwndAreaCombo; }
    bool enabled(int id) { return main().control(id)->isEnabled(); }
    bool menuEnabled(int id) { return prog->app->hwndMenu->isItemEnabled(id); }
    QStringList comboItems() {
        QStringList out;
        for (int i = 0; i < combo().itemCount(); ++i) out << combo().itemText(i);
        return out;
    }
    QString cnrTitle() { return cnr().queryCnrInfo().pszCnrTitle; }
    // The texts shown in a row of the details view.
    QStringList row(int r) {
        QStringList out;
        const QAbstractItemModel* m = cnr().rightView()->model();
        for (int c = 0; c < m->columnCount(); ++c) out << m->index(r, c).data().toString();
        return out;
    }
    std::vector<Event> boxes() const {
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.kind == Event::Box) out.push_back(e);
        return out;
    }
    int alarms(int style) const {
        int n = 0;
        for (const Event& e : events) n += e.kind == Event::Alarm && e.style == style;
        return n;
    }

    // The configuration dialog while it runs; by default "Abbruch".
    void serveConfig() {
        // Runs on every tick of configTimer. A dialog of another id, a hidden one and the one
        // already handled are passed over.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = dynamic_cast<platform::ui::Dialog*>(w);
            if (!d || d->id() != ids::DLG_CONFIG || !d->isVisible() || d == served) continue;
            // Set before onConfig runs, because the callback may serve events and the next tick
            // would otherwise handle the same dialog again.
            served = d;
            ++configOpenings;
            if (onConfig) onConfig(*d);
            else d->sendCommand(ids::PB_CANCEL, platform::ui::CmdSource::PushButton);
        }
    }

    testutil::TempDir home;
    testutil::TempDir mail;
    // Declared after the two directories, so it is destroyed before them and the files outlive the
    // program.
    std::unique_ptr<Program> prog;
    std::vector<Event> events;
    std::deque<int> answers;
    std::function<void(const Event&)> onBox;  // while the box is up
    std::function<void(platform::ui::Dialog&)> onConfig;
    int configOpenings = 0;
    QTimer configTimer;
    // Becomes null when the dialog is destroyed, so a later dialog that happens to get the same
    // address is not taken for the old one.
    QPointer<QWidget> served;
};

}  // namespace gui
