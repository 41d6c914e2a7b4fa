// Dialog templates, menu and accelerator table.  Positions and sizes are
// dialog units, origin bottom left.
#include <QIcon>

#include "resources/icons/icons.h"
#include "resources/resources.h"

namespace resources {

using namespace platform::ui;
using K = ControlKind;

const DialogTemplate& MainDialog() {
    static const DialogTemplate t{
        ids::DLG_MAIN, "Dialog Title", 15, 7, 325, 230,
        FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_HIDEBUTTON | FCF_TASKLIST | FCF_ICON,
        {
            {ids::CB_AREAS, K::ComboBox, 10, 135, 305, 75, "", CBS_SIMPLE | WS_GROUP | WS_TABSTOP},
            {ids::PB_SHOW_DELETED, K::PushButton, 10, 120, 110, 15, "Gelöschte Mails zeigen",
             WS_TABSTOP},
            {ids::PB_PACK_AREA, K::PushButton, 135, 120, 70, 15, "Area packen", WS_TABSTOP},
            {ids::CNR_MAILS, K::Container, 10, 25, 305, 84, "",
             CCS_EXTENDSEL | CCS_READONLY | CCS_AUTOPOSITION | CCS_VERIFYPOINTERS | WS_GROUP |
                 WS_TABSTOP},
            {ids::PB_UNDELETE, K::PushButton, 10, 5, 65, 15, "Entlöschen", WS_TABSTOP},
            {ids::PB_PREVIEW, K::PushButton, 90, 5, 65, 15, "Vorschau", WS_TABSTOP},
            {ids::PB_END, K::PushButton, 170, 5, 65, 15, "Ende", WS_TABSTOP},
            {ids::PB_HELP, K::PushButton, 250, 5, 65, 15, "Hilfe", WS_TABSTOP},
        }};
    return t;
}

const DialogTemplate& ConfigDialog() {
    static const DialogTemplate t{
        ids::DLG_CONFIG, "Konfiguration", 0, 0, 250, 130,
        FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_HIDEBUTTON | FCF_TASKLIST | FCF_ICON,
        {
            {ids::GB_DIRECTORY, K::GroupBox, 5, 86, 240, 35, "Echomail-Verzeichnis", WS_GROUP},
            {ids::EF_DIRECTORY, K::EntryField, 12, 97, 226, 8, "",
             ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP},
            {ids::GB_OTHER, K::GroupBox, 5, 27, 240, 54, "Sonstige Einstellungen", WS_GROUP},
            {ids::CK_NOTIFY_SOUND, K::CheckBox, 15, 54, 225, 12, " Benachrichtigungston",
             WS_TABSTOP},
            {ids::CK_ONLY_DELETED, K::CheckBox, 15, 37, 225, 12,
             " Nur Areas mit gelöschten Mails zeigen", WS_TABSTOP},
            {ids::PB_APPLY, K::PushButton, 10, 5, 65, 15, "Übernehmen", BS_DEFAULT | WS_TABSTOP},
            {ids::PB_CANCEL, K::PushButton, 93, 5, 65, 15, "Abbruch", WS_TABSTOP},
            {ids::PB_CONFIG_HELP, K::PushButton, 177, 5, 65, 15, "Hilfe", WS_TABSTOP},
        }};
    return t;
}

const MenuTemplate& MainMenu() {
    using I = MenuItemTemplate;
    static const MenuTemplate t{
        ids::MENU_MAIN,
        {
            {ids::MI_FILE, "~Datei", I::Submenu,
             {
                 {ids::MI_RESTART, "Neu~start\tCtrl+S", I::Command, {}},
                 {0, nullptr, I::Separator, {}},
                 {ids::MI_EXIT, "Programm~ende\tCtrl+E", I::Command, {}},
             }},
            {ids::MI_CONFIG, "~Konfiguration", I::Command, {}},
            {ids::MI_EXTRAS, "E~xtras", I::Submenu,
             {
                 {ids::MI_PACK_ALL, "Alle Areas ~packen\tCtrl+P", I::Command, {}},
             }},
            {ids::MI_HELP, "~Hilfe", I::Submenu,
             {
                 {ids::MI_HELP_INDEX, "Hilfe~index", I::Command, {}},
                 {ids::MI_HELP_GENERAL, "Allgemeine ~Hilfe", I::Command, {}},
                 {ids::MI_HELP_USING, "~Benutzung der Hilfe", I::Command, {}},
                 {0, nullptr, I::Separator, {}},
                 {ids::MI_PRODUCT_INFO, "~Produktinformation", I::Command, {}},
             }},
        }};
    return t;
}

const AccelTable& MainAccelTable() {
    static const AccelTable t{
        ids::ACCEL_MAIN,
        {
            {AF_CHAR | AF_CONTROL, 's', ids::MI_RESTART},
            {AF_CHAR | AF_CONTROL, 'e', ids::MI_EXIT},
            {AF_CHAR | AF_CONTROL, 'p', ids::MI_PACK_ALL},
            {AF_CHAR | AF_CONTROL | AF_SHIFT, 'S', ids::MI_RESTART},
            {AF_CHAR | AF_CONTROL | AF_SHIFT, 'E', ids::MI_EXIT},
            {AF_CHAR | AF_CONTROL | AF_SHIFT, 'P', ids::MI_PACK_ALL},
        }};
    return t;
}

QIcon ProgramIcon() {
    QIcon icon;
    for (const QString& file : programIconFiles()) icon.addFile(file);
    return icon;
}

}  // namespace resources
