// SPDX-License-Identifier: GPL-3.0-or-later
// The four records of a Squish base, decoded field by field from
// little-endian bytes.  Every record keeps the bytes it was read from, so a
// writer puts back exactly what it found apart from the fields it changes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace squish {

// The bytes of a stored text up to its NUL, at most size of them.
inline std::string_view UpToNul(const std::uint8_t* p, std::size_t size) {
    const void* nul = std::memchr(p, 0, size);
    return {reinterpret_cast<const char*>(p),
            nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : size};
}

inline std::uint16_t getU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t getU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void putU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline constexpr std::uint32_t kFrameId = 0xAFAE4453u;
inline constexpr std::uint16_t kFrameMessage = 0;
inline constexpr std::uint16_t kFrameFree = 1;
inline constexpr std::uint32_t kAttrUid = 0x00020000u;  // umsgid field is valid

// Base header, 256 bytes at offset 0 of the data file.
struct SQBASE {
    static constexpr std::size_t kSize = 256;
    std::array<std::uint8_t, kSize> raw{};
    std::uint32_t num_msg = 0;
    std::uint32_t high_msg = 0;
    std::uint32_t skip_msg = 0;
    std::uint32_t high_water = 0;
    std::uint32_t uid = 0;
    std::uint32_t begin_frame = 0;
    std::uint32_t last_frame = 0;
    std::uint32_t free_frame = 0;
    std::uint32_t last_free_frame = 0;
    std::uint32_t end_frame = 0;
    std::uint32_t max_msg = 0;

    static SQBASE decode(const std::uint8_t* p);
    void encode(std::uint8_t* p) const;  // kSize bytes
};

// Frame header, 28 bytes at a frame's offset.
struct SQHDR {
    static constexpr std::size_t kSize = 28;
    std::uint32_t id = 0;
    std::uint32_t next_frame = 0;
    std::uint32_t prev_frame = 0;
    std::uint32_t frame_length = 0;
    std::uint32_t msg_length = 0;
    std::uint32_t clen = 0;
    std::uint16_t frame_type = 0;
    std::uint16_t rsvd = 0;

    static SQHDR decode(const std::uint8_t* p);
    void encode(std::uint8_t* p) const;
};

// DOS date and time words.
struct DosStamp {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

// Message header, 238 bytes at the start of a frame's data area.
struct XMSG {
    static constexpr std::size_t kSize = 238;
    static constexpr std::size_t kFromOfs = 4, kToOfs = 40, kSubjOfs = 76;
    static constexpr std::size_t kNameLen = 36, kSubjLen = 72;
    std::array<std::uint8_t, kSize> raw{};
    std::uint32_t attr = 0;
    DosStamp date_written;
    DosStamp date_arrived;
    std::uint32_t umsgid = 0;

    static XMSG decode(const std::uint8_t* p);
    void encode(std::uint8_t* p) const;
    const std::uint8_t* from() const { return raw.data() + kFromOfs; }
    const std::uint8_t* to() const { return raw.data() + kToOfs; }
    const std::uint8_t* subj() const { return raw.data() + kSubjOfs; }
};

// Index record, 12 bytes per message in the index file.
struct SQIDX {
    static constexpr std::size_t kSize = 12;
    std::uint32_t ofs = 0;
    std::uint32_t umsgid = 0;
    std::uint32_t hash = 0;

    static SQIDX decode(const std::uint8_t* p);
    void encode(std::uint8_t* p) const;
};

// Hash of the index over a recipient name up to its NUL (at most maxLen
// bytes are looked at).  Bit 31 is always 0.
std::uint32_t SquishHash(const std::uint8_t* name, std::size_t maxLen);
std::uint32_t SquishHash(const char* name);

}  // namespace squish
