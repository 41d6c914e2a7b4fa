// SPDX-License-Identifier: GPL-3.0-or-later
// The options tavrin answers without opening a window: --version and --help.
#pragma once

// The exit code when argv asks for the version or the help (written to
// stdout), or -1 when the program is to start.  Everything else on the line
// is left to Qt (-platform, -display and the like).
int AnswerInfoOptions(int argc, char** argv);

// Tells Qt the desktop entry the windows belong to (Wayland's app id), so
// that the desktop groups them under the menu entry's name and icon.
void NameDesktopEntry();
