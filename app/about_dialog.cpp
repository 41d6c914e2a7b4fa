// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/about_dialog.h"

#include <QIcon>
#include <QLabel>

#include "app/shell.h"
#include "platform/ui/dialog.h"
#include "resources/icons/icons.h"
#include "resources/resources.h"

using namespace platform::ui;

namespace {

void InitAbout(Dialog& dlg) {
    // The same title as the main window's.
    dlg.setWindowTitle(LoadString(ids::STR_TITLE, 32));
    dlg.setWindowIcon(resources::ProgramIcon());
    if (auto* bitmap = dlg.control<QLabel>(ids::BMP_PRODUCT))
        bitmap->setPixmap(QIcon(resources::productBitmapFile()).pixmap(bitmap->size()));
    for (int id : {ids::ST_ABOUT_FREEWARE, ids::ST_ABOUT_AUTHORS}) {
        auto* text = dlg.control<QLabel>(id);
        QPalette p = text->palette();
        p.setColor(QPalette::WindowText, QColor(150, 0, 0));
        text->setPalette(p);
    }
    // Centred on the desktop every time; no saved position.
    dlg.centreOnDesktop();
}

}  // namespace

bool AboutDlgProc(Dialog& dlg, const DlgMsg& msg) {
    switch (msg.kind) {
    case DlgMsg::InitDlg:
        InitAbout(dlg);
        return true;
    case DlgMsg::Command:
        // Only "OK" ends the dialog; the Esc key's cancel and the close of
        // the title bar, which arrives as that cancel, are ignored.
        if (msg.id == ids::PB_ABOUT_OK) dlg.dismiss(0);
        return true;
    default:
        return false;
    }
}

void RunAboutDialog(AppState& app) {
    Dialog* dlg = Dialog::Load(resources::AboutDialog(), app.hwndMain, AboutDlgProc);
    dlg->process();
    delete dlg;
}
