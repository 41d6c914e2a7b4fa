// SPDX-License-Identifier: GPL-3.0-or-later
// The program's resources: string table, dialog templates, menu and
// accelerator table.
#pragma once

#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "resources/ids.h"
#include "resources/strings.h"

class QIcon;

namespace resources {

const platform::ui::DialogTemplate& MainDialog();    // 2001
const platform::ui::DialogTemplate& ConfigDialog();  // 2020
const platform::ui::DialogTemplate& PreviewDialog();  // 2040
const platform::ui::DialogTemplate& PackDialog();    // 2070
const platform::ui::DialogTemplate& AboutDialog();   // 2080
const platform::ui::MenuTemplate& MainMenu();        // 1010
const platform::ui::AccelTable& MainAccelTable();    // 1090

// Icon 900.
QIcon ProgramIcon();

}  // namespace resources
