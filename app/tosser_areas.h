// SPDX-License-Identifier: GPL-3.0-or-later
// The areas of the tosser's configuration, as the desktop program uses them
// instead of the echomail directory when the configuration dialog says so:
// the combo box then lists area tags, and every job finds the base of a tag
// at the path the configuration gives it.
//
// Process-wide: the configuration dialog changes the choice while nothing
// runs; the scan replaces the areas under the busy claim, and the jobs read
// them under the same claim.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "fidoconfig/config.h"
#include "squish/status.h"

// The choice in the profile (key "Tosser", beside the 268-byte "Data"
// record): one byte 0/1 for the use of the configuration, then the file's
// path as file-system bytes.
struct TosserSettings {
    bool use = false;
    std::string configFile;
};
QByteArray EncodeTosserSettings(const TosserSettings& t);
TosserSettings DecodeTosserSettings(const QByteArray& raw);

TosserSettings CurrentTosserSettings();
void SetTosserSettings(const TosserSettings& t);
// Reads and writes the choice under the program's profile application.
void LoadTosserSettings(const QString& profileApp);
void SaveTosserSettings(const QString& profileApp);

// The configuration the last scan read; null in directory mode.
std::shared_ptr<const fidoconfig::Config> ScannedTosserConfig();
void SetScannedTosserConfig(std::shared_ptr<const fidoconfig::Config> cfg);

// The base path (without extension) of the Squish area with this tag; false
// when the scanned configuration has none (or there is no configuration).
bool TosserBasePath(const std::string& tag, std::string& base);

// True when the tosser's lock file keeps the bases from being changed, after
// waiting for it (when wait) as long as its AdvisoryLock says.  False in
// directory mode.  The wait is done before the bases are opened: while a
// job holds them, a tosser that wants to write there would have to wait.
bool TosserLockBlocks(bool wait = true);
