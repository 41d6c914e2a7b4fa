// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/area_scan.h"

#include <QStringList>

#include "app/shell.h"
#include "app/tosser_scan.h"
#include "platform/file.h"
#include "platform/ui/dialog.h"
#include "platform/ui/system.h"
#include "resources/ids.h"

using namespace platform::ui;

void ScanMessage(AppState& app, const QString& prefix, int textId) {
    ShowMessage(app.hwndMain, ids::STR_TITLE, ids::STR_SFX_SCAN, prefix, textId, WA_WARNING,
                MB_OK | MB_WARNING | MB_MOVEABLE);
}

// Re-enables what every scan leaves enabled, then gives busy back.  busy
// falls last so that a worker started at that moment cannot have its
// controls re-enabled by this one.
void EndScan(AppState& app, const Settings& s) {
    EnableControl(app, ids::PB_END, true);
    EnableMenuItem(app, ids::MI_FILE, true);
    EnableMenuItem(app, ids::MI_CONFIG, true);
    if (s.notifySound == 1) Alarm(WA_NOTE);
    app.busy = 0;
}

void AreaScanWorker(AppState* appState) {
    AppState& app = *appState;
    app.busy = 1;
    app.noAreas = 0;
    DisableWorkControls(app);
    ComboDeleteAll(app);
    ComboClearSelectedText(app);
    AreaList& list = *app.areaList;
    list.count = 0;
    ContainerRemoveAll(app);
    SetContainerTitle(app, LoadString(ids::STR_NO_AREA_CHOSEN, 64));

    // The settings do not change while busy; a copy keeps the reads local.
    const Settings s = *app.settings;
    // The tosser's configuration, when chosen, names the areas instead.
    if (ScanTosserAreas(app, s)) return;
    const ops::ScanResult scan = ops::ScanAreas(s.echomailDir, s.onlyDeletedAreas == 1, [&] {
        ComboSetText(app, LoadString(ids::STR_IN_PROGRESS, 64));
    });

    if (!scan.anyDataFile) {
        ScanMessage(app, QString(), ids::STR_NO_AREAS);
        list.names.clear();
        list.count = 0;
        app.noAreas = 1;
        ComboSetText(app, LoadString(ids::STR_COMBO_NO_AREAS, 64));
        EndScan(app, s);
        // The configuration dialog opens once this scan is over, so a rescan
        // it asks for never runs beside this one.
        Dialog* main = app.hwndMain;
        SendSync([main] { main->postCommand(ids::MI_CONFIG); });
        return;
    }
    if (scan.searchError) ScanMessage(app, QStringLiteral(" "), ids::STR_SEARCH_ERROR);

    list.names = scan.taken;
    if (scan.taken.empty()) {
        ScanMessage(app, QString(), ids::STR_NO_DELETED_AREAS);
        list.count = 0;
        ComboSetText(app, LoadString(ids::STR_COMBO_NO_DELETED_AREAS, 64));
        app.noAreas = 1;
        EnableMenuItem(app, ids::MI_EXTRAS, true);
        EndScan(app, s);
        return;
    }

    list.count = static_cast<std::int32_t>(scan.taken.size());
    // One call into the GUI thread for the whole list: a hub has thousands.
    QStringList items;
    for (const std::string& name : scan.listed) items.push_back(AreaText(name.c_str()));
    SendSync([&] {
        for (const QString& item : items) app.hwndAreaCombo->insertItem(item);
    });
    if (scan.listed.size() < scan.taken.size()) ScanMessage(app, QString(), ids::STR_NO_INDEX);
    if (!scan.listed.empty()) {
        EnableControl(app, ids::PB_SHOW_DELETED, true);
        EnableControl(app, ids::PB_PACK_AREA, true);
    }
    EnableMenuItem(app, ids::MI_EXTRAS, true);
    ComboSetText(app, QString());
    EndScan(app, s);
}
