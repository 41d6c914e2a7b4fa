// SPDX-License-Identifier: GPL-3.0-or-later
// The last kludge lines that the live messages of an area really carry, as
// they end at their true clen.  A base stored without NULs glues a deleted
// message's text to its last kludge; a value the area's own messages show
// tells where that kludge ends better than any grammar can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

namespace squish {

class LearnedKludges {
public:
    // Bounds on memory: a set of at most kMaxValues values of at most
    // kMaxLength bytes each.
    static constexpr std::size_t kMaxValues = 1024;
    static constexpr std::size_t kMaxLength = 160;

    // Adds one kludge line, without its 0x01.  Empty or over-long values and
    // values holding a CR, NUL or 0x01 are passed over, as is every value
    // once the set is full.
    void add(const std::uint8_t* value, std::size_t n);
    void add(const std::string& value) {
        add(reinterpret_cast<const std::uint8_t*>(value.data()), value.size());
    }

    // Length of the longest value that text[0, n) begins with; 0 for none.
    std::size_t longestPrefix(const std::uint8_t* text, std::size_t n) const;

    std::size_t size() const { return values_.size(); }
    bool full() const { return values_.size() >= kMaxValues; }

private:
    std::vector<std::string> values_;  // sorted, unique
};

struct LearnNote {
    std::uint32_t messages = 0;  // live messages looked at
    bool damaged = false;        // the message chain ended early
    std::string problem;
};

// Walks the message chain of the data file once and learns the last kludge
// line of each live message.  Reads only the frame headers and the tail of
// each message's control information, every read bounded by the file; a
// damaged chain ends the learning with what was learned so far, and a
// message whose lengths do not fit its frame is passed over.
LearnedKludges LearnKludges(platform::IoFile& sqd, LearnNote* note = nullptr);

}  // namespace squish
