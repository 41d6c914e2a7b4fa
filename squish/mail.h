// SPDX-License-Identifier: GPL-3.0-or-later
// A deleted mail as both front ends show it: its catalogue entry and its
// header fields decoded to UTF-8 by the charset its CHRS kludge names
// (code page 850 when it names none).
#pragma once

#include <cstdint>
#include <vector>
#include <string>

#include "squish/catalogue.h"
#include "squish/charset.h"

namespace squish {

struct MailText {
    std::string date;     // "05 Mar 1999 14:03:08"
    std::string from, to, subject;
    std::string address;  // the sender's address, "" when the message has none
    std::string charset;  // the converter's name the fields were decoded with
};

struct ListedMail {
    DeletedMail entry;
    MailText text;
};

// The decoded catalogue of an area, in chain order.  Sized once when the
// walk knows the count: what points into it stays valid.
using MailCatalogue = std::vector<ListedMail>;

// The fields of entry, decoded; data/len are the bytes of its frame's data
// area as the catalogue's walk read them.  The decoder comes from decoders,
// which the caller keeps for the whole listing.
MailText DecodeMailText(const DeletedMail& entry, const std::uint8_t* data, std::size_t len,
                        DecoderCache& decoders);

// The decoded catalogue of the open data file in one sequential read, in
// chain order: the pass steps from frame to frame by their lengths and
// describes and decodes every frame of type 1 from the bytes in its buffer;
// the free chain is then walked over the headers it kept, frames on the
// chain the pass did not meet (a damaged file) are read on their own, and
// the entries are put into chain order in place.  Returns the number of
// entries.
std::size_t ReadMailCatalogue(platform::IoFile& sqd, MailCatalogue& mails, WalkNote* note = nullptr);

}  // namespace squish
