// SPDX-License-Identifier: GPL-3.0-or-later
#include "squish/records.h"

#include <cstdio>

#include "squish/status.h"

namespace squish {

// Converts the base header, frame header, message header and index record between little-endian
// file bytes and structs, and computes the recipient hash that index records carry. Each decode
// and encode works at fixed offsets on a bare pointer, so the caller must supply kSize bytes.
// Field values pass through as they are; judging them is left to callers such as InspectBase.
SQBASE SQBASE::decode(const std::uint8_t* p) {
    SQBASE b;
    std::memcpy(b.raw.data(), p, kSize);
    b.num_msg = getU32(p + 4);
    b.high_msg = getU32(p + 8);
    b.skip_msg = getU32(p + 12);
    b.high_water = getU32(p + 16);
    b.uid = getU32(p + 20);
    b.begin_frame = getU32(p + 104);
    b.last_frame = getU32(p + 108);
    b.free_frame = getU32(p + 112);
    b.last_free_frame = getU32(p + 116);
    b.end_frame = getU32(p + 120);
    b.max_msg = getU32(p + 124);
    return b;
}

// raw goes down first and the fields over it; the other order would undo every change. Bytes 0-3,
// 24-103 and 128-255 therefore come back as they were read.
void SQBASE::encode(std::uint8_t* p) const {
    std::memcpy(p, raw.data(), kSize);
    putU32(p + 4, num_msg);
    putU32(p + 8, high_msg);
    putU32(p + 12, skip_msg);
    putU32(p + 16, high_water);
    putU32(p + 20, uid);
    putU32(p + 104, begin_frame);
    putU32(p + 108, last_frame);
    putU32(p + 112, free_frame);
    putU32(p + 116, last_free_frame);
    putU32(p + 120, end_frame);
    putU32(p + 124, max_msg);
}

// No raw copy is needed here: six 32-bit and two 16-bit fields cover all 28 bytes.
SQHDR SQHDR::decode(const std::uint8_t* p) {
    SQHDR h;
    h.id = getU32(p);
    h.next_frame = getU32(p + 4);
    h.prev_frame = getU32(p + 8);
    h.frame_length = getU32(p + 12);
    h.msg_length = getU32(p + 16);
    h.clen = getU32(p + 20);
    h.frame_type = getU16(p + 24);
    h.rsvd = getU16(p + 26);
    return h;
}

void SQHDR::encode(std::uint8_t* p) const {
    putU32(p, id);
    putU32(p + 4, next_frame);
    putU32(p + 8, prev_frame);
    putU32(p + 12, frame_length);
    putU32(p + 16, msg_length);
    putU32(p + 20, clen);
    putU16(p + 24, frame_type);
    putU16(p + 26, rsvd);
}

XMSG XMSG::decode(const std::uint8_t* p) {
    XMSG x;
    std::memcpy(x.raw.data(), p, kSize);
    x.attr = getU32(p);
    x.date_written = {getU16(p + 164), getU16(p + 166)};
    x.date_arrived = {getU16(p + 168), getU16(p + 170)};
    x.umsgid = getU32(p + 214);
    return x;
}

// The names and the subject exist only in raw, so a change to them must be made there, while attr,
// dates and umsgid must be changed in their fields.
void XMSG::encode(std::uint8_t* p) const {
    std::memcpy(p, raw.data(), kSize);
    putU32(p, attr);
    putU16(p + 164, date_written.date);
    putU16(p + 166, date_written.time);
    putU16(p + 168, date_arrived.date);
    putU16(p + 170, date_arrived.time);
    putU32(p + 214, umsgid);
}

SQIDX SQIDX::decode(const std::uint8_t* p) {
    return SQIDX{getU32(p), getU32(p + 4), getU32(p + 8)};
}

void SQIDX::encode(std::uint8_t* p) const {
    putU32(p, ofs);
    putU32(p + 4, umsgid);
    putU32(p + 8, hash);
}

// Each byte shifts the sum left by four bits and is added: "Ab" gives 0x61, then 0x610 + 0x62 =
// 0x672.
std::uint32_t SquishHash(const std::uint8_t* name, std::size_t maxLen) {
    std::uint32_t h = 0;
    for (std::size_t i = 0; i < maxLen && name[i] != 0; ++i) {
        std::uint32_t c = name[i];
        if (c >= 0x41 && c <= 0x5A) c += 0x20;  // ASCII only: index hashes fold nothing else
        h = (h << 4) + c;
        // The top four bits are folded into bits 4-7 before the next shift pushes them out.
        const std::uint32_t g = h & 0xF0000000u;
        if (g != 0) {
            h |= g >> 24;
            h |= g;
        }
    }
    return h & 0x7FFFFFFFu;
}

// With no length limit, name must end with a NUL.
std::uint32_t SquishHash(const char* name) {
    return SquishHash(reinterpret_cast<const std::uint8_t*>(name), static_cast<std::size_t>(-1));
}

std::string hexOffset(std::uint64_t off) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(off));
    return buf;
}

}  // namespace squish
