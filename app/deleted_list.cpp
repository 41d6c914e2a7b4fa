// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/deleted_list.h"

#include "app/mail_list_model.h"
#include "app/shell.h"
#include "operations/jobs.h"
#include "platform/file.h"
#include "platform/ui/dialog.h"
#include "platform/ui/system.h"
#include "resources/ids.h"

using namespace platform::ui;

namespace {

void ListMessage(AppState& app, int textId, int alarm, unsigned style) {
    ShowMessage(app.hwndMain, ids::STR_TITLE, ids::STR_SFX_LIST, AreaText(app.currentArea), textId,
                alarm, style | MB_MOVEABLE);
}

}  // namespace

void DeletedListWorker(AppState* appState) {
    AppState& app = *appState;
    ListViewInfo& lv = *app.listView;
    app.busy = 1;
    DisableWorkControls(app);
    ContainerRemoveAll(app);
    SetContainerTitle(app, LoadString(ids::STR_IN_PROGRESS, 64));

    const Settings s = *app.settings;
    const QString area = AreaText(app.currentArea);
    // The scan reports names in the letter case of the file system; the data
    // file's extension may be written in either case.
    const std::string path = platform::resolveCase(AreaPath(s, app.currentArea, ".sqd"));
    auto mails = std::make_shared<squish::MailCatalogue>();
    const ops::ListingResult listing = ops::ListDeletedMails(path, *mails);
    if (listing.openError != platform::NO_ERROR) {
        ListMessage(app, ops::OpenFailureText(listing.openError), WA_ERROR, MB_OK | MB_ERROR);
        // Nothing is listed: say so rather than leave " in Arbeit..." standing.
        SetContainerTitle(app, LoadString(ids::STR_NO_AREA_CHOSEN, 64));
    } else if (mails->empty()) {
        SetContainerTitle(app, QStringLiteral("%1: %2").arg(
                                   area, LoadString(ids::STR_NO_DELETED_MAILS, 261)));
        if (listing.damage.damaged)
            ListMessage(app, ids::STR_LIST_INCOMPLETE, WA_WARNING, MB_OK | MB_WARNING);
        else
            ListMessage(app, ids::STR_AREA_NO_DELETED, WA_NOTE, MB_OK | MB_INFORMATION);
    } else {
        const auto n = static_cast<std::uint32_t>(mails->size());
        // The catalogue is the model's from here on, read on the GUI thread.
        SendSync([&] {
            app.mailModel->setCatalogue(std::move(mails));
            lv.listedArea = app.currentArea;
            lv.listedSqd = path;
        });
        if (s.notifySound != 0) Alarm(WA_NOTE);
        lv.recordCount = static_cast<std::int32_t>(n);
        SetContainerTitle(app, area + QStringLiteral(": ") + QString::number(n) + u' ' +
                                   LoadString(ids::STR_DELETED_MAILS, 261));
        // A listing cut short by a damaged chain must not pass for complete.
        if (listing.damage.damaged)
            ListMessage(app, ids::STR_LIST_INCOMPLETE, WA_WARNING, MB_OK | MB_WARNING);
        EnableControl(app, ids::PB_PREVIEW, true);
        EnableControl(app, ids::PB_UNDELETE, true);
    }

    for (int id : {ids::PB_SHOW_DELETED, ids::PB_PACK_AREA, ids::PB_END}) EnableControl(app, id, true);
    for (int id : {ids::MI_FILE, ids::MI_CONFIG, ids::MI_EXTRAS}) EnableMenuItem(app, id, true);
    app.busy = 0;
}
