// SPDX-License-Identifier: GPL-3.0-or-later
// The records the main window shares with the worker threads.
#pragma once

#include <QString>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "squish/mail.h"

class QByteArray;

namespace platform {
class File;
}
namespace platform::ui {
class Dialog;
class Menu;
class SimpleCombo;
}  // namespace platform::ui

// The persisted settings: 268 bytes, little-endian, in the user profile.
struct Settings {
    char echomailDir[260] = {};  // file-system bytes, ends with the separator once configured
    std::uint16_t notifySound = 0;
    std::uint16_t onlyDeletedAreas = 0;
    std::int32_t splitbarPos = 0;  // pixels
};
inline constexpr std::size_t kSettingsRecordSize = 268;

QByteArray EncodeSettings(const Settings& s);
// A shorter record fills the fields from the start and leaves the rest 0;
// a longer one is cut.
Settings DecodeSettings(const QByteArray& raw);

// The description of the details view.
struct ListViewInfo {
    QString title;  // at most 63 characters
    std::int32_t recordCount = 0;
    platform::ui::CNRINFO cnrInfo;
    QString columnTitles[4];
    // The area whose deleted mails the rows are, and its data file as the
    // listing opened it; empty while the list holds none.  The undelete and
    // the preview work on this base, whatever area was chosen since.
    // Written and read on the GUI thread only.
    std::string listedArea;
    std::string listedSqd;
};

// The base names taken by the last scan, as many as the directory holds.
struct AreaList {
    std::vector<std::string> names;
    std::int32_t count = 0;
};

class MailListModel;

// What the next undelete job is to undelete and who started it.  Filled
// under the busy claim that the job then holds; the job takes the request
// over when it runs.
struct UndeleteRequest {
    std::uint32_t mode = 0;  // 1: the selected rows of the list; else mail
    // Shared with the preview: its copy of the mail and its open data file
    // stay alive until the job is done with them, even when the preview
    // closes meanwhile.
    std::shared_ptr<const squish::ListedMail> mail;
    std::shared_ptr<platform::File> previewSqd;
    std::uint16_t source = 0;  // 1: the preview; else the main window
};

struct AppState {
    platform::ui::Dialog* hwndMain = nullptr;
    QString titleMain;     // string 501
    QString titleConfig;   // 501 + 502
    QString titlePreview;  // 501 + 507
    QString titlePack;     // 501 + 509
    platform::ui::Menu* hwndMenu = nullptr;
    platform::ui::Container* hwndContainer = nullptr;
    platform::ui::SimpleCombo* hwndAreaCombo = nullptr;
    // The open preview, null when none: set and cleared, and read, on the
    // GUI thread only, so that it never names a window that is gone.
    platform::ui::Dialog* hwndPreview = nullptr;
    platform::ui::Dialog* hwndPackDialog = nullptr;
    // Shared between the GUI thread and the workers.
    std::atomic<int> busy{0};
    std::atomic<int> cancelRequested{0};
    std::atomic<int> noAreas{0};
    // Set by a job that left the list unlike the file (an undelete refused
    // because the mail changed): the main window lists the area again.
    std::atomic<int> relistAfterJob{0};
    Settings* settings = nullptr;
    ListViewInfo* listView = nullptr;
    AreaList* areaList = nullptr;
    // The details view's rows over the listed area's catalogue; read and
    // changed on the GUI thread only.
    MailListModel* mailModel = nullptr;
    UndeleteRequest* undeleteRequest = nullptr;
    char currentArea[256] = {};  // base name, file-system bytes; empty: all areas (pack)
};
