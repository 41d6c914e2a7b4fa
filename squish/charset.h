// SPDX-License-Identifier: GPL-3.0-or-later
// Character sets of echomail: the CHRS kludge names the 8-bit code page a
// message was written in; everything shown to the user is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <string_view>

namespace squish {

// What messages without (or with an unknown) CHRS kludge are taken to be:
// the code page of the DOS-era mail readers most bases were fed by.
inline constexpr const char* kDefaultCharset = "CP850";

// The charset name a message declares in its CHRS (or older CHARSET) kludge,
// as written ("CP866" for "\x01CHRS: CP866 2"), or "" when it declares none.
// ctl is the control information: kludge lines introduced by 0x01, with or
// without NUL or CR between them.
std::string FindCharsetKludge(const std::uint8_t* ctl, std::size_t len);
// The same as a view into ctl.
std::string_view CharsetKludgeName(const std::uint8_t* ctl, std::size_t len);

// The iconv name of a charset name as used in FidoNet ("IBMPC" -> "CP437",
// "LATIN-1" -> "ISO-8859-1"), or "" when the name is not one we know or the
// system's iconv cannot convert from it.
std::string IconvCharsetName(std::string_view fidoName);

// Converts 8-bit text of one charset to UTF-8.  Bytes that are invalid in
// that charset come out as U+FFFD; decoding never fails.  One object is not
// safe for use by several threads at once (iconv keeps state).
class TextDecoder {
public:
    // iconvName as IconvCharsetName gives it; an empty or unusable name
    // falls back to kDefaultCharset.
    explicit TextDecoder(const std::string& iconvName = kDefaultCharset);
    ~TextDecoder();
    TextDecoder(TextDecoder&& other) noexcept;
    TextDecoder& operator=(TextDecoder&& other) noexcept;
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // The iconv name actually in use.
    const std::string& charset() const { return charset_; }

    std::string decode(const std::uint8_t* p, std::size_t n);
    std::string decode(std::string_view text) {
        return decode(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }

    // Whether decode works from a table of the 256 byte values instead of
    // calling the converter (code pages of one byte per character without
    // state); the result is the same either way.
    bool usesTable() const { return table_ != nullptr; }
    // With usesTable(): decodes n bytes into out, which has room for
    // 4 * n bytes, and returns the number written.
    std::size_t decodeByTable(const std::uint8_t* p, std::size_t n, char* out) const;
    // The same through the converter, whatever the charset: for tests that
    // compare the two.
    std::string decodeByConverter(const std::uint8_t* p, std::size_t n);

    struct ByteTable;

private:
    void* cd_ = nullptr;  // iconv_t; null only when even the fallbacks are missing
    std::string charset_;
    std::unique_ptr<ByteTable> table_;
};

// The decoder for a message with this control information: its CHRS
// charset when known, otherwise kDefaultCharset.
TextDecoder DecoderForControl(const std::uint8_t* ctl, std::size_t len);

// One converter per charset, opened on first use and held until the cache
// goes: a job that decodes many messages opens each charset once instead of
// once per message (opening and closing a converter loads and unloads its
// module).  Not safe for use by several threads at once.
class DecoderCache {
public:
    // The decoder for a message with this control information.
    TextDecoder& forControl(const std::uint8_t* ctl, std::size_t len);
    // The decoder for a charset name as a CHRS kludge writes it ("" or an
    // unknown name: kDefaultCharset).
    TextDecoder& forKludgeName(std::string_view fidoName);

private:
    static constexpr std::size_t kMaxHeld = 32;  // distinct charsets are few; a damaged base may name many
    std::unordered_map<std::string, std::unique_ptr<TextDecoder>> byName_;  // by kludge name as written
    std::unique_ptr<TextDecoder> spare_;
    struct Recent {
        std::string name;
        TextDecoder* decoder = nullptr;  // one of byName_'s
    };
    static constexpr std::size_t kRecent = 4;
    Recent recent_[kRecent];
    std::size_t nextRecent_ = 0;
};

// Length of the well-formed UTF-8 sequence at p[i] (i < n), 0 when there is
// none: no overlong forms, surrogates or code points above U+10FFFF.
// Inline: the JSON writer asks it for every non-ASCII character.
inline std::size_t Utf8SequenceAt(const unsigned char* p, std::size_t i, std::size_t n) {
    const unsigned char c = p[i];
    if (c < 0x80) return 1;
    std::size_t len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (n - i < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((p[i + k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

// True when text is well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view text);

}  // namespace squish
