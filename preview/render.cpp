// SPDX-License-Identifier: GPL-3.0-or-later
#include "preview/render.h"

#include <algorithm>
#include <cstring>

#include "squish/charset.h"
#include "squish/records.h"

namespace preview {

namespace {

constexpr std::uint64_t kXmsgAt = squish::SQHDR::kSize;
constexpr std::uint64_t kControlAt = squish::SQHDR::kSize + squish::XMSG::kSize;

// Reads what the file holds of [off, off+n) into buf (the rest stays 0);
// returns how much that was.
std::size_t readBounded(platform::IoFile& f, std::uint64_t size, std::uint64_t off,
                        std::uint8_t* buf, std::size_t n) {
    std::memset(buf, 0, n);
    if (off >= size) return 0;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - off));
    std::size_t got = 0;
    if (f.readAt(off, buf, want, got) != platform::NO_ERROR) return 0;
    return got;
}

std::string field(const std::uint8_t* p, std::size_t size) {
    const void* nul = std::memchr(p, 0, size);
    const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : size;
    return std::string(reinterpret_cast<const char*>(p), n);
}

std::string dateText(squish::DosStamp s) {
    char buf[22] = {};
    squish::FormatMailDate(s.date, s.time, buf);
    return buf;
}

void growTo(std::vector<std::uint8_t>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
}

}  // namespace

void RenderDeletedMail(platform::IoFile& file, const MailRef& r, DisplayBuffers& buffers,
                       RenderedMail& out) {
    std::uint64_t size = 0;
    if (file.size(size) != platform::NO_ERROR) size = 0;
    const std::uint64_t f = r.frameOffset;

    std::uint8_t xb[squish::XMSG::kSize];
    readBounded(file, size, f + kXmsgAt, xb, sizeof xb);
    const squish::XMSG x = squish::XMSG::decode(xb);
    out.from = field(x.from(), squish::XMSG::kNameLen);
    out.to = field(x.to(), squish::XMSG::kNameLen);
    out.subject = field(x.subj(), squish::XMSG::kSubjLen);
    out.dateWritten = dateText(x.date_written);
    out.dateArrived = dateText(x.date_arrived);

    if (r.originOffset == 0) {
        out.address = "?";
    } else {
        std::uint8_t ab[100];
        const std::size_t len = std::min<std::size_t>(r.originLength, sizeof ab);
        const std::size_t got = readBounded(file, size, r.originOffset, ab, len);
        out.address.assign(reinterpret_cast<const char*>(ab), got);
    }

    const std::uint32_t k = r.controlLength;
    out.kludgeText.clear();
    out.charset.clear();
    if (k > 0) {
        std::vector<std::uint8_t> ctl(k);
        readBounded(file, size, f + kControlAt, ctl.data(), k);
        out.charset = squish::FindCharsetKludge(ctl.data(), k);
        std::size_t n = 0;
        for (std::uint8_t c : ctl) n += c == 0x01;
        // Stored with its NUL, the control information ends in it and the
        // separator takes its place; stored without, the separator follows
        // the last kludge so that no byte of it is lost.
        const bool endsInNul = ctl.back() == 0;
        const std::size_t need = k + kSeparatorLength + (n > 0 ? n - 1 : 0) + (endsInNul ? 0 : 1);
        std::vector<std::uint8_t>& kt = buffers.kludge();
        growTo(kt, need);
        std::size_t w = 0;
        kt[w++] = ctl[0];
        for (std::size_t i = 1; i < k; ++i) {
            if (ctl[i] == 0x01) kt[w++] = '\r';
            kt[w++] = ctl[i];
        }
        if (endsInNul) --w;
        kt[w++] = '\r';
        std::memset(kt.data() + w, '-', 60);
        w += 60;
        kt[w++] = '\r';
        kt[w] = 0;
        // A control information of NULs only shows nothing at all.
        out.kludgeText.assign(reinterpret_cast<const char*>(kt.data()),
                              std::strlen(reinterpret_cast<const char*>(kt.data())));
    }

    const std::uint32_t used = std::max<std::uint32_t>(r.usedLength, squish::XMSG::kSize + k);
    std::size_t n = used - squish::XMSG::kSize - k;  // the text, with its NUL when stored
    // An entry from an older state of the file asks for no more than it holds.
    const std::uint64_t textAt = f + kControlAt + k;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, textAt < size ? size - textAt : 0));
    std::vector<std::uint8_t>& bt = buffers.body();
    growTo(bt, n + 2);
    std::memset(bt.data(), 0, n + 2);
    bt[0] = '\r';
    readBounded(file, size, f + kControlAt + k, bt.data() + 1, n);
    // Up to the text's NUL (or a short read's end), the CR included.
    std::size_t len = 1 + std::strlen(reinterpret_cast<const char*>(bt.data() + 1));
    len = std::min({len, n + 1, kBodyShown});
    out.bodyText.assign(reinterpret_cast<const char*>(bt.data()), len);
}

}  // namespace preview
