// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/undelete_job.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/mail_list_model.h"
#include "app/shell.h"
#include "app/tosser_areas.h"
#include "operations/undelete_mails.h"
#include "platform/file.h"
#include "platform/ui/dialog.h"
#include "platform/ui/system.h"
#include "resources/ids.h"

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

constexpr std::size_t kNotListed = static_cast<std::size_t>(-1);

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

// Carries the job's reports to the widgets: the limit question as a box
// (the preview's when the preview started the job), the title while it
// works, and the mails that are back out of the list, a batch per call into
// the GUI thread: one call per mail made a large job many times slower and
// held the area that much longer.
class WidgetReporter final : public ops::UndeleteReporter {
public:
    WidgetReporter(AppState& app, bool fromPreview, bool listShowsArea,
                   const std::vector<std::size_t>& listEntries)
        : app_(app), fromPreview_(fromPreview), listShowsArea_(listShowsArea), listEntries_(listEntries) {}

    bool ask(int textId, const std::string& prefix) override {
        if (PreviewOrMainBox(app_, fromPreview_, QString::fromStdString(prefix), textId, WA_NOTE,
                             MB_OKCANCEL | MB_INFORMATION) == MBID_OK)
            return true;
        if (fromPreview_) NotifyPreview(app_, UM_PREVIEW_UNDELETE_DECLINED);
        return false;
    }
    bool progress(int n, int, const std::string&) override {
        if (n == 1 && listShowsArea_) SetContainerTitle(app_, LoadString(ids::STR_IN_PROGRESS, 64));
        return true;
    }
    void undeleted(const std::vector<std::size_t>& batch) override {
        std::vector<std::size_t> gone;
        gone.reserve(batch.size());
        for (std::size_t i : batch)
            if (listEntries_[i] != kNotListed) gone.push_back(listEntries_[i]);
        if (gone.empty()) return;
        std::sort(gone.begin(), gone.end());
        SendSync([&] {
            app_.mailModel->removeEntries(gone);
            app_.listView->recordCount = app_.mailModel->rowCount();
        });
    }

private:
    AppState& app_;
    bool fromPreview_;
    bool listShowsArea_;
    const std::vector<std::size_t>& listEntries_;
};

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
        // The mails to undelete, copied from the list on the GUI thread, with
        // their catalogue positions in the list (the rows to drop) and their
        // dates as the list shows them.
        std::vector<squish::DeletedFrame> mails;
        std::vector<std::size_t> listEntries;
        std::vector<std::string> dates;
        SendSync([&] {
            const MailListModel& model = *app.mailModel;
            if (req.mode == 1) {
                if (!listShowsArea) return;
                for (int row : app.hwndContainer->selectedRows()) {
                    const squish::MailView m = model.mail(row);
                    mails.push_back(m.entry);
                    listEntries.push_back(model.entryOf(row));
                    dates.push_back(m.date.str());
                }
            } else if (req.mail) {
                const squish::ListedMail& m = *req.mail;
                const int row = listShowsArea ? model.rowOfFrame(m.entry.frameOffset) : -1;
                mails.push_back(m.entry);
                listEntries.push_back(row >= 0 ? model.entryOf(row) : kNotListed);
                dates.push_back(m.text.date);
            }
        });

        WidgetReporter reporter(app, fromPreview, listShowsArea, listEntries);
        const ops::UndeleteResult r = ops::UndeleteMails(*sqd, *sqi, mails, reporter);
        if (r.refused) {
            // A base that fails the soundness test: what is wrong, and where.
            if (r.refusal.code != NO_ERROR) ErrorMessage(app, area, ids::STR_UNDELETE_IO_ERROR);
            else ErrorMessage(app, UnsoundPrefix(area, r.refusal.message), ids::STR_AREA_UNSOUND);
        } else if (!r.worked && r.failed) {
            // The raised limit could not be written.
            ErrorMessage(app, area, ids::STR_UNDELETE_IO_ERROR);
        }

        if (r.worked) {
            if (req.mode != 1 && !r.undeleted.empty()) shownBack = true;
            if (listShowsArea) {
                const int left = lv.recordCount;
                SetContainerTitle(app, left >= 1 ? QStringLiteral("%1: %2 %3").arg(
                                                       area, QString::number(left),
                                                       LoadString(ids::STR_DELETED_MAILS, 261))
                                                 : QStringLiteral("%1: %2").arg(
                                                       area, LoadString(ids::STR_NO_DELETED_MAILS, 261)));
                SendSync([&] {
                    Container& cnr = *app.hwndContainer;
                    if (cnr.selectedRows().empty())
                        if (const int first = cnr.sourceRow(0); first >= 0) cnr.selectRow(first, true);
                });
            }
            if (r.failed) ErrorMessage(app, area, ids::STR_UNDELETE_IO_ERROR);
            // No longer on the free chain as listed: they stay in the list,
            // which is listed again to show the base as it is.
            std::vector<std::string> skipped;
            for (const ops::UndeleteSkip& k : r.skipped) skipped.push_back(dates[k.item]);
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
    req.mail.reset();

    for (int id : {ids::PB_SHOW_DELETED, ids::PB_PACK_AREA, ids::PB_END}) EnableControl(app, id, true);
    for (int id : {ids::MI_FILE, ids::MI_CONFIG, ids::MI_EXTRAS}) EnableMenuItem(app, id, true);
    const bool anyRow =
        SendSyncResult<bool>([&] { return app.hwndContainer->recordCount() > 0; });
    if (anyRow) {
        EnableControl(app, ids::PB_PREVIEW, true);
        EnableControl(app, ids::PB_UNDELETE, true);
    } else if (listShowsArea && s.onlyDeletedAreas == 1) {
        // The area has no deleted mail left: it leaves the area list.
        if (!ComboRemoveArea(app, area)) ComboSetText(app, QString());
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
