// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/shell.h"

#include <QByteArray>
#include <QFile>
#include <QListWidget>
#include <cstring>

#include "app/mail_list_model.h"
#include "app/tosser_areas.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/system.h"
#include "resources/resources.h"

using namespace platform::ui;

// Converts the settings to and from a fixed byte record, loads strings, shows message boxes,
// starts worker threads and changes main-window controls for them. The control functions touch
// widgets only inside SendSync or SendSyncResult, so a worker goes on once the GUI thread has made
// the change, and the lambdas can capture locals by reference. DecodeSettings has to read the same
// offsets that EncodeSettings writes. AreaPath depends on the configuration stored by the last
// scan, so one name can give different paths in the two modes.
QByteArray EncodeSettings(const Settings& s) {
    QByteArray raw(static_cast<int>(kSettingsRecordSize), '\0');
    auto* p = reinterpret_cast<unsigned char*>(raw.data());
    std::memcpy(p, s.echomailDir, sizeof s.echomailDir);
    // Numbers are stored low byte first whatever the host's byte order. A splitbarPos of 300
    // (0x12C) becomes 2C 01 00 00 at offsets 264 to 267.
    p[260] = static_cast<unsigned char>(s.notifySound);
    p[261] = static_cast<unsigned char>(s.notifySound >> 8);
    p[262] = static_cast<unsigned char>(s.onlyDeletedAreas);
    p[263] = static_cast<unsigned char>(s.onlyDeletedAreas >> 8);
    const auto v = static_cast<std::uint32_t>(s.splitbarPos);
    for (int i = 0; i < 4; ++i) p[264 + i] = static_cast<unsigned char>(v >> (8 * i));
    return raw;
}

Settings DecodeSettings(const QByteArray& raw) {
    // Zero-filled first, so a short or empty profile record leaves the missing fields at 0; bytes
    // past the record size are ignored.
    unsigned char p[kSettingsRecordSize] = {};
    std::memcpy(p, raw.constData(),
                std::min<std::size_t>(kSettingsRecordSize, static_cast<std::size_t>(raw.size())));
    Settings s;
    std::memcpy(s.echomailDir, p, sizeof s.echomailDir);
    // The record may come from elsewhere: the text must end inside it.
    s.echomailDir[sizeof s.echomailDir - 1] = '\0';
    s.notifySound = static_cast<std::uint16_t>(p[260] | (p[261] << 8));
    s.onlyDeletedAreas = static_cast<std::uint16_t>(p[262] | (p[263] << 8));
    std::uint32_t v = 0;
    // Widened to unsigned before the shift, since a top byte of 0x80 or more would otherwise be
    // shifted into the sign bit of an int.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[264 + i]) << (8 * i);
    s.splitbarPos = static_cast<std::int32_t>(v);
    return s;
}

QString LoadString(int id, int bufferSize) {
    const char* text = resources::FindString(id);
    if (!text || bufferSize <= 1) return QString();
    return QString::fromUtf8(text).left(bufferSize - 1);
}

int ShowMessage(QWidget* hwndOwner, int titleId, int titleSuffixId, const QString& prefix,
                int textId, int alarmStyle, unsigned boxStyle) {
    // The prefix counts towards the 260 characters, so a long one pushes out the end of the text:
    // a prefix of 150 leaves 110.
    const QString text = (prefix + LoadString(textId, 261)).left(260);
    const QString title = LoadString(titleId, 261) + LoadString(titleSuffixId, 261);
    Alarm(alarmStyle);
    return MessageBox(hwndOwner, text, title, boxStyle);
}

namespace {

// Carries both values through the single pointer that a thread entry receives.
struct WorkerStart {
    WorkerEntry entry;
    AppState* app;
};

void RunWorker(void* p) {
    // Copied and freed before the entry runs, so the record does not stay allocated for the length
    // of the job.
    WorkerStart start = *static_cast<WorkerStart*>(p);
    delete static_cast<WorkerStart*>(p);
    start.entry(start.app);
}

}  // namespace

int StartWorker(WorkerEntry entry, AppState* appState) {
    auto* start = new WorkerStart{entry, appState};
    const int tid = BeginThread(RunWorker, start, kWorkerStackSize);
    // Without a thread RunWorker never frees the record, so it is freed here. After a successful
    // start it belongs to the new thread and must not be touched.
    if (tid < 0) delete start;
    return tid;
}

std::string AreaPath(const Settings& s, const char* name, const char* ext) {
    // With the tosser's configuration a name is a tag with a base of its own;
    // a tag it does not know names no file.
    if (ScannedTosserConfig()) {
        std::string base;
        // An unknown or unsupported tag gives an empty path, not a bare extension such as ".sqd".
        return TosserBasePath(name, base) ? base + ext : std::string();
    }
    // No separator is added between directory and name, so echomailDir has to end with its own.
    std::string path(s.echomailDir);
    path += name;
    path += ext;
    return path;
}

QString AreaText(const char* name) { return QFile::decodeName(name); }

QString UnsoundPrefix(const QString& area, const std::string& problem) {
    // With an area name of 8 characters the prefix is at most 8 + 2 + 150 = 160, which leaves 100
    // of ShowMessage's 260 for the text.
    return area + QStringLiteral(": ") + QString::fromStdString(problem).left(150);
}

void EnableControl(AppState& app, int id, bool enabled) {
    SendSync([&] {
        if (QWidget* w = app.hwndMain->control(id)) w->setEnabled(enabled);
    });
}

void EnableMenuItem(AppState& app, int id, bool enabled) {
    SendSync([&] { app.hwndMenu->setItemEnabled(id, enabled); });
}

void DisableWorkControls(AppState& app) {
    for (int id : {ids::PB_SHOW_DELETED, ids::PB_PACK_AREA, ids::PB_PREVIEW, ids::PB_UNDELETE,
                   ids::PB_END})
        EnableControl(app, id, false);
    for (int id : {ids::MI_FILE, ids::MI_CONFIG, ids::MI_EXTRAS}) EnableMenuItem(app, id, false);
}

void ComboDeleteAll(AppState& app) {
    SendSync([&] { app.hwndAreaCombo->deleteAll(); });
}

void ComboClearSelectedText(AppState& app) {
    SendSync([&] { app.hwndAreaCombo->clearSelectedText(); });
}

void ComboInsertItem(AppState& app, const QString& text) {
    SendSync([&] { app.hwndAreaCombo->insertItem(text); });
}

void ComboSetText(AppState& app, const QString& text) {
    SendSync([&] { app.hwndAreaCombo->setText(text); });
}

bool ComboRemoveArea(AppState& app, const QString& area) {
    return SendSyncResult<bool>([&] {
        SimpleCombo& combo = *app.hwndAreaCombo;
        for (int i = 0; i < combo.itemCount(); ++i) {
            if (combo.itemText(i) != area) continue;
            // takeItem hands the item over to the caller, hence the delete. Only the first match
            // goes, and the loop ends here because the later rows have moved up.
            delete combo.list()->takeItem(i);
            combo.setText(QString());
            return true;
        }
        return false;
    });
}

void ContainerRemoveAll(AppState& app) {
    SendSync([&] {
        // Rows, area name and path are cleared in one GUI call, so UndeleteWorker, which reads the
        // names the same way, cannot find them still naming a list that is gone.
        if (app.mailModel) app.mailModel->clear();
        app.listView->listedArea.clear();
        app.listView->listedSqd.clear();
    });
}

void SetContainerTitle(AppState& app, const QString& title) {
    SendSync([&] {
        ListViewInfo& lv = *app.listView;
        lv.title = title.left(63);
        lv.cnrInfo.pszCnrTitle = lv.title;
        app.hwndContainer->setCnrInfo(lv.cnrInfo, CMA_CNRTITLE);
    });
}
