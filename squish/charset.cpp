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

// One replacement per byte that starts no well-formed sequence, as the
// converter replaces the bytes it refuses.
std::string replaceIllFormed(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t len = Utf8SequenceAt(p, i, s.size()); len > 0) {
            out.append(s.data() + i, len);
            i += len;
        } else {
            appendReplacement(out);
            ++i;
        }
    }
    return out;
}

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

// Code pages of one byte per character whose converters keep no state
// between bytes: each byte decodes alone, so a table of the 256 values gives
// what the converter gives.  Not among them: code pages that compose a base
// letter with the accent behind it (CP1255, CP1258) and those of several
// bytes per character.
bool singleByteWithoutState(const std::string& name) {
    static const char* const kNames[] = {
        "ASCII",  "MACINTOSH", "KOI8-R", "KOI8-U", "CP437",  "CP737",  "CP775",  "CP850",
        "CP852",  "CP855",     "CP857",  "CP858",  "CP860",  "CP861",  "CP862",  "CP863",
        "CP864",  "CP865",     "CP866",  "CP869",  "CP874",  "CP1250", "CP1251", "CP1252",
        "CP1253", "CP1254",    "CP1256", "CP1257",
    };
    for (const char* n : kNames)
        if (name == n) return true;
    return startsWith(name, "ISO-8859-") || startsWith(name, "ISO646-");
}

}  // namespace

// Up to the longest header field (the subject's 72 bytes) decoded on the
// stack.
constexpr std::size_t kShortField = 80;

struct TextDecoder::ByteTable {
    std::uint8_t len[256];
    char utf8[256][4];
    bool asciiAsIs = false;  // bytes below 0x80 decode to themselves, as in nearly every code page
};

namespace {

// The table of cd's charset, or null when some byte does not decode alone
// to at most four bytes (then the converter is used as before).
std::unique_ptr<TextDecoder::ByteTable> buildTable(iconv_t cd) {
    auto t = std::make_unique<TextDecoder::ByteTable>();
    for (int b = 0; b < 256; ++b) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(b);
        char* ip = &in;
        std::size_t inLeft = 1;
        char out[16];
        char* op = out;
        std::size_t outLeft = sizeof out;
        const std::size_t r = iconv(cd, &ip, &inLeft, &op, &outLeft);
        const int err = errno;
        std::size_t n = static_cast<std::size_t>(op - out);
        if (r == static_cast<std::size_t>(-1)) {
            // A byte the charset does not define: one replacement, as decode
            // gives it.  Any other failure: not a charset for a table.
            if (err != EILSEQ || n != 0) return nullptr;
            std::memcpy(out, "\xEF\xBF\xBD", 3);
            n = 3;
        } else {
            char* fp = op;
            std::size_t fLeft = outLeft;
            iconv(cd, nullptr, nullptr, &fp, &fLeft);
            if (fp != op || inLeft != 0) return nullptr;  // state left behind
        }
        if (n == 0 || n > 4) return nullptr;
        t->len[b] = static_cast<std::uint8_t>(n);
        std::memcpy(t->utf8[b], out, n);
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    t->asciiAsIs = true;
    for (int b = 0; b < 0x80; ++b)
        if (t->len[b] != 1 || static_cast<unsigned char>(t->utf8[b][0]) != b) t->asciiAsIs = false;
    return t;
}

}  // namespace

std::string FindCharsetKludge(const std::uint8_t* ctl, std::size_t len) {
    return std::string(CharsetKludgeName(ctl, len));
}

std::string_view CharsetKludgeName(const std::uint8_t* ctl, std::size_t len) {
    // Kludges start with 0x01: found by the library's search rather than
    // byte by byte, for every mail of a listing.
    for (const void* hit = len ? std::memchr(ctl, 0x01, len) : nullptr; hit;) {
        const std::size_t i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - ctl);
        hit = i + 1 < len ? std::memchr(ctl + i + 1, 0x01, len - i - 1) : nullptr;
        std::size_t p = i + 1;
        // Both names begin with C: most kludges are passed by their first byte.
        if (p >= len || (ctl[p] != 'C' && ctl[p] != 'c')) continue;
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
        if (p > start) return std::string_view(reinterpret_cast<const char*>(ctl + start), p - start);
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
            if (singleByteWithoutState(name)) table_ = buildTable(cd);
            return;
        }
    }
    charset_ = "ISO-8859-1";
}

TextDecoder::~TextDecoder() {
    if (cd_) iconv_close(static_cast<iconv_t>(cd_));
}

TextDecoder::TextDecoder(TextDecoder&& other) noexcept
    : cd_(std::exchange(other.cd_, nullptr)),
      charset_(std::move(other.charset_)),
      table_(std::move(other.table_)) {}

TextDecoder& TextDecoder::operator=(TextDecoder&& other) noexcept {
    if (this != &other) {
        if (cd_) iconv_close(static_cast<iconv_t>(cd_));
        cd_ = std::exchange(other.cd_, nullptr);
        charset_ = std::move(other.charset_);
        table_ = std::move(other.table_);
    }
    return *this;
}

std::size_t TextDecoder::decodeByTable(const std::uint8_t* p, std::size_t n, char* out) const {
    const ByteTable& t = *table_;
    char* o = out;
    std::size_t i = 0;
    if (t.asciiAsIs) {
        // Names and subjects are mostly ASCII: eight bytes at a time while
        // they are.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ull) break;
            std::memcpy(o, &w, 8);
            o += 8;
            i += 8;
        }
    }
    // Four bytes are copied for each, only its own length kept: the last
    // ones one by one so that nothing is written past 4 * n.
    for (; i + 1 < n; ++i) {
        const std::uint8_t b = p[i];
        std::memcpy(o, t.utf8[b], 4);
        o += t.len[b];
    }
    if (i < n) {
        const std::uint8_t b = p[i];
        std::memcpy(o, t.utf8[b], t.len[b]);
        o += t.len[b];
    }
    return static_cast<std::size_t>(o - out);
}

std::string TextDecoder::decode(const std::uint8_t* p, std::size_t n) {
    if (!table_) return decodeByConverter(p, n);
    if (n <= kShortField) {
        // A header field: one pass into a buffer on the stack, then one
        // copy into its string, rather than a pass to size it and a zeroed
        // string written over.
        char buf[kShortField * 4];
        return std::string(buf, decodeByTable(p, n, buf));
    }
    const ByteTable& t = *table_;
    std::size_t size = 0;
    for (std::size_t i = 0; i < n; ++i) size += t.len[p[i]];
    std::string out(size, '\0');
    char* o = out.data();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = p[i];
        if (t.len[b] == 1) {
            *o++ = t.utf8[b][0];
        } else {
            std::memcpy(o, t.utf8[b], t.len[b]);
            o += t.len[b];
        }
    }
    return out;
}

std::string TextDecoder::decodeByConverter(const std::uint8_t* p, std::size_t n) {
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
    // The converter passes some ill-formed UTF-8 through (code points past
    // U+10FFFF): what leaves here is UTF-8, whatever the bytes were.
    if (!IsValidUtf8(out)) out = replaceIllFormed(out);
    return out;
}

TextDecoder DecoderForControl(const std::uint8_t* ctl, std::size_t len) {
    return TextDecoder(IconvCharsetName(FindCharsetKludge(ctl, len)));
}

TextDecoder& DecoderCache::forControl(const std::uint8_t* ctl, std::size_t len) {
    return forKludgeName(CharsetKludgeName(ctl, len));
}

TextDecoder& DecoderCache::forKludgeName(std::string_view fidoName) {
    // A listing asks for every mail, and an area mostly writes two or three
    // names: those asked for last are compared first, without a lookup.
    for (const Recent& r : recent_)
        if (r.decoder && r.name == fidoName) return *r.decoder;
    const std::string key(fidoName);
    TextDecoder* held = nullptr;
    if (auto it = byName_.find(key); it != byName_.end()) {
        held = it->second.get();
    } else {
        auto decoder = std::make_unique<TextDecoder>(IconvCharsetName(fidoName));
        if (byName_.size() >= kMaxHeld) {
            // Past the cap a name gets a converter of its own for this message.
            spare_ = std::move(decoder);
            return *spare_;
        }
        held = byName_.emplace(key, std::move(decoder)).first->second.get();
    }
    Recent& r = recent_[nextRecent_];
    nextRecent_ = (nextRecent_ + 1) % kRecent;
    r.name = key;
    r.decoder = held;
    return *held;
}

bool IsValidUtf8(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight bytes at a time while they are all ASCII, as most are.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        std::uint8_t c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = Utf8SequenceAt(s, i, n);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

}  // namespace squish
