// SPDX-License-Identifier: GPL-3.0-or-later
// The configuration dialog (2020): echomail directory, notification sound,
// only areas with deleted mails.
#pragma once

#include <string>

#include "app/app_state.h"
#include "platform/ui/dialog.h"

// The dialog's result for the whole run: 1 after "Übernehmen", 0 after
// "Abbruch" (and before either); kept between openings.
extern int configResult;

bool ConfigDlgProc(platform::ui::Dialog& dlg, const platform::ui::DlgMsg& msg);

// Runs the dialog modally over the main window; returns configResult.
int RunConfigDialog(AppState& app);

// Appends the separator unless the path already ends with it.
void AppendBackslash(std::string& path);
