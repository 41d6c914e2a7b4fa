// SPDX-License-Identifier: GPL-3.0-or-later
#include "squish/learned_kludges.h"

#include <algorithm>
#include <cstring>

#include "squish/chain.h"
#include "squish/records.h"

namespace squish {

namespace {

bool startsWith(const std::uint8_t* d, std::size_t n, const char* s) {
    const std::size_t k = std::strlen(s);
    return n >= k && std::memcmp(d, s, k) == 0;
}

std::size_t commonPrefix(const std::string& v, const std::uint8_t* s, std::size_t n) {
    const std::size_t m = std::min(v.size(), n);
    std::size_t i = 0;
    while (i < m && static_cast<std::uint8_t>(v[i]) == s[i]) ++i;
    return i;
}

}  // namespace

void LearnedKludges::add(const std::uint8_t* value, std::size_t n) {
    if (n == 0 || n > kMaxLength || full()) return;
    for (std::size_t i = 0; i < n; ++i)
        if (value[i] == '\r' || value[i] == 0 || value[i] == 0x01) return;
    std::string v(reinterpret_cast<const char*>(value), n);
    const auto it = std::lower_bound(values_.begin(), values_.end(), v);
    if (it != values_.end() && *it == v) return;
    values_.insert(it, std::move(v));
}

std::size_t LearnedKludges::longestPrefix(const std::uint8_t* text, std::size_t n) const {
    n = std::min(n, kMaxLength);
    // Every prefix of the text sorts at or before it, a longer prefix after a
    // shorter one: going back from the text, the first prefix met is the
    // longest.  The shared beginning only shrinks on the way back, so the
    // search ends where the first byte differs.
    auto less = [](const std::string& a, const std::string& b) { return a < b; };
    const std::string key(reinterpret_cast<const char*>(text), n);
    auto it = std::upper_bound(values_.begin(), values_.end(), key, less);
    while (it != values_.begin()) {
        --it;
        const std::size_t common = commonPrefix(*it, text, n);
        if (common == it->size()) return common;
        if (common == 0) break;
    }
    return 0;
}

LearnedKludges LearnKludges(platform::IoFile& sqd, LearnNote* note) {
    LearnedKludges learned;
    LearnNote local;
    SQBASE base;
    std::uint64_t size = 0;
    if (Status s = ReadBase(sqd, base); !s) {
        local.damaged = true;
        local.problem = s.message;
    } else if (sqd.size(size) != platform::NO_ERROR) {
        local.damaged = true;
        local.problem = "cannot query the size of the data file";
    } else {
        // The last kludge is found in the tail of the control information:
        // its 0x01, the value, and the NUL of a base that stores one.
        constexpr std::size_t kTail = LearnedKludges::kMaxLength + 2;
        std::uint8_t buf[kTail];
        const ChainStop stop = WalkChain(sqd, size, base.begin_frame, [&](std::uint32_t ofs, const SQHDR& h) {
            ++local.messages;
            if (h.frame_type != kFrameMessage || h.clen == 0) return true;
            const std::uint64_t dataAt = std::uint64_t{ofs} + SQHDR::kSize;
            const std::uint64_t avail = std::min<std::uint64_t>(h.frame_length, size - dataAt);
            const std::uint64_t ctlEnd = XMSG::kSize + std::uint64_t{h.clen};
            // Lengths that do not fit the frame are not the truth about it.
            if (ctlEnd > avail || (h.msg_length != 0 && ctlEnd > h.msg_length)) return true;
            const std::size_t tail = static_cast<std::size_t>(std::min<std::uint64_t>(h.clen, kTail));
            std::size_t got = 0;
            if (sqd.readAt(dataAt + ctlEnd - tail, buf, tail, got) != platform::NO_ERROR || got != tail)
                return true;
            if (tail == h.clen && buf[0] != 0x01) return true;  // no kludge line at all
            std::size_t end = tail;
            while (end > 0 && buf[end - 1] == 0) --end;
            const void* last = end > 0 ? ::memrchr(buf, 0x01, end) : nullptr;
            if (!last) return true;  // longer than any value kept
            const std::size_t k = static_cast<std::size_t>(static_cast<const std::uint8_t*>(last) - buf) + 1;
            // Ids differ in every message: they would only crowd the set,
            // and their grammar ends them anyway.
            if (startsWith(buf + k, end - k, "MSGID:") || startsWith(buf + k, end - k, "REPLY:"))
                return true;
            learned.add(buf + k, end - k);
            return !learned.full();
        });
        local.damaged = stop.damaged;
        local.problem = stop.problem;
    }
    if (note) *note = local;
    return learned;
}

}  // namespace squish
