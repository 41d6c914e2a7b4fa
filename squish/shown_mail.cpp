// SPDX-License-Identifier: GPL-3.0-or-later
#include "squish/shown_mail.h"

#include <algorithm>
#include <cstring>

#include "squish/mail.h"
#include "squish/records.h"

namespace squish {

namespace {

constexpr std::size_t kAddressBytes = 100;  // more is no address

// Reads what the file holds of [off, off+n) into buf, the rest 0; returns
// how much that was.  A failed read counts as nothing read.
std::size_t readBounded(platform::IoFile& f, std::uint64_t end, std::uint64_t off, std::uint8_t* buf,
                        std::size_t n) {
    std::size_t got = 0;
    if (off < end) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, end - off));
        if (f.readAt(off, buf, want, got) != platform::NO_ERROR) got = 0;
        got = std::min(got, want);
    }
    std::memset(buf + got, 0, n - got);
    return got;
}

}  // namespace

std::string ShownMail::text() const {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(from, i - from));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        from = i + 1;
    }
    lines.emplace_back(text.substr(from));
    return lines;
}

std::string ShowKludgeMarks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == '\x01') out += "^A";
        else out.push_back(c);
    }
    return out;
}

ShownMail RenderDeletedMail(platform::IoFile& file, const DeletedFrame& e, DecoderCache& decoders,
                            RenderBuffer& buffer) {
    std::uint64_t fileSize = 0;
    if (file.size(fileSize) != platform::NO_ERROR) fileSize = 0;

    // The data area: the XMSG, K bytes of control information, then the text
    // (with its NUL when stored), as the entry measured it.  Whatever the
    // entry says, nothing past its frame or the file is read; the XMSG is
    // read (as far as the file holds it) even of a frame too short for it.
    const std::uint64_t dataAt = std::uint64_t{e.frameOffset} + SQHDR::kSize;
    const std::uint64_t frameEnd = dataAt + std::max<std::uint64_t>(e.frameLength, XMSG::kSize);
    const std::uint64_t end = std::min(frameEnd, fileSize);
    const std::uint64_t room = end > dataAt ? end - dataAt : 0;
    const std::uint64_t used = std::min<std::uint64_t>(
        std::max<std::uint64_t>(e.usedLength, XMSG::kSize + std::uint64_t{e.controlLength}), room);
    const std::size_t ctlLen = static_cast<std::size_t>(
        std::min<std::uint64_t>(e.controlLength, used > XMSG::kSize ? used - XMSG::kSize : 0));
    const std::uint64_t textLen = used > XMSG::kSize + ctlLen ? used - XMSG::kSize - ctlLen : 0;
    // The empty line above the text counts as one of the bytes shown.
    const std::size_t textRead = static_cast<std::size_t>(std::min<std::uint64_t>(textLen, kShownTextBytes - 1));

    const std::size_t need = XMSG::kSize + ctlLen + textRead;
    if (buffer.size() < need) buffer.resize(need);
    const std::size_t got = readBounded(file, end, dataAt, buffer.data(), need);
    const std::uint8_t* ctl = buffer.data() + XMSG::kSize;
    const std::uint8_t* text = ctl + ctlLen;

    TextDecoder& decoder = decoders.forControl(ctl, ctlLen);
    ShownMail m;
    m.charset = decoder.charset();
    m.splitUncertain = e.splitUncertain;
    const XMSG x = XMSG::decode(buffer.data());
    m.from = decoder.decode(UpToNul(x.from(), XMSG::kNameLen));
    m.to = decoder.decode(UpToNul(x.to(), XMSG::kNameLen));
    m.subject = decoder.decode(UpToNul(x.subj(), XMSG::kSubjLen));
    m.dateWritten = MailDate(x.date_written.date, x.date_written.time).str();
    m.dateArrived = MailDate(x.date_arrived.date, x.date_arrived.time).str();

    if (e.originOffset == 0) {
        m.address.push_back('?');  // (an assignment of "?" trips a false warning of GCC 12)
    } else {
        // Mostly in the bytes just read; an origin line at the end of a text
        // longer than what is shown is read on its own.
        const std::size_t n = std::min<std::size_t>(e.originLength, kAddressBytes);
        const std::uint64_t at = e.originOffset;
        if (at >= dataAt && at + n <= dataAt + got) {
            m.address = decoder.decode(buffer.data() + (at - dataAt), n);
        } else if (at >= dataAt) {
            std::uint8_t address[kAddressBytes];
            const std::size_t read = readBounded(file, end, at, address, n);
            m.address = decoder.decode(address, read);
        }
    }

    // Kludge lines: a line break or a further 0x01 starts the next one.
    const std::string_view kludgeBytes = UpToNul(ctl, ctlLen);
    m.separator = !kludgeBytes.empty();
    for (const std::string& line : SplitLines(decoder.decode(kludgeBytes))) {
        std::size_t from = 0;
        while (from < line.size()) {
            std::size_t next = line.find('\x01', from + 1);
            if (next == std::string::npos) next = line.size();
            m.kludges.push_back(ShowKludgeMarks(std::string_view(line).substr(from, next - from)));
            from = next;
        }
    }

    m.lines = SplitLines(decoder.decode(UpToNul(text, textRead)));
    return m;
}

}  // namespace squish
