// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/config_dialog.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <cstring>

#include "app/main_window.h"
#include "app/shell.h"
#include "app/tosser_areas.h"
#include "platform/file.h"
#include "platform/ui/profile.h"
#include "platform/ui/system.h"
#include "resources/resources.h"

using namespace platform::ui;

// Apply sets 1 and the cancel button 0; the Close branch hands the value to dismiss. It therefore
// has to be set before Close is sent.
int configResult = 0;

// With '/' as separator, "/mail/echo" becomes "/mail/echo/" and "/mail/echo/" stays as it is. An
// empty path becomes the separator alone. File names can then be appended directly.
void AppendBackslash(std::string& path) {
    if (path.empty() || path.back() != platform::kPathSeparator) path += platform::kPathSeparator;
}

namespace {

QString ProfileApp() { return LoadString(ids::STR_TITLE, 32); }

// Takes the dialog's values into Settings.  A directory that does not fit the
// record with its separator is refused rather than cut: a cut path would
// name another directory.
bool Apply(Dialog& dlg, AppState& app) {
    // Encoded to file-system bytes first, because the record's limit counts bytes: an umlaut is
    // one character in the entry but two bytes in UTF-8.
    std::string dir = QFile::encodeName(dlg.control<QLineEdit>(ids::EF_DIRECTORY)->text()).toStdString();
    AppendBackslash(dir);
    // The array holds 260 bytes and the last one stays 0 as terminator. 259 bytes including the
    // separator still fit, 260 are refused.
    if (dir.size() > sizeof app.settings->echomailDir - 1) {
        ShowMessage(&dlg, ids::STR_TITLE, ids::STR_SFX_CONFIG, QString(), ids::STR_DIR_TOO_LONG,
                    WA_ERROR, MB_OK | MB_ERROR | MB_MOVEABLE);
        return false;
    }
    TosserSettings tosser;
    tosser.use = dlg.control<QCheckBox>(ids::CK_USE_FIDOCONFIG)->isChecked();
    // Trimmed, so an entry of blanks only counts as missing in the check below.
    tosser.configFile = QFile::encodeName(dlg.control<QLineEdit>(ids::EF_FIDOCONFIG)->text().trimmed()).toStdString();
    if (tosser.use && tosser.configFile.empty()) {
        ShowMessage(&dlg, ids::STR_TITLE, ids::STR_SFX_CONFIG, QString(), ids::STR_FIDOCONFIG_MISSING,
                    WA_ERROR, MB_OK | MB_ERROR | MB_MOVEABLE);
        return false;
    }
    // Both checks are done before this first store, so a refused entry leaves the tosser settings,
    // configResult and the record unchanged.
    SetTosserSettings(tosser);
    configResult = 1;
    Settings& s = *app.settings;
    // Cleared in full because memcpy brings no terminator and a shorter path would otherwise keep
    // the tail of a longer one.
    std::memset(s.echomailDir, 0, sizeof s.echomailDir);
    std::memcpy(s.echomailDir, dir.data(), dir.size());
    s.notifySound = dlg.control<QCheckBox>(ids::CK_NOTIFY_SOUND)->isChecked() ? 1 : 0;
    s.onlyDeletedAreas = dlg.control<QCheckBox>(ids::CK_ONLY_DELETED)->isChecked() ? 1 : 0;
    return true;
}

void InitConfig(Dialog& dlg, AppState& app) {
    dlg.setWindowTitle(app.titleConfig);
    auto* entry = dlg.control<QLineEdit>(ids::EF_DIRECTORY);
    // Limits characters only; the limit in bytes is checked by Apply.
    entry->setMaxLength(260);
    entry->setText(QFile::decodeName(app.settings->echomailDir));
    entry->selectAll();
    dlg.control<QCheckBox>(ids::CK_NOTIFY_SOUND)->setChecked(app.settings->notifySound != 0);
    dlg.control<QCheckBox>(ids::CK_ONLY_DELETED)->setChecked(app.settings->onlyDeletedAreas != 0);
    // The tosser's configuration: the one chosen before, else where the
    // tosser itself looks, offered but not switched on.
    const TosserSettings tosser = CurrentTosserSettings();
    QString file = QFile::decodeName(tosser.configFile.c_str());
    // The fixed path is used only when the environment variable is not set.
    if (file.isEmpty()) file = qEnvironmentVariable("FIDOCONFIG", QStringLiteral("/etc/fido/config"));
    dlg.control<QLineEdit>(ids::EF_FIDOCONFIG)->setText(file);
    dlg.control<QCheckBox>(ids::CK_USE_FIDOCONFIG)->setChecked(tosser.use);
    dlg.setWindowIcon(resources::ProgramIcon());
    dlg.centreOnDesktop();
    // Comes after the centring so that a stored position has the last word.
    RestoreWindowPos(ProfileApp(), LoadString(ids::STR_KEY_CONF, 32), &dlg);
}

}  // namespace

bool ConfigDlgProc(Dialog& dlg, const DlgMsg& msg) {
    AppState* app = MainAppState();
    if (!app) return false;
    switch (msg.kind) {
    case DlgMsg::InitDlg:
        InitConfig(dlg, *app);
        return true;
    case DlgMsg::Command:
        // Every other command, the Esc key's among them, is ignored.
        if (msg.id == ids::PB_APPLY) {
            // When Apply refuses, no Close is sent: the dialog stays open with the user's input
            // for correction.
            if (Apply(dlg, *app)) dlg.send({DlgMsg::Close});
        } else if (msg.id == ids::PB_CANCEL) {
            configResult = 0;
            dlg.send({DlgMsg::Close});
        } else if (msg.id == ids::PB_CONFIG_HELP) {
            if (Help().display) Help().display(*app, 300);
        }
        return true;
    case DlgMsg::Control:
        if (msg.id == ids::EF_DIRECTORY && msg.code == EN_SETFOCUS)
            dlg.control<QLineEdit>(ids::EF_DIRECTORY)->selectAll();
        return true;
    case DlgMsg::SaveApplication:
        // Must use the same application name and key as InitConfig, or the position would not be
        // found at the next opening.
        StoreWindowPos(ProfileApp(), LoadString(ids::STR_KEY_CONF, 32), &dlg);
        return true;
    case DlgMsg::Close:
        dlg.dismiss(configResult);
        return true;
    case DlgMsg::User:
        return false;
    }
    return false;
}

int RunConfigDialog(AppState& app) {
    Dialog* dlg = Dialog::Load(resources::ConfigDialog(), app.hwndMain, ConfigDlgProc);
    // Taken before the delete, since process() is a call on the dialog itself; it yields what the
    // Close branch passed to dismiss.
    const int result = dlg->process();
    delete dlg;
    return result;
}
