// SPDX-License-Identifier: GPL-3.0-or-later
// The user profile: one INI file in the user's configuration directory with
// raw data entries by application name and key, and stored window positions.
#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

namespace platform::ui {

// The profile file; by default "tavrin.ini" in the user's configuration
// directory ($XDG_CONFIG_HOME or ~/.config).
QString ProfilePath();
void SetProfilePath(const QString& path);

// An empty array when there is no such entry.
QByteArray QueryProfileData(const QString& app, const QString& key);
bool WriteProfileData(const QString& app, const QString& key, const QByteArray& data);

// Window position and size (and minimised state) under app/key.
void StoreWindowPos(const QString& app, const QString& key, const QWidget* window);
// False when nothing is stored; the window then stays where it is.
bool RestoreWindowPos(const QString& app, const QString& key, QWidget* window);

}  // namespace platform::ui
