// SPDX-License-Identifier: GPL-3.0-or-later
// The area scan: the areas of the echomail directory into the area list.
#pragma once

#include <string>

#include "operations/jobs.h"

struct AppState;

// Thread entry.
void AreaScanWorker(AppState* appState);

using ops::AreaHasDeletedMails;
