// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/preview_dialog.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <algorithm>
#include <cstring>

#include "app/main_window.h"
#include "app/shell.h"
#include "app/mail_list_model.h"
#include "app/undelete_job.h"
#include "platform/ui/controls.h"
#include "platform/ui/profile.h"
#include "platform/ui/system.h"
#include "resources/resources.h"
#include "squish/charset.h"

using namespace platform::ui;

namespace {

PreviewState* StateOf(Dialog& dlg) { return static_cast<PreviewState*>(dlg.windowPtr()); }

// Frees the state with its dialog, whichever way the dialog goes (dismissed,
// or with the main window at the end).
class StateHolder : public QObject {
public:
    StateHolder(Dialog* dlg, std::unique_ptr<PreviewState> state, AppState& app)
        : QObject(dlg), state_(std::move(state)), dlg_(dlg), app_(app) {}
    ~StateHolder() override {
        if (app_.hwndPreview == dlg_) app_.hwndPreview = nullptr;
    }

private:
    std::unique_ptr<PreviewState> state_;
    Dialog* dlg_;
    AppState& app_;
};

QString ProfileApp() { return LoadString(ids::STR_TITLE, 32); }
QString PositionKey() { return LoadString(ids::STR_KEY_PREV, 32); }

void SetField(Dialog& dlg, int id, const QString& text) {
    auto* field = dlg.control<QLineEdit>(id);
    field->setText(text);  // cut to the field's limit
    field->setCursorPosition(0);
}

// The entry at position into the header fields and the text field.
void RenderEntry(Dialog& dlg, PreviewState& s) {
    const PreviewEntry& e = *s.selection[static_cast<std::size_t>(s.position)];
    const squish::ShownMail m = squish::RenderDeletedMail(*s.dataFile, e.mail.entry, s.decoders, s.buffer);
    SetField(dlg, ids::EF_PV_FROM, QString::fromStdString(m.from));
    SetField(dlg, ids::EF_PV_TO, QString::fromStdString(m.to));
    SetField(dlg, ids::EF_PV_SUBJECT, QString::fromStdString(m.subject));
    SetField(dlg, ids::EF_PV_WRITTEN, QString::fromStdString(m.dateWritten));
    SetField(dlg, ids::EF_PV_ARRIVED, QString::fromStdString(m.dateArrived));
    SetField(dlg, ids::EF_PV_ADDRESS, QString::fromStdString(m.address));
    // From the top: the kludge lines, the separator, an empty line, the text
    // (whose 0x01 marks show as in the kludges).
    std::string shown;
    for (const std::string& k : m.kludges) shown += k + '\n';
    if (m.separator) shown += std::string(squish::kSeparatorHyphens, '-') + '\n';
    shown += '\n';
    shown += squish::ShowKludgeMarks(m.text());
    QString text = QString::fromStdString(shown);
    // Stored without NULs, where the kludges end was a guess: say so above
    // them, the message's own bytes stay as they are.
    if (m.splitUncertain) text = LoadString(ids::STR_SPLIT_UNCERTAIN, 256) + u'\n' + text;
    auto* field = dlg.control<QPlainTextEdit>(ids::MLE_PV_TEXT);
    field->setPlainText(text);
    field->moveCursor(QTextCursor::Start);
    field->horizontalScrollBar()->setValue(0);
}

void StorePosition(Dialog& dlg) { StoreWindowPos(ProfileApp(), PositionKey(), &dlg); }

// FidoNet texts are laid out for a fixed-width font.  The desktop's
// "monospace" may resolve to a face with a few wide glyphs that is not
// fixed-pitch at all; then a truly fixed family is looked for.
QFont FixedWidthFont() {
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setStyleHint(QFont::TypeWriter);
    if (QFontInfo(mono).fixedPitch()) return mono;
    const QStringList families = QFontDatabase::families();
    for (const char* preferred : {"DejaVu Sans Mono", "Liberation Mono", "Noto Mono", "Nimbus Mono PS"}) {
        if (families.contains(QLatin1String(preferred)) &&
            QFontDatabase::isFixedPitch(QLatin1String(preferred))) {
            mono.setFamily(QLatin1String(preferred));
            return mono;
        }
    }
    for (const QString& f : families) {
        if (QFontDatabase::isFixedPitch(f) && !QFontDatabase::isPrivateFamily(f)) {
            mono.setFamily(f);
            return mono;
        }
    }
    return mono;
}

void InitPreview(Dialog& dlg, AppState& app, PreviewState& s) {
    app.hwndPreview = &dlg;
    dlg.setWindowTitle(app.titlePreview);
    dlg.setWindowIcon(resources::ProgramIcon());
    dlg.control<QLineEdit>(ids::EF_PV_FROM)->setMaxLength(36);
    dlg.control<QLineEdit>(ids::EF_PV_TO)->setMaxLength(36);
    dlg.control<QLineEdit>(ids::EF_PV_SUBJECT)->setMaxLength(72);
    dlg.control(ids::MLE_PV_TEXT)->setFont(FixedWidthFont());
    dlg.centreOnDesktop();
    RestoreWindowPos(ProfileApp(), PositionKey(), &dlg);
    SetPreviewNavButtons(dlg, s.position);
}

void Navigate(Dialog& dlg, PreviewState& s, int command) {
    switch (command) {
    case ids::PB_PV_FIRST: s.position = 0; break;
    case ids::PB_PV_PREV: s.position -= 1; break;
    case ids::PB_PV_NEXT: s.position += 1; break;
    default: s.position = s.count - 1; break;
    }
    // The buttons keep the position in range; a stray command must not
    // take it out.
    s.position = std::clamp(s.position, 0, s.count - 1);
    SetPreviewNavButtons(dlg, s.position);
    RenderEntry(dlg, s);
}

void UndeleteShown(AppState& app, PreviewState& s) {
    // Claimed before the job starts, as the main window does: a second click
    // finds busy set and does nothing.
    int idle = 0;
    if (!app.busy.compare_exchange_strong(idle, 1)) return;
    const std::shared_ptr<PreviewEntry> entry = s.selection[static_cast<std::size_t>(s.position)];
    UndeleteRequest& req = *app.undeleteRequest;
    req.mode = 0;
    req.mail = std::shared_ptr<const squish::ListedMail>(entry, &entry->mail);
    req.previewSqd = s.dataFile;
    req.source = 1;
    s.undeletePending = true;
    if (Workers().undelete && StartWorker(Workers().undelete, &app) >= 0) return;
    req = UndeleteRequest{};
    s.undeletePending = false;
    app.busy = 0;
    ShowMessage(s.owner, ids::STR_TITLE, ids::STR_SFX_PREVIEW, QString(), ids::STR_BUSY, WA_NOTE,
                MB_OK | MB_INFORMATION | MB_MOVEABLE);
}

// UM_PREVIEW_UNDELETED: the shown entry is back in the base.
void RemoveShownEntry(Dialog& dlg, PreviewState& s) {
    s.selection.erase(s.selection.begin() + s.position);
    if (s.position > 0) s.position -= 1;
    s.count -= 1;
    if (s.count == 0) {
        dlg.send({DlgMsg::Close});
        return;
    }
    SetPreviewNavButtons(dlg, s.position);
    RenderEntry(dlg, s);
}

// The open preview, brought forward; false when there is none.
bool BringPreviewForward(AppState& app) {
    Dialog* open = app.hwndPreview;
    if (!open || open->dismissed()) return false;
    open->setWindowState(open->windowState() & ~Qt::WindowMinimized);
    open->show();
    open->raise();
    open->activateWindow();
    return true;
}

// The selected mails of the list in the order shown, copied.
std::vector<std::shared_ptr<PreviewEntry>> SnapshotSelection(const Container& cnr,
                                                             const MailListModel& model) {
    std::vector<std::shared_ptr<PreviewEntry>> out;
    for (int row : cnr.selectedRows()) out.push_back(std::make_shared<PreviewEntry>(PreviewEntry{model.mail(row).copy()}));
    return out;
}

// Loads dialog 2040 for the state and shows its first entry.
void OpenPreviewDialog(AppState& app, std::unique_ptr<PreviewState> state) {
    PreviewState* s = state.get();
    Dialog* dlg = Dialog::Load(resources::PreviewDialog(), app.hwndMain,
                               [s](Dialog& d, const DlgMsg& m) {
                                   // The state is the dialog's from its first message on.
                                   if (m.kind == DlgMsg::InitDlg) d.setWindowPtr(s);
                                   return PreviewDlgProc(d, m);
                               });
    s->dialog = dlg;
    // The main window closes the preview before it lists or packs this area.
    dlg->setProperty("area", QByteArray::fromStdString(AreaOfPath(s->dataPath)));
    new StateHolder(dlg, std::move(state), app);
    // Modeless: the main window stays usable beside it.
    dlg->setWindowModality(Qt::NonModal);
    QObject::connect(dlg, &QDialog::finished, dlg, [dlg, s, &app] {
        if (app.hwndPreview == dlg) app.hwndPreview = nullptr;
        // Closed now, unless an undelete still works through it.
        s->dataFile.reset();
        dlg->deleteLater();
    });
    RenderEntry(*dlg, *s);
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
}

}  // namespace

void SetPreviewNavButtons(Dialog& dlg, int position) {
    const PreviewState* s = StateOf(dlg);
    const int count = s ? s->count : 0;
    for (int id : {ids::PB_PV_PREV, ids::PB_PV_FIRST}) dlg.control(id)->setEnabled(position != 0);
    for (int id : {ids::PB_PV_NEXT, ids::PB_PV_LAST})
        dlg.control(id)->setEnabled(position != count - 1);
}

bool PreviewDlgProc(Dialog& dlg, const DlgMsg& msg) {
    PreviewState* s = StateOf(dlg);
    AppState* app = MainAppState();
    if (!s || !app) return false;
    switch (msg.kind) {
    case DlgMsg::InitDlg:
        InitPreview(dlg, *app, *s);
        return false;
    case DlgMsg::Command:
        switch (msg.id) {
        case ids::PB_PV_UNDELETE:
            if (app->busy != 1) UndeleteShown(*app, *s);
            return true;
        case ids::PB_PV_FIRST:
        case ids::PB_PV_PREV:
        case ids::PB_PV_NEXT:
        case ids::PB_PV_LAST:
            if (app->busy != 1) Navigate(dlg, *s, msg.id);
            return true;
        case ids::PB_PV_CANCEL:
            dlg.send({DlgMsg::Close});
            return true;
        case ids::PB_PV_HELP:
            if (Help().display) Help().display(*app, 400);
            return true;
        default:
            return false;
        }
    case DlgMsg::Close:
        StorePosition(dlg);
        dlg.dismiss(1);
        return true;
    case DlgMsg::SaveApplication:
        StorePosition(dlg);
        return true;
    case DlgMsg::User:
        // Only the job this preview started reports here.
        if (msg.id == UM_PREVIEW_UNDELETED && s->undeletePending) {
            s->undeletePending = false;
            RemoveShownEntry(dlg, *s);
        } else if (msg.id == UM_PREVIEW_UNDELETE_DECLINED) {
            s->undeletePending = false;
        }
        return true;
    default:
        return false;
    }
}

void PreviewWorker(AppState* appState) {
    AppState& app = *appState;
    Dialog* const owner = app.hwndMain;
    // The list's base: its rows are what the user selected.
    std::string path;
    SendSync([&] {
        if (BringPreviewForward(app)) return;
        // Nothing selected: no dialog.
        if (app.hwndContainer->selectedRows().empty()) return;
        path = app.listView->listedSqd;
    });
    if (path.empty()) return;

    // Shared with everybody, so that it can stay open beside the mail
    // software; an undelete holds the mail software off for its length.
    std::unique_ptr<platform::File> file;
    const platform::ApiRet rc = platform::File::open(path, platform::Access::ReadWrite,
                                                     platform::Share::DenyNone, file);
    if (rc != platform::NO_ERROR) {
        const bool locked =
            rc == platform::ERROR_ACCESS_DENIED || rc == platform::ERROR_SHARING_VIOLATION;
        ShowMessage(owner, ids::STR_TITLE, ids::STR_SFX_PREVIEW, AreaText(AreaOfPath(path).c_str()),
                    locked ? ids::STR_AREA_LOCKED : ids::STR_AREA_OPEN_ERROR, WA_ERROR,
                    MB_OK | MB_ERROR | MB_MOVEABLE);
        return;
    }
    std::shared_ptr<platform::File> dataFile(std::move(file));

    // The selection is taken with the file held: no undelete of ours can
    // change the base under it from now on.
    SendSync([&] {
        if (BringPreviewForward(app)) return;
        // Another area was listed meanwhile: its mails are not in this file.
        if (app.listView->listedSqd != path) return;
        auto state = std::make_unique<PreviewState>();
        state->selection = SnapshotSelection(*app.hwndContainer, *app.mailModel);
        state->count = static_cast<std::int32_t>(state->selection.size());
        if (state->count == 0) return;
        state->dataPath = path;
        state->dataFile = dataFile;
        state->owner = owner;
        state->position = 0;
        OpenPreviewDialog(app, std::move(state));
    });
}

void RegisterUndeleteAndPreview() {
    Workers().undelete = UndeleteWorker;
    Workers().preview = PreviewWorker;
}
