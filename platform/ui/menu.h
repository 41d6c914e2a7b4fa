// SPDX-License-Identifier: GPL-3.0-or-later
// Menu bars and accelerator tables held as data.
#pragma once

#include <QHash>
#include <QMenuBar>
#include <functional>
#include <vector>

class QAction;

namespace platform::ui {

struct MenuItemTemplate {
    int id;
    const char* text;  // "~" before the mnemonic, "\t" before the key name
    enum Kind { Command, Submenu, Separator } kind;
    std::vector<MenuItemTemplate> items;  // of a submenu
};

struct MenuTemplate {
    int id;
    std::vector<MenuItemTemplate> items;
};

// Accelerator flags.
enum : unsigned {
    AF_CHAR = 1u << 0,
    AF_VIRTUALKEY = 1u << 1,
    AF_SHIFT = 1u << 2,
    AF_CONTROL = 1u << 3,
    AF_ALT = 1u << 4,
};

struct AccelEntry {
    unsigned fs;
    int key;  // the character for AF_CHAR
    int cmd;
};

struct AccelTable {
    int id;
    std::vector<AccelEntry> entries;
};

class Menu : public QMenuBar {
public:
    Menu(const MenuTemplate& tpl, QWidget* parent, std::function<void(int)> onCommand);

    // Enables or disables an item found by id anywhere in the menu; a
    // disabled menu-bar item cannot open its pull-down.
    void setItemEnabled(int id, bool enabled);
    bool isItemEnabled(int id) const;
    QAction* item(int id) const { return items_.value(id, nullptr); }

private:
    void addItems(QWidget* into, const std::vector<MenuItemTemplate>& items);
    QHash<int, QAction*> items_;
    std::function<void(int)> onCommand_;
};

}  // namespace platform::ui
