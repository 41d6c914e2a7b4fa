// SPDX-License-Identifier: GPL-3.0-or-later
#include "squish/catalogue.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "platform/threads.h"
#include "squish/chain.h"
#include "squish/charset.h"
#include "squish/mail.h"
#include "squish/readahead.h"

namespace squish {

namespace {

constexpr std::size_t kCtl = XMSG::kSize;  // control information starts behind the XMSG

std::size_t findByte(const std::uint8_t* d, std::size_t from, std::size_t to, std::uint8_t b) {
    if (from >= to) return to;
    const void* p = std::memchr(d + from, b, to - from);
    return p ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(p) - d) : to;
}

bool startsWith(const std::uint8_t* d, std::size_t pos, std::size_t end, const char* s) {
    const std::size_t n = std::strlen(s);
    return pos + n <= end && std::memcmp(d + pos, s, n) == 0;
}

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }
bool isHex(std::uint8_t c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isWordByte(std::uint8_t c) { return c != ' ' && c != '\r' && c != 0x01 && c != 0; }

// A tiny cursor for the kludge grammar; every step stays below end.
struct Cursor {
    const std::uint8_t* d;
    std::size_t pos, end;
    bool blanks() {
        const std::size_t s = pos;
        while (pos < end && d[pos] == ' ') ++pos;
        return pos > s;
    }
    bool blank() {
        if (pos < end && d[pos] == ' ') { ++pos; return true; }
        return false;
    }
    bool word() {
        const std::size_t s = pos;
        while (pos < end && isWordByte(d[pos])) ++pos;
        return pos > s;
    }
    bool digits(std::size_t exact = 0) {
        const std::size_t s = pos;
        while (pos < end && isDigit(d[pos]) && (exact == 0 || pos - s < exact)) ++pos;
        return exact ? pos - s == exact : pos > s;
    }
    bool hex(std::size_t exact) {
        const std::size_t s = pos;
        while (pos < end && isHex(d[pos]) && pos - s < exact) ++pos;
        return pos - s == exact;
    }
    bool ch(char c) {
        if (pos < end && d[pos] == static_cast<std::uint8_t>(c)) { ++pos; return true; }
        return false;
    }
    // zone:net/node with an optional .point
    bool address() {
        if (!digits() || !ch(':') || !digits() || !ch('/') || !digits()) return false;
        if (pos + 1 < end && d[pos] == '.' && isDigit(d[pos + 1])) { ++pos; digits(); }
        return true;
    }
};

constexpr std::size_t kUndecided = SIZE_MAX;

// Where the kludge that starts with 0x01 at s ends by its own grammar of
// fixed form, when the text is glued to it; kUndecided for a kludge whose
// value is free text or whose grammar is not known.
std::size_t fixedKludgeEnd(const std::uint8_t* d, std::size_t s, std::size_t end) {
    Cursor c{d, s + 1, end};
    auto name = [&](const char* n) {
        if (startsWith(d, c.pos, end, n)) { c.pos += std::strlen(n); return true; }
        return false;
    };
    if (name("TZUTC:")) {
        c.blanks();
        c.ch('-');
        if (c.digits(4)) return c.pos;
    } else if (name("CHRS:") || name("CHARSET:")) {
        c.blanks();
        if (c.word() && c.blank() && c.digits(1)) return c.pos;
    } else if (name("MSGID:") || name("REPLY:")) {
        c.blanks();
        if (c.word() && c.blank() && c.hex(8)) return c.pos;
    } else if (name("INTL")) {
        c.blanks();
        if (c.address() && c.blank() && c.address()) return c.pos;
    } else if (name("FMPT") || name("TOPT")) {
        c.blanks();
        if (c.digits()) return c.pos;
    }
    return kUndecided;
}

bool isLower(std::uint8_t c) { return c >= 'a' && c <= 'z'; }
bool isUpper(std::uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool isAlnum(std::uint8_t c) { return isDigit(c) || isLower(c) || isUpper(c); }
bool isVersionByte(std::uint8_t c) {
    return isAlnum(c) || c == '.' || c == '-' || c == '+' || c == '_';
}
// Bytes that open a line of text but never stand in a product id: quotes,
// emphasis, rulers, brackets.  Punctuation that follows digits within a
// sentence (":", ",", ")") is not among them.
bool opensText(std::uint8_t c) {
    return c >= 0x80 || (c != 0 && std::strchr("\"'*=[(<>#@{|~`", c) != nullptr);
}

// The token of a version or build that starts at pos, and what stops it.
struct Token {
    enum Stop { Text, End, Blank, Unsure } stop = Unsure;
    std::size_t end = 0;
    bool digit = false;
    bool lowerAfterDigit = false;  // "1.0b" - or a text in small letters glued on
};

Token scanToken(const std::uint8_t* d, std::size_t pos, std::size_t end) {
    Token t;
    std::size_t p = pos;
    for (; p < end && isVersionByte(d[p]); ++p) {
        if (p > pos && isDigit(d[p - 1])) {
            // A capital straight after a digit of a version begins the text.
            if (isUpper(d[p])) {
                t.end = p;
                t.stop = Token::Text;
                return t;
            }
            if (isLower(d[p])) t.lowerAfterDigit = true;
        }
        if (isDigit(d[p])) t.digit = true;
    }
    t.end = p;
    if (p >= end) t.stop = Token::End;
    else if (d[p] == ' ') t.stop = Token::Blank;
    else if (opensText(d[p])) t.stop = Token::Text;
    else t.stop = Token::Unsure;
    return t;
}

bool validDate(int m, int day) { return m >= 1 && m <= 12 && day >= 1 && day <= 31; }

// "YYYY-MM-DD", "YYYYMMDD" or the older "DD-MM-YYYY" at pos: its length,
// or 0.
std::size_t dateAt(const std::uint8_t* d, std::size_t pos, std::size_t end) {
    auto num = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (at + i >= end || !isDigit(d[at + i])) return -1;
            v = v * 10 + (d[at + i] - '0');
        }
        return v;
    };
    if (num(pos, 4) >= 0 && pos + 4 < end && d[pos + 4] == '-' && pos + 7 < end && d[pos + 7] == '-' &&
        validDate(num(pos + 5, 2), num(pos + 8, 2)))
        return 10;
    if (num(pos + 6, 4) >= 0 && pos + 2 < end && d[pos + 2] == '-' && pos + 5 < end && d[pos + 5] == '-' &&
        validDate(num(pos + 3, 2), num(pos, 2)))
        return 10;
    if (num(pos, 4) >= 0 && validDate(num(pos + 4, 2), num(pos + 6, 2))) {
        // A longer run of digits is a number, not a date followed by text.
        if (pos + 8 < end && isDigit(d[pos + 8])) return 0;
        return 8;
    }
    return 0;
}

// A product id, "name[/platform] version [date or build]": where it ends
// when the text is glued to it, or kUndecided.
std::size_t productIdEnd(const std::uint8_t* d, std::size_t s, std::size_t end) {
    Cursor c{d, s + 1, end};
    if (startsWith(d, c.pos, end, "PID:") || startsWith(d, c.pos, end, "TID:")) c.pos += 4;
    else return kUndecided;
    c.blanks();
    // The name: up to three words before the first one that begins with a
    // digit, the version.
    int words = 0;
    while (c.pos < end && !isDigit(d[c.pos])) {
        if (words == 3 || !c.word() || !c.blank()) return kUndecided;
        ++words;
    }
    if (words == 0 || c.pos >= end) return kUndecided;
    auto decided = [](const Token& t) {
        if (t.lowerAfterDigit) return kUndecided;
        if (t.stop == Token::Text || t.stop == Token::End) return t.end;
        return kUndecided;
    };
    const Token version = scanToken(d, c.pos, end);
    if (version.stop != Token::Blank) return decided(version);
    const std::size_t next = version.end + 1;
    if (const std::size_t n = dateAt(d, next, end)) return next + n;
    const Token build = scanToken(d, next, end);
    if (!build.digit) return kUndecided;
    return decided(build);
}

// Whether the byte at p (behind a learned value) looks like more of the same
// value rather than the first byte of a text.
bool continuesValue(const std::uint8_t* d, std::size_t p, std::size_t end) {
    if (p >= end) return false;
    const std::uint8_t prev = d[p - 1], next = d[p];
    if (isDigit(prev) && isDigit(next)) return true;
    if (isAlnum(prev) && isLower(next)) return true;
    return (next == '.' || next == '-' || next == '+' || next == '_' || next == '/') && p + 1 < end &&
           isAlnum(d[p + 1]);
}

// nul: the first NUL at or behind the control information's start (len: none).
std::uint32_t measureControl(const std::uint8_t* d, std::size_t len, const LearnedKludges* learned,
                             Measure& m, std::size_t nul) {
    if (len <= kCtl) return 0;
    if (d[kCtl] == 0x00) {
        std::size_t p = kCtl;
        while (p < len && d[p] == 0) ++p;
        return static_cast<std::uint32_t>(p - kCtl);
    }
    if (d[kCtl] != 0x01) return 0;
    const std::size_t cr = findByte(d, kCtl, len, '\r');
    if (nul < len && nul < cr) return static_cast<std::uint32_t>(nul - kCtl + 1);
    // Stored without its NUL: the kludges run up to the first CR (or the
    // end), and the last one ends where its value ends.
    const std::size_t end = std::min(cr, nul);
    // The last kludge: the last 0x01 before the end (the first is at kCtl).
    const void* lastMark = ::memrchr(d + kCtl, 0x01, end - kCtl);
    const std::size_t last =
        lastMark ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(lastMark) - d) : kCtl;
    const KludgeEnd k = LastKludgeEnd(d, last, end, learned);
    m.splitUncertain = k.uncertain;
    m.wantsLearned = k.wantsLearned;
    return static_cast<std::uint32_t>(k.end - kCtl);
}

std::size_t lineEnd(const std::uint8_t* d, std::size_t pos, std::size_t len) {
    const std::size_t cr = findByte(d, pos, len, '\r');
    return cr < len ? cr + 1 : len;
}

// Past the SEEN-BY and PATH lines that follow the origin line ending at pos.
std::size_t pastTrailer(const std::uint8_t* d, std::size_t pos, std::size_t len, bool* any) {
    bool inPath = false;
    *any = false;
    std::size_t prev = pos, prevEnd = pos;
    while (pos < len) {
        if (!inPath && startsWith(d, pos, len, "SEEN-BY:")) {
        } else if (startsWith(d, pos, len, "\x01PATH:")) {
            inPath = true;
        } else {
            break;
        }
        const std::size_t end = lineEnd(d, pos, len);
        // No system writes the same line twice in a row: a copy of the
        // last one is an older message's, left behind in the frame.
        if (*any && end - pos == prevEnd - prev && std::memcmp(d + pos, d + prev, end - pos) == 0) break;
        *any = true;
        prev = pos;
        prevEnd = end;
        pos = end;
    }
    return pos;
}

// A network address as the tosser compares it: zone, net, node and point
// (a domain is left out).
struct FtnAddress {
    std::uint16_t zone = 0, net = 0, node = 0, point = 0;
    bool operator==(const FtnAddress&) const = default;
};

// "zone:net/node[.point][@domain]" from d[pos] on, up to end; zone, net and
// node are required.
bool parseAddress(const std::uint8_t* d, std::size_t pos, std::size_t end, FtnAddress& a) {
    auto number = [&](std::uint16_t& v) {
        std::uint32_t n = 0;
        const std::size_t s = pos;
        while (pos < end && isDigit(d[pos]) && pos - s < 5) n = n * 10 + (d[pos++] - '0');
        if (pos == s || n > 0xFFFF) return false;
        v = static_cast<std::uint16_t>(n);
        return true;
    };
    auto sign = [&](std::uint8_t c) {
        if (pos >= end || d[pos] != c) return false;
        ++pos;
        return true;
    };
    a = FtnAddress{};
    if (!number(a.zone) || !sign(':') || !number(a.net) || !sign('/') || !number(a.node)) return false;
    if (sign('.') && !number(a.point)) return false;
    return true;
}

bool isSpace(std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The address of the origin line whose " * Origin:" is at o, read as the
// tosser reads it: the line must end in ")" (trailing blanks aside), and the
// address runs from behind the "(" or blank before it.
bool originLineAddress(const std::uint8_t* d, std::size_t o, std::size_t len, FtnAddress& a) {
    const std::size_t from = o + 10;
    std::size_t e = findByte(d, from, len, '\r');
    if (const void* lf = e > from ? std::memchr(d + from, '\n', e - from) : nullptr)
        e = static_cast<std::size_t>(static_cast<const std::uint8_t*>(lf) - d);
    while (e > from && d[e - 1] == ' ') --e;
    if (e <= from || d[e - 1] != ')') return false;
    std::size_t b = e - 1;
    while (b > from && d[b - 1] != '(' && !isSpace(d[b - 1])) --b;
    if (b <= from || (d[b - 1] != '(' && d[b - 1] != ' ')) return false;
    return parseAddress(d, b, e - 1, a);
}

template <std::size_t N>
std::size_t lastOccurrence(const std::uint8_t* d, std::size_t from, std::size_t to,
                           const char (&needle)[N]) {
    // Anchored on the needle's second byte, which is rarer than its blank.
    constexpr std::size_t n = N - 1;
    static_assert(n >= 2);
    if (to < from + n) return to;
    const auto key = static_cast<int>(static_cast<unsigned char>(needle[1]));
    std::size_t end = to - n + 2;  // exclusive bound for the key's position
    while (end > from + 1) {
        const void* hit = ::memrchr(d + from + 1, key, end - from - 1);
        if (!hit) break;
        const std::size_t k = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - d);
        if (std::memcmp(d + k - 1, needle, n) == 0) return k - 1;
        end = k;
    }
    return to;
}

// What tells the message's own end from the slack of an older message
// behind it: the sender's address in its header, which the tosser takes
// from the last origin line of the text (else from the MSGID kludge).
class SenderCheck {
public:
    SenderCheck(const std::uint8_t* d, std::size_t len, std::size_t ctlEnd)
        : d_(d), ctlEnd_(std::min(ctlEnd, len)) {
        if (len < kCtl) return;
        stored_ = {getU16(d + 148), getU16(d + 150), getU16(d + 152), getU16(d + 154)};
        usable_ = stored_.zone != 0 || stored_.net != 0 || stored_.node != 0;
    }
    // An address is stored to check against.
    bool usable() const { return usable_; }
    // Whether the tosser would have stored this address for the text
    // [start, end).
    bool endsAt(std::size_t start, std::size_t end) {
        FtnAddress a;
        const std::size_t o = lastOccurrence(d_, start, end, " * Origin:");
        lastOrigin_ = o;
        if (o < end && originLineAddress(d_, o, end, a)) return a == stored_;
        return msgidIsStored();
    }
    // Where the last endsAt found the last " * Origin:" of its text (its
    // end when there is none).
    std::size_t lastOrigin() const { return lastOrigin_; }

private:
    // Read only when a text has no origin line to go by.
    bool msgidIsStored() {
        if (msgid_ == Msgid::Unread) {
            msgid_ = Msgid::Other;
            const std::size_t k = lastOccurrence(d_, kCtl, ctlEnd_, "\x01MSGID:");
            FtnAddress a;
            if (k < ctlEnd_) {
                std::size_t p = k + 7;
                while (p < ctlEnd_ && d_[p] == ' ') ++p;
                if (parseAddress(d_, p, ctlEnd_, a) && a == stored_) msgid_ = Msgid::Stored;
            }
        }
        return msgid_ == Msgid::Stored;
    }

    const std::uint8_t* d_;
    std::size_t ctlEnd_;
    bool usable_ = false;
    std::size_t lastOrigin_ = 0;
    FtnAddress stored_;
    enum class Msgid { Unread, Stored, Other } msgid_ = Msgid::Unread;
};

// Whether the line before the one that starts at p is a tear line ("---",
// alone or followed by a blank and a name), as a message's own origin line
// has above it.
bool behindTearLine(const std::uint8_t* d, std::size_t start, std::size_t p) {
    if (p < start + 4 || d[p - 1] != '\r') return false;
    std::size_t b = p - 1;
    while (b > start && d[b - 1] != '\r') --b;
    return startsWith(d, b, p - 1, "---") && (b + 3 == p - 1 || d[b + 3] == ' ');
}

// End of a text stored without its NUL.  Behind the message there may be
// slack left over from an older, longer message: the echomail message ends
// after the SEEN-BY and PATH lines that follow its origin line.  Where the
// header's sender address tells, the end is one that agrees with it: at the
// first origin line of the sender that has a tear line above it or SEEN-BY
// and PATH lines below it (and behind those); else behind the first SEEN-BY
// and PATH lines; else behind the first origin line of the sender.  Where
// the end was found by the sender's origin line, originAt is where the last
// " * Origin:" of the text starts (the end when it has none).
std::size_t textEndWithoutNul(const std::uint8_t* d, std::size_t start, std::size_t len,
                              std::size_t& originAt) {
    SenderCheck sender(d, len, start);
    static constexpr char kOrigin[] = " * Origin:";
    constexpr std::size_t kOriginLen = sizeof kOrigin - 1;
    constexpr std::size_t kNone = SIZE_MAX;
    std::size_t lastOrigin = kNone, firstWithTrailer = kNone, firstOfSender = kNone;
    // The lines that begin with an origin, in order, found by the origin's
    // second byte (rare in text) instead of one search per line.
    for (std::size_t k = findByte(d, start + 1, len, '*'); k < len; k = findByte(d, k + 1, len, '*')) {
        const std::size_t p = k - 1;
        if (p + kOriginLen > len || std::memcmp(d + p, kOrigin, kOriginLen) != 0) continue;
        if (p != start && d[p - 1] != '\r') continue;
        bool trailer = false;
        const std::size_t line = lineEnd(d, p, len);
        const std::size_t end = pastTrailer(d, line, len, &trailer);
        if (!sender.usable()) {
            // An origin line quoted in the text has no SEEN-BY or PATH lines
            // behind it; the real one has.
            if (trailer) return end;
        } else if (sender.endsAt(start, trailer ? end : line)) {
            if (trailer || behindTearLine(d, start, p)) {
                originAt = sender.lastOrigin();
                return trailer ? end : line;
            }
            if (firstOfSender == kNone) firstOfSender = line;
        } else if (trailer) {
            // Another's origin line with SEEN-BY and PATH lines below: an
            // older message's end in the slack, or this message's own where
            // its tosser stored another address.  Nothing behind it counts.
            firstWithTrailer = end;
            break;
        }
        lastOrigin = p;
    }
    if (sender.usable()) {
        // No origin line of the sender's own (one quoted in the text, or
        // within a line, may still have named it): its SEEN-BY and PATH
        // lines, when they agree.  Found by their "Y", rare in text.
        const std::size_t limit = firstWithTrailer == kNone ? len : firstWithTrailer;
        for (std::size_t k = findByte(d, start + 6, limit, 'Y'); k < limit; k = findByte(d, k + 1, limit, 'Y')) {
            const std::size_t p = k - 6;
            if (!startsWith(d, p, len, "SEEN-BY:") || (p != start && d[p - 1] != '\r')) continue;
            bool trailer = false;
            const std::size_t end = pastTrailer(d, p, len, &trailer);
            if (sender.endsAt(start, end)) {
                originAt = sender.lastOrigin();
                return end;
            }
            break;
        }
    }
    if (firstOfSender != kNone) return firstOfSender;
    if (firstWithTrailer != kNone) return firstWithTrailer;
    return lastOrigin != kNone ? lineEnd(d, lastOrigin, len) : len;
}

void copyName(char* dst, std::size_t dstSize, const std::uint8_t* src, std::size_t srcLen) {
    std::size_t n = 0;
    while (n < srcLen && n + 1 < dstSize && src[n] != 0) {
        dst[n] = static_cast<char>(src[n]);
        ++n;
    }
    dst[n] = '\0';
}

template <std::size_t N>
std::size_t firstOccurrence(const std::uint8_t* d, std::size_t from, std::size_t to,
                            const char (&needle)[N]) {
    constexpr std::size_t n = N - 1;
    for (std::size_t p = findByte(d, from, to, static_cast<std::uint8_t>(needle[0]));
         p + n <= to; p = findByte(d, p + 1, to, static_cast<std::uint8_t>(needle[0])))
        if (std::memcmp(d + p, needle, n) == 0) return p;
    return to;
}

}  // namespace

KludgeEnd LastKludgeEnd(const std::uint8_t* d, std::size_t s, std::size_t end,
                        const LearnedKludges* learned) {
    KludgeEnd k;
    if (const std::size_t e = fixedKludgeEnd(d, s, end); e != kUndecided) {
        k.end = e;
        return k;
    }
    // The area's own messages know best; then the grammar of product ids;
    // else the kludge runs to the first CR, as it always did, marked.
    k.wantsLearned = true;
    const std::size_t g = productIdEnd(d, s, end);
    const std::size_t n = learned ? learned->longestPrefix(d + s + 1, end - s - 1) : 0;
    if (n > 0) {
        const std::size_t l = s + 1 + n;
        // A learned value may be a shorter variant of this one (an older
        // version of the tool): the grammar may see further behind a blank
        // or where the value seems to go on.
        const bool goesOn = l < end && (d[l] == ' ' || continuesValue(d, l, end));
        if (g != kUndecided && (g == l || (goesOn && g > l))) {
            k.end = g;
            return k;
        }
        k.end = l;
        k.uncertain = g != kUndecided || (goesOn && d[l] != ' ');
        return k;
    }
    if (g != kUndecided) {
        k.end = g;
        return k;
    }
    k.end = end;
    k.uncertain = true;
    return k;
}

Measure MeasureDataArea(const std::uint8_t* data, std::size_t len, const LearnedKludges* learned) {
    Measure m;
    if (len <= kCtl) {
        m.usedLength = static_cast<std::uint32_t>(len);
        return m;
    }
    // One search for the first NUL serves both when it lies in the text,
    // as in a text stored without NULs, where it runs to the frame's end.
    const std::size_t firstNul = findByte(data, kCtl, len, 0);
    m.controlLength = measureControl(data, len, learned, m, firstNul);
    const std::size_t start = kCtl + m.controlLength;
    const std::size_t nul = firstNul >= start ? firstNul : findByte(data, start, len, 0);
    if (nul < len) {
        m.textLength = static_cast<std::uint32_t>(nul - start);
        m.textNul = true;
    } else {
        m.textLength = static_cast<std::uint32_t>(textEndWithoutNul(data, start, len, m.lastOrigin) - start);
    }
    m.usedLength = static_cast<std::uint32_t>(start + m.textLength + (m.textNul ? 1 : 0));
    return m;
}

void FindOriginAddress(DeletedFrame& e, const std::uint8_t* d, std::size_t len, const Measure& m) {
    e.originOffset = 0;
    e.originLength = 0;
    if (len <= kCtl) return;
    const std::size_t textStart = std::min(len, kCtl + m.controlLength);
    const std::size_t textEnd = std::min(len, textStart + m.textLength);
    const std::size_t base = static_cast<std::size_t>(e.frameOffset) + SQHDR::kSize;

    // The measure may have found it already.
    const std::size_t o = m.lastOrigin >= textStart && m.lastOrigin <= textEnd
                              ? m.lastOrigin
                              : lastOccurrence(d, textStart, textEnd, " * Origin:");
    if (o < textEnd) {
        const std::size_t pieceStart = o + 1;
        std::size_t pieceEnd = std::min(textEnd, pieceStart + 99);
        const std::size_t cr = findByte(d, pieceStart, pieceEnd, '\r');
        if (cr < pieceEnd) pieceEnd = cr + 1;
        // The last "(" and the last ")" of the piece.
        auto last = [&](int c) {
            const void* hit = ::memrchr(d + pieceStart, c, pieceEnd - pieceStart);
            return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - d) : pieceEnd;
        };
        const std::size_t open = last('('), close = last(')');
        if (open < pieceEnd && close < pieceEnd && close > open) {
            e.originOffset = static_cast<std::uint32_t>(base + open + 1);
            e.originLength = static_cast<std::uint32_t>(close - open - 1);
        }
    }
    if (e.originOffset == 0) {
        const std::size_t scanEnd = m.controlLength > 0 ? std::min(len, kCtl + m.controlLength)
                                                        : textEnd;
        const std::size_t k = firstOccurrence(d, kCtl, scanEnd, "\x01MSGID:");
        if (k < scanEnd) {
            const std::size_t blank = findByte(d, k, scanEnd, ' ');
            if (blank < scanEnd) {
                std::size_t p = blank + 1;
                while (p < scanEnd && d[p] != ' ' && d[p] != 0x01 && d[p] != 0) ++p;
                e.originOffset = static_cast<std::uint32_t>(base + blank + 1);
                e.originLength = static_cast<std::uint32_t>(p - blank - 1);
            }
        }
    }
    if (e.originLength > 22) e.originLength = 22;
}

void FormatMailDate(std::uint16_t date, std::uint16_t time, char* text) {
    // "%02i %s %i %02i:%02i:%02i", written out by hand: it runs once per
    // deleted message of a listing.
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const int day = date & 0x1F;
    const int month = (date >> 5) & 0x0F;
    const int year = 1980 + (date >> 9);
    char* p = text;
    auto two = [&p](int v) {
        *p++ = static_cast<char>('0' + v / 10);
        *p++ = static_cast<char>('0' + v % 10);
    };
    two(day);
    *p++ = ' ';
    if (month >= 1 && month <= 12) {
        std::memcpy(p, kMonths + (month - 1) * 3, 3);
    } else {
        std::memcpy(p, "???", 3);
    }
    p += 3;
    *p++ = ' ';
    *p++ = static_cast<char>('0' + year / 1000);
    *p++ = static_cast<char>('0' + year / 100 % 10);
    two(year % 100);
    *p++ = ' ';
    two(time >> 11);
    *p++ = ':';
    two((time >> 5) & 0x3F);
    *p++ = ':';
    two((time & 0x1F) * 2);
    *p = '\0';
}

DeletedFrame DescribeDeletedFrame(std::uint32_t frameOffset, std::uint32_t frameLength,
                                  const std::uint8_t* data, std::size_t len, const Measure& m) {
    DeletedFrame e;
    e.frameOffset = frameOffset;
    e.frameLength = frameLength;
    e.controlLength = m.controlLength;
    e.splitUncertain = m.splitUncertain;
    e.usedLength = std::min(m.usedLength, frameLength);
    FindOriginAddress(e, data, len, m);
    return e;
}

namespace {

DeletedMail describe(std::uint32_t frameOffset, std::uint32_t frameLength, const std::uint8_t* data,
                     std::size_t len, const Measure& m) {
    DeletedMail e;
    static_cast<DeletedFrame&>(e) = DescribeDeletedFrame(frameOffset, frameLength, data, len, m);
    std::uint8_t x[XMSG::kSize] = {};
    if (len > 0) std::memcpy(x, data, std::min(len, sizeof x));
    const XMSG msg = XMSG::decode(x);
    copyName(e.from, sizeof e.from, msg.from(), XMSG::kNameLen);
    copyName(e.to, sizeof e.to, msg.to(), XMSG::kNameLen);
    copyName(e.subject, sizeof e.subject, msg.subj(), XMSG::kSubjLen);
    FormatMailDate(msg.date_written.date, msg.date_written.time, e.dateText);
    return e;
}

}  // namespace

DeletedMail DescribeDeletedMail(std::uint32_t frameOffset, std::uint32_t frameLength,
                                const std::uint8_t* data, std::size_t len,
                                const LearnedKludges* learned) {
    return describe(frameOffset, frameLength, data, len, MeasureDataArea(data, len, learned));
}

namespace {

// One walk for both the count and the catalogue, so they always agree.
template <typename Visit>
ChainStop walkDeleted(platform::IoFile& file, Visit visit) {
    // All reads go through one read-ahead view: both walks see the same
    // bytes, so they pass over the same frames.
    SQBASE base;
    std::uint64_t size = 0;
    if (!ReadBase(file, base) || file.size(size) != platform::NO_ERROR) {
        ChainStop s;
        s.damaged = true;
        s.problem = "base header cannot be read";
        return s;
    }
    return WalkChain(file, size, base.free_frame, [&](std::uint32_t ofs, const SQHDR& h) {
        if (h.frame_type != kFrameFree) return true;
        const std::uint64_t avail = size - ofs - SQHDR::kSize;
        return visit(ofs, h, static_cast<std::size_t>(std::min<std::uint64_t>(h.frame_length, avail)));
    });
}

void toNote(const ChainStop& s, WalkNote* note) {
    if (note) {
        note->damaged = s.damaged;
        note->problem = s.problem;
        note->offset = s.offset;
    }
}

}  // namespace

std::uint32_t CountDeletedMails(platform::IoFile& real, WalkNote* note) {
    ReadAheadFile file(real);
    std::uint32_t n = 0;
    toNote(walkDeleted(file, [&](std::uint32_t, const SQHDR&, std::size_t) {
               ++n;
               return true;
           }),
           note);
    return n;
}

void AdviseLarge(void* p, std::size_t bytes, bool fillNow) noexcept {
    constexpr std::uintptr_t kHuge = 2u << 20, kPage = 4096;
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto from = (at + kHuge - 1) / kHuge * kHuge;
    const auto to = (at + bytes) / kHuge * kHuge;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    // When all of it is written next: faulted in by one call rather than
    // one trap per page (where the system cannot, the pages come one by one).
#ifdef MADV_POPULATE_WRITE
    const auto first = (at + kPage - 1) / kPage * kPage;
    const auto last = (at + bytes) / kPage * kPage;
    if (fillNow && last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#endif
}

namespace {

// What the walk of the free chain needs of a free frame the pass met, and
// the entry the pass made of it.
struct KeptFrame {
    std::uint32_t ofs;
    std::uint32_t next;
    std::uint32_t entry;
};

// The free chain's walk over the frames the pass kept: a kept frame's
// header comes from memory, every other from the file.  A kept frame is the
// file's own at that offset, so a pass that went astray in a damaged file
// only makes the walk read more from the file.  Frames count as seen as the
// file walk counts them: by the header-sized slot of the file they start in.
class KeptFrames {
public:
    // kept: by rising offset, as the pass steps.
    KeptFrames(platform::IoFile& file, std::vector<KeptFrame> kept)
        : file_(file), kept_(std::move(kept)), seen_(kept_.size()) {
        if (kept_.empty()) return;
        // Offsets are found through a directory of equal stretches of the
        // file, about four frames to a stretch: a few kilobytes of it for
        // every thousand frames, where a hash table would take sixteen.
        lo_ = kept_.front().ofs;
        const std::uint64_t span = std::uint64_t{kept_.back().ofs} - lo_ + 1;
        while ((span >> shift_) > kept_.size() / 4 + 1) ++shift_;
        const std::size_t stretches = static_cast<std::size_t>(span >> shift_) + 1;
        dir_.resize(stretches + 1);
        std::size_t k = 0;
        for (std::size_t s = 0; s <= stretches; ++s) {
            while (k < kept_.size() && ((kept_[k].ofs - lo_) >> shift_) < s) ++k;
            dir_[s] = static_cast<std::uint32_t>(k);
        }
    }

    bool firstVisit(std::uint32_t ofs) {
        current_ = find(ofs);
        const std::uint32_t cell = ofs / SQHDR::kSize;
        if (current_ != kNone) {
            if (seen_[current_]) return false;
            // Kept frames lie a header apart: only a frame read from the
            // file can share the slot.
            if (!loose_.empty() && loose_.count(cell)) return false;
            seen_[current_] = true;
            return true;
        }
        if (loose_.count(cell)) return false;
        const std::uint64_t slotEnd = (std::uint64_t{cell} + 1) * SQHDR::kSize;
        for (std::size_t k = lowerBound(cell * SQHDR::kSize); k < kept_.size() && kept_[k].ofs < slotEnd; ++k)
            if (seen_[k]) return false;
        loose_.insert(cell);
        return true;
    }
    // A kept frame's header as far as the walk asks: its link and type.
    Status read(std::uint32_t ofs, SQHDR& hdr) {
        if (current_ == kNone) return ReadFrameHeader(file_, ofs, hdr);
        hdr = SQHDR{};
        hdr.next_frame = kept_[current_].next;
        hdr.frame_type = kFrameFree;
        return Status::success();
    }
    // The entry of the kept frame the walk is at, or SIZE_MAX.
    std::size_t current() const { return current_ == kNone ? kNone : kept_[current_].entry; }

private:
    static constexpr std::size_t kNone = SIZE_MAX;

    // The first kept frame at or after ofs.
    std::size_t lowerBound(std::uint32_t ofs) const {
        if (kept_.empty() || ofs <= lo_) return 0;
        if (ofs > kept_.back().ofs) return kept_.size();
        const std::size_t s = (ofs - lo_) >> shift_;
        std::size_t k = dir_[s];
        const std::size_t last = dir_[s + 1];
        if (last - k > 8)
            return static_cast<std::size_t>(
                std::lower_bound(kept_.begin() + static_cast<std::ptrdiff_t>(k),
                                 kept_.begin() + static_cast<std::ptrdiff_t>(last), ofs,
                                 [](const KeptFrame& f, std::uint32_t o) { return f.ofs < o; }) -
                kept_.begin());
        // Most stretches hold a few frames side by side in memory.
        while (k < last && kept_[k].ofs < ofs) ++k;
        return k;
    }
    std::size_t find(std::uint32_t ofs) const {
        const std::size_t k = lowerBound(ofs);
        return k < kept_.size() && kept_[k].ofs == ofs ? k : kNone;
    }

    platform::IoFile& file_;
    std::vector<KeptFrame> kept_;
    std::vector<bool> seen_;
    std::vector<std::uint32_t> dir_;  // stretch s: kept_[dir_[s]] up to kept_[dir_[s + 1]]
    std::uint32_t lo_ = 0;
    unsigned shift_ = 0;
    std::size_t current_ = kNone;
    std::unordered_set<std::uint32_t> loose_;  // slots of the frames read from the file
};

// How many entries to reserve room for when n are full after read bytes of
// a stretch of span bytes: as many more as the part read so far promises,
// so that the array seldom moves.
std::size_t roomFor(std::size_t n, std::uint64_t read, std::uint64_t span) {
    std::size_t want = std::max<std::size_t>(n * 2, 64);
    if (n >= 64 && read > 0 && read < span) {
        const double guess =
            static_cast<double>(n) * static_cast<double>(span) / static_cast<double>(read) * 1.1;
        // At most eight times as many: a file whose deleted mails crowd its
        // beginning must not reserve for the whole file.
        want = std::max(want, std::min(static_cast<std::size_t>(guess), n * 8));
    }
    return want;
}

// Puts v[order[i]] at i and drops the elements order does not name, moving
// each element once along the cycles of the arrangement (no second array).
template <typename Vec>
void arrange(Vec& v, const std::vector<std::uint32_t>& order) {
    const std::size_t n = order.size(), m = v.size();
    // from[i]: the element that ends at i; those not named close the array.
    std::vector<std::uint32_t> from(order);
    from.resize(m);
    {
        std::vector<bool> named(m);
        for (const std::uint32_t k : order) named[k] = true;
        std::size_t next = n;
        for (std::size_t k = 0; k < m; ++k)
            if (!named[k]) from[next++] = static_cast<std::uint32_t>(k);
    }
    constexpr std::uint32_t kDone = UINT32_MAX;
    for (std::size_t i = 0; i < m; ++i) {
        if (from[i] == kDone || from[i] == i) continue;
        auto held = std::move(v[i]);
        std::size_t j = i;
        while (from[j] != i) {
            const std::size_t k = from[j];
            v[j] = std::move(v[k]);
            from[j] = kDone;
            j = k;
        }
        v[j] = std::move(held);
        from[j] = kDone;
    }
    v.resize(n);
}

// Files smaller than this are passed on one thread: a second would cost more
// than it saves.
constexpr std::uint64_t kParallelFrom = 2u << 20;

// One stretch of the pass: frames follow the 256-byte base header back to
// back, each a header and frame_length bytes, and the pass steps from one to
// the next by their lengths.  sink.add describes a deleted frame from its
// bytes; kept holds what the chain's walk needs of it, one to one with the
// sink's entries.  Aligned to a cache line: the two threads' parts lie side
// by side and each thread writes its own at every frame.
template <typename Sink>
class alignas(64) PassPart {
public:
    PassPart(platform::IoFile& file, std::uint64_t size, Sink& sink)
        : file_(file), size_(size), end_(std::min<std::uint64_t>(size, 0xFFFFFFFFull)), sink_(sink) {}

    // From the frame at from on, until one starts at or beyond stopAt, the
    // file ends, or a read fails or comes short (the walk then reads what it
    // still needs on its own).  A part may run several stretches in turn.
    void run(std::uint64_t from, std::uint64_t stopAt) {
        ended = false;
        stopAt_ = stopAt;
        std::uint64_t pos = from;
        for (; pos + SQHDR::kSize <= end_; ) {
            if (pos >= stopAt) {
                stoppedAt = pos;
                passed_ += pos - from;
                return;
            }
            if (!ensure(pos, SQHDR::kSize)) break;
            const std::uint8_t* h = buf_.get() + (pos - bufAt_);
            const std::uint32_t length = getU32(h + 12);
            const std::uint16_t type = getU16(h + 24);
            if (type == kFrameFree) {
                const std::uint64_t len = std::min<std::uint64_t>(length, size_ - pos - SQHDR::kSize);
                if (!ensure(pos, SQHDR::kSize + len)) break;
                h = buf_.get() + (pos - bufAt_);
                if (kept.size() == kept.capacity()) {
                    // What it passed, this stretch and its share of what no
                    // part has taken yet.
                    const std::uint64_t span =
                        passed_ + (std::min(stopAt, size_) - from) + (ahead_ ? ahead_() : 0);
                    const std::size_t want = roomFor(kept.size(), passed_ + (pos - from), span);
                    kept.reserve(want);
                    sink_.reserve(want);
                }
                kept.push_back({static_cast<std::uint32_t>(pos), getU32(h + 4),
                                static_cast<std::uint32_t>(kept.size())});
                add(static_cast<std::uint32_t>(pos), length, h + SQHDR::kSize, static_cast<std::size_t>(len));
            }
            pos += SQHDR::kSize + std::uint64_t{length};
        }
        ended = true;
        stoppedAt = pos;
        passed_ += pos - from;
    }

    // How many more bytes this part may pass after its stretch, for the
    // room its entries are given (a guess); none when not set.
    void expectAhead(std::function<std::uint64_t()> ahead) { ahead_ = std::move(ahead); }
    // What it passed does not count: it starts again.
    void forget() {
        kept.clear();
        passed_ = 0;
    }

    void add(std::uint32_t ofs, std::uint32_t frameLength, const std::uint8_t* data, std::size_t len) {
        Measure m = MeasureDataArea(data, len, learned_ ? &*learned_ : nullptr);
        if (m.wantsLearned && !learned_) {
            // Learned only when a message needs it, and then once for all.
            learned_ = LearnKludges(file_);
            m = MeasureDataArea(data, len, &*learned_);
        }
        sink_.add(ofs, frameLength, data, len, m);
    }

    void releaseBuffer() {
        buf_.reset();
        cap_ = 0;
        bufLen_ = 0;
    }

    std::vector<KeptFrame> kept;  // entry: its place among this part's entries
    std::uint64_t stoppedAt = 0;
    bool ended = false;  // by the file, not by stopAt

private:
    // The bytes [at, at + n) in the buffer.  It stays small enough for the
    // processor's cache and grows only for a deleted frame larger than it.
    bool ensure(std::uint64_t at, std::uint64_t n) {
        constexpr std::size_t kChunk = 256 * 1024;
        if (at >= bufAt_ && at + n <= bufAt_ + bufLen_) return true;
        // Not beyond the stretch's end: another piece reads what follows.
        const std::uint64_t ahead = stopAt_ > at ? std::min<std::uint64_t>(kChunk, stopAt_ - at) : kChunk;
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(std::max<std::uint64_t>(ahead, n), size_ - at));
        if (cap_ < want || !buf_) {
            cap_ = std::max(want, kChunk);
            buf_.reset(new std::uint8_t[cap_]);  // not zero-filled: only bytes read are looked at
        }
        std::size_t got = 0;
        if (file_.readAt(at, buf_.get(), want, got) != platform::NO_ERROR) got = 0;
        bufAt_ = at;
        bufLen_ = got;
        return got >= n;
    }

    platform::IoFile& file_;
    const std::uint64_t size_, end_;
    Sink& sink_;
    std::optional<LearnedKludges> learned_;
    std::unique_ptr<std::uint8_t[]> buf_;
    std::size_t cap_ = 0;
    std::uint64_t bufAt_ = 0, bufLen_ = 0;
    std::function<std::uint64_t()> ahead_;
    std::uint64_t passed_ = 0;
    std::uint64_t stopAt_ = UINT64_MAX;
};

// Where a piece of the pass may start: the first frame header at or behind
// at (within 64 KiB) whose successor is a frame header too.  Only a guess:
// the piece before must end exactly there, or the pieces' work is dropped.
// 0 when nothing there looks like a frame.
std::uint64_t frameNear(platform::IoFile& file, std::uint64_t at, std::uint64_t end) {
    constexpr std::size_t kWindow = 64 * 1024;
    // Not zero-filled: only bytes read are looked at.
    const auto w = std::make_unique_for_overwrite<std::uint8_t[]>(kWindow);
    std::size_t got = 0;
    if (file.readAt(at, w.get(), kWindow, got) != platform::NO_ERROR) return 0;
    for (std::size_t i = 0; i + SQHDR::kSize <= got; ++i) {
        const void* hit = std::memchr(w.get() + i, 0x53, got - SQHDR::kSize + 1 - i);
        if (!hit) break;
        i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - w.get());
        if (getU32(&w[i]) != kFrameId) continue;
        const std::uint64_t next = std::uint64_t{i} + SQHDR::kSize + getU32(&w[i + 12]);
        if (next + 4 <= got && getU32(&w[next]) == kFrameId && at + i + SQHDR::kSize <= end) return at + i;
    }
    return 0;
}

// How many pieces a file is passed in on two threads: some 4 MiB each (at
// most 64), so that a thread that is done takes the next piece and neither
// waits long for the other, whichever starts late or reads slower.
std::size_t pieceCount(std::uint64_t end) {
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(end / (4u << 20), 2, 64));
}

// The pass in pieces on two threads: each thread takes the next piece not
// yet taken, until none is left; its entries go to its own part of the
// sink (the helper's to sink.helperPart()).  A piece starts at a frame
// header found near its share of the file and runs until the next piece's
// start.  The result counts only if every piece ended exactly where the next
// one starts and the last at the end of the file, so that it is the
// one-thread pass's; then sink.adopt() appends the helper's entries and kept
// gets every piece's frames by rising offset, each with its entry among all.
// Otherwise the sink is emptied by sink.drop() and false returned.
template <typename Sink>
bool passInPieces(platform::IoFile& real, std::uint64_t size, std::uint64_t end, Sink& sink,
                  PassPart<Sink>& first, std::vector<KeptFrame>& kept) {
    constexpr std::uint64_t kUnknown = UINT64_MAX, kToTheEnd = UINT64_MAX - 1;
    const std::size_t pieces = pieceCount(end);
    // starts[p]: where piece p begins (0: no frame found there, its share
    // goes to the piece before), found by the first thread that asks.
    std::unique_ptr<std::atomic<std::uint64_t>[]> starts(new std::atomic<std::uint64_t>[pieces]);
    for (std::size_t p = 0; p < pieces; ++p) starts[p].store(p == 0 ? SQBASE::kSize : kUnknown);
    auto startOf = [&](std::size_t p) {
        if (p >= pieces) return kToTheEnd;
        std::uint64_t at = starts[p].load(std::memory_order_acquire);
        if (at == kUnknown) {
            // Two threads may look at once: they find the same.
            at = frameNear(real, end / pieces * p, end);
            starts[p].store(at, std::memory_order_release);
        }
        return at;
    };
    auto stopOf = [&](std::size_t p) {
        for (std::size_t q = p + 1;; ++q)
            if (const std::uint64_t at = startOf(q); at != 0) return at;
    };
    struct Done {
        std::size_t keptFrom, keptTo;
        std::uint64_t stoppedAt;
        bool ended, byHelper;
    };
    std::vector<std::optional<Done>> done(pieces);  // each slot written by one thread only
    std::atomic<std::size_t> next{0};
    auto work = [&](auto& part, bool byHelper) {
        for (std::size_t p; (p = next.fetch_add(1, std::memory_order_relaxed)) < pieces;) {
            const std::uint64_t at = startOf(p);
            if (at == 0) continue;
            const std::size_t from = part.kept.size();
            part.run(at, stopOf(p));
            done[p] = Done{from, part.kept.size(), part.stoppedAt, part.ended, byHelper};
        }
    };

    auto helperSink = sink.helperPart();
    PassPart<std::remove_reference_t<decltype(*helperSink)>> second(real, size, *helperSink);
    // Each part's share of the pieces no thread has taken yet: half.
    const std::uint64_t pieceBytes = end / pieces;
    auto ahead = [&] {
        const std::size_t taken = std::min(next.load(std::memory_order_relaxed), pieces);
        return (pieces - taken) * pieceBytes / 2;
    };
    first.expectAhead(ahead);
    second.expectAhead(ahead);
    std::exception_ptr failed;
    {
        std::jthread t;
        try {
            t = std::jthread([&] {
                try {
                    work(second, true);
                    second.releaseBuffer();
                } catch (...) {
                    failed = std::current_exception();
                }
            });
            platform::RunBesideCaller(t.native_handle());
        } catch (const std::system_error&) {
            // No thread to be had: this one takes every piece.
        }
        work(first, false);
    }
    first.expectAhead(nullptr);

    // A piece's stop is the next piece's start, so pieces that each ended
    // at their stop meet without a gap.
    bool whole = !failed;
    for (std::size_t p = 0; p < pieces && whole; ++p) {
        if (startOf(p) == 0) continue;
        const std::uint64_t stop = stopOf(p);
        whole = done[p] && (stop == kToTheEnd ? done[p]->ended : !done[p]->ended && done[p]->stoppedAt == stop);
    }
    if (!whole) {
        sink.drop(*helperSink);
        first.forget();
        return false;
    }
    const std::size_t firstCount = first.kept.size();
    sink.adopt(*helperSink);
    kept.reserve(first.kept.size() + second.kept.size());
    for (std::size_t p = 0; p < pieces; ++p) {
        if (!done[p]) continue;
        const std::vector<KeptFrame>& from = done[p]->byHelper ? second.kept : first.kept;
        const std::size_t base = done[p]->byHelper ? firstCount : 0;
        for (std::size_t k = done[p]->keptFrom; k < done[p]->keptTo; ++k) {
            KeptFrame f = from[k];
            f.entry = static_cast<std::uint32_t>(base + k);
            kept.push_back(f);
        }
    }
    first.kept = std::vector<KeptFrame>();
    return true;
}

// The pass over the file and the walk of the chain; sink.add describes a
// deleted frame from its bytes (in file order, then the frames only the walk
// found), sink.size() tells how many it holds and sink.reserve(n) makes room.
// A large file that can be read from two threads is passed in pieces on two
// (see passInPieces).  Returns the chain order: indexes into what the sink
// was given.
template <typename Sink>
std::vector<std::uint32_t> passFrames(platform::IoFile& real, std::size_t limit, Sink& sink,
                                      WalkNote* note) {
    std::vector<std::uint32_t> order;
    std::uint64_t size = 0;
    SQBASE base;
    if (!ReadBase(real, base) || real.size(size) != platform::NO_ERROR) {
        toNote(walkDeleted(real, [](std::uint32_t, const SQHDR&, std::size_t) { return false; }), note);
        return order;
    }
    PassPart<Sink> first(real, size, sink);
    const std::uint64_t end = std::min<std::uint64_t>(size, 0xFFFFFFFFull);
    std::vector<KeptFrame> kept;
    if (!real.readsInParallel() || end < kParallelFrom || !passInPieces(real, size, end, sink, first, kept)) {
        first.run(SQBASE::kSize, UINT64_MAX);
        kept = std::move(first.kept);
    }
    first.releaseBuffer();
    KeptFrames frames(real, std::move(kept));
    order.reserve(sink.size());
    std::unique_ptr<std::uint8_t[]> one;
    toNote(WalkChainOver(frames, size, base.free_frame,
                         [&](std::uint32_t ofs, const SQHDR& h) {
                             if (h.frame_type != kFrameFree) return true;
                             if (order.size() >= limit) return false;
                             std::size_t k = frames.current();
                             if (k == SIZE_MAX) {
                                 // Not met by the pass: its bytes on their own.
                                 const std::size_t len = static_cast<std::size_t>(
                                     std::min<std::uint64_t>(h.frame_length, size - ofs - SQHDR::kSize));
                                 one.reset(new std::uint8_t[std::max<std::size_t>(len, 1)]);
                                 std::size_t got = 0;
                                 if (real.readAt(std::uint64_t{ofs} + SQHDR::kSize, one.get(), len, got) !=
                                     platform::NO_ERROR)
                                     got = 0;
                                 k = sink.size();
                                 first.add(ofs, h.frame_length, one.get(), got);
                             }
                             order.push_back(static_cast<std::uint32_t>(k));
                             return true;
                         }),
           note);
    return order;
}

// Entries alone.
struct EntrySink {
    std::vector<DeletedMail> out;
    std::size_t size() const { return out.size(); }
    std::unique_ptr<EntrySink> helperPart() const { return std::make_unique<EntrySink>(); }
    void adopt(EntrySink& helper) { out.insert(out.end(), helper.out.begin(), helper.out.end()); }
    void drop(EntrySink&) { out.clear(); }
    void reserve(std::size_t n) {
        out.reserve(n);
        AdviseLarge(out.data(), out.capacity() * sizeof(DeletedMail));
    }
    void add(std::uint32_t ofs, std::uint32_t frameLength, const std::uint8_t* data, std::size_t len,
             const Measure& m) {
        out.push_back(describe(ofs, frameLength, data, len, m));
    }
};

}  // namespace

// Entries straight into the catalogue, each decoded from the bytes in the
// pass's buffer by its charset, one converter per charset for the whole
// listing.  On a cache line of its own, as the pass's parts are.
class alignas(64) MailCatalogue::Builder {
public:
    // Fills the catalogue's first part; a second builder fills its second.
    explicit Builder(MailCatalogue& out, int part = 0) : out_(out), part_(&out.parts_[part]) {}

    std::size_t size() const { return out_.parts_[0].entries.size() + out_.parts_[1].entries.size(); }
    void reserve(std::size_t n) {
        if (n <= part_->entries.capacity()) return;
        part_->entries.reserve(n);
        AdviseLarge(part_->entries.data(), part_->entries.capacity() * sizeof(Entry));
        // Names, subject and address take about this much as a rule; the
        // block grows when they take more.
        part_->text.reserve(n * kTextPerMail);
        AdviseLarge(part_->text.data(), part_->text.capacity(), false);
    }
    std::unique_ptr<Builder> helperPart() { return std::make_unique<Builder>(out_, 1); }
    // The helper's entries follow this builder's; what is added from now on
    // goes behind them.
    void adopt(Builder&) {
        out_.firstPart_ = out_.parts_[0].entries.size();
        part_ = &out_.parts_[1];
        last_ = 0;
    }
    // Nothing of the pass counts: the catalogue starts again empty, and the
    // helper's part is not needed again.
    void drop(Builder&) {
        out_.clear();
        out_.parts_[1] = Part{};
        last_ = 0;
    }
    void add(std::uint32_t ofs, std::uint32_t frameLength, const std::uint8_t* data, std::size_t len,
             const Measure& m) {
        Entry* e = part_->entries.room(1);
        new (e) Entry;
        e->frame = DescribeDeletedFrame(ofs, frameLength, data, len, m);
        // A data area cut short by the end of the file reads as zeros.
        std::uint8_t head[XMSG::kSize];
        const std::uint8_t* x = data;
        if (len < XMSG::kSize) {
            std::memset(head, 0, sizeof head);
            if (len > 0) std::memcpy(head, data, len);
            x = head;
        }
        e->date = static_cast<std::uint16_t>(x[164] | x[165] << 8);
        e->time = static_cast<std::uint16_t>(x[166] | x[167] << 8);
        const std::size_t ctlLen = len > kCtl ? std::min<std::size_t>(e->frame.controlLength, len - kCtl) : 0;
        TextDecoder& decoder = decoders_.forControl(data + (ctlLen ? kCtl : 0), ctlLen);
        e->charset = charsetIndex(decoder.charset());
        e->textAt = part_->text.size();
        e->fromLen = field(decoder, UpToNul(x + XMSG::kFromOfs, XMSG::kNameLen));
        e->toLen = field(decoder, UpToNul(x + XMSG::kToOfs, XMSG::kNameLen));
        e->subjectLen = field(decoder, UpToNul(x + XMSG::kSubjOfs, XMSG::kSubjLen));
        const std::uint64_t dataAt = std::uint64_t{ofs} + SQHDR::kSize;
        if (e->frame.originOffset >= dataAt && e->frame.originLength != 0) {
            const std::uint64_t at = e->frame.originOffset - dataAt;
            if (at < len) {
                const std::size_t n =
                    static_cast<std::size_t>(std::min<std::uint64_t>(e->frame.originLength, len - at));
                e->addressLen =
                    field(decoder, std::string_view(reinterpret_cast<const char*>(data + at), n));
            }
        }
        part_->entries.commit(1);
    }
    void finish(std::vector<std::uint32_t> order) { out_.order_ = std::move(order); }

private:
    static constexpr std::size_t kTextPerMail = 96;

    std::uint16_t charsetIndex(const std::string& name) {
        std::vector<std::string>& names = part_->charsets;
        if (last_ < names.size() && names[last_] == name) return last_;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return last_ = static_cast<std::uint16_t>(i);
        // A converter's name: there are only so many, even in a damaged base.
        names.push_back(name);
        return last_ = static_cast<std::uint16_t>(names.size() - 1);
    }
    // Appends one field, decoded; its length.
    std::uint16_t field(TextDecoder& decoder, std::string_view raw) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(raw.data());
        std::size_t n = 0;
        if (decoder.usesTable()) {
            n = decoder.decodeByTable(p, raw.size(), part_->text.room(raw.size() * 4));
        } else {
            const std::string s = decoder.decode(p, raw.size());
            n = s.size();
            std::memcpy(part_->text.room(n), s.data(), n);
        }
        // A field of at most 72 bytes decodes to a few hundred: the cut only
        // guards the length's type, and it stays on a character.
        if (n > 0xFFFF) {
            n = 0xFFFF;
            while (n > 0 && (static_cast<unsigned char>(part_->text.data()[part_->text.size() + n]) & 0xC0) == 0x80) --n;
        }
        part_->text.commit(n);
        return static_cast<std::uint16_t>(n);
    }

    MailCatalogue& out_;
    Part* part_;
    DecoderCache decoders_;
    std::uint16_t last_ = 0;
};

std::size_t ReadMailCatalogue(platform::IoFile& sqd, MailCatalogue& mails, WalkNote* note) {
    mails.clear();
    MailCatalogue::Builder builder(mails);
    builder.finish(passFrames(sqd, SIZE_MAX, builder, note));
    return mails.size();
}

namespace {

std::vector<DeletedMail> build(platform::IoFile& real, std::uint32_t limit, WalkNote* note) {
    EntrySink sink;
    const std::vector<std::uint32_t> order = passFrames(real, limit, sink, note);
    arrange(sink.out, order);
    return std::move(sink.out);
}

}  // namespace

std::vector<DeletedMail> BuildDeletedCatalogue(platform::IoFile& file, std::uint32_t count) {
    return build(file, count, nullptr);
}

std::vector<DeletedMail> ReadDeletedCatalogue(platform::IoFile& file, WalkNote* note) {
    return build(file, UINT32_MAX, note);
}

}  // namespace squish
