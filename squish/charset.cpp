// SPDX-License-Identifier: GPL-3.0-or-later
#include "squish/charset.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace squish {

namespace {

iconv_t openToUtf8(const std::string& from) {
    return iconv_open("UTF-8", from.c_str());
}

bool iconvKnows(const std::string& name) {
    iconv_t cd = openToUtf8(name);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    iconv_close(cd);
    return true;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// Names FidoNet software writes that iconv spells differently.
struct Alias {
    const char* fido;
    const char* iconv;
};
constexpr Alias kAliases[] = {
    {"IBMPC", "CP437"},       {"PC-8", "CP437"},         {"PC8", "CP437"},
    {"+7_FIDO", "CP866"},     {"+7", "CP866"},           {"ALT", "CP866"},
    {"LATIN-1", "ISO-8859-1"}, {"LATIN1", "ISO-8859-1"}, {"LATIN-2", "ISO-8859-2"},
    {"LATIN2", "ISO-8859-2"}, {"LATIN-9", "ISO-8859-15"}, {"LATIN9", "ISO-8859-15"},
    {"KOI8", "KOI8-R"},       {"KOI8R", "KOI8-R"},       {"KOI8-R", "KOI8-R"},
    {"KOI8U", "KOI8-U"},      {"KOI8-U", "KOI8-U"},      {"UTF-8", "UTF-8"},
    {"UTF8", "UTF-8"},        {"ASCII", "ASCII"},        {"US-ASCII", "ASCII"},
    {"MAC", "MACINTOSH"},     {"MACINTOSH", "MACINTOSH"},
    // The seven-bit national sets of level 1.
    {"GERMAN", "ISO646-DE"},  {"FRENCH", "ISO646-FR"},   {"CANADIAN", "ISO646-CA"},
    {"FINNISH", "ISO646-FI"}, {"ITALIAN", "ISO646-IT"},  {"NORWEG", "ISO646-NO"},
    {"PORTU", "ISO646-PT"},   {"SPANISH", "ISO646-ES"},  {"SWEDISH", "ISO646-SE"},
    {"UK", "ISO646-GB"},
};

// Maps the name to an iconv spelling without asking iconv; "" when the name
// has no form we accept.  Only names from a fixed vocabulary reach iconv:
// the kludge is outside input.
std::string candidate(std::string_view name) {
    std::string n;
    for (char c : name) n.push_back(upper(c));
    for (const Alias& a : kAliases)
        if (n == a.fido) return a.iconv;
    std::string_view v(n);
    if (startsWith(v, "CP") && allDigits(v.substr(2)) && v.size() <= 7) return n;
    if (startsWith(v, "IBM") && allDigits(v.substr(3)) && v.size() <= 8)
        return "CP" + std::string(v.substr(3));
    for (std::string_view win : {std::string_view("WINDOWS-"), std::string_view("WIN")}) {
        if (startsWith(v, win) && allDigits(v.substr(win.size())) && v.size() <= win.size() + 4)
            return "CP" + std::string(v.substr(win.size()));
    }
    for (std::string_view iso : {std::string_view("ISO-8859-"), std::string_view("ISO8859-"),
                                 std::string_view("ISO_8859-")}) {
        if (startsWith(v, iso) && allDigits(v.substr(iso.size())) && v.size() <= iso.size() + 2)
            return "ISO-8859-" + std::string(v.substr(iso.size()));
    }
    return {};
}

bool isKludgeNameChar(std::uint8_t c) {
    return c != 0x00 && c != 0x01 && c != '\r' && c != '\n' && c != ' ' && c != '\t';
}

bool matchesIgnoringCase(const std::uint8_t* p, std::size_t avail, std::string_view word) {
    if (avail < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (upper(static_cast<char>(p[i])) != word[i]) return false;
    return true;
}

void appendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }

// Last resort when the system has no converters at all: ISO-8859-1 maps each
// byte to the code point of the same value.
void appendLatin1(std::string& out, const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t c = p[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
}

}  // namespace

std::string FindCharsetKludge(const std::uint8_t* ctl, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) {
        if (ctl[i] != 0x01) continue;
        std::size_t p = i + 1;
        std::size_t avail = len - p;
        std::size_t skip = 0;
        if (matchesIgnoringCase(ctl + p, avail, "CHRS:"))
            skip = 5;
        else if (matchesIgnoringCase(ctl + p, avail, "CHARSET:"))
            skip = 8;
        else
            continue;
        p += skip;
        while (p < len && (ctl[p] == ' ' || ctl[p] == '\t')) ++p;
        std::size_t start = p;
        while (p < len && isKludgeNameChar(ctl[p])) ++p;
        if (p > start) return std::string(reinterpret_cast<const char*>(ctl + start), p - start);
    }
    return {};
}

std::string IconvCharsetName(std::string_view fidoName) {
    std::string name = candidate(fidoName);
    if (name.empty() || !iconvKnows(name)) return {};
    return name;
}

TextDecoder::TextDecoder(const std::string& iconvName) {
    for (const std::string& name : {iconvName, std::string(kDefaultCharset), std::string("ISO-8859-1")}) {
        if (name.empty()) continue;
        iconv_t cd = openToUtf8(name);
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            cd_ = cd;
            charset_ = name;
            return;
        }
    }
    charset_ = "ISO-8859-1";
}

TextDecoder::~TextDecoder() {
    if (cd_) iconv_close(static_cast<iconv_t>(cd_));
}

TextDecoder::TextDecoder(TextDecoder&& other) noexcept
    : cd_(std::exchange(other.cd_, nullptr)), charset_(std::move(other.charset_)) {}

TextDecoder& TextDecoder::operator=(TextDecoder&& other) noexcept {
    if (this != &other) {
        if (cd_) iconv_close(static_cast<iconv_t>(cd_));
        cd_ = std::exchange(other.cd_, nullptr);
        charset_ = std::move(other.charset_);
    }
    return *this;
}

std::string TextDecoder::decode(const std::uint8_t* p, std::size_t n) {
    std::string out;
    if (!cd_) {
        appendLatin1(out, p, n);
        return out;
    }
    iconv_t cd = static_cast<iconv_t>(cd_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);

    char* in = const_cast<char*>(reinterpret_cast<const char*>(p));
    std::size_t inLeft = n;
    char buf[4096];
    while (inLeft > 0) {
        char* o = buf;
        std::size_t oLeft = sizeof buf;
        std::size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        int err = errno;
        out.append(buf, static_cast<std::size_t>(o - buf));
        if (r != static_cast<std::size_t>(-1)) break;
        if (err == E2BIG) continue;
        // EILSEQ, or EINVAL for a sequence cut off by the end: one
        // replacement per byte that cannot start a character.
        appendReplacement(out);
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* o = buf;
    std::size_t oLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &o, &oLeft);
    out.append(buf, static_cast<std::size_t>(o - buf));
    return out;
}

TextDecoder DecoderForControl(const std::uint8_t* ctl, std::size_t len) {
    return TextDecoder(IconvCharsetName(FindCharsetKludge(ctl, len)));
}

TextDecoder& DecoderCache::forControl(const std::uint8_t* ctl, std::size_t len) {
    return forKludgeName(FindCharsetKludge(ctl, len));
}

TextDecoder& DecoderCache::forKludgeName(std::string_view fidoName) {
    const std::string key(fidoName);
    if (auto it = byName_.find(key); it != byName_.end()) return *it->second;
    auto decoder = std::make_unique<TextDecoder>(IconvCharsetName(fidoName));
    if (byName_.size() >= kMaxHeld) {
        // Past the cap a name gets a converter of its own for this message.
        spare_ = std::move(decoder);
        return *spare_;
    }
    return *byName_.emplace(key, std::move(decoder)).first->second;
}

bool IsValidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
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
            return false;
        }
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

}  // namespace squish
