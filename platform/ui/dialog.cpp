// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include "platform/ui/controls.h"
#include "platform/ui/menu.h"

namespace platform::ui {

// Builds a dialog window from template data and sends what happens in it through one procedure.
// The constructor creates the controls, then layoutControls() and placeControls() turn dialog
// units into pixels; a resize or a new menu runs the placement again. Clicks, accelerators, Esc
// and the window's close become DlgMsg values for send(), which turns to defaultHandling() when
// the procedure declines. dismiss() hides the dialog and emits finished(), which ends the loop in
// process(). The dialog keeps a reference to its template, so the template must outlive it.
QString MnemonicText(const char* text) {
    QString in = QString::fromUtf8(text ? text : "");
    QString out;
    out.reserve(in.size());
    for (QChar c : in) {
        // Doubling keeps a literal "&" from marking a mnemonic: "~Save & exit" becomes "&Save &&
        // exit".
        if (c == u'&') out += QStringLiteral("&&");
        else if (c == u'~') out += u'&';
        else out += c;
    }
    return out;
}

namespace {

// A click anywhere on the check box toggles it, not only on its text.
class CheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// Entry fields report getting the focus to their dialog.
class FocusNotifier : public QObject {
public:
    // The dialog is the parent, so the filter is freed together with it.
    FocusNotifier(Dialog* dlg, int id) : QObject(dlg), dlg_(dlg), id_(id) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::FocusIn) dlg_->send({DlgMsg::Control, id_, EN_SETFOCUS});
        return QObject::eventFilter(o, e);
    }

private:
    Dialog* dlg_;
    int id_;
};

}  // namespace

Dialog::Dialog(const DialogTemplate& tpl, QWidget* owner, DlgProc proc)
    : QDialog(owner), id_(tpl.id), tpl_(tpl), proc_(std::move(proc)) {
    setObjectName(QStringLiteral("dlg%1").arg(tpl.id));
    setWindowTitle(QString::fromUtf8(tpl.title));
    setSizeGripEnabled(false);
    // CustomizeWindowHint drops the default title bar parts; just those the frame flags ask for
    // are added below.
    Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint;
    if (owner) f = Qt::Dialog | Qt::CustomizeWindowHint;
    if (tpl.frameFlags & FCF_TITLEBAR) f |= Qt::WindowTitleHint;
    if (tpl.frameFlags & FCF_SYSMENU) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (tpl.frameFlags & (FCF_MINBUTTON | FCF_HIDEBUTTON)) f |= Qt::WindowMinimizeButtonHint;
    if ((tpl.frameFlags & FCF_MAXBUTTON) && (tpl.frameFlags & FCF_SIZEBORDER))
        f |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(f);
    if (owner) setWindowModality(Qt::WindowModal);
    for (const ControlTemplate& c : tpl.controls) {
        QWidget* w = createControl(c);
        w->setObjectName(QStringLiteral("ctl%1").arg(c.id));
        w->setProperty("ctlId", c.id);
        if (c.style & WS_DISABLED) w->setEnabled(false);
        // White is 0x00FFFFFF here and so differs from kDefaultColor; fromRgb() ignores the top
        // byte.
        if (c.backColor != kDefaultColor) {
            // Entry fields paint the Base role, the others the Window role.
            const QColor colour = QColor::fromRgb(static_cast<QRgb>(c.backColor));
            QPalette pal = w->palette();
            pal.setColor(QPalette::Base, colour);
            pal.setColor(QPalette::Window, colour);
            w->setPalette(pal);
            w->setAutoFillBackground(true);
        }
        controls_.insert(c.id, w);
    }
    // Comes after the loop because the placement looks the widgets up in controls_.
    layoutControls();
}

Dialog* Dialog::Load(const DialogTemplate& tpl, QWidget* owner, DlgProc proc) {
    auto* dlg = new Dialog(tpl, owner, std::move(proc));
    // The template's position, from the bottom left of the screen.
    if (QScreen* s = dlg->screen()) {
        const QRect avail = s->availableGeometry();
        // Turns the bottom-left origin into Qt's top-left one. With an area from 0 to 1000, a
        // height of 300 and a y of 100 pixels, the top lands at 600. The + 1 is there because
        // QRect::bottom() lies one pixel inside the edge.
        dlg->move(avail.left() + dlg->unitsX(tpl.x),
                  avail.bottom() + 1 - dlg->unitsY(tpl.y) - dlg->height());
    }
    // Sent last, when the controls exist and the dialog has its place, so the procedure can change
    // both.
    dlg->send({DlgMsg::InitDlg});
    return dlg;
}

// Adding half the divisor rounds to the nearest pixel: 10 units at a character width of 7 give 72
// / 4 = 18.
int Dialog::unitsX(int du) const {
    return (du * fontMetrics().averageCharWidth() + 2) / 4;
}

int Dialog::unitsY(int du) const { return (du * fontMetrics().height() + 4) / 8; }

// Converts the edges, not the sizes, so that neighbours meet without a gap or overlap. At a
// character width of 7, two controls one unit wide at x 1 and x 2 span pixels 2 to 4 and 4 to 5.
QRect Dialog::mapDialogRect(int x, int y, int cx, int cy) const {
    const int clientH = unitsY(tpl_.cy - ((tpl_.frameFlags & FCF_TITLEBAR) ? kTitleBarUnits : 0));
    const int left = unitsX(x);
    const int right = unitsX(x + cx);
    // Flips the y axis within the template's height. With a client height of 200 and a font height
    // of 16, y 10 and cy 10 give a top of 160 and a bottom of 180, before the menu's height is
    // added.
    const int top = clientH - unitsY(y + cy);
    const int bottom = clientH - unitsY(y);
    return QRect(left, clientTop_ + top, right - left, bottom - top);
}

// Makes the widget for one template entry, as a child of the dialog. The signal handlers capture
// the id by value and pass it on through send().
QWidget* Dialog::createControl(const ControlTemplate& c) {
    const QString text = MnemonicText(c.text);
    // Without WS_TABSTOP the Tab key skips the control, but a click still gives it the focus.
    const Qt::FocusPolicy focus = (c.style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;
    const int id = c.id;
    switch (c.kind) {
    case ControlKind::PushButton: {
        auto* b = new QPushButton(text, this);
        b->setFocusPolicy(focus);
        b->setDefault(c.style & BS_DEFAULT);
        connect(b, &QPushButton::clicked, this,
                [this, id] { send({DlgMsg::Command, id, 0, CmdSource::PushButton}); });
        return b;
    }
    case ControlKind::CheckBox: {
        auto* b = new CheckBox(text, this);
        b->setFocusPolicy(focus);
        return b;
    }
    case ControlKind::GroupBox: {
        auto* g = new QGroupBox(text, this);
        g->setFocusPolicy(Qt::NoFocus);
        return g;
    }
    case ControlKind::EntryField: {
        auto* e = new QLineEdit(this);
        e->setFocusPolicy(focus);
        e->setReadOnly(c.style & ES_READONLY);
        if (c.style & ES_CENTER) e->setAlignment(Qt::AlignCenter);
        e->setText(text);
        e->installEventFilter(new FocusNotifier(this, id));
        return e;
    }
    case ControlKind::MultiLineEntry: {
        auto* m = new QPlainTextEdit(this);
        m->setFocusPolicy(focus);
        m->setReadOnly(c.style & ES_READONLY);
        m->setLineWrapMode((c.style & MLS_WORDWRAP) ? QPlainTextEdit::WidgetWidth
                                                    : QPlainTextEdit::NoWrap);
        m->setVerticalScrollBarPolicy((c.style & MLS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                              : Qt::ScrollBarAlwaysOff);
        m->setHorizontalScrollBarPolicy((c.style & MLS_HSCROLL) ? Qt::ScrollBarAsNeeded
                                                                : Qt::ScrollBarAlwaysOff);
        m->setTabChangesFocus(c.style & MLS_IGNORETAB);
        return m;
    }
    case ControlKind::ComboBox: {
        auto* cb = new SimpleCombo(this);
        cb->entryField()->setFocusPolicy(focus);
        cb->list()->setFocusPolicy(focus);
        connect(cb, &SimpleCombo::enter, this, [this, id] { send({DlgMsg::Control, id, CBN_ENTER}); });
        return cb;
    }
    case ControlKind::Container: {
        auto* cn = new Container(this);
        cn->leftView()->setFocusPolicy(focus);
        cn->rightView()->setFocusPolicy(focus);
        connect(cn, &Container::enter, this, [this, id] { send({DlgMsg::Control, id, CN_ENTER}); });
        return cn;
    }
    case ControlKind::Text: {
        auto* l = new QLabel(text, this);
        // QLabel would otherwise guess the format and could render markup in the text.
        l->setTextFormat(Qt::PlainText);
        Qt::Alignment a = Qt::AlignVCenter;
        a |= (c.style & DT_CENTER) ? Qt::AlignHCenter
             : (c.style & DT_RIGHT) ? Qt::AlignRight
                                    : Qt::AlignLeft;
        l->setAlignment(a);
        return l;
    }
    }
    // A kind outside the enumeration gives an empty widget, since the constructor uses the result
    // without a null check.
    return new QWidget(this);
}

QSize Dialog::templateClientSize() const {
    const int title = (tpl_.frameFlags & FCF_TITLEBAR) ? kTitleBarUnits : 0;
    // The template's height includes the title bar but Qt's widget size does not, so the title
    // units come off and the menu's pixels are added.
    return QSize(unitsX(tpl_.cx), clientTop_ + unitsY(tpl_.cy - title));
}

QSize Dialog::minimumClientSize() const {
    const int title = (tpl_.frameFlags & FCF_TITLEBAR) ? kTitleBarUnits : 0;
    // Each direction falls back by itself: with minCx set and minCy 0, just the height is held at
    // the template's.
    const int cx = tpl_.minCx > 0 ? tpl_.minCx : tpl_.cx;
    const int cy = tpl_.minCy > 0 ? tpl_.minCy : tpl_.cy;
    return QSize(unitsX(cx), clientTop_ + unitsY(cy - title));
}

// The template's size, the smallest size and the controls' places.
void Dialog::layoutControls() {
    const QSize size = templateClientSize();
    if (tpl_.frameFlags & FCF_SIZEBORDER) {
        setMinimumSize(minimumClientSize());
        resize(size);
    } else {
        setFixedSize(size);
    }
    // Called directly because a hidden widget gets its resize event only when shown, and an
    // unchanged size sends none.
    placeControls();
}

// Each control at its template place, moved and stretched by its anchor
// with the difference between the dialog's size and the template's.
void Dialog::placeControls() {
    const QSize base = templateClientSize();
    const bool sizeable = tpl_.frameFlags & FCF_SIZEBORDER;
    // Negative when the dialog is smaller than its template; anchored controls then move back or
    // shrink.
    const int dx = sizeable ? width() - base.width() : 0;
    const int dy = sizeable ? height() - base.height() : 0;
    // A fixed dialog widened for its title keeps its controls in the middle.
    const int shift = sizeable ? 0 : qMax(0, width() - base.width()) / 2;
    for (const ControlTemplate& c : tpl_.controls) {
        QWidget* w = control(c.id);
        // The title set in the constructor can lead here through changeEvent() before any control
        // exists.
        if (!w) continue;
        QRect r = mapDialogRect(c.x, c.y, c.cx, c.cy);
        // The margin of an entry field lies around the rectangle the
        // template gives, which holds just one line of text.
        if (c.kind == ControlKind::EntryField && (c.style & ES_MARGIN)) {
            // At a font height of 16 this is 2 + 1 = 3 pixels on each side.
            const int m = unitsY(1) + 1;
            r.adjust(-m, -m, m, m);
        }
        // The first matching flag wins: growing, then the right edge, then spreading. For
        // spreading, a control centred at 200 in a template 400 pixels wide moves by 50 when the
        // dialog gains 100.
        if (c.anchor & AN_GROW_X) r.setRight(r.right() + dx);
        else if (c.anchor & AN_RIGHT) r.translate(dx, 0);
        else if ((c.anchor & AN_SPREAD_X) && base.width() > 0)
            r.translate(dx * (r.center().x() + 1) / base.width(), 0);
        if (c.anchor & AN_GROW_Y) r.setBottom(r.bottom() + dy);
        else if (c.anchor & AN_BOTTOM) r.translate(0, dy);
        w->setGeometry(r.translated(shift, 0));
    }
    if (menu_) menu_->setGeometry(0, 0, width(), clientTop_);
}

// The menu's height must be in clientTop_ before layoutControls() runs, as both the window size
// and the control places include it. That call also sets the template's size again. The explicit
// show() is needed because a child added to a visible window stays hidden.
void Dialog::setMenu(Menu* menu) {
    menu_ = menu;
    clientTop_ = menu ? menu->sizeHint().height() : 0;
    layoutControls();
    if (menu) menu->show();
}

void Dialog::setAccelTable(const AccelTable& table) {
    for (const AccelEntry& a : table.entries) {
        // Qt's key codes for letters are those of the capitals, so "e" has to become "E" to match.
        QKeyCombination key(Qt::Key(QChar(a.key).toUpper().unicode()));
        Qt::KeyboardModifiers mods;
        if (a.fs & AF_CONTROL) mods |= Qt::ControlModifier;
        if (a.fs & AF_SHIFT) mods |= Qt::ShiftModifier;
        if (a.fs & AF_ALT) mods |= Qt::AltModifier;
        auto* sc = new QShortcut(QKeySequence(QKeyCombination(mods, key.key())), this);
        sc->setContext(Qt::WindowShortcut);
        sc->setObjectName(QStringLiteral("accel%1").arg(a.cmd));
        const int cmd = a.cmd;
        connect(sc, &QShortcut::activated, this,
                [this, cmd] { send({DlgMsg::Command, cmd, 0, CmdSource::Accelerator}); });
        // Stored in the same combined form that eventFilter() builds from a key event.
        accelKeys_.insert(QKeyCombination(mods, key.key()).toCombined());
    }
    // An entry field takes some control keys for itself (Ctrl+E: end of
    // line); the accelerators come first wherever the focus is.
    if (!accelKeys_.isEmpty()) qApp->installEventFilter(this);
}

// Sees the events of the whole application, so the type and the window are checked before anything
// else.
bool Dialog::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::ShortcutOverride && o->isWidgetType() &&
        static_cast<QWidget*>(o)->window() == this) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Drops other modifiers, such as the keypad's, which the stored keys never contain.
        const Qt::KeyboardModifiers mods =
            k->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        if (accelKeys_.contains(QKeyCombination(mods, Qt::Key(k->key())).toCombined())) {
            // Accepting this event would claim the key for the widget. Ignored and stopped here,
            // it goes on to Qt's shortcut handling, which activates the QShortcut.
            e->ignore();
            return true;
        }
    }
    return QDialog::eventFilter(o, e);
}

bool Dialog::send(const DlgMsg& msg) {
    // The procedure may delete the dialog; the pointer is then null and no member is touched
    // afterwards.
    QPointer<Dialog> self(this);
    const bool handled = proc_ && proc_(*this, msg);
    if (!handled && self) defaultHandling(msg);
    return handled;
}

void Dialog::defaultHandling(const DlgMsg& msg) {
    switch (msg.kind) {
    case DlgMsg::Command:
        if (msg.id == DID_OK || msg.id == DID_CANCEL) dismiss(msg.id);
        break;
    case DlgMsg::Close:
        // The procedure is asked a second time, now with the cancel command; if it declines that
        // too, the dialog is dismissed with DID_CANCEL.
        sendCommand(DID_CANCEL);
        break;
    default:
        break;
    }
}

void Dialog::postCommand(int id) {
    QPointer<Dialog> self(this);
    // Runs from the event loop and not inside this call, so a procedure can post a command while
    // still handling a message.
    QMetaObject::invokeMethod(
        this, [self, id] { if (self) self->sendCommand(id); }, Qt::QueuedConnection);
}

// The result and the flag are set before finished() goes out, so its receivers can read them.
// While closing_ is set, closeEvent() accepts a close arriving during hide() instead of sending it
// to the procedure.
void Dialog::dismiss(int result) {
    result_ = result;
    dismissed_ = true;
    closing_ = true;
    hide();
    closing_ = false;
    emit finished(result);
}

int Dialog::process() {
    // Reset so that the same dialog can be run again.
    dismissed_ = false;
    show();
    raise();
    activateWindow();
    // The procedure may dismiss the dialog while it is being shown. finished() has then already
    // gone out, and a loop started now would wait for it in vain.
    if (!dismissed_) {
        QEventLoop loop;
        connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::DialogExec);
    }
    return result_;
}

namespace {

// The frame around the client area: known once the window manager has
// framed the window; until then a title bar of one line is assumed, so a
// placement does not start too low.
QMargins FrameMargins(const QWidget* w) {
    const QRect f = w->frameGeometry();
    const QRect g = w->geometry();
    if (f != g)
        return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                        f.bottom() - g.bottom());
    // A font height of 17 gives an assumed title bar of 27 pixels.
    const int title = w->fontMetrics().height() + 10;
    return QMargins(2, title, 2, 2);
}

// A window that has no frame at all also counts as unknown.
bool FrameKnown(const QWidget* w) { return w->frameGeometry() != w->geometry(); }

}  // namespace

void Dialog::centreOnDesktop() {
    QScreen* s = QGuiApplication::screenAt(QCursor::pos());
    // No screen lies under the pointer; the dialog's own screen serves instead.
    if (!s) s = screen();
    if (!s) return;
    const QRect avail = s->availableGeometry();
    // Without a frame yet the client area is centred; keepOnScreen() sees
    // to the frame once it is there.
    const QMargins m = FrameKnown(this) ? FrameMargins(this) : QMargins();
    const QSize frame = size().grownBy(m);
    // move() places the corner of the frame, so the frame's size is centred: 800 pixels in an area
    // 1920 wide start at 560.
    move(avail.left() + (avail.width() - frame.width()) / 2,
         avail.top() + (avail.height() - frame.height()) / 2);
}

void Dialog::keepOnScreen() {
    const QMargins m = FrameMargins(this);
    QRect frame(pos(), size().grownBy(m));
    QScreen* best = nullptr;
    // Starting below zero lets a screen without overlap win, so a dialog lying off every screen is
    // brought to the first one.
    int bestArea = -1;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect i = s->availableGeometry().intersected(frame);
        const int area = i.isEmpty() ? 0 : i.width() * i.height();
        if (area > bestArea) {
            best = s;
            bestArea = area;
        }
    }
    if (!best) return;
    const QRect avail = best->availableGeometry();
    // Too large for the screen: as small as it goes, at most the screen.
    QSize client = size();
    // The frame's margins come off the room for the client area. A fixed dialog has its own size
    // as its minimum and therefore stays as it is.
    if (frame.width() > avail.width())
        client.setWidth(qMax(minimumWidth(), avail.width() - m.left() - m.right()));
    if (frame.height() > avail.height())
        client.setHeight(qMax(minimumHeight(), avail.height() - m.top() - m.bottom()));
    if (client != size() && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
        resize(client);
        frame.setSize(client.grownBy(m));
    }
    // The right and bottom limits come first and the left and top ones last, so a dialog still too
    // large keeps its top left corner visible. A frame 1100 high in an area from 0 to 1000 gets y
    // -100 at most, then 0.
    int x = qMin(frame.left(), avail.right() + 1 - frame.width());
    int y = qMin(frame.top(), avail.bottom() + 1 - frame.height());
    x = qMax(x, avail.left());
    y = qMax(y, avail.top());
    if (QPoint(x, y) != pos()) move(x, y);
}

void Dialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (!isWindow() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
    keepOnScreen();
    // The frame comes with the window manager's answer; look again then,
    // and give up waiting after a while (no window manager).
    placePending_ = !FrameKnown(this);
    if (placePending_) {
        QPointer<Dialog> self(this);
        QTimer::singleShot(2000, this, [self] {
            if (self) self->placePending_ = false;
        });
    }
}

void Dialog::moveEvent(QMoveEvent* e) {
    QDialog::moveEvent(e);
    if (placePending_ && FrameKnown(this)) {
        // Cleared before the call, because keepOnScreen() may move or resize the dialog and so
        // bring it back into these handlers. The frame may show up first in either a move or a
        // resize, hence the same check in resizeEvent().
        placePending_ = false;
        keepOnScreen();
    }
}

// The window manager cuts a title longer than a fixed dialog is wide: such
// a dialog is made wide enough for it (room for the icon and the buttons).
void Dialog::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    if (e->type() != QEvent::WindowTitleChange || (tpl_.frameFlags & FCF_SIZEBORDER) ||
        !(tpl_.frameFlags & FCF_TITLEBAR))
        return;
    const QSize base = templateClientSize();
    // A title 400 pixels wide needs 400 * 5 / 4 + 120 = 620; a template 500 wide is widened to
    // that, and placeControls() shifts the controls by 60.
    const int needed = fontMetrics().horizontalAdvance(windowTitle()) * 5 / 4 + 120;
    // A shorter title later narrows the dialog again, but not below the template's width.
    const int w = qMax(base.width(), needed);
    if (w != width()) {
        setFixedSize(w, base.height());
        placeControls();
    }
}

void Dialog::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    placeControls();
    if (placePending_ && FrameKnown(this)) {
        placePending_ = false;
        keepOnScreen();
    }
}

void Dialog::closeEvent(QCloseEvent* e) {
    // The window system's close goes to the procedure; only dismiss() ends the dialog.
    if (closing_) {
        e->accept();
        return;
    }
    // Settled before send(), as the procedure may delete the dialog; the window stays open unless
    // the message leads to dismiss().
    e->ignore();
    send({DlgMsg::Close});
}

void Dialog::keyPressEvent(QKeyEvent* e) {
    // Other keys go to QDialog, which presses the default button on Enter.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        send({DlgMsg::Command, DID_CANCEL, 0, CmdSource::Key});
        return;
    }
    QDialog::keyPressEvent(e);
}

void Dialog::reject() {
    // QDialog would end itself here; the procedure decides instead.
    send({DlgMsg::Command, DID_CANCEL, 0, CmdSource::Key});
}

// QDialog::accept() ends here with Accepted, which is 1 like DID_OK.
void Dialog::done(int r) { dismiss(r); }

}  // namespace platform::ui
