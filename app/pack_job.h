// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's pack: the pack job of one area or all areas run on a
// worker thread, its reports carried to the progress dialog and the main
// window.
#pragma once

#include <functional>

struct AppState;

namespace platform::ui {
class Dialog;
struct DlgMsg;
}  // namespace platform::ui

// Thread entry, started by the main window under its busy claim.  Asks
// question 553, shows the progress dialog, starts PackLoopWorker and gives
// busy back only after both threads are done.
void PackWorker(AppState* appState);

// Thread entry, started only by PackWorker: packs AppState.currentArea, or
// every area when it is empty, and closes the progress dialog.
void PackLoopWorker(AppState* appState);

// Procedure of dialog 2070.  It ends only when the job closes it.
bool PackDlgProc(platform::ui::Dialog& dlg, const platform::ui::DlgMsg& msg);

// For tests: called on the GUI thread each time the progress dialog has
// shown the next area (1-based), before that area is packed.
void SetPackProgressObserver(std::function<void(platform::ui::Dialog& dlg, int areaNumber)> observer);
