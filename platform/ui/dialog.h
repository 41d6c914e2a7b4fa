// SPDX-License-Identifier: GPL-3.0-or-later
// Dialogs built from templates held as data: the stand-in for the window
// system's dialog resources and dialog procedures.
//
// Positions and sizes in a template are dialog units with the origin at the
// bottom left.  A horizontal unit is a quarter of the dialog font's average
// character width and a vertical unit an eighth of its height, so a dialog
// keeps its proportions with any font.
#pragma once

#include <QDialog>
#include <QFont>
#include <QHash>
#include <QRect>
#include <QSet>
#include <cstdint>
#include <functional>
#include <vector>

class QMenuBar;

namespace platform::ui {

class Menu;
struct AccelTable;

enum class ControlKind {
    ComboBox,        // CBS_SIMPLE only: entry field above a permanently shown list
    PushButton,
    CheckBox,        // automatic check box
    GroupBox,
    EntryField,
    MultiLineEntry,
    Container,       // details view, see controls.h
    Text,            // static text
};

// Control styles (the ones the templates use).
enum : unsigned {
    WS_GROUP = 1u << 0,
    WS_TABSTOP = 1u << 1,
    WS_DISABLED = 1u << 2,
    BS_DEFAULT = 1u << 3,
    CBS_SIMPLE = 1u << 4,
    ES_MARGIN = 1u << 5,
    ES_AUTOSCROLL = 1u << 6,
    ES_READONLY = 1u << 7,
    ES_CENTER = 1u << 8,
    CCS_EXTENDSEL = 1u << 9,
    CCS_READONLY = 1u << 10,
    CCS_AUTOPOSITION = 1u << 11,
    CCS_VERIFYPOINTERS = 1u << 12,
    MLS_WORDWRAP = 1u << 13,
    MLS_VSCROLL = 1u << 14,
    MLS_HSCROLL = 1u << 15,
    DT_CENTER = 1u << 16,
    DT_RIGHT = 1u << 17,
    MLS_IGNORETAB = 1u << 18,  // Tab moves the focus on instead of into the text
};

// A control's background colour as 0xRRGGBB; kDefaultColor keeps the style's.
inline constexpr std::uint32_t kDefaultColor = 0xFFFFFFFFu;

// Frame creation flags.
enum : unsigned {
    FCF_TITLEBAR = 1u << 0,
    FCF_SYSMENU = 1u << 1,
    FCF_MINBUTTON = 1u << 2,
    FCF_HIDEBUTTON = 1u << 3,
    FCF_TASKLIST = 1u << 4,
    FCF_ICON = 1u << 5,
    FCF_SIZEBORDER = 1u << 6,  // without it the dialog is fixed in size
    FCF_MAXBUTTON = 1u << 7,
};

// How a control follows its resizable dialog when the dialog is larger or
// smaller than its template.  Without any, a control keeps its place from
// the dialog's top left corner and its size.
enum : unsigned {
    AN_GROW_X = 1u << 0,    // the right edge follows the dialog's right edge
    AN_GROW_Y = 1u << 1,    // the bottom edge follows the dialog's bottom edge
    AN_RIGHT = 1u << 2,     // keeps its distance to the right edge
    AN_BOTTOM = 1u << 3,    // keeps its distance to the bottom edge
    AN_SPREAD_X = 1u << 4,  // moves by the share of the change its centre stands at (button rows)
};

struct ControlTemplate {
    int id;
    ControlKind kind;
    int x, y, cx, cy;  // dialog units, origin bottom left of the dialog
    const char* text;  // UTF-8, "~" before the mnemonic letter
    unsigned style;
    std::uint32_t backColor = kDefaultColor;  // presentation parameter
    unsigned anchor = 0;                      // AN_*: only with FCF_SIZEBORDER
};

struct DialogTemplate {
    int id;
    const char* title;
    int x, y, cx, cy;  // the frame, title bar included; the initial size
    unsigned frameFlags;
    std::vector<ControlTemplate> controls;
    // The smallest size a resizable dialog can be given (0: the initial size).
    int minCx = 0, minCy = 0;
};

// Command ids the platform itself sends.
inline constexpr int DID_OK = 1;
inline constexpr int DID_CANCEL = 2;  // the Esc key

// Notification codes.
inline constexpr int EN_SETFOCUS = 1;
inline constexpr int CBN_ENTER = 7;
inline constexpr int CN_ENTER = 106;

enum class CmdSource { PushButton, Menu, Accelerator, Key, Program };

// The typed messages a dialog procedure receives.
struct DlgMsg {
    // User: a message of the program's own (id = its number), sent by
    // another part of the program.
    enum Kind { InitDlg, Command, Control, SaveApplication, Close, User } kind;
    int id = 0;    // command id, control id or user message number
    int code = 0;  // notification code (Control)
    CmdSource source = CmdSource::Program;
};

class Dialog;
// Returns true when it handled the message; false passes it to the default
// handling (Command DID_OK/DID_CANCEL and Close dismiss the dialog).
using DlgProc = std::function<bool(Dialog&, const DlgMsg&)>;

// Vertical room of the title bar inside a template's height: one character.
inline constexpr int kTitleBarUnits = 8;

class Dialog : public QDialog {
public:
    // Builds the dialog and its controls, then sends InitDlg.  owner may be
    // null (a top-level window of its own).
    static Dialog* Load(const DialogTemplate& tpl, QWidget* owner, DlgProc proc);

    int id() const { return id_; }
    QWidget* control(int id) const { return controls_.value(id, nullptr); }
    template <class T>
    T* control(int id) const { return qobject_cast<T*>(control(id)); }

    // The dialog procedure's own pointer (window words).
    void setWindowPtr(void* p) { windowPtr_ = p; }
    void* windowPtr() const { return windowPtr_; }

    // Sends a message to the procedure, now (on the GUI thread).
    bool send(const DlgMsg& msg);
    void sendCommand(int id, CmdSource src = CmdSource::Program) {
        send({DlgMsg::Command, id, 0, src});
    }
    // Queues a command; dropped when the dialog is gone by then.
    void postCommand(int id);

    // Ends the dialog with a result: hides it and ends process().
    void dismiss(int result);
    bool dismissed() const { return dismissed_; }
    int result() const { return result_; }
    // Shows the dialog and runs a loop until it is dismissed.  Modal to its
    // owner when it has one.
    int process();

    // Menu bar above the controls; the window grows by its height.
    void setMenu(Menu* menu);
    Menu* menu() const { return menu_; }
    void setAccelTable(const AccelTable& table);

    // Dialog units to pixels with this dialog's font.
    QRect mapDialogRect(int x, int y, int cx, int cy) const;
    int unitsX(int du) const;
    int unitsY(int du) const;

    // Centres the dialog on the available area of the screen under the mouse
    // pointer (size unchanged, the frame included once it is known).
    void centreOnDesktop();
    // Moves the dialog, frame included, wholly onto the available area of the
    // screen it mostly lies on; one larger than that area is made smaller,
    // down to its minimum size.  Done again once the window manager has
    // framed it.
    void keepOnScreen();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void reject() override;
    void done(int r) override;

private:
    Dialog(const DialogTemplate& tpl, QWidget* owner, DlgProc proc);
    QWidget* createControl(const ControlTemplate& c);
    void layoutControls();
    void placeControls();
    QSize templateClientSize() const;
    QSize minimumClientSize() const;
    void defaultHandling(const DlgMsg& msg);

    int id_;
    const DialogTemplate& tpl_;
    DlgProc proc_;
    QHash<int, QWidget*> controls_;
    Menu* menu_ = nullptr;
    int clientTop_ = 0;  // pixels above the client area (menu bar)
    bool dismissed_ = false;
    bool closing_ = false;
    int result_ = 0;
    void* windowPtr_ = nullptr;
    // Until the window manager has framed the window, its frame is unknown:
    // the placement is checked again when the frame arrives.
    bool placePending_ = false;
    QSet<int> accelKeys_;  // the accelerator table's keys, combined
};

// Replaces "~" before a mnemonic letter by Qt's "&" (and doubles a literal "&").
QString MnemonicText(const char* text);

}  // namespace platform::ui
