// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/json.h"

#include <charconv>
#include <cstdint>

#include "squish/charset.h"

namespace cli {

namespace {

// Bytes that stand for themselves inside a JSON string: everything but the
// quote, the backslash and the control characters (0x7F included).
struct PlainBytes {
    bool plain[256];
    constexpr PlainBytes() : plain() {
        for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c != 0x7F && c != '"' && c != '\\';
    }
};
constexpr PlainBytes kPlain;

// The escape of a byte that does not stand for itself.
void appendEscape(std::string& out, unsigned char c) {
    if (c == '"') {
        out += "\\\"";
    } else if (c == '\\') {
        out += "\\\\";
    } else {
        static const char kHex[] = "0123456789abcdef";
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, sizeof esc);
    }
}

// The text escaped for a JSON string, checked in the same pass for being
// well-formed UTF-8 (the listing's fields are, and a second pass over them
// costs as much as the escaping); false, with out holding part of it, when
// it is not.
bool appendEscapedUtf8(std::string& out, std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = i;
        while (run < n) {
            const unsigned char c = p[run];
            if (c < 0x80) {
                if (!kPlain.plain[c]) break;
                ++run;
            } else {
                const std::size_t len = squish::Utf8SequenceAt(p, run, n);
                if (len == 0) return false;
                run += len;
            }
        }
        out.append(s.data() + i, run - i);
        if (run == n) break;
        appendEscape(out, p[run]);
        i = run + 1;
    }
    return true;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    const std::size_t mark = out.size();
    if (!appendEscapedUtf8(out, text)) {
        // Not expected from the decoders; keeps the document parseable.  The
        // decoder gives well-formed UTF-8 whatever the bytes were.
        out.resize(mark);
        squish::TextDecoder utf8("UTF-8");
        appendEscapedUtf8(out, utf8.decode(text));
    }
    out += '"';
}

void AppendJsonNumber(std::string& out, std::uint64_t n) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

std::string JsonString(std::string_view text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

void JsonWriter::separate() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) out_ += ',';
        first_.back() = false;
    }
}

JsonWriter& JsonWriter::beginObject() {
    separate();
    out_ += '{';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    out_ += '}';
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    separate();
    out_ += '[';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    out_ += ']';
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    AppendJsonString(out_, name);
    out_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    AppendJsonString(out_, text);
    return *this;
}

JsonWriter& JsonWriter::number(std::uint64_t n) {
    separate();
    AppendJsonNumber(out_, n);
    return *this;
}

JsonWriter& JsonWriter::boolean(bool b) {
    separate();
    out_ += b ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    out_ += "null";
    return *this;
}

}  // namespace cli
