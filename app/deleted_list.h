// SPDX-License-Identifier: GPL-3.0-or-later
// The deleted-mail listing: the listing job on its thread, its result into
// the details view.
#pragma once

struct AppState;

// Thread entry.
void DeletedListWorker(AppState* appState);
