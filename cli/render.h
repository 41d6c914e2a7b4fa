// SPDX-License-Identifier: GPL-3.0-or-later
// Deleted messages as the user sees them: the listing's columns and the
// preview's composition of header fields, kludge lines, separator and text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "preview/render.h"
#include "squish/catalogue.h"
#include "squish/charset.h"

namespace cli {

// One message as the preview shows it, decoded to UTF-8.
struct ShownMail {
    std::string from, to, subject, dateWritten, dateArrived;
    std::string address;                // "?" when the message has none
    std::string charset;                // iconv name the message was decoded with
    std::vector<std::string> kludges;   // one per line, the 0x01 shown as "^A"
    bool separator = false;             // the line below the kludges
    std::string text;                   // the message text, '\n' at each line end
};

// Reads the message from the data file again, as the preview does.
ShownMail RenderDeletedMail(platform::IoFile& sqd, const squish::DeletedMail& m,
                            preview::DisplayBuffers& buffers, squish::DecoderCache& decoders);

// The preview's layout for a terminal.
std::string PreviewText(const ShownMail& mail);

// UTF-8 text made safe for a terminal: control characters other than line
// feed and tab in caret notation ("^A"), C1 controls replaced.
std::string TerminalSafe(std::string_view utf8);

// Pads to width characters (code points) with blanks.
std::string PadRight(const std::string& utf8, std::size_t width);
std::size_t DisplayLength(std::string_view utf8);

}  // namespace cli
