// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/menu.h"

#include <QMenu>

#include "platform/ui/dialog.h"

namespace platform::ui {

// Builds a menu bar from nested template data and reports a chosen item by its id. addItems()
// calls itself for each submenu and enters the actions in items_, through which the other methods
// find them at any depth. An empty callback is allowed.
Menu::Menu(const MenuTemplate& tpl, QWidget* parent, std::function<void(int)> onCommand)
    : QMenuBar(parent), onCommand_(std::move(onCommand)) {
    setObjectName(QStringLiteral("menu%1").arg(tpl.id));
    setNativeMenuBar(false);
    addItems(this, tpl.items);
}

void Menu::addItems(QWidget* into, const std::vector<MenuItemTemplate>& items) {
    for (const MenuItemTemplate& it : items) {
        QAction* action = nullptr;
        if (it.kind == MenuItemTemplate::Separator) {
            action = new QAction(into);
            action->setSeparator(true);
            into->addAction(action);
            // Separators stay out of items_, so their ids cannot replace a real item's entry.
            continue;
        }
        if (it.kind == MenuItemTemplate::Submenu) {
            auto* sub = new QMenu(MnemonicText(it.text), into);
            addItems(sub, it.items);
            // This action stands for the submenu in its parent, so disabling it by id blocks the
            // whole pull-down.
            action = sub->menuAction();
        } else {
            // Qt draws what follows "\t" as the key column of a menu.
            action = new QAction(MnemonicText(it.text), into);
            const int id = it.id;
            connect(action, &QAction::triggered, this, [this, id] {
                if (onCommand_) onCommand_(id);
            });
        }
        action->setObjectName(QStringLiteral("mi%1").arg(it.id));
        into->addAction(action);
        items_.insert(it.id, action);
    }
}

void Menu::setItemEnabled(int id, bool enabled) {
    if (QAction* a = item(id)) a->setEnabled(enabled);
}

bool Menu::isItemEnabled(int id) const {
    QAction* a = item(id);
    // An unknown id counts as disabled.
    return a && a->isEnabled();
}

}  // namespace platform::ui
