// SPDX-License-Identifier: GPL-3.0-or-later
// Puts the pack job, help and the product information into the main
// window's tables.
#pragma once

// Needs a QApplication.  Also makes icon 900 every window's default icon.
void RegisterPackAndHelp();
