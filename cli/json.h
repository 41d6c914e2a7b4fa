// SPDX-License-Identifier: GPL-3.0-or-later
// A small JSON writer for the command line's machine-readable output.
// Strings must be UTF-8; invalid sequences are replaced so that the output
// always parses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

// text as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);
// The same appended to out, and a number as JsonWriter writes it: for
// documents of many alike records written without a writer.
void AppendJsonString(std::string& out, std::string_view text);
void AppendJsonNumber(std::string& out, std::uint64_t n);

class JsonWriter {
public:
    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);
    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& number(std::uint64_t n);
    JsonWriter& boolean(bool b);
    JsonWriter& null();

    // The document, ended by a line feed.
    std::string finish() const { return out_ + "\n"; }
    // What was written since the last take, for output in pieces: a large
    // document is never held whole.  finish() then gives only the rest.
    std::string take() { return std::exchange(out_, std::string()); }
    std::size_t pending() const { return out_.size(); }
    // The same without giving up the buffer: what was written since the last
    // drop, then drop() forgets it and keeps the memory for the next piece.
    const std::string& written() const { return out_; }
    void drop() { out_.clear(); }

private:
    void separate();
    std::string out_;
    std::vector<bool> first_;  // per open container: no element written yet
    bool afterKey_ = false;
};

}  // namespace cli
