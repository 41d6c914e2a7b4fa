// SPDX-License-Identifier: GPL-3.0-or-later
// The area scan: the areas of the echomail directory into the area list.
#pragma once

#include <string>

#include "operations/jobs.h"

class QString;
struct AppState;
struct Settings;

// Thread entry.
void AreaScanWorker(AppState* appState);

// Shared by the directory scan and the scan of the tosser's configuration:
// a warning box of the scan, and its end (controls back, then busy).
void ScanMessage(AppState& app, const QString& prefix, int textId);
void EndScan(AppState& app, const Settings& s);

using ops::AreaHasDeletedMails;
