// SPDX-License-Identifier: GPL-3.0-or-later
// A small JSON writer for the command line's machine-readable output.
// Strings must be UTF-8; invalid sequences are replaced so that the output
// always parses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

private:
    void separate();
    std::string out_;
    std::vector<bool> first_;  // per open container: no element written yet
    bool afterKey_ = false;
};

}  // namespace cli
