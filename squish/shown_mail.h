// SPDX-License-Identifier: GPL-3.0-or-later
// One deleted mail as both front ends show it: its header fields, its kludge
// lines and its text, read again from the data file and decoded to UTF-8 by
// the charset its CHRS kludge names (code page 850 when it names none).  The
// preview and `tavrin-cli show` only lay these out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "squish/catalogue.h"
#include "squish/charset.h"

namespace squish {

// At most this many bytes of a text are shown, the empty line above it
// counted as one: a text runs to megabytes only by damage or by a binary
// pasted in, and nobody reads that in a preview.
inline constexpr std::size_t kShownTextBytes = 64000;
inline constexpr std::size_t kSeparatorHyphens = 60;  // the line between kludges and text

struct ShownMail {
    std::string from, to, subject;        // up to their NUL, at most 36/36/72 bytes as stored
    std::string dateWritten, dateArrived; // "05 Mar 1999 14:03:08"
    std::string address;                  // the sender's address, "?" when it has none
    std::string charset;                  // the converter's name the mail was decoded with
    // The control information up to its NUL, one kludge per line, each 0x01
    // shown as "^A"; empty lines left out.
    std::vector<std::string> kludges;
    bool separator = false;  // a line of hyphens below the kludges (there is control information to show)
    // The text up to its NUL, cut to what is shown, split at its line
    // breaks: lines.size() - 1 breaks, the last line is what follows the last
    // break ("" when the text ends with one).  0x01 stays as it is.
    std::vector<std::string> lines;
    bool splitUncertain = false;  // see DeletedFrame

    // The lines joined by line feeds.
    std::string text() const;
};

// Bytes read for one mail, kept from mail to mail: grows to what a mail
// needs and never shrinks, so that stepping through a selection allocates
// only for the largest mail.
using RenderBuffer = std::vector<std::uint8_t>;

// Reads the mail of entry from the data file.  Reads only what is shown, and
// nothing beyond the entry's frame or the end of the file: an entry of an
// older state of the file (the mail software may have reused the frame
// since) shows whatever lies there now, missing bytes as NUL, and never
// fails.  decoders is held by the caller for all the mails it shows.
ShownMail RenderDeletedMail(platform::IoFile& file, const DeletedFrame& entry, DecoderCache& decoders,
                            RenderBuffer& buffer);

// FidoNet's line breaks: CR, as the mail software stores them; CR LF (one
// break) and LF, as some editors write them.  Splits text at each.
std::vector<std::string> SplitLines(std::string_view text);

// The 0x01 that introduces a kludge, made visible as "^A".
std::string ShowKludgeMarks(std::string_view text);

}  // namespace squish
