#include "app/main_window.h"

#include <QApplication>
#include <QFile>
#include <cstddef>
#include <cstring>

#include "app/config_dialog.h"
#include "app/tosser_areas.h"
#include "operations/deleted_list.h"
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

void SaveMainWindow(AppState& app) {
    const QString prfApp = ProfileApp();
    StoreWindowPos(prfApp, LoadString(ids::STR_KEY_MAIN, 32), app.hwndMain);
    app.listView->cnrInfo = app.hwndContainer->queryCnrInfo();
    app.settings->splitbarPos = app.listView->cnrInfo.xVertSplitbar;
    WriteProfileData(prfApp, LoadString(ids::STR_KEY_DATA, 32), EncodeSettings(*app.settings));
    SaveTosserSettings(prfApp);
}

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
    RestoreWindowPos(ProfileApp(), LoadString(ids::STR_KEY_MAIN, 32), &dlg);

    // The records' texts are decoded already, each mail by its own charset.
    app->hwndContainer->setTextDecoder([](const char* text) { return QString::fromUtf8(text); });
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
        StartClaimed(app, Workers().list, ids::STR_SFX_LIST);
        break;
    case ids::PB_PACK_AREA:
        if (!ClaimOrRefuse(app, ids::STR_SFX_PACK)) break;
        if (!ChooseArea(app, ids::STR_SFX_PACK)) {
            app.busy = 0;
            break;
        }
        StartClaimed(app, Workers().pack, ids::STR_SFX_PACK);
        break;
    case ids::PB_UNDELETE:
        if (!ClaimSilently(app)) break;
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
    lv.firstRecord = nullptr;
    const int titleIds[4] = {ids::STR_COL_DATE, ids::STR_COL_FROM, ids::STR_COL_TO,
                             ids::STR_COL_SUBJECT};
    for (int i = 0; i < 4; ++i) lv.columnTitles[i] = LoadString(titleIds[i], 32);
    lv.firstFieldInfo = cnr.allocDetailFieldInfo(4);
    // Where each column finds its text in a DeletedMailRecord.
    const std::size_t offsets[4] = {
        offsetof(DeletedMailRecord, core) + offsetof(RECORDCORE, pszText),
        offsetof(DeletedMailRecord, from), offsetof(DeletedMailRecord, to),
        offsetof(DeletedMailRecord, subject)};
    FIELDINFO* f = lv.firstFieldInfo;
    for (int i = 0; i < 4 && f; ++i, f = f->pNextFieldInfo) {
        f->flData = CFA_LEFT | CFA_SEPARATOR | CFA_HORZSEPARATOR | CFA_STRING | CFA_FIREADONLY;
        f->flTitle = CFA_LEFT | CFA_VCENTER | CFA_FITITLEREADONLY;
        f->pTitleData = lv.columnTitles[i];
        f->offStruct = offsets[i];
    }
    lv.cnrInfo.pFieldInfoLast = lv.firstFieldInfo;
    cnr.insertDetailFieldInfo(lv.firstFieldInfo, 4);
    cnr.setCnrInfo(lv.cnrInfo, CMA_PFIELDINFOLAST);
    cnr.setCnrInfo(lv.cnrInfo, CMA_CNRTITLE);
    cnr.setCnrInfo(lv.cnrInfo, CMA_XVERTSPLITBAR);
    cnr.setCnrInfo(lv.cnrInfo, CMA_FLWINDOWATTR);
}
