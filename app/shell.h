// SPDX-License-Identifier: GPL-3.0-or-later
// Strings, message boxes, worker threads, and the control changes that
// workers make in the main window (each a synchronous call into the GUI
// thread).
#pragma once

#include <QString>
#include <cstddef>

#include "app/app_state.h"

class QWidget;

// The text of string id cut to bufferSize - 1 characters, as a buffer of
// that size would hold it.
QString LoadString(int id, int bufferSize = 261);

// Alarm first, then the box: title = string titleId + string titleSuffixId,
// text = prefix + string textId cut at 260 characters.  From any thread.
int ShowMessage(QWidget* hwndOwner, int titleId, int titleSuffixId, const QString& prefix,
                int textId, int alarmStyle, unsigned boxStyle);

// Thread stack of the workers: they call Qt and iconv, which need far more
// than a few kilobytes.
inline constexpr std::size_t kWorkerStackSize = 1024 * 1024;

using WorkerEntry = void (*)(AppState*);
// Starts entry(appState) on a new thread; -1 when it did not start.
int StartWorker(WorkerEntry entry, AppState* appState);

// The path of a file of the echomail directory: directory + name + extension,
// the name being file-system bytes.
std::string AreaPath(const Settings& s, const char* name, const char* ext);
// The text of an area name for display.
QString AreaText(const char* name);
// "AREA: problem at offset" ahead of the text of a damaged area's box, cut
// short enough to leave room for that text.
QString UnsoundPrefix(const QString& area, const std::string& problem);

// Main-window changes made by workers.
void EnableControl(AppState& app, int id, bool enabled);
void EnableMenuItem(AppState& app, int id, bool enabled);
// Disables buttons 2003, 2004, 2007, 2006, 2008, then menu items 1011, 1014, 1015.
void DisableWorkControls(AppState& app);
void ComboDeleteAll(AppState& app);
void ComboClearSelectedText(AppState& app);
void ComboInsertItem(AppState& app, const QString& text);
void ComboSetText(AppState& app, const QString& text);
// Takes the area out of the area box (its exact text) and clears the box's
// entry field: an area left without deleted mails, when only those are
// listed.  False, and nothing changed, when the box does not hold it.
bool ComboRemoveArea(AppState& app, const QString& area);
// Empties the details view: no area listed.
void ContainerRemoveAll(AppState& app);
// Sets ListViewInfo.title (cut to 63 characters) and shows it as the
// container title.
void SetContainerTitle(AppState& app, const QString& title);
