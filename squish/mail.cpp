// SPDX-License-Identifier: GPL-3.0-or-later
#include "squish/mail.h"

namespace squish {

// Turns the views into owned strings, so the text stays valid after the catalogue is cleared or
// refilled.
ListedMail MailView::copy() const {
    ListedMail m;
    m.entry = entry;
    m.text.date = date.str();
    m.text.from = std::string(from);
    m.text.to = std::string(to);
    m.text.subject = std::string(subject);
    m.text.address = std::string(address);
    m.text.charset = std::string(charset);
    return m;
}

// Counts capacity rather than size, so the blocks that clear() empties but keeps allocated still
// show up here.
std::size_t MailCatalogue::memoryUsed() const {
    std::size_t n = order_.capacity() * sizeof(std::uint32_t);
    for (const Part& p : parts_) {
        n += p.entries.capacity() * sizeof(Entry) + p.text.capacity();
        for (const std::string& c : p.charsets) n += sizeof c + c.capacity();
    }
    return n;
}

void MailCatalogue::clear() {
    for (Part& p : parts_) {
        p.entries.clear();
        p.text.clear();
        p.charsets.clear();
    }
    // Back to a single part: partOf() compares with this, so entry 0 onwards is looked up in
    // parts_[0].
    firstPart_ = SIZE_MAX;
    order_.clear();
}

}  // namespace squish
