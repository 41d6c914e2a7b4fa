// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_window.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QListWidget>
#include <array>
#include <cstddef>
#include <cstring>

#include "app/config_dialog.h"
#include "app/tosser_areas.h"
#include "app/mail_list_model.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/ui/profile.h"
#include "platform/ui/system.h"
#include "resources/resources.h"
#include "squish/charset.h"

using namespace platform::ui;

WorkerTable& Workers() {
    static WorkerTable t;
    return t;
}

HelpHooks& Help() {
    static HelpHooks h;
    return h;
}

Dialog* FindMainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = dynamic_cast<Dialog*>(w); d && d->id() == ids::DLG_MAIN) return d;
    return nullptr;
}

AppState* MainAppState() {
    Dialog* main = FindMainWindow();
    return main ? static_cast<AppState*>(main->windowPtr()) : nullptr;
}

namespace {

QString ProfileApp() { return LoadString(ids::STR_TITLE, 32); }

void CommandMessage(AppState& app, int suffix, int textId, int alarm, unsigned style) {
    ShowMessage(app.hwndMain, ids::STR_TITLE, suffix, QString(), textId, alarm,
                style | MB_MOVEABLE);
}

// The busy test of the busy-tested commands.  Claiming busy here, before the
// worker exists, closes the gap in which a second command would start a
// second worker on the same base; the worker then owns the claim.
bool ClaimOrRefuse(AppState& app, int suffix) {
    int idle = 0;
    if (app.busy.compare_exchange_strong(idle, 1)) return true;
    CommandMessage(app, suffix, ids::STR_BUSY, WA_NOTE, MB_OK | MB_INFORMATION);
    return false;
}

// Commands without a busy test: a claimed busy drops them silently.
bool ClaimSilently(AppState& app) {
    int idle = 0;
    return app.busy.compare_exchange_strong(idle, 1);
}

// Starts a worker that holds the busy claim; a worker that cannot start gives
// the claim back.  A worker not yet part of the program does nothing.
void StartClaimed(AppState& app, WorkerEntry entry, int suffix) {
    if (!entry) {
        app.busy = 0;
        return;
    }
    if (StartWorker(entry, &app) < 0) {
        app.busy = 0;
        CommandMessage(app, suffix, ids::STR_THREAD_FAILED, WA_ERROR, MB_OK | MB_ERROR);
    }
}

void SetCurrentArea(AppState& app, const QString& text) {
    const QByteArray bytes = QFile::encodeName(text).left(static_cast<int>(sizeof app.currentArea) - 1);
    std::memset(app.currentArea, 0, sizeof app.currentArea);
    std::memcpy(app.currentArea, bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Commands 2003 and 2004: the selected entry, else the typed text when no
// area was chosen before.
bool ChooseArea(AppState& app, int suffix) {
    SimpleCombo& combo = *app.hwndAreaCombo;
    const int sel = combo.querySelection();
    if (sel >= 0) SetCurrentArea(app, combo.itemText(sel));
    if (app.currentArea[0] == '\0') SetCurrentArea(app, combo.text());
    if (app.currentArea[0] != '\0') return true;
    CommandMessage(app, suffix, ids::STR_CHOOSE_AREA, WA_ERROR, MB_OK | MB_ERROR);
    return false;
}

// Our preview holds its area's data file open, and the listing, the pack
// and the undelete would find that area locked by it.  It is a view of that
// area: working on the area closes it first.  No area: whatever it shows.
void ClosePreviewOf(AppState& app, const char* area) {
    Dialog* pv = app.hwndPreview;
    if (!pv || pv->dismissed()) return;
    if (area && pv->property("area").toByteArray() != QByteArray(area)) return;
    pv->send({DlgMsg::Close});
}

void SaveMainWindow(AppState& app) {
    const QString prfApp = ProfileApp();
    StoreWindowPos(prfApp, LoadString(ids::STR_KEY_MAIN, 32), app.hwndMain);
    app.listView->cnrInfo = app.hwndContainer->queryCnrInfo();
    app.settings->splitbarPos = app.listView->cnrInfo.xVertSplitbar;
    WriteProfileData(prfApp, LoadString(ids::STR_KEY_DATA, 32), EncodeSettings(*app.settings));
    SaveTosserSettings(prfApp);
}

// After a job the hands go on where the work is: the details view when it
// holds rows, else the area list; and the main window is active again
// when the job's own window has gone and left no window active (the pack).
// Not while a message box is up: that has the keyboard until it is answered.
void FocusAfterJob(QPointer<Dialog> dlg, int tries = 100) {
    if (!dlg || !dlg->isVisible()) return;
    auto* app = static_cast<AppState*>(dlg->windowPtr());
    if (!app || app->busy == 1) return;
    if (QApplication::activeModalWidget()) {
        if (tries > 0) QTimer::singleShot(100, dlg, [dlg, tries] { FocusAfterJob(dlg, tries - 1); });
        return;
    }
    if (!QApplication::activeWindow()) {
        dlg->raise();
        dlg->activateWindow();
    }
    Container& cnr = *app->hwndContainer;
    if (cnr.recordCount() > 0) {
        QTableView* view = cnr.rightView();
        if (!view->currentIndex().isValid() && view->model()->rowCount() > 0)
            view->selectionModel()->setCurrentIndex(view->model()->index(0, 0),
                                                    QItemSelectionModel::NoUpdate);
        view->setFocus(Qt::OtherFocusReason);
    } else {
        app->hwndAreaCombo->list()->setFocus(Qt::OtherFocusReason);
    }
}

// Lists the listed area again; false when that cannot start now.
bool Relist(AppState& app) {
    if (app.listView->listedArea.empty() || !Workers().list) return false;
    int idle = 0;
    if (!app.busy.compare_exchange_strong(idle, 1)) return false;
    SetCurrentArea(app, QFile::decodeName(app.listView->listedArea.c_str()));
    ClosePreviewOf(app, app.currentArea);
    StartClaimed(app, Workers().list, ids::STR_SFX_LIST);
    return true;
}

// Every job ends by enabling "Ende" again; the focus is placed after that,
// once the job has given busy back.
class JobEndWatch : public QObject {
public:
    explicit JobEndWatch(Dialog* dlg) : QObject(dlg), dlg_(dlg) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::EnabledChange && static_cast<QWidget*>(o)->isEnabled())
            afterBusy(dlg_, 200);
        return QObject::eventFilter(o, e);
    }

private:
    static void afterBusy(QPointer<Dialog> dlg, int tries) {
        if (!dlg) return;
        auto* app = static_cast<AppState*>(dlg->windowPtr());
        if (app && app->busy == 1 && tries > 0) {
            QTimer::singleShot(10, dlg, [dlg, tries] { afterBusy(dlg, tries - 1); });
            return;
        }
        if (app && app->relistAfterJob.exchange(0) == 1 && Relist(*app)) return;
        FocusAfterJob(dlg);
    }
    QPointer<Dialog> dlg_;
};

void InitMainWindow(Dialog& dlg) {
    auto* app = new AppState;  // lives as long as the process
    dlg.setWindowPtr(app);
    app->hwndMain = &dlg;
    app->hwndContainer = dlg.control<Container>(ids::CNR_MAILS);
    app->hwndAreaCombo = dlg.control<SimpleCombo>(ids::CB_AREAS);
    const QString title = LoadString(ids::STR_TITLE, 64);
    app->titleConfig = (title + LoadString(ids::STR_SFX_CONFIG, 32)).left(63);
    app->titlePreview = (title + LoadString(ids::STR_SFX_PREVIEW, 32)).left(63);
    app->titlePack = (title + LoadString(ids::STR_SFX_PACK, 32)).left(63);
    dlg.setWindowIcon(resources::ProgramIcon());
    app->titleMain = LoadString(ids::STR_TITLE, 32);
    dlg.setWindowTitle(app->titleMain);
    dlg.control(ids::PB_END)->installEventFilter(new JobEndWatch(&dlg));

    // One model for both panes of the details view, over the listed area's catalogue.
    app->mailModel = new MailListModel(&dlg);
    app->hwndContainer->setModel(app->mailModel);
}

void MainCommand(Dialog& dlg, AppState& app, int id) {
    switch (id) {
    case ids::MI_RESTART:
        if (ClaimOrRefuse(app, ids::STR_SFX_SCAN))
            StartClaimed(app, Workers().scan, ids::STR_SFX_SCAN);
        break;
    case ids::MI_EXIT:
    case ids::PB_END:
        dlg.send({DlgMsg::Close});
        break;
    case ids::MI_CONFIG:
        if (RunConfigDialog(app) != 0) dlg.sendCommand(ids::MI_RESTART);
        else app.hwndContainer->arrange();
        break;
    case ids::MI_PACK_ALL:
        if (!ClaimOrRefuse(app, ids::STR_SFX_PACK)) break;
        std::memset(app.currentArea, 0, sizeof app.currentArea);
        ClosePreviewOf(app, nullptr);
        StartClaimed(app, Workers().pack, ids::STR_SFX_PACK);
        break;
    case ids::MI_HELP_INDEX:
        if (Help().display) Help().display(app, -1);
        break;
    case ids::MI_HELP_GENERAL:
    case ids::PB_HELP:
        if (Help().display) Help().display(app, 100);
        break;
    case ids::MI_HELP_USING:
        if (Help().display) Help().display(app, 0);
        break;
    case ids::MI_PRODUCT_INFO:
        if (Help().productInfo) Help().productInfo(app);
        break;
    case ids::PB_SHOW_DELETED:
        // The area is chosen only under the claim: the running worker reads it.
        if (!ClaimSilently(app)) break;
        if (!ChooseArea(app, ids::STR_SFX_LIST)) {
            app.busy = 0;
            break;
        }
        ClosePreviewOf(app, app.currentArea);
        StartClaimed(app, Workers().list, ids::STR_SFX_LIST);
        break;
    case ids::PB_PACK_AREA:
        if (!ClaimOrRefuse(app, ids::STR_SFX_PACK)) break;
        if (!ChooseArea(app, ids::STR_SFX_PACK)) {
            app.busy = 0;
            break;
        }
        ClosePreviewOf(app, app.currentArea);
        StartClaimed(app, Workers().pack, ids::STR_SFX_PACK);
        break;
    case ids::PB_UNDELETE:
        if (!ClaimSilently(app)) break;
        ClosePreviewOf(app, app.listView->listedArea.c_str());
        *app.undeleteRequest = UndeleteRequest{1, nullptr, nullptr, 2};
        StartClaimed(app, Workers().undelete, ids::STR_SFX_UNDELETE);
        break;
    case ids::PB_PREVIEW:
        // The preview neither claims nor clears busy.
        if (Workers().preview && StartWorker(Workers().preview, &app) < 0)
            CommandMessage(app, ids::STR_SFX_PREVIEW, ids::STR_THREAD_FAILED, WA_ERROR,
                           MB_OK | MB_ERROR);
        break;
    default:
        break;
    }
}

}  // namespace

bool MainDlgProc(Dialog& dlg, const DlgMsg& msg) {
    if (msg.kind == DlgMsg::InitDlg) {
        InitMainWindow(dlg);
        return true;
    }
    AppState* app = static_cast<AppState*>(dlg.windowPtr());
    if (!app) return false;
    switch (msg.kind) {
    case DlgMsg::Control:
        if ((msg.id == ids::CB_AREAS && msg.code == CBN_ENTER) ||
            (msg.id == ids::CNR_MAILS && msg.code == CN_ENTER)) {
            if (app->busy != 1 && app->noAreas != 1)
                dlg.sendCommand(msg.id == ids::CB_AREAS ? ids::PB_SHOW_DELETED : ids::PB_PREVIEW);
            return true;
        }
        return false;
    case DlgMsg::Command:
        switch (msg.id) {
        case ids::MI_RESTART: case ids::MI_EXIT: case ids::PB_END: case ids::MI_CONFIG:
        case ids::MI_PACK_ALL: case ids::MI_HELP_INDEX: case ids::MI_HELP_GENERAL:
        case ids::PB_HELP: case ids::MI_HELP_USING: case ids::MI_PRODUCT_INFO:
        case ids::PB_SHOW_DELETED: case ids::PB_PACK_AREA: case ids::PB_UNDELETE:
        case ids::PB_PREVIEW:
            MainCommand(dlg, *app, msg.id);
            return true;
        case DID_CANCEL:
            // Esc would end the program without the busy test and without
            // saving: it does nothing here.
            return true;
        default:
            return false;
        }
    case DlgMsg::SaveApplication:
        SaveMainWindow(*app);
        return true;
    case DlgMsg::Close:
        if (app->busy == 1) {
            CommandMessage(*app, ids::STR_SFX_EXIT, ids::STR_END_REFUSED, WA_NOTE,
                           MB_OK | MB_INFORMATION);
            return true;
        }
        SaveMainWindow(*app);
        dlg.dismiss(1);
        return true;
    default:
        return false;
    }
}

void PlaceMainWindow(Dialog& dlg) {
    if (!RestoreWindowPos(ProfileApp(), LoadString(ids::STR_KEY_MAIN, 32), &dlg))
        dlg.centreOnDesktop();
}

namespace {

// "28 Feb 2024 23:59:59", the listing's date, as a number that sorts by time.
qint64 DateKey(const QString& t) {
    static const QString kMonths = QStringLiteral("JanFebMarAprMayJunJulAugSepOctNovDec");
    if (t.size() < 20) return -1;
    const auto num = [&t](int at, int n) { return t.mid(at, n).toInt(); };
    const int m = kMonths.indexOf(t.mid(3, 3));
    const qint64 month = m < 0 || m % 3 != 0 ? 0 : m / 3 + 1;
    return ((((num(7, 4) * 13LL + month) * 32 + num(0, 2)) * 24 + num(12, 2)) * 60 + num(15, 2)) *
               60 +
           num(18, 2);
}

}  // namespace

void InitListView(AppState* appState) {
    AppState& app = *appState;
    ListViewInfo& lv = *app.listView;
    Container& cnr = *app.hwndContainer;
    lv.title = LoadString(ids::STR_NO_AREA_CHOSEN, 64);
    lv.cnrInfo = CNRINFO{};
    lv.cnrInfo.flWindowAttr =
        CV_DETAIL | CA_CONTAINERTITLE | CA_TITLESEPARATOR | CA_DETAILSVIEWTITLES | CA_TITLEREADONLY;
    lv.cnrInfo.pszCnrTitle = lv.title;
    lv.cnrInfo.xVertSplitbar = app.settings->splitbarPos;
    const int titleIds[4] = {ids::STR_COL_DATE, ids::STR_COL_FROM, ids::STR_COL_TO,
                             ids::STR_COL_SUBJECT};
    std::array<QString, MailListModel::kColumns> titles;
    for (int i = 0; i < 4; ++i) {
        lv.columnTitles[i] = LoadString(titleIds[i], 32);
        titles[static_cast<std::size_t>(i)] = lv.columnTitles[i];
    }
    app.mailModel->setColumnTitles(titles);
    // The date alone in the left pane.
    lv.cnrInfo.leftColumns = 1;
    cnr.setCnrInfo(lv.cnrInfo, CMA_LEFTCOLUMNS);
    cnr.setCnrInfo(lv.cnrInfo, CMA_CNRTITLE);
    cnr.setCnrInfo(lv.cnrInfo, CMA_XVERTSPLITBAR);
    cnr.setCnrInfo(lv.cnrInfo, CMA_FLWINDOWATTR);
    // Sorting by a header click, the date by its time; the filter looks at
    // sender, recipient and subject as shown.
    cnr.setSortKey(0, DateKey);
    cnr.setFilterField(LoadString(ids::STR_FILTER_HINT, 64), {1, 2, 3});
    cnr.setFilteredTitle([appState](const QString& title, int shown, int total) {
        const std::string& area = appState->listView->listedArea;
        if (area.empty() || total == 0) return title;
        return QStringLiteral("%1: %2 %3 %4 %5")
            .arg(AreaText(area.c_str()))
            .arg(shown)
            .arg(LoadString(ids::STR_OF, 32))
            .arg(total)
            .arg(LoadString(ids::STR_DELETED_MAILS, 261));
    });
}
