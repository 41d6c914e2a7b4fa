// SPDX-License-Identifier: GPL-3.0-or-later
// A strict JSON reader for tests of machine-readable output: rejects what a
// conforming parser rejects (raw control characters in strings, bad escapes,
// trailing garbage), so that a test passing means real tools can read it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace jsonr {

// Parses a whole text into a tree of Values by recursive descent: parse hands it to a Reader,
// whose value() picks the kind from the first character and calls itself for members and elements.
// Reader keeps one position that moves only forward, and its own checks throw std::runtime_error
// with that position. The finished tree owns its strings and children, so it outlives text and
// Reader. Tests then walk it with the accessors, which throw on a wrong type, missing key or bad
// index, so a wrong document cannot pass as a default value.
struct Value {
    // Tells which of the members below holds the content; the others keep their defaults. A fresh
    // Value is already a complete null.
    enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
    bool b = false;
    // A double holds whole numbers exactly up to 2^53; larger ones may be rounded.
    double n = 0;
    std::string s;
    std::vector<Value> a;
    std::vector<std::pair<std::string, Value>> o;  // in document order

    bool isNull() const { return type == Type::Null; }
    // Searches from the front, so the first of duplicate keys wins, while keys() lists them all. A
    // Value that is not an object has no members and throws like a missing key.
    const Value& operator[](const std::string& key) const {
        for (const auto& kv : o)
            if (kv.first == key) return kv.second;
        throw std::out_of_range("no key " + key);
    }
    const Value& operator[](std::size_t i) const { return a.at(i); }
    bool has(const std::string& key) const {
        for (const auto& kv : o)
            if (kv.first == key) return true;
        return false;
    }
    std::vector<std::string> keys() const {
        std::vector<std::string> k;
        for (const auto& kv : o) k.push_back(kv.first);
        return k;
    }
    // Drops any fraction, so 3.7 gives 3. The number must not be negative and must fit 64 bits.
    std::uint64_t u() const {
        if (type != Type::Number) throw std::runtime_error("not a number");
        return static_cast<std::uint64_t>(n);
    }
    const std::string& str() const {
        if (type != Type::String) throw std::runtime_error("not a string");
        return s;
    }
    bool boolean() const {
        if (type != Type::Bool) throw std::runtime_error("not a boolean");
        return b;
    }
};

class Reader {
public:
    // Keeps only a reference, so the text must live as long as the Reader.
    explicit Reader(const std::string& text) : t_(text) {}

    // A document is exactly one value: after "{}" blanks may follow, but "{} x" fails at position
    // 3.
    Value document() {
        Value v = value();
        ws();
        if (p_ != t_.size()) fail("trailing characters");
        return v;
    }

private:
    // Being noreturn lets value() end in a call to it without a return statement.
    [[noreturn]] void fail(const std::string& what) {
        throw std::runtime_error("JSON: " + what + " at " + std::to_string(p_));
    }
    void ws() {
        while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\n' || t_[p_] == '\r' || t_[p_] == '\t')) ++p_;
    }
    // Skips blanks and returns the next character without consuming it. Inside strings, where
    // blanks count, string() reads the text directly instead.
    char peek() {
        ws();
        if (p_ >= t_.size()) fail("unexpected end");
        return t_[p_];
    }
    void expect(char c) {
        if (peek() != c) fail(std::string("expected ") + c);
        ++p_;
    }
    // Moves on only after a full match, so the words can be tried in turn from the same position.
    // It skips no blanks; the peek in value() has done that.
    bool literal(const char* word) {
        std::string w(word);
        if (t_.compare(p_, w.size(), w) == 0) {
            p_ += w.size();
            return true;
        }
        return false;
    }
    Value value() {
        Value v;
        char c = peek();
        if (c == '{') {
            v.type = Value::Type::Object;
            ++p_;
            // The empty object is handled apart because the loop demands a key on each pass. That
            // is what rejects {"a":1,}: after the comma a brace stands where a key must.
            if (peek() == '}') {
                ++p_;
                return v;
            }
            for (;;) {
                if (peek() != '"') fail("expected key");
                std::string k = string();
                expect(':');
                // std::move is only a cast here; the key is moved when the pair is built, after
                // value() has returned.
                v.o.emplace_back(std::move(k), value());
                if (peek() == ',') {
                    ++p_;
                    continue;
                }
                expect('}');
                return v;
            }
        }
        if (c == '[') {
            v.type = Value::Type::Array;
            ++p_;
            // As with objects, only an empty array may close here; in [1,] the bracket reaches
            // value() and is an unexpected character.
            if (peek() == ']') {
                ++p_;
                return v;
            }
            for (;;) {
                v.a.push_back(value());
                if (peek() == ',') {
                    ++p_;
                    continue;
                }
                expect(']');
                return v;
            }
        }
        if (c == '"') {
            v.type = Value::Type::String;
            v.s = string();
            return v;
        }
        if (literal("true")) {
            v.type = Value::Type::Bool;
            v.b = true;
            return v;
        }
        if (literal("false")) {
            v.type = Value::Type::Bool;
            return v;
        }
        if (literal("null")) return v;
        if (c == '-' || (c >= '0' && c <= '9')) {
            std::size_t start = p_;
            if (t_[p_] == '-') ++p_;
            while (p_ < t_.size() && ((t_[p_] >= '0' && t_[p_] <= '9') || t_[p_] == '.' ||
                                      t_[p_] == 'e' || t_[p_] == 'E' || t_[p_] == '+' || t_[p_] == '-'))
                ++p_;
            v.type = Value::Type::Number;
            // The sign is part of the run, so -1.5e3 gives -1500. A run that stod cannot convert
            // throws stod's own exception, without a position.
            v.n = std::stod(t_.substr(start, p_ - start));
            return v;
        }
        fail("unexpected character");
    }
    // Picks one to four bytes by the size of the code point, six bits in each byte after the
    // first: U+20AC becomes E2 82 AC.
    static void appendUtf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    std::uint32_t hex4() {
        if (p_ + 4 > t_.size()) fail("short \\u escape");
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            char h = t_[p_++];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= static_cast<std::uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f') v |= static_cast<std::uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= static_cast<std::uint32_t>(h - 'A' + 10);
            else fail("bad hex digit");
        }
        return v;
    }
    std::string string() {
        expect('"');
        std::string out;
        for (;;) {
            if (p_ >= t_.size()) fail("unterminated string");
            char c = t_[p_++];
            if (c == '"') return out;
            // The cast matters where char is signed: a UTF-8 byte such as C3 would be negative
            // there and count as a control character.
            if (static_cast<unsigned char>(c) < 0x20) fail("raw control character in string");
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (p_ >= t_.size()) fail("unterminated escape");
            char e = t_[p_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    std::uint32_t cp = hex4();
                    // Characters above U+FFFF come as two escapes. For D83D DE00 the high half
                    // gives 3D << 10 = F400, the low half adds 200, and with 10000 the result is
                    // U+1F600.
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (t_.compare(p_, 2, "\\u") != 0) fail("lone surrogate");
                        p_ += 2;
                        std::uint32_t lo = hex4();
                        if (lo < 0xDC00 || lo > 0xDFFF) fail("bad surrogate pair");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    appendUtf8(out, cp);
                    break;
                }
                default: fail("bad escape");
            }
        }
    }

    const std::string& t_;
    // Index of the next unread byte.
    std::size_t p_ = 0;
};

inline Value parse(const std::string& text) { return Reader(text).document(); }

}  // namespace jsonr
