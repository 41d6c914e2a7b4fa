// SPDX-License-Identifier: GPL-3.0-or-later
// Dialog templates, menu and accelerator table.  Positions and sizes are
// dialog units, origin bottom left.
#include <QIcon>

#include "resources/icons/icons.h"
#include "resources/resources.h"
#include "tavrin/version.h"

namespace resources {

using namespace platform::ui;
using K = ControlKind;

// The main window opens larger than its smallest size; the details view
// takes what the window grows by.
const DialogTemplate& MainDialog() {
    // For the two middle buttons only; the outer ones keep to the left and right edges. The four
    // buttons are 65 wide and start at 10, 122, 233 and 345, which leaves gaps of 47, 46 and 47
    // units.
    constexpr unsigned kBottomRow = AN_BOTTOM | AN_SPREAD_X;
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // Counted from the bottom, the rows are the buttons at 5 to 20, the mail list at 25 to 169,
    // two buttons at 180 to 195 and the area list at 195 to 270. The closing pair 325, 230 is the
    // smallest size: 60 units less height than at opening, which leaves the mail list 84 of its
    // 144.
    static const DialogTemplate t{
        ids::DLG_MAIN, "Dialog Title", 15, 7, 420, 290,
        FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_HIDEBUTTON | FCF_TASKLIST | FCF_ICON |
            FCF_SIZEBORDER | FCF_MAXBUTTON,
        {
            {ids::CB_AREAS, K::ComboBox, 10, 195, 400, 75, "", CBS_SIMPLE | WS_GROUP | WS_TABSTOP,
             kDefaultColor, AN_GROW_X},
            {ids::PB_SHOW_DELETED, K::PushButton, 10, 180, 110, 15, "Gelöschte Mails zeigen",
             WS_TABSTOP},
            {ids::PB_PACK_AREA, K::PushButton, 135, 180, 70, 15, "Area packen", WS_TABSTOP},
            {ids::CNR_MAILS, K::Container, 10, 25, 400, 144, "",
             CCS_EXTENDSEL | CCS_READONLY | CCS_AUTOPOSITION | CCS_VERIFYPOINTERS | WS_GROUP |
                 WS_TABSTOP,
             kDefaultColor, AN_GROW_X | AN_GROW_Y},
            {ids::PB_UNDELETE, K::PushButton, 10, 5, 65, 15, "Entlöschen", WS_TABSTOP,
             kDefaultColor, AN_BOTTOM},
            {ids::PB_PREVIEW, K::PushButton, 122, 5, 65, 15, "Vorschau", WS_TABSTOP,
             kDefaultColor, kBottomRow},
            {ids::PB_END, K::PushButton, 233, 5, 65, 15, "Ende", WS_TABSTOP, kDefaultColor,
             kBottomRow},
            {ids::PB_HELP, K::PushButton, 345, 5, 65, 15, "Hilfe", WS_TABSTOP, kDefaultColor,
             AN_BOTTOM | AN_RIGHT},
        },
        325, 230};
    return t;
}

const DialogTemplate& ConfigDialog() {
    // Positions count from the dialog, not from the group box drawn around a control, so moving a
    // box means moving its contents as well. The tosser's box spans 126 to 170 and holds the check
    // box at 150 to 162 and the field at 135 to 143. The frame has no sizing border, so no control
    // here needs an anchor and no smallest size is given.
    static const DialogTemplate t{
        ids::DLG_CONFIG, "Konfiguration", 0, 0, 250, 185,
        FCF_TITLEBAR | FCF_SYSMENU | FCF_MINBUTTON | FCF_HIDEBUTTON | FCF_TASKLIST | FCF_ICON,
        {
            {ids::GB_DIRECTORY, K::GroupBox, 5, 86, 240, 35, "Echomail-Verzeichnis", WS_GROUP},
            {ids::EF_DIRECTORY, K::EntryField, 12, 97, 226, 8, "",
             ES_MARGIN | ES_AUTOSCROLL | WS_TABSTOP},
            // Listed after the directory: it keeps the first focus.
            {ids::GB_FIDOCONFIG, K::GroupBox, 5, 126, 240, 44, "Konfiguration des Tossers", WS_GROUP},
            {ids::CK_USE_FIDOCONFIG, K::CheckBox, 12, 150, 226, 12,
             " Areas aus der Konfiguration des Tossers", WS_TABSTOP},
            {ids::EF_FIDOCONFIG, K::EntryField, 12, 135, 226, 8, "",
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

// The preview: header fields in grey read-only entry fields, the text in a
// read-only multi-line field.  Names and subject grow with the window, the
// text takes the height.
const DialogTemplate& PreviewDialog() {
    // Shared by the header fields, which lack the WS_TABSTOP that the buttons carry.
    constexpr unsigned kField = ES_READONLY | ES_AUTOSCROLL;
    constexpr std::uint32_t kGrey = 0xCCCCCC;  // RGB 204,204,204
    // The anchor comes after the colour in a control's values, so a control that needs an anchor
    // but no colour of its own must still fill the colour's place.
    constexpr std::uint32_t kNone = kDefaultColor;
    // Keeps the address and date columns at their distance from the right edge while the name
    // fields widen.
    constexpr unsigned kRight = AN_RIGHT;
    // The columns touch: names run from 45 to 225, addresses from 225 to 385, dates from 385 to
    // 490. In a window 50 units wider the names end at 275, just where the shifted addresses
    // begin; a name field that grew without that shift would cover them.
    constexpr unsigned kGrow = AN_GROW_X;
    // The three header rows are 12 high and start at 212, 224 and 236, so they end at 248, inside
    // the box's top edge at 251. The text field lies at 32 to 193 within its box at 26 to 203. At
    // the smallest height of 199, which is 61 below the opening height, 100 of its 161 units
    // remain.
    static const DialogTemplate t{
        ids::DLG_PREVIEW, "Dialog Title", 0, 0, 500, 260,
        FCF_TITLEBAR | FCF_SYSMENU | FCF_HIDEBUTTON | FCF_TASKLIST | FCF_ICON | FCF_SIZEBORDER |
            FCF_MAXBUTTON,
        {
            // 46 high: the frame's top edge must lie inside the client area
            // (252 units high under the title bar) to be seen.
            {ids::GB_PV_HEADER, K::GroupBox, 5, 205, 490, 46, "", 0, kNone, kGrow},
            {ids::ST_PV_FROM, K::Text, 10, 236, 35, 12, "Von:", 0},
            {ids::EF_PV_FROM, K::EntryField, 45, 236, 180, 12, "", kField, kGrey, kGrow},
            // Room for a point address with its domain, 2:2476/418.15@fidonet.
            {ids::EF_PV_ADDRESS, K::EntryField, 225, 236, 160, 12, "", kField, kGrey, kRight},
            {ids::EF_PV_WRITTEN, K::EntryField, 385, 236, 105, 12, "", kField, kGrey, kRight},
            {ids::ST_PV_TO, K::Text, 10, 224, 35, 12, "An:", 0},
            {ids::EF_PV_TO, K::EntryField, 45, 224, 180, 12, "", kField, kGrey, kGrow},
            {ids::EF_PV_TO_ADDRESS, K::EntryField, 225, 224, 160, 12, "", kField, kGrey, kRight},
            {ids::EF_PV_ARRIVED, K::EntryField, 385, 224, 105, 12, "", kField, kGrey, kRight},
            {ids::ST_PV_SUBJECT, K::Text, 10, 212, 35, 12, "Thema:", 0},
            {ids::EF_PV_SUBJECT, K::EntryField, 45, 212, 445, 12, "", kField, kGrey, kGrow},
            {ids::GB_PV_TEXT, K::GroupBox, 5, 26, 490, 177, "", 0, kNone, AN_GROW_X | AN_GROW_Y},
            {ids::MLE_PV_TEXT, K::MultiLineEntry, 10, 32, 480, 161, "",
             MLS_VSCROLL | MLS_HSCROLL | ES_READONLY | MLS_IGNORETAB, kNone,
             AN_GROW_X | AN_GROW_Y},
            {ids::PB_PV_UNDELETE, K::PushButton, 10, 5, 65, 14, "Entlöschen",
             BS_DEFAULT | WS_TABSTOP, kNone, AN_BOTTOM},
            {ids::PB_PV_FIRST, K::PushButton, 90, 5, 25, 14, "|<<", WS_TABSTOP, kNone, AN_BOTTOM},
            {ids::PB_PV_PREV, K::PushButton, 120, 5, 25, 14, "<<", WS_TABSTOP, kNone, AN_BOTTOM},
            {ids::PB_PV_NEXT, K::PushButton, 160, 5, 25, 14, ">>", WS_TABSTOP, kNone, AN_BOTTOM},
            {ids::PB_PV_LAST, K::PushButton, 190, 5, 25, 14, ">>|", WS_TABSTOP, kNone, AN_BOTTOM},
            {ids::PB_PV_CANCEL, K::PushButton, 300, 5, 65, 14, "Abbruch", WS_TABSTOP, kNone,
             AN_BOTTOM | AN_SPREAD_X},
            {ids::PB_PV_HELP, K::PushButton, 425, 5, 65, 14, "Hilfe", WS_TABSTOP, kNone,
             AN_BOTTOM | AN_RIGHT},
        },
        440, 199};
    return t;
}

const DialogTemplate& PackDialog() {
    // The frame has a title bar but no system menu, unlike the other dialogs, which leaves the
    // button as the only control the user can operate. It is also the default button. The two
    // texts are centred lines, 180 wide in a dialog of 200.
    static const DialogTemplate t{
        ids::DLG_PACK, "Dialog Title", 0, 0, 200, 62, FCF_TITLEBAR,
        {
            {ids::ST_PACK_LINE, K::Text, 10, 40, 180, 12, "Packe Area", DT_CENTER},
            {ids::ST_PACK_AREA, K::Text, 10, 25, 180, 12, "xxx", DT_CENTER},
            {ids::PB_PACK_CANCEL, K::PushButton, 65, 5, 70, 12, "Abbruch",
             BS_DEFAULT | WS_TABSTOP},
        }};
    return t;
}

// 901 is a static control that shows bitmap 901; the procedure puts the
// picture in, since the window layer knows no program resources.
const DialogTemplate& AboutDialog() {
    // The picture's control measures 20 by 16 units to match the 40x32 pixels of the bitmap; a
    // change of either size must be carried over to the other. TAVRIN_VERSION_SHOWN has to be a
    // string literal, as it is joined to "Version " at compile time.
    static const DialogTemplate t{
        ids::DLG_ABOUT, "Dialog Title", 0, 0, 150, 150, FCF_TITLEBAR | FCF_SYSMENU,
        {
            {ids::PB_ABOUT_OK, K::PushButton, 50, 10, 50, 15, "OK", BS_DEFAULT | WS_TABSTOP},
            {ids::BMP_PRODUCT, K::Text, 12, 120, 20, 16, "", DT_CENTER},
            {ids::ST_ABOUT_VERSION, K::Text, 26, 105, 100, 15, "Version " TAVRIN_VERSION_SHOWN,
             DT_CENTER},
            {ids::ST_ABOUT_FREEWARE, K::Text, 5, 85, 140, 10, "Lizenz: GNU GPL 3 oder später",
             DT_CENTER},
            {ids::ST_ABOUT_AUTHORS, K::Text, 10, 75, 130, 10, "© 2026 Die Tavrin-Entwickler",
             DT_CENTER},
            {ids::ST_ABOUT_REPORT_1, K::Text, 10, 48, 130, 10, "Fehler bitte im Issue-Tracker",
             DT_CENTER},
            {ids::ST_ABOUT_REPORT_2, K::Text, 10, 38, 130, 10, "des Tavrin-Projekts melden.",
             DT_CENTER},
        }};
    return t;
}

const MenuTemplate& MainMenu() {
    using I = MenuItemTemplate;
    // The part after \t is only the label of the shortcut; the key itself comes from
    // MainAccelTable, so both must be changed together. Within one menu the letter after ~ is used
    // once: D, K, x and H in the bar; i, H, B and P under Hilfe. Separators have id 0 and a null
    // text, so code that walks the items must look at the kind before it reads the text.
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
    // Each command has two rows because the character itself changes with Shift: 's' without it,
    // 'S' with it. A single row would leave the shortcut dead for the other case, so a new
    // shortcut needs both rows, pointing to the same menu id.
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

// Puts the icon together anew on each call and returns it by value; a QIcon needs a
// QGuiApplication to exist first.
QIcon ProgramIcon() {
    QIcon icon;
    // All sizes go into one QIcon, which then picks the rendering that suits the size asked for,
    // instead of scaling a single picture for both 16 and 256 pixels.
    for (const QString& file : programIconFiles()) icon.addFile(file);
    return icon;
}

}  // namespace resources
