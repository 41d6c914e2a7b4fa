// SPDX-License-Identifier: GPL-3.0-or-later
#include "squish/mail.h"

namespace squish {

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

std::size_t MailCatalogue::memoryUsed() const {
    std::size_t n = entries_.capacity() * sizeof(Entry) + text_.capacity() +
                    order_.capacity() * sizeof(std::uint32_t);
    for (const std::string& c : charsets_) n += sizeof c + c.capacity();
    return n;
}

void MailCatalogue::clear() {
    entries_.clear();
    text_.clear();
    order_.clear();
    charsets_.clear();
}

}  // namespace squish
