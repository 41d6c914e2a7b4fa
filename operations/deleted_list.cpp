/*
 * Fills the container with the deleted mails of the current area. The worker drops the old records
 * and catalogue, opens the data file exclusively, reads the free chain into a new catalogue and
 * hangs one container record on each entry. The records point into the catalogue that
 * app.deletedMails owns, so the two are replaced together. Success, an empty area and a failed
 * open all meet at the end, where the file is released, the controls return and busy falls last.
 */
#include "operations/deleted_list.h"

#include "app/shell.h"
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
    // The records point into the catalogue: they go first.
    ContainerRemoveAll(app);
    app.deletedMails.reset();
    SetContainerTitle(app, LoadString(ids::STR_IN_PROGRESS, 64));

    const Settings s = *app.settings;
    const QString area = AreaText(app.currentArea);
    // The scan reports names in the letter case of the file system; the data
    // file's extension may be written in either case.
    const std::string path = platform::resolveCase(AreaPath(s, app.currentArea, ".sqd"));
    std::unique_ptr<platform::File> file;
    const platform::ApiRet rc =
        platform::File::open(path, platform::Access::Read, platform::Share::DenyReadWrite, file);
    if (rc != platform::NO_ERROR) {
        // Stands for every error code the two tests below do not single out.
        int textId = ids::STR_AREA_OPEN_ERROR;
        if (rc == platform::ERROR_FILE_NOT_FOUND || rc == platform::ERROR_PATH_NOT_FOUND)
            textId = ids::STR_AREA_NOT_FOUND;
        else if (rc == platform::ERROR_ACCESS_DENIED || rc == platform::ERROR_SHARING_VIOLATION)
            textId = ids::STR_AREA_LOCKED;
        ListMessage(app, textId, WA_ERROR, MB_OK | MB_ERROR);
        // Nothing is listed: say so rather than leave " in Arbeit..." standing.
        SetContainerTitle(app, LoadString(ids::STR_NO_AREA_CHOSEN, 64));
    } else {
        // Counting and building in one walk of the free chain: the file is
        // held exclusively, so both walks would meet the same frames.
        std::vector<squish::DeletedMail> catalogue = squish::ReadDeletedCatalogue(*file);
        if (catalogue.empty()) {
            SetContainerTitle(app, QStringLiteral("%1: %2").arg(
                                       area, LoadString(ids::STR_NO_DELETED_MAILS, 261)));
            ListMessage(app, ids::STR_AREA_NO_DELETED, WA_NOTE, MB_OK | MB_INFORMATION);
        } else {
            // Moved to its final place before any address is taken. While the records exist this
            // vector must not grow or be replaced, since they hold pointers to its elements.
            app.deletedMails = std::make_unique<std::vector<squish::DeletedMail>>(std::move(catalogue));
            std::vector<squish::DeletedMail>& mails = *app.deletedMails;
            const auto n = static_cast<std::uint32_t>(mails.size());
            DeletedMailRecord* first = nullptr;
            // The lambda writes a local of this function, which works only because SendSync
            // returns after it has run.
            SendSync([&] { first = app.hwndContainer->allocRecords<DeletedMailRecord>(n); });
            lv.firstRecord = &first->core;
            std::size_t i = 0;
            // Records and mails advance in step: with n = 3, i takes 0, 1 and 2. The cast back
            // from the core needs core to be the first member of DeletedMailRecord.
            for (RECORDCORE* r = &first->core; r && i < n; r = r->preccNextRecord, ++i) {
                auto* rec = reinterpret_cast<DeletedMailRecord*>(r);
                squish::DeletedMail& m = mails[i];
                rec->core.pszText = m.dateText;
                rec->dateText = m.dateText;
                rec->from = m.from;
                rec->to = m.to;
                rec->subject = m.subject;
                rec->frameOffset = &m.frameOffset;
                rec->frameLength = &m.frameLength;
                rec->usedLength = &m.usedLength;
                rec->controlLength = &m.controlLength;
                rec->originOffset = &m.originOffset;
                rec->originLength = &m.originLength;
                rec->splitUncertain = &m.splitUncertain;
            }
            // The area and path change in the same call as the insertion, so the window does not
            // handle anything between new records and their source.
            SendSync([&] {
                app.hwndContainer->insertRecord(&first->core, n, InsertOrder::First);
                lv.listedArea = app.currentArea;
                lv.listedSqd = path;
            });
            if (s.notifySound != 0) Alarm(WA_NOTE);
            lv.recordCount = static_cast<std::int32_t>(n);
            SetContainerTitle(app, area + QStringLiteral(": ") + QString::number(n) + u' ' +
                                       LoadString(ids::STR_DELETED_MAILS, 261));
            EnableControl(app, ids::PB_PREVIEW, true);
            EnableControl(app, ids::PB_UNDELETE, true);
        }
    }

    // Released before the controls return, so that a job started from them does not run into this
    // worker's own lock.
    file.reset();
    // Preview and undelete are missing here on purpose: they are enabled above only once records
    // are listed.
    for (int id : {ids::PB_SHOW_DELETED, ids::PB_PACK_AREA, ids::PB_END}) EnableControl(app, id, true);
    for (int id : {ids::MI_FILE, ids::MI_CONFIG, ids::MI_EXTRAS}) EnableMenuItem(app, id, true);
    app.busy = 0;
}
