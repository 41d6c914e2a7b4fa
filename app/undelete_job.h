// SPDX-License-Identifier: GPL-3.0-or-later
// The worker behind both "Entlöschen" buttons.  It takes its orders from
// UndeleteRequest, opens the base, runs the undelete job on its thread, and
// carries the job's reports to the list, the main window's controls, the
// preview and the area list.
#pragma once

#include <string>

struct AppState;

// The job's reports to the preview that started it (DlgMsg::User), sent
// synchronously on the GUI thread.
inline constexpr int UM_PREVIEW_UNDELETED = 9001;          // the shown message is back
inline constexpr int UM_PREVIEW_UNDELETE_DECLINED = 9002;  // the limit was not raised

// Thread entry.  The starter has claimed busy and filled the request.
void UndeleteWorker(AppState* appState);

// The area name in a data file's path: the file name without its directory
// and its extension.
std::string AreaOfPath(const std::string& sqdPath);
