// SPDX-License-Identifier: GPL-3.0-or-later
// The preview: the deleted mails selected in the list, one at a time in
// dialog 2040, with navigation and an undelete of the one shown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/ui/dialog.h"
#include "squish/catalogue.h"
#include "squish/charset.h"
#include "squish/mail.h"
#include "squish/shown_mail.h"

struct AppState;

// One selected deleted mail as the preview keeps it: a copy of its catalogue
// entry, so that the list can be rebuilt, emptied or undeleted from while
// the preview is open.
struct PreviewEntry {
    squish::ListedMail mail;
};

// The preview's state.  Belongs to its dialog, on the GUI thread.
struct PreviewState {
    std::string dataPath;
    // Shared with an undelete the preview started, which works through it
    // and may outlive the dialog.
    std::shared_ptr<platform::File> dataFile;
    platform::ui::Dialog* owner = nullptr;  // the main window
    platform::ui::Dialog* dialog = nullptr;
    std::vector<std::shared_ptr<PreviewEntry>> selection;  // in list order
    std::int32_t count = 0;
    std::int32_t position = 0;
    squish::RenderBuffer buffer;      // grown by the rendering, kept from mail to mail
    squish::DecoderCache decoders;
    bool undeletePending = false;     // an undelete it started has not reported back
};

// Thread entry, started by "Vorschau": opens the listed area's data file,
// takes the selection and opens the dialog on the GUI thread, modeless.
// With a preview already open it brings that one forward instead.
void PreviewWorker(AppState* appState);

bool PreviewDlgProc(platform::ui::Dialog& dlg, const platform::ui::DlgMsg& msg);

// "|<<" and "<<" off on the first entry, ">>" and ">>|" off on the last.
void SetPreviewNavButtons(platform::ui::Dialog& dlg, int position);

// Puts UndeleteWorker and PreviewWorker into the main window's worker table.
void RegisterUndeleteAndPreview();
