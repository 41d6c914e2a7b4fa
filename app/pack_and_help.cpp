// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/pack_and_help.h"

#include <QApplication>
#include <QIcon>

#include "app/about_dialog.h"
#include "app/help.h"
#include "app/main_window.h"
#include "app/pack_job.h"
#include "resources/resources.h"

// Stores function pointers that MainCommand looks up when a command arrives; until this runs, a
// pack finds null and just gives busy back.
void RegisterPackAndHelp() {
    Workers().pack = PackWorker;
    HelpHooks& help = Help();
    help.init = InitHelp;
    help.display = DisplayHelp;
    help.productInfo = RunAboutDialog;
    QApplication::setWindowIcon(resources::ProgramIcon());
}
