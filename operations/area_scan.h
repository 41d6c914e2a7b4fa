// The area scan: the areas of the echomail directory into the area list.
#pragma once

#include <string>

struct AppState;

// Thread entry.
void AreaScanWorker(AppState* appState);

// 1 when the data file cannot be opened or its free chain is not empty.
int AreaHasDeletedMails(const std::string& path);
