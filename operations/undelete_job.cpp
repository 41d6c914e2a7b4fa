// SPDX-License-Identifier: GPL-3.0-or-later
#include "operations/undelete_job.h"

#include <QListWidget>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/shell.h"
#include "app/tosser_areas.h"
#include "operations/deleted_list.h"
#include "platform/file.h"
#include "platform/ui/dialog.h"
#include "platform/ui/system.h"
#include "resources/ids.h"
#include "squish/undelete.h"

using namespace platform::ui;
using platform::ApiRet;
using platform::NO_ERROR;

std::string AreaOfPath(const std::string& sqdPath) {
    const std::size_t slash = sqdPath.rfind(platform::kPathSeparator);
    std::string name = slash == std::string::npos ? sqdPath : sqdPath.substr(slash + 1);
    if (name.size() >= 4 && name[name.size() - 4] == '.') name.resize(name.size() - 4);
    return name;
}

namespace {

// One message of the job list, its values copied on the GUI thread.
struct JobEntry {
    DeletedMailRecord* listRecord;  // its record in the list, null when the list holds none
    squish::DeletedMail values;
    std::string dateText;
};

squish::DeletedMail ValuesOf(const DeletedMailRecord& r) {
    return r.mail->entry;
}

// The list's record of the message in the frame at frameOffset, or null.
DeletedMailRecord* FindListRecord(Container& cnr, std::uint32_t frameOffset) {
    for (int i = 0; RECORDCORE* r = cnr.record(i); ++i) {
        auto* rec = reinterpret_cast<DeletedMailRecord*>(r);
        if (rec->mail->entry.frameOffset == frameOffset) return rec;
    }
    return nullptr;
}

void ErrorMessage(AppState& app, const QString& area, int textId) {
    ShowMessage(app.hwndMain, ids::STR_TITLE, ids::STR_SFX_UNDELETE, area, textId, WA_ERROR,
                MB_OK | MB_ERROR | MB_MOVEABLE);
}

// A box that belongs to the preview when the preview started the job.  The
// owner is looked up on the GUI thread, where the preview may have closed
// meanwhile.
int PreviewOrMainBox(AppState& app, bool fromPreview, const QString& prefix, int textId,
                     int alarm, unsigned style) {
    int answer = MBID_ERROR;
    SendSync([&] {
        QWidget* owner = app.hwndMain;
        if (fromPreview && app.hwndPreview) owner = app.hwndPreview;
        answer = ShowMessage(owner, ids::STR_TITLE, ids::STR_SFX_UNDELETE, prefix, textId, alarm,
                             style | MB_MOVEABLE);
    });
    return answer;
}

// "AREA: problem at offset", short enough to leave room for the text.
QString UnsoundPrefix(const QString& area, const std::string& problem) {
    return area + QStringLiteral(": ") + QString::fromStdString(problem).left(150);
}

void NotifyPreview(AppState& app, int message) {
    SendSync([&] {
        if (Dialog* preview = app.hwndPreview) preview->send({DlgMsg::User, message});
    });
}

// The skipped mails by their dates, as the list shows them.
QString SkippedPrefix(const QString& area, const std::vector<std::string>& dates) {
    constexpr std::size_t kNamed = 4;
    QString p = area + QStringLiteral(": ");
    for (std::size_t i = 0; i < dates.size() && i < kNamed; ++i) {
        if (i > 0) p += QStringLiteral(", ");
        p += QString::fromLatin1(dates[i].c_str());
    }
    if (dates.size() > kNamed) p += QStringLiteral(", ...");
    return p;
}

}  // namespace

void UndeleteWorker(AppState* appState) {
    AppState& app = *appState;
    ListViewInfo& lv = *app.listView;
    // The request is the job's now: nobody fills it while the job holds busy,
    // and once the job is done the preview's data can go with it.
    UndeleteRequest req = std::move(*app.undeleteRequest);
    *app.undeleteRequest = UndeleteRequest{};
    const bool fromPreview = req.source == 1;

    app.busy = 1;
    DisableWorkControls(app);
    const Settings s = *app.settings;

    // The base: the preview's open file, else the one the list was built
    // from (an area chosen since, for a pack that was declined, is not it).
    std::string listedSqd, listedArea;
    SendSync([&] {
        listedSqd = lv.listedSqd;
        listedArea = lv.listedArea;
    });
    std::string sqdPath;
    if (fromPreview) sqdPath = req.previewSqd ? req.previewSqd->path() : std::string();
    else if (!listedSqd.empty()) sqdPath = listedSqd;
    else sqdPath = platform::resolveCase(AreaPath(s, app.currentArea, ".sqd"));
    // The list, its title and the area list are brought up to date only when
    // the list holds this base's mails.
    const bool listShowsArea = !fromPreview || (!listedSqd.empty() && listedSqd == sqdPath);
    std::string areaName = app.currentArea;
    if (listShowsArea && !listedArea.empty()) areaName = listedArea;
    else if (fromPreview) areaName = AreaOfPath(sqdPath);
    const QString area = AreaText(areaName.c_str());
    // The index beside the data file, in the letter case the directory has.
    const std::string sqiPath =
        sqdPath.size() > 4 ? platform::resolveCase(sqdPath.substr(0, sqdPath.size() - 4) + ".sqi")
                           : std::string();

    // The wait for a running tosser, before its bases are held.
    const bool tosserRuns = TosserLockBlocks();
    std::unique_ptr<platform::File> ownSqd, sqi;
    platform::File* sqd = nullptr;
    bool held = false;
    ApiRet rc = platform::ERROR_INVALID_HANDLE;
    if (fromPreview) {
        // The preview opened the data file without denying writes: the mail
        // software is kept out for the length of the job.
        if (req.previewSqd) rc = req.previewSqd->holdAgainstMailSoftware();
        held = rc == NO_ERROR;
        sqd = req.previewSqd.get();
    } else {
        rc = platform::File::open(sqdPath, platform::Access::ReadWrite,
                                  platform::Share::DenyReadWrite, ownSqd);
        sqd = ownSqd.get();
    }
    if (rc == NO_ERROR)
        rc = platform::File::open(sqiPath, platform::Access::ReadWrite,
                                  platform::Share::DenyReadWrite, sqi);
    // While the tosser's lock file stands the tosser may write at any time.
    if (rc == NO_ERROR && (tosserRuns || TosserLockBlocks(false))) rc = platform::ERROR_SHARING_VIOLATION;

    bool shownBack = false;  // the preview's message was undeleted
    if (rc != NO_ERROR) {
        // Only a held lock or a sharing conflict is "locked"; anything else
        // names its cause.
        if (rc == platform::ERROR_SHARING_VIOLATION)
            ErrorMessage(app, area, ids::STR_AREA_LOCKED);
        else
            ErrorMessage(app, area + QStringLiteral(" (%1)").arg(QString::fromStdString(platform::ErrorText(rc))),
                         ids::STR_AREA_OPEN_ERROR);
    } else {
        std::vector<JobEntry> list;
        SendSync([&] {
            Container& cnr = *app.hwndContainer;
            if (req.mode == 1) {
                if (!listShowsArea) return;
                for (RECORDCORE* r : cnr.selectedRecords()) {
                    auto* rec = reinterpret_cast<DeletedMailRecord*>(r);
                    list.push_back({rec, ValuesOf(*rec), rec->dateText});
                }
            } else if (req.record) {
                const DeletedMailRecord& rec = *req.record;
                list.push_back({listShowsArea ? FindListRecord(cnr, rec.mail->entry.frameOffset) : nullptr,
                                ValuesOf(rec), rec.dateText});
            }
        });

        squish::UndeleteJob job(*sqd, *sqi);
        const auto count = static_cast<std::uint32_t>(list.size());
        bool go = true;
        if (squish::Status st = job.begin(); !st) {
            // A base that fails the soundness test: what is wrong, and where.
            if (st.code != NO_ERROR) ErrorMessage(app, area, ids::STR_UNDELETE_IO_ERROR);
            else ErrorMessage(app, UnsoundPrefix(area, st.message), ids::STR_AREA_UNSOUND);
            go = false;
        } else if (count > 0 && job.isFull()) {
            if (PreviewOrMainBox(app, fromPreview, QString(), ids::STR_RAISE_LIMIT, WA_NOTE,
                                 MB_OKCANCEL | MB_INFORMATION) != MBID_OK) {
                if (fromPreview) NotifyPreview(app, UM_PREVIEW_UNDELETE_DECLINED);
                go = false;
            } else if (!job.raiseMaxMsg(count)) {
                ErrorMessage(app, area, ids::STR_UNDELETE_IO_ERROR);
                go = false;
            }
        }

        if (go) {
            if (listShowsArea) SetContainerTitle(app, LoadString(ids::STR_IN_PROGRESS, 64));
            std::vector<std::string> skipped;
            bool failed = false;
            int undeleted = 0;
            // The list's records of the mails brought back, removed in one call
            // into the GUI thread per batch: one call per mail made a large
            // job many times slower and held the area that much longer.
            std::vector<RECORDCORE*> gone;
            auto removeGone = [&] {
                if (gone.empty()) return;
                SendSync([&] {
                    app.hwndContainer->removeRecords(gone);
                    lv.recordCount -= static_cast<std::int32_t>(gone.size());
                });
                gone.clear();
            };
            for (const JobEntry& e : list) {
                std::string reason;
                squish::Status status;
                const squish::UndeleteJob::Result result = job.undelete(e.values, reason, status);
                if (result == squish::UndeleteJob::Result::Failed) {
                    failed = true;
                    break;
                }
                if (result == squish::UndeleteJob::Result::Skipped) {
                    // No longer on the free chain as listed: it stays in the list.
                    skipped.push_back(e.dateText);
                    continue;
                }
                ++undeleted;
                if (req.mode != 1) shownBack = true;
                if (e.listRecord) gone.push_back(&e.listRecord->core);
            }
            removeGone();
            // On the disk before anybody is told.
            if (undeleted > 0 && !failed &&
                (sqd->flush() != NO_ERROR || sqi->flush() != NO_ERROR))
                failed = true;

            if (listShowsArea) {
                const int left = lv.recordCount;
                SetContainerTitle(app, left >= 1 ? QStringLiteral("%1: %2 %3").arg(
                                                       area, QString::number(left),
                                                       LoadString(ids::STR_DELETED_MAILS, 261))
                                                 : QStringLiteral("%1: %2").arg(
                                                       area, LoadString(ids::STR_NO_DELETED_MAILS, 261)));
                SendSync([&] {
                    Container& cnr = *app.hwndContainer;
                    if (cnr.selectedRecords().empty())
                        if (RECORDCORE* first = cnr.record(0)) cnr.selectRecord(first, true);
                    cnr.invalidateRecords();
                });
            }
            if (failed) ErrorMessage(app, area, ids::STR_UNDELETE_IO_ERROR);
            if (!skipped.empty() && listShowsArea) app.relistAfterJob = 1;
            if (!skipped.empty())
                PreviewOrMainBox(app, fromPreview, SkippedPrefix(area, skipped),
                                 ids::STR_UNDELETE_SKIPPED, WA_WARNING, MB_OK | MB_WARNING);
        }
    }

    // Done with the files before the preview hears of it: it may close its
    // own handle in reaction.
    sqi.reset();
    if (held) req.previewSqd->releaseMailSoftwareHold();
    ownSqd.reset();
    req.previewSqd.reset();
    if (fromPreview && shownBack) NotifyPreview(app, UM_PREVIEW_UNDELETED);
    req.record.reset();

    for (int id : {ids::PB_SHOW_DELETED, ids::PB_PACK_AREA, ids::PB_END}) EnableControl(app, id, true);
    for (int id : {ids::MI_FILE, ids::MI_CONFIG, ids::MI_EXTRAS}) EnableMenuItem(app, id, true);
    const bool anyRecord =
        SendSyncResult<bool>([&] { return app.hwndContainer->recordCount() > 0; });
    if (anyRecord) {
        EnableControl(app, ids::PB_PREVIEW, true);
        EnableControl(app, ids::PB_UNDELETE, true);
    } else if (listShowsArea && s.onlyDeletedAreas == 1) {
        // The area has no deleted mail left: it leaves the area list.
        SendSync([&] {
            QListWidget* items = app.hwndAreaCombo->list();
            for (int i = 0; i < items->count(); ++i) {
                if (items->item(i)->text() == area) {
                    delete items->takeItem(i);
                    break;
                }
            }
            app.hwndAreaCombo->setText(QString());
        });
        SetContainerTitle(app, LoadString(ids::STR_NO_AREA_CHOSEN, 64));
    }
    if (SendSyncResult<int>([&] { return app.hwndAreaCombo->itemCount(); }) == 0) {
        app.noAreas = 1;
        ComboSetText(app, LoadString(ids::STR_COMBO_NO_DELETED_AREAS, 64));
        EnableControl(app, ids::PB_SHOW_DELETED, false);
        EnableControl(app, ids::PB_PACK_AREA, false);
    }
    // Last: a worker started at this moment finds its controls as it left them.
    app.busy = 0;
}
