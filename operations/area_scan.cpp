#include "operations/area_scan.h"

#include <strings.h>

#include <cstring>

#include "app/shell.h"
#include "operations/tosser_scan.h"
#include "platform/file.h"
#include "platform/ui/dialog.h"
#include "platform/ui/system.h"
#include "resources/ids.h"
#include "squish/records.h"

using namespace platform::ui;

int AreaHasDeletedMails(const std::string& path) {
    std::unique_ptr<platform::File> file;
    if (platform::File::open(path, platform::Access::Read, platform::Share::DenyWrite, file) !=
        platform::NO_ERROR)
        return 1;
    std::uint8_t raw[squish::SQBASE::kSize] = {};
    std::size_t got = 0;
    file->readAt(0, raw, sizeof raw, got);
    file->close();
    return squish::SQBASE::decode(raw).free_frame != 0 ? 1 : 0;
}

namespace {

void ScanMessage(AppState& app, const QString& prefix, int textId) {
    ShowMessage(app.hwndMain, ids::STR_TITLE, ids::STR_SFX_SCAN, prefix, textId, WA_WARNING,
                MB_OK | MB_WARNING | MB_MOVEABLE);
}

// Whether the index file of an area exists, by a search of its own.  The name
// may hold characters the search takes as wildcards: only an entry equal to
// it (ignoring letter case, as the search does) counts.
bool IndexExists(const std::string& dir, const std::string& wanted) {
    platform::DirSearch search;
    std::string found;
    for (platform::ApiRet rc = search.first(dir, wanted, found); rc == platform::NO_ERROR;
         rc = search.next(found))
        if (strcasecmp(found.c_str(), wanted.c_str()) == 0) return true;
    return false;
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

}  // namespace

void AreaScanWorker(AppState* appState) {
    AppState& app = *appState;
    app.busy = 1;
    app.noAreas = 0;
    DisableWorkControls(app);
    ComboDeleteAll(app);
    ComboClearSelectedText(app);
    int taken = 0;
    AreaList& list = *app.areaList;
    list.count = 0;
    ContainerRemoveAll(app);
    SetContainerTitle(app, LoadString(ids::STR_NO_AREA_CHOSEN, 64));

    // The settings do not change while busy; a copy keeps the reads local.
    const Settings s = *app.settings;
    const std::string dir = s.echomailDir;
    // The tosser's configuration, when chosen, names the areas instead.
    if (ScanTosserAreas(app, s)) return;

    auto examine = [&](const std::string& fileName) {
        if (s.onlyDeletedAreas == 1 && AreaHasDeletedMails(dir + fileName) == 0) return;
        const std::string base = fileName.substr(0, fileName.size() - 4);
        std::strncpy(list.names[taken], base.c_str(), kAreaNameSize - 1);
        list.names[taken][kAreaNameSize - 1] = '\0';
        ++taken;
    };

    platform::DirSearch search;
    std::string name;
    if (search.first(dir, "*.sqd", name) != platform::NO_ERROR) {
        search.close();
        ScanMessage(app, QString(), ids::STR_NO_AREAS);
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

    ComboSetText(app, LoadString(ids::STR_IN_PROGRESS, 64));
    examine(name);
    while (taken < kMaxAreas) {
        const platform::ApiRet rc = search.next(name);
        if (rc == platform::ERROR_NO_MORE_FILES) break;
        if (rc != platform::NO_ERROR) {
            ScanMessage(app, QStringLiteral(" "), ids::STR_SEARCH_ERROR);
            break;
        }
        examine(name);
    }
    search.close();

    if (taken == 0) {
        ScanMessage(app, QString(), ids::STR_NO_DELETED_AREAS);
        list.count = 0;
        ComboSetText(app, LoadString(ids::STR_COMBO_NO_DELETED_AREAS, 64));
        app.noAreas = 1;
        EnableMenuItem(app, ids::MI_EXTRAS, true);
        EndScan(app, s);
        return;
    }

    list.count = taken;
    bool listed = false;
    bool missingIndex = false;
    for (int i = 0; i < taken; ++i) {
        if (IndexExists(dir, std::string(list.names[i]) + ".sqi")) {
            ComboInsertItem(app, AreaText(list.names[i]));
            listed = true;
        } else {
            missingIndex = true;
        }
    }
    if (missingIndex) ScanMessage(app, QString(), ids::STR_NO_INDEX);
    if (listed) {
        EnableControl(app, ids::PB_SHOW_DELETED, true);
        EnableControl(app, ids::PB_PACK_AREA, true);
    }
    EnableMenuItem(app, ids::MI_EXTRAS, true);
    ComboSetText(app, QString());
    EndScan(app, s);
}
