// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/help.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/shell.h"
#include "platform/ui/dialog.h"
#include "platform/ui/menu.h"
#include "platform/ui/system.h"
#include "resources/help_library.h"
#include "resources/resources.h"

using namespace platform::ui;

namespace {

// A function-local static is built at first use, so the path does not depend on the order in which
// globals are initialised.
QString& LibraryPath() {
    static QString path;
    return path;
}

// The id of the control that holds w (compound controls: the innermost
// widget that carries one), 0 when w is no control.
int ControlIdOf(QWidget* w) {
    // Climbs from the focused inner widget to the first parent with a "ctlId" property. It stops
    // at the window, whose own property is not read.
    for (; w && !w->isWindow(); w = w->parentWidget())
        if (const QVariant id = w->property("ctlId"); id.isValid()) return id.toInt();
    return 0;
}

}  // namespace

HelpWindow::HelpWindow(const QString& title)
    : QWidget(nullptr, Qt::Window),
      browser_(new QTextBrowser(this)),
      back_(new QPushButton(QStringLiteral("Zurück"), this)),
      forward_(new QPushButton(QStringLiteral("Vorwärts"), this)),
      index_(new QPushButton(QStringLiteral("Index"), this)) {
    setObjectName(QStringLiteral("helpWindow"));
    setWindowTitle(title);
    setWindowIcon(resources::ProgramIcon());
    browser_->setOpenExternalLinks(true);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {back_, forward_, index_}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(browser_);

    // The browser's signals report later changes only, so the buttons have to start out matching
    // the empty history.
    back_->setEnabled(false);
    forward_->setEnabled(false);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QWidget::setEnabled);
    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(index_, &QPushButton::clicked, this,
            [this] { browser_->setSource(QUrl(resources::helpIndexUrl())); });
    // The keys work wherever the focus is in the window.
    const struct {
        // Keys and slots are paired in a table so that one loop makes the shortcuts. Home goes to
        // the first page of the history, which need not be the index that the button opens.
        QKeyCombination key;
        void (QTextBrowser::*slot)();
    } keys[] = {
        {Qt::AltModifier | Qt::Key_Left, &QTextBrowser::backward},
        {Qt::AltModifier | Qt::Key_Right, &QTextBrowser::forward},
        {Qt::AltModifier | Qt::Key_Up, &QTextBrowser::home},
    };
    for (const auto& k : keys) {
        auto* sc = new QShortcut(QKeySequence(k.key), this);
        connect(sc, &QShortcut::activated, browser_, k.slot);
    }
    // Esc puts the help away, as it does with every other window of ours.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setObjectName(QStringLiteral("helpEscape"));
    // Closing only hides the window, as WA_DeleteOnClose is not set. The next display() reuses it
    // together with its history.
    connect(esc, &QShortcut::activated, this, &QWidget::close);
    resize(640, 560);
    if (QScreen* s = screen()) {
        const QRect g = s->availableGeometry();
        // Half of the free space goes on each side. On an available area 1920 by 1040 at the
        // origin, the 640 by 560 window lands at (1920 - 640) / 2 = 640 and (1040 - 560) / 2 =
        // 240.
        move(g.left() + (g.width() - width()) / 2, g.top() + (g.height() - height()) / 2);
    }
}

void HelpWindow::showPage(const QUrl& url) {
    browser_->setSource(url);
    // Takes away the minimized bit alone, so a maximized window comes back maximized.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

QUrl HelpWindow::source() const { return browser_->source(); }

// As a child of the main window the instance is destroyed with it, and FindHelpInstance can find
// it there. The filter sits on the application object so that it sees the key events of every
// window, dialogs included.
HelpInstance::HelpInstance(AppState& app, const QString& title)
    : QObject(app.hwndMain), app_(app), title_(title) {
    setObjectName(QStringLiteral("helpInstance"));
    qApp->installEventFilter(this);
}

// The window has no parent that would delete it. The QPointer is null when no panel was ever shown
// or the window is already gone, and deleting null does nothing.
HelpInstance::~HelpInstance() { delete window_.data(); }

// -1 stands for the index; other numbers go through the help tables. A panel without a page
// returns before a window is created.
void HelpInstance::display(int panel) {
    const QString url = panel == -1 ? resources::helpIndexUrl() : resources::helpPanelUrl(panel);
    if (url.isEmpty()) return;
    // Not a child of the main window: a modal dialog over the main window
    // would block it, and help is asked for from such dialogs.
    if (!window_) window_ = new HelpWindow(title_);
    window_->showPage(QUrl(url));
}

// F1: the panel of the menu item or control it was pressed on, by the help
// tables; resources::kNoHelpPanel where the tables name none.
int HelpInstance::panelForKey(QObject* receiver) const {
    QAction* action = nullptr;
    // A menu with no highlighted entry falls back to the action that opens it, so F1 still gets
    // the help of that menu. A menu bar without an active action leaves action null and is handled
    // as a widget below.
    if (auto* menu = qobject_cast<QMenu*>(receiver))
        action = menu->activeAction() ? menu->activeAction() : menu->menuAction();
    else if (auto* bar = qobject_cast<QMenuBar*>(receiver))
        action = bar->activeAction();
    if (action) {
        // The tables know item ids, not actions, so each id listed for the main window is turned
        // into its action and compared with the one found.
        const Menu* main = app_.hwndMenu;
        for (const resources::WindowHelp& w : resources::helpTable()) {
            if (w.windowId != ids::DLG_MAIN) continue;
            for (const resources::HelpItem& item : w.items)
                if (main && main->item(item.id) == action) return item.panel;
        }
        return resources::kNoHelpPanel;
    }
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget) return resources::kNoHelpPanel;
    // F1 inside the help window itself leads to the page on using help.
    if (widget->window() == window_) return resources::kUsingHelpPanel;
    auto* dlg = dynamic_cast<Dialog*>(widget->window());
    if (!dlg) return resources::kNoHelpPanel;
    // The control id is 0 when the focus is on no control; the lookup then has only the dialog's
    // id to go by.
    return resources::helpPanelFor(dlg->id(), ControlIdOf(widget));
}

bool HelpInstance::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // F1 with a modifier is left to others. The keypad flag counts as a modifier here too.
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
    const int panel = panelForKey(watched);
    // Returning false lets the key travel on. Qt offers an ignored key to the parent widget next,
    // and this filter then sees it again with that parent as receiver.
    if (panel == resources::kNoHelpPanel) return false;
    // An open menu would stay above the help window.
    for (int i = 0; i < 8 && QApplication::activePopupWidget(); ++i)
        QApplication::activePopupWidget()->close();
    display(panel);
    // Consumes the key, so the focused widget does not act on it as well.
    return true;
}

HelpInstance* FindHelpInstance(const AppState& app) {
    if (!app.hwndMain) return nullptr;
    // Only direct children are searched, which matches the parent given in the HelpInstance
    // constructor.
    return app.hwndMain->findChild<HelpInstance*>(QString(), Qt::FindDirectChildrenOnly);
}

HelpWindow* FindHelpWindow(const AppState& app) {
    HelpInstance* help = FindHelpInstance(app);
    return help ? help->window() : nullptr;
}

void SetHelpLibraryPath(const QString& path) { LibraryPath() = path; }

void InitHelp(AppState& app) {
    const QString title =
        (LoadString(ids::STR_TITLE, 64) + LoadString(ids::STR_SFX_HELP, 64)).left(63);
    // The old instance goes before the library is registered, so a failed registration leaves none
    // behind. Its destructor takes the open help window along.
    delete FindHelpInstance(app);
    const QString path = LibraryPath().isEmpty() ? resources::findHelpLibrary() : LibraryPath();
    if (!resources::registerHelpLibrary(path)) {
        ShowMessage(app.hwndMain, ids::STR_TITLE, ids::STR_SFX_HELP, QString(),
                    ids::STR_HELP_FAILED, WA_WARNING, MB_OK | MB_INFORMATION | MB_MOVEABLE);
        return;
    }
    new HelpInstance(app, title);  // owned by the main window
}

void DisplayHelp(AppState& app, int panel) {
    // The lookup runs inside the call as well, so that the child list and the window are touched
    // on the GUI thread even when a worker asks for help.
    SendSync([&] {
        if (HelpInstance* help = FindHelpInstance(app)) help->display(panel);
    });
}
