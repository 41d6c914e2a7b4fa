// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/pack_job.h"

#include <QLabel>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/shell.h"
#include "app/tosser_areas.h"
#include "operations/pack.h"
#include "platform/file.h"
#include "platform/ui/dialog.h"
#include "platform/ui/system.h"
#include "resources/resources.h"

using namespace platform::ui;

namespace {

// One area alone keeps the progress dialog up this long, so that it can be
// read at all.
constexpr std::chrono::milliseconds kMinimumShown{1000};

// Set once by one thread, waited for by another.
class Latch {
public:
    void set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_all();
    }
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
};

// What the two threads and the dialog share for one job.  busy keeps jobs
// from overlapping, so there is never more than one.
struct PackJob {
    AppState* app = nullptr;
    Latch dismissed;       // the progress dialog has ended
    Latch loopDone;        // PackLoopWorker has done its finish
    bool closing = false;  // GUI thread only: the job itself asks the dialog to close
};

std::atomic<PackJob*> g_job{nullptr};

std::function<void(Dialog&, int)>& ProgressObserver() {
    static std::function<void(Dialog&, int)> observer;
    return observer;
}

int PackMessage(AppState& app, int textId, int alarm, unsigned style) {
    return ShowMessage(app.hwndMain, ids::STR_TITLE, ids::STR_SFX_PACK, QString(), textId, alarm,
                       style | MB_MOVEABLE);
}

// The job's close request: the only way the progress dialog ends.
void CloseProgressDialog(PackJob& job) {
    SendSync([&job] {
        job.closing = true;
        job.app->hwndPackDialog->send({DlgMsg::Close});
    });
}

// Shows the area about to be packed.  With stopOnCancel, an "Abbruch" that
// came first stops the job here instead; the test runs on the GUI thread,
// where "Abbruch" is handled, so an area once shown is always packed to its
// end and the two lines asking the user to wait are never overwritten.
bool ShowArea(AppState& app, const QString& line, const QString& area, int number,
              bool stopOnCancel) {
    bool go = false;
    SendSync([&] {
        if (stopOnCancel && app.cancelRequested == 1) return;
        Dialog* dlg = app.hwndPackDialog;
        if (!line.isEmpty()) dlg->control<QLabel>(ids::ST_PACK_LINE)->setText(line);
        dlg->control<QLabel>(ids::ST_PACK_AREA)->setText(area);
        go = true;
        if (ProgressObserver()) ProgressObserver()(*dlg, number);
    });
    return go;
}

// The first failed area and its reason ahead of the general text, so that
// the user learns what stopped it without the command line.
QString FailurePrefix(const std::vector<ops::PackedArea>& failures) {
    const ops::PackedArea& f = failures.front();
    QString p = AreaText(f.name.c_str()) + QStringLiteral(": ") + QString::fromStdString(f.reason);
    if (failures.size() > 1) p += QStringLiteral(" (+%1)").arg(failures.size() - 1);
    return p + QStringLiteral(" \n");
}

void SetCurrentArea(AppState& app, const std::string& area) {
    std::memset(app.currentArea, 0, sizeof app.currentArea);
    std::strncpy(app.currentArea, area.c_str(), sizeof app.currentArea - 1);
}

// What the main window gets back after a pack: the area buttons while the
// area box holds items, "Ende" and the menus.  The listing stays empty.
void FinishPack(AppState& app) {
    const bool areasLeft = SendSyncResult<bool>([&] { return app.hwndAreaCombo->itemCount() > 0; });
    if (areasLeft) {
        EnableControl(app, ids::PB_SHOW_DELETED, true);
        EnableControl(app, ids::PB_PACK_AREA, true);
    } else {
        app.noAreas = 1;
        ComboSetText(app, LoadString(ids::STR_COMBO_NO_DELETED_AREAS, 64));
    }
    EnableControl(app, ids::PB_END, true);
    for (int id : {ids::MI_FILE, ids::MI_CONFIG, ids::MI_EXTRAS}) EnableMenuItem(app, id, true);
}

// The job's reports on the progress dialog.  A pack of all areas shows
// "n of m" and the area, and stops at a cancel; one area shows its name and
// is packed whatever comes (nothing would be gained by stopping it).
class ProgressReporter : public ops::PackReporter {
public:
    ProgressReporter(AppState& app, const Settings& s, bool allAreas)
        : app_(app), onlyDeleted_(s.onlyDeletedAreas == 1), allAreas_(allAreas) {}

    bool progress(int n, int total, const std::string& area) override {
        if (!allAreas_) return ShowArea(app_, QString(), AreaText(area.c_str()), n, false);
        const QString line = LoadString(ids::STR_PACK_COUNT).arg(n).arg(total);
        if (!ShowArea(app_, line, AreaText(area.c_str()), n, true)) return false;
        SetCurrentArea(app_, area);
        return true;
    }
    bool cancelled() override { return allAreas_ && app_.cancelRequested == 1; }
    // A packed area has no deleted mail left.
    void packed(const ops::PackedArea& a) override {
        if (a.outcome == ops::PackOutcome::Packed && onlyDeleted_)
            ComboRemoveArea(app_, AreaText(a.name.c_str()));
    }

private:
    AppState& app_;
    const bool onlyDeleted_, allAreas_;
};

}  // namespace

void SetPackProgressObserver(std::function<void(Dialog&, int)> observer) {
    ProgressObserver() = std::move(observer);
}

bool PackDlgProc(Dialog& dlg, const DlgMsg& msg) {
    PackJob* job = g_job.load();
    if (!job) return true;
    AppState& app = *job->app;
    switch (msg.kind) {
    case DlgMsg::InitDlg:
        // Modeless: help in the main window stays at hand while it packs.
        dlg.setWindowModality(Qt::NonModal);
        dlg.setWindowTitle(app.titlePack);
        dlg.setWindowIcon(resources::ProgramIcon());
        dlg.centreOnDesktop();
        return true;
    case DlgMsg::Command:
        if (msg.id == ids::PB_PACK_CANCEL) {
            app.cancelRequested = 1;
            dlg.control<QLabel>(ids::ST_PACK_LINE)->setText(LoadString(ids::STR_PACK_WAIT_1, 64));
            dlg.control<QLabel>(ids::ST_PACK_AREA)->setText(LoadString(ids::STR_PACK_WAIT_2, 64));
            dlg.control(ids::PB_PACK_CANCEL)->setEnabled(false);
        }
        // Any other command, the Esc key's among them, would end the dialog
        // while areas are still being written.
        return true;
    case DlgMsg::Close:
        if (job->closing) dlg.dismiss(DID_CANCEL);
        return true;
    default:
        return false;
    }
}

void PackLoopWorker(AppState* appState) {
    AppState& app = *appState;
    PackJob& job = *g_job.load();
    // The settings do not change while busy.
    const Settings s = *app.settings;
    const std::string dir = s.echomailDir;
    const bool allAreas = app.currentArea[0] == '\0';
    // The tosser's configuration, when chosen, names the areas instead.
    const std::shared_ptr<const fidoconfig::Config> tosser = ScannedTosserConfig();
    std::vector<ops::PackTarget> areas;
    if (!allAreas) {
        areas.push_back(tosser ? ops::TosserArea(*tosser, app.currentArea)
                               : ops::DirectoryArea(dir, app.currentArea));
    } else if (tosser) {
        areas = ops::AreasToPack(*tosser);
    } else {
        // A directory that cannot be searched has no areas to pack; the
        // scan has said so already.
        platform::ApiRet rc;
        areas = ops::AreasToPack(dir, rc);
    }

    ProgressReporter reporter(app, s, allAreas);
    ops::PackOptions options;
    options.tosser = tosser.get();
    const auto started = std::chrono::steady_clock::now();
    const ops::PackResult result = ops::PackAreas(areas, reporter, options);
    // One area alone stays readable.
    if (!allAreas) {
        const auto shown = std::chrono::steady_clock::now() - started;
        if (shown < kMinimumShown) std::this_thread::sleep_for(kMinimumShown - shown);
    }

    // Areas refused as damaged get a box each, with what is wrong where;
    // other failures (in use, read or write errors) one box that names the
    // first.
    std::vector<ops::PackedArea> unsound, failures;
    for (const ops::PackedArea& a : result.areas) {
        if (a.outcome == ops::PackOutcome::Unsound) unsound.push_back(a);
        else if (a.outcome != ops::PackOutcome::Packed) failures.push_back(a);
    }
    CloseProgressDialog(job);
    if (s.notifySound == 1) Alarm(WA_NOTE);
    for (const ops::PackedArea& a : unsound)
        ShowMessage(app.hwndMain, ids::STR_TITLE, ids::STR_SFX_PACK,
                    UnsoundPrefix(AreaText(a.name.c_str()), a.reason), ids::STR_AREA_UNSOUND, WA_ERROR,
                    MB_OK | MB_ERROR | MB_MOVEABLE);
    if (!failures.empty())
        ShowMessage(app.hwndMain, ids::STR_TITLE, ids::STR_SFX_PACK, FailurePrefix(failures),
                    ids::STR_PACK_FAILED, WA_NOTE, MB_OK | MB_WARNING | MB_MOVEABLE);
    FinishPack(app);
    job.loopDone.set();
}

void PackWorker(AppState* appState) {
    AppState& app = *appState;
    if (PackMessage(app, ids::STR_PACK_CONFIRM, WA_WARNING, MB_YESNO | MB_WARNING | MB_DEFBUTTON2) == MBID_NO) {
        // The main window's claim, given back: nothing has changed.
        app.busy = 0;
        return;
    }
    app.busy = 1;
    DisableWorkControls(app);
    ContainerRemoveAll(app);
    SetContainerTitle(app, LoadString(ids::STR_NO_AREA_CHOSEN, 64));

    PackJob job;
    job.app = &app;
    g_job = &job;
    // Widgets live on the GUI thread: the dialog is made and run there, and
    // this thread waits for its end as its own message loop would.
    SendSync([&] {
        Dialog* dlg = Dialog::Load(resources::PackDialog(), app.hwndMain, PackDlgProc);
        QObject::connect(dlg, &QDialog::finished, [&job] { job.dismissed.set(); });
        app.hwndPackDialog = dlg;
        dlg->show();
        dlg->raise();
        dlg->activateWindow();
    });
    app.cancelRequested = 0;

    const bool looping = StartWorker(PackLoopWorker, &app) >= 0;
    if (!looping) {
        PackMessage(app, ids::STR_BUSY, WA_NOTE, MB_OK | MB_INFORMATION);
        // Nothing else would ever end the dialog, and the main window would
        // stay without its area buttons.
        CloseProgressDialog(job);
    }
    job.dismissed.wait();
    if (looping) job.loopDone.wait();
    else FinishPack(app);

    EnableControl(app, ids::PB_END, true);
    EnableMenuItem(app, ids::MI_FILE, true);
    EnableMenuItem(app, ids::MI_CONFIG, true);
    SendSync([&] {
        delete app.hwndPackDialog;
        app.hwndPackDialog = nullptr;
    });
    g_job = nullptr;
    // Last, once both threads are done with the bases and the windows.
    app.busy = 0;
}
