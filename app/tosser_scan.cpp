// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tosser_scan.h"

#include <QFile>
#include <QListWidget>
#include <utility>
#include <vector>

#include "app/area_scan.h"
#include "app/shell.h"
#include "app/tosser_areas.h"
#include "operations/config_scan.h"
#include "platform/file.h"
#include "platform/ui/dialog.h"
#include "platform/ui/system.h"
#include "resources/ids.h"
#include "squish/charset.h"

using namespace platform::ui;

namespace {

// Nothing to list: says why, and opens the configuration once the scan is
// over, as the directory scan does.
void NoAreas(AppState& app, const Settings& s, const QString& prefix, int textId) {
    ScanMessage(app, prefix, textId);
    app.areaList->names.clear();
    app.areaList->count = 0;
    app.noAreas = 1;
    ComboSetText(app, LoadString(ids::STR_COMBO_NO_CONFIG_AREAS, 64));
    EndScan(app, s);
    Dialog* main = app.hwndMain;
    SendSync([main] { main->postCommand(ids::MI_CONFIG); });
}

}  // namespace

// Each return of true has passed through EndScan once, directly or in NoAreas. A return of false
// has changed no control and leaves the ending to the directory scan.
bool ScanTosserAreas(AppState& app, const Settings& s) {
    const TosserSettings t = CurrentTosserSettings();
    if (!t.use) {
        // A configuration left over from an earlier scan would make AreaPath go on treating
        // directory names as tags.
        SetScannedTosserConfig(nullptr);
        return false;
    }
    auto cfg = std::make_shared<fidoconfig::Config>();
    const bool read = fidoconfig::Read(t.configFile, *cfg);
    // An unreadable file stores an empty configuration, not null. Null means directory mode, and
    // AreaPath would then build paths in the echomail directory.
    SetScannedTosserConfig(read ? cfg : std::make_shared<fidoconfig::Config>());
    if (!read) {
        NoAreas(app, s, QFile::decodeName(t.configFile.c_str()), ids::STR_FIDOCONFIG_UNREADABLE);
        return true;
    }
    // Lines that could not be read: the first one named, the rest of the
    // file is used all the same.
    if (!cfg->problems.empty())
        ScanMessage(app, QFile::decodeName(fidoconfig::Describe(cfg->problems.front()).c_str()),
                    ids::STR_FIDOCONFIG_PROBLEMS);

    ComboSetText(app, LoadString(ids::STR_IN_PROGRESS, 64));
    const ops::ConfigScanResult scan = ops::ScanConfigAreas(*cfg, s.onlyDeletedAreas == 1);
    AreaList& list = *app.areaList;
    list.names.clear();
    const int taken = static_cast<int>(scan.listed.size());
    const bool missingIndex = scan.missingIndex, any = scan.anySquish;
    // One call into the GUI thread for the whole list: a hub has thousands.
    std::vector<std::pair<QString, QString>> items;  // tag, description as its tip
    for (const fidoconfig::Area* a : scan.listed) {
        list.names.push_back(a->tag);
        // Text that is not valid UTF-8 is taken as Latin-1, where each byte has a character, so
        // the tip can be shown in either case.
        items.emplace_back(AreaText(a->tag.c_str()), squish::IsValidUtf8(a->description)
                                                         ? QString::fromStdString(a->description)
                                                         : QString::fromLatin1(a->description.c_str()));
    }
    SendSync([&] {
        for (const auto& [tag, tip] : items) {
            app.hwndAreaCombo->insertItem(tag);
            // The item just inserted is looked up as the last one, which relies on insertItem
            // appending.
            if (QListWidgetItem* item = app.hwndAreaCombo->list()->item(app.hwndAreaCombo->itemCount() - 1))
                item->setToolTip(tip);
        }
    });
    list.count = taken;
    // The configuration is reopened when it has no Squish area, or when nothing was listed and
    // neither a missing index nor the deleted-only filter accounts for it. With Squish areas
    // present, the filter on and none listed, the code goes on to the message about no deleted
    // mails.
    if (!any || (taken == 0 && !missingIndex && s.onlyDeletedAreas != 1)) {
        NoAreas(app, s, QString(), ids::STR_NO_CONFIG_AREAS);
        return true;
    }
    if (missingIndex) ScanMessage(app, QString(), ids::STR_NO_INDEX);
    if (taken == 0) {
        ScanMessage(app, QString(), ids::STR_NO_DELETED_AREAS);
        ComboSetText(app, LoadString(ids::STR_COMBO_NO_DELETED_AREAS, 64));
        app.noAreas = 1;
        // Only the extras menu is enabled here; the show and pack buttons are left alone because
        // there is no area to choose.
        EnableMenuItem(app, ids::MI_EXTRAS, true);
        EndScan(app, s);
        return true;
    }
    EnableControl(app, ids::PB_SHOW_DELETED, true);
    EnableControl(app, ids::PB_PACK_AREA, true);
    EnableMenuItem(app, ids::MI_EXTRAS, true);
    // Replaces the progress text set before the scan, leaving the entry field empty until an area
    // is chosen.
    ComboSetText(app, QString());
    EndScan(app, s);
    return true;
}
