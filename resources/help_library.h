// SPDX-License-Identifier: GPL-3.0-or-later
// The help library and the help tables.
//
// The panels are HTML pages packed at build time into a Qt binary resource
// file, TAVRIN10.HLP.  Once registered, panel N is the page
// qrc:/help/panel-N.html, the index is qrc:/help/index.html and the page on
// using help is qrc:/help/usage.html.
//
// Where the library is looked for (findHelpLibrary):
//   1. beside the program:            <dir of the executable>/TAVRIN10.HLP
//      (the build tree, or a program unpacked into one directory);
//   2. the installed data directory:  <dir of the executable>/../share/tavrin/TAVRIN10.HLP
//      (make install and the Debian package put it there, the program
//      into bin/).
// The application calls registerHelpLibrary(findHelpLibrary()) once at
// start-up and shows message 557 when that returns false.
#pragma once

#include <QString>
#include <span>
#include <vector>

namespace resources {

inline constexpr char kHelpLibraryName[] = "TAVRIN10.HLP";

// helpPanelFor's answer for a window without help.
inline constexpr int kNoHelpPanel = -1;
// Panel number of the page on using help (the request with panel 0).
inline constexpr int kUsingHelpPanel = 0;

// Help table 5001: one entry per window, with its subtable of controls and
// menu items and the extended panel shown for the window itself.
inline constexpr int kHelpTableId = 5001;

struct HelpItem {
    int id;       // control or menu item
    int panel;
};

struct WindowHelp {
    int windowId;
    int subtableId;
    int extendedPanel;
    std::span<const HelpItem> items;
};

std::span<const WindowHelp> helpTable();

// The panel for F1 on control or menu item controlId of window windowId:
// its entry in the window's subtable, else the window's extended panel;
// kNoHelpPanel when the window has no help table entry.
int helpPanelFor(int windowId, int controlId);

// Every panel the tables name (extended panels and subtable panels),
// ascending, each once.
std::vector<int> helpPanelIds();

// "qrc:/help/panel-100.html" for a panel of the tables, the page on using
// help for kUsingHelpPanel, an empty string for any other number.
QString helpPanelUrl(int panelId);
QString helpIndexUrl();

// The help library's path as described at the top; when it is in neither
// place, the path beside the program (so that a message can name it).
// Needs a QCoreApplication.
QString findHelpLibrary();
// The same lookup for a given program directory.
QString findHelpLibraryIn(const QString& programDir);

// Reads the library, checks that it is a complete resource file that holds
// the help index, and registers it.  False, with nothing registered, when
// the file is missing, unreadable, truncated or otherwise damaged.  A
// library registered before is replaced on success and kept on failure.
// Main thread only.
bool registerHelpLibrary(const QString& path);
// Takes back the library that registerHelpLibrary registered, if any.
void unregisterHelpLibrary();

}  // namespace resources
