// SPDX-License-Identifier: GPL-3.0-or-later
// The area scan in fidoconfig mode: the Squish areas of the tosser's
// configuration into the area list, by tag.
#pragma once

struct AppState;
struct Settings;

// True when the tosser's configuration is to be used; the scan is then done
// (areas listed, or the reason shown).  False in directory mode, where the
// directory scan runs instead.
bool ScanTosserAreas(AppState& app, const Settings& s);
