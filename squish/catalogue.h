// SPDX-License-Identifier: GPL-3.0-or-later
// The deleted messages of one area: one entry per frame of type 1 on the
// free chain, in chain order, measured from the bytes in the frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "squish/learned_kludges.h"
#include "squish/records.h"

namespace squish {

// A deleted frame as the undelete and the shown mail need it: where it is
// and how much of it the message uses.
struct DeletedFrame {
    std::uint32_t frameOffset = 0;
    std::uint32_t frameLength = 0;    // frame_length as read
    std::uint32_t usedLength = 0;     // XMSG + control information + text (+ its NUL when stored)
    std::uint32_t controlLength = 0;  // 0 when there is none
    std::uint32_t originOffset = 0;   // file offset of the sender's address, 0 when none
    std::uint32_t originLength = 0;   // at most 22
    // Stored without NULs, the last kludge ran into the text and neither the
    // area's learned kludges nor a grammar told for sure where it ends: the
    // split is a guess (a learned value, else up to the first CR).
    bool splitUncertain = false;
};

// The frame with its header fields as stored (up to their NUL, 8-bit).
struct DeletedMail : DeletedFrame {
    char from[36] = {};
    char to[36] = {};
    char subject[72] = {};
    char dateText[22] = {};
};

// What a chain walk met that a sound base does not have.
struct WalkNote {
    bool damaged = false;
    std::string problem;       // what and where, when damaged
    std::uint64_t offset = 0;  // the record whose link or header is bad (0: the base header)
};

// Number of frames of type 1 on the free chain.  The walk stops at a frame
// already visited, a link into the base header or a header that cannot be
// read whole; note (optional) says so.
std::uint32_t CountDeletedMails(platform::IoFile& file, WalkNote* note = nullptr);

// The catalogue: at most count entries, walking exactly the frames the count
// walked.  The file must be held unchanged since the count.  When a deleted
// message's last kludge runs into its text, the catalogue learns the kludges
// of the area's live messages (once, through the same open file) to split it.
std::vector<DeletedMail> BuildDeletedCatalogue(platform::IoFile& file, std::uint32_t count);

// Both in one walk, for callers that need not show the count first.
std::vector<DeletedMail> ReadDeletedCatalogue(platform::IoFile& file, WalkNote* note = nullptr);

// Asks for huge pages for the part of [p, p + bytes) they can cover and,
// with fillNow, faults all of it in at once: an array about to be filled,
// where faulting in page by page costs more than reading the whole file.
// Without: a block that may stay partly unused, faulted in as it is used.
void AdviseLarge(void* p, std::size_t bytes, bool fillNow = true) noexcept;

// "05 Mar 1999 14:03:08"; a month outside 1..12 shows as "???".  Writes at
// most 21 bytes with the NUL.
void FormatMailDate(std::uint16_t date, std::uint16_t time, char* text);

// Measurements of one data area (its XMSG at position 0), exposed for the
// rendering and for tests.  len is the number of bytes actually read.
struct Measure {
    std::uint32_t controlLength = 0;
    std::uint32_t textLength = 0;  // without its NUL
    bool textNul = false;          // the text's NUL is in the frame
    std::uint32_t usedLength = 0;
    bool splitUncertain = false;   // see DeletedMail
    bool wantsLearned = false;     // learned kludges would have been asked
    // Where the text's last " * Origin:" starts, from the data area's start,
    // when the measure met it on its way (the text's end when the text has
    // none); SIZE_MAX when it did not look.
    std::size_t lastOrigin = SIZE_MAX;
};
// learned may be null: then nothing is known of the area's kludges.
Measure MeasureDataArea(const std::uint8_t* data, std::size_t len,
                        const LearnedKludges* learned = nullptr);

// Where the kludge whose 0x01 is at start ends, when nothing but the text
// follows it up to end (the first CR behind it, or the end of the data).
struct KludgeEnd {
    std::size_t end = 0;
    bool uncertain = false;
    bool wantsLearned = false;
};
KludgeEnd LastKludgeEnd(const std::uint8_t* data, std::size_t start, std::size_t end,
                        const LearnedKludges* learned);

// Sets originOffset and originLength of entry (frameOffset and controlLength
// must be set), searching within the measured text and control information.
void FindOriginAddress(DeletedFrame& entry, const std::uint8_t* data, std::size_t len,
                       const Measure& m);

// The frame's part of an entry, from a data area as read and measured.
DeletedFrame DescribeDeletedFrame(std::uint32_t frameOffset, std::uint32_t frameLength,
                                  const std::uint8_t* data, std::size_t len, const Measure& m);

// Fills one entry from a data area as read.
DeletedMail DescribeDeletedMail(std::uint32_t frameOffset, std::uint32_t frameLength,
                                const std::uint8_t* data, std::size_t len,
                                const LearnedKludges* learned = nullptr);

}  // namespace squish
