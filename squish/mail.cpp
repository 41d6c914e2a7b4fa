// SPDX-License-Identifier: GPL-3.0-or-later
#include "squish/mail.h"

#include <cstring>

#include "squish/records.h"

namespace squish {

namespace {

std::string_view cString(const char* p, std::size_t size) {
    const void* nul = std::memchr(p, 0, size);
    return {p, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - p) : size};
}

}  // namespace

MailText DecodeMailText(const DeletedMail& m, const std::uint8_t* data, std::size_t len,
                        DecoderCache& decoders) {
    // The control information follows the XMSG in the data area.
    constexpr std::size_t kCtl = XMSG::kSize;
    const std::size_t ctlLen =
        len > kCtl ? std::min<std::size_t>(m.controlLength, len - kCtl) : 0;
    TextDecoder& decoder = decoders.forControl(data + (ctlLen ? kCtl : 0), ctlLen);
    MailText t;
    t.charset = decoder.charset();
    t.date = std::string(cString(m.dateText, sizeof m.dateText));
    t.from = decoder.decode(cString(m.from, sizeof m.from));
    t.to = decoder.decode(cString(m.to, sizeof m.to));
    t.subject = decoder.decode(cString(m.subject, sizeof m.subject));
    // The address lies in the same data area: its offset is a file offset.
    const std::uint64_t dataAt = std::uint64_t{m.frameOffset} + SQHDR::kSize;
    if (m.originOffset >= dataAt && m.originLength != 0) {
        const std::uint64_t at = m.originOffset - dataAt;
        if (at < len) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(m.originLength, len - at));
            t.address = decoder.decode(data + at, n);
        }
    }
    return t;
}

}  // namespace squish
