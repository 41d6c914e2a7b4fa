// SPDX-License-Identifier: GPL-3.0-or-later
// The product-information dialog 2080.
#pragma once

struct AppState;

namespace platform::ui {
class Dialog;
struct DlgMsg;
}  // namespace platform::ui

bool AboutDlgProc(platform::ui::Dialog& dlg, const platform::ui::DlgMsg& msg);

// Runs dialog 2080 modally over the main window until "OK".
void RunAboutDialog(AppState& app);
