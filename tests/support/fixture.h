// SPDX-License-Identifier: GPL-3.0-or-later
// Writes Squish bases the way the mail software does, for tests,
// benchmarks, fuzz seeds and the demo directory.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace fixture {

// How control information and text are stored.
enum class Layout {
    WithNul,  // each ended by its NUL
    NoNul,    // as the common Linux tosser stores them: clen and text without NULs
};

struct Message {
    std::string from, to, subject;
    std::uint16_t date = 0, time = 0;        // DOS words, written
    std::uint16_t arrDate = 0, arrTime = 0;  // DOS words, arrived
    std::uint32_t attr = 0;
    std::vector<std::string> kludges;  // without the leading 0x01, e.g. "MSGID: 2:240/1 1234abcd"
    std::string text;                  // CR-separated lines, as bytes (8-bit)
};

class Base {
public:
    explicit Base(Layout layout = Layout::WithNul, std::uint32_t maxMsg = 0);

    // Tosses a message: into the first free frame large enough (first fit,
    // not split, slack left behind the text) when reuse is on, else at the
    // end of the file.  Returns the frame offset.
    std::uint32_t toss(const Message& m, bool reuseFree = false);
    // Deletes message number n (1-based, index order): unlinks the frame,
    // appends it to the tail of the free chain as type 1 with msg_length and
    // clen zeroed, shifts the later index records down and leaves a blank
    // record (ofs 0, ids 0xFFFFFFFF) at the end.
    void remove(std::uint32_t n);
    // Marks message n as read (bit 31 of its index hash).
    void markRead(std::uint32_t n);

    // The bytes a message occupies in its frame data area (XMSG, control
    // information, text) as written by toss().
    std::vector<std::uint8_t> dataArea(const Message& m) const;

    std::vector<std::uint8_t>& sqd() { return sqd_; }
    std::vector<std::uint8_t>& sqi() { return sqi_; }
    std::uint32_t numMsg() const;
    Layout layout() const { return layout_; }

    // Writes DIR/AREA.sqd and DIR/AREA.sqi (dir without trailing separator).
    void save(const std::string& dir, const std::string& area) const;

    // Raw field access for damaging a base in tests.
    std::uint32_t baseField(std::size_t ofs) const;
    void setBaseField(std::size_t ofs, std::uint32_t v);
    std::uint32_t frameField(std::uint32_t frame, std::size_t ofs) const;
    void setFrameField(std::uint32_t frame, std::size_t ofs, std::uint32_t v);
    std::uint32_t indexOffset(std::uint32_t n) const;  // ofs of record n (1-based)
    void setIndexField(std::uint32_t n, std::size_t ofs, std::uint32_t v);  // record n (1-based)
    // The state an append cut off after linking its frame leaves: the frame
    // is on the chain and has its index record, the counts are one short.
    void interruptLastAppend();

private:
    Layout layout_;
    std::vector<std::uint8_t> sqd_, sqi_;
};

// Offsets of SQBASE fields, for setBaseField.
enum BaseField : std::size_t {
    kNumMsg = 4, kHighMsg = 8, kSkipMsg = 12, kHighWater = 16, kUid = 20,
    kBeginFrame = 104, kLastFrame = 108, kFreeFrame = 112, kLastFreeFrame = 116,
    kEndFrame = 120, kMaxMsg = 124,
};
// Offsets of SQIDX fields, for setIndexField.
enum IndexField : std::size_t { kIdxOfs = 0, kIdxUmsgid = 4, kIdxHash = 8 };
// Offsets of SQHDR fields, for setFrameField.
enum FrameField : std::size_t {
    kId = 0, kNext = 4, kPrev = 8, kFrameLength = 12, kMsgLength = 16, kClen = 20, kType = 24,
};

std::uint16_t dosDate(int year, int month, int day);
std::uint16_t dosTime(int h, int m, int s);

// A realistic echomail message: German or English text, MSGID/PID/TZUTC/CHRS
// kludges, tear line, origin with address, SEEN-BY and PATH lines.  The text
// is encoded in the CHRS charset named ("CP850 2", "CP866 2", "LATIN-1 2",
// "UTF-8 4"); an empty charset writes no CHRS kludge.
Message sampleMessage(std::mt19937& rng, int serial, const std::string& charset = "CP850 2",
                      std::size_t minTextBytes = 0);

// Builds the demo echomail directory (several areas, some deleted mail, one
// area without deleted mail, one area whose index file is missing).
void buildDemoDirectory(const std::string& dir);

}  // namespace fixture
