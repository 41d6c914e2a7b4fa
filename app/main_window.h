// SPDX-License-Identifier: GPL-3.0-or-later
// The main window (dialog 2001): its procedure, command table and details
// view set-up.
#pragma once

#include "app/shell.h"
#include "platform/ui/dialog.h"

// The workers the commands start.  Commands whose worker is not part of the
// program yet find a null entry and do nothing.
struct WorkerTable {
    WorkerEntry scan = nullptr;
    WorkerEntry list = nullptr;
    WorkerEntry undelete = nullptr;
    WorkerEntry preview = nullptr;
    WorkerEntry pack = nullptr;
};
WorkerTable& Workers();

// Help requests (panel id, 0 for the help on help, -1 for the index) and the
// product-information dialog; without help nothing happens.
struct HelpHooks {
    void (*init)(AppState& app) = nullptr;  // InitHelp, after the first scan was started
    void (*display)(AppState& app, int panel) = nullptr;
    void (*productInfo)(AppState& app) = nullptr;
};
HelpHooks& Help();

bool MainDlgProc(platform::ui::Dialog& dlg, const platform::ui::DlgMsg& msg);

// The stored place and size, else centred on the screen under the pointer.
// After the menu bar is set, which adds to the height.
void PlaceMainWindow(platform::ui::Dialog& dlg);

// Sets up the details view of control 2005 from ListViewInfo and Settings.
void InitListView(AppState* appState);

// The main window among the top-level windows (id 2001), or null.
platform::ui::Dialog* FindMainWindow();
AppState* MainAppState();
