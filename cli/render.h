// SPDX-License-Identifier: GPL-3.0-or-later
// Deleted messages as the user sees them on a terminal: the listing's
// columns and the preview's layout of a mail.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "squish/shown_mail.h"

namespace cli {

// The preview's layout of a mail for a terminal.
std::string PreviewText(const squish::ShownMail& mail);

// UTF-8 text made safe for a terminal: control characters other than line
// feed and tab in caret notation ("^A"), C1 controls replaced.
std::string TerminalSafe(std::string_view utf8);
// The same for what must stay on one line (a cell of a table, a header
// field): a line feed too in caret notation, so that no field of a mail
// starts a line of its own.
std::string TerminalSafeLine(std::string_view utf8);
void AppendTerminalSafeLine(std::string& out, std::string_view utf8);

// Pads to width characters (code points) with blanks.
std::string PadRight(const std::string& utf8, std::size_t width);
std::size_t DisplayLength(std::string_view utf8);

}  // namespace cli
