// SPDX-License-Identifier: GPL-3.0-or-later
// Bounded walks over the two frame chains of a base.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/file.h"
#include "squish/records.h"
#include "squish/status.h"

namespace squish {

// Exactly n bytes at off, or a failure naming what and where ("cut off"
// when the file ends first).
Status ReadRecord(platform::IoFile& f, std::uint64_t off, std::uint8_t* buf, std::size_t n,
                  const char* what);
Status WriteRecord(platform::IoFile& f, std::uint64_t off, const std::uint8_t* buf, std::size_t n,
                   const char* what);

Status ReadBase(platform::IoFile& sqd, SQBASE& base);
Status WriteBase(platform::IoFile& sqd, const SQBASE& base);
Status ReadFrameHeader(platform::IoFile& sqd, std::uint32_t ofs, SQHDR& hdr);
Status WriteFrameHeader(platform::IoFile& sqd, std::uint32_t ofs, const SQHDR& hdr);

struct ChainStop {
    bool damaged = false;
    std::string problem;      // what and where, when damaged
    std::uint64_t offset = 0;  // the record whose link or header is bad (0: the base header)
};

// Visits the frames of a chain from head along next_frame.  Stops at the end
// (next 0), or - reporting damage - at a frame seen before, a link into the
// base header, or a header that cannot be read whole within fileSize.  The
// visitor returns false to stop early.
ChainStop WalkChain(platform::IoFile& sqd, std::uint64_t fileSize, std::uint32_t head,
                    const std::function<bool(std::uint32_t ofs, const SQHDR& hdr)>& visit);

// The same walk over headers from elsewhere: frames.firstVisit(ofs) says
// whether the frame at ofs was not seen before and marks it seen (a frame
// overlapping one seen counts as seen: frames lie a header apart), and
// frames.read(ofs, hdr) reads its header.  For a caller that holds the
// headers in memory already.
template <typename Frames, typename Visit>
ChainStop WalkChainOver(Frames& frames, std::uint64_t fileSize, std::uint32_t head, Visit&& visit) {
    ChainStop stop;
    std::uint32_t ofs = head;
    std::uint32_t from = 0;
    auto where = [&]() {
        return from == 0 ? std::string("the base header") : "the frame at " + hexOffset(from);
    };
    while (ofs != 0) {
        stop.offset = from;
        if (ofs < SQBASE::kSize) {
            stop.damaged = true;
            stop.problem = "link from " + where() + " to " + hexOffset(ofs) + " points into the base header";
            break;
        }
        if (static_cast<std::uint64_t>(ofs) + SQHDR::kSize > fileSize) {
            stop.damaged = true;
            stop.problem =
                "link from " + where() + " to " + hexOffset(ofs) + " points beyond the end of the file";
            break;
        }
        if (!frames.firstVisit(ofs)) {
            stop.damaged = true;
            stop.problem = "link from " + where() + " to " + hexOffset(ofs) +
                           " closes a loop (or overlaps a frame seen before)";
            break;
        }
        SQHDR hdr;
        Status s = frames.read(ofs, hdr);
        if (!s) {
            stop.damaged = true;
            stop.offset = ofs;
            stop.problem = s.message;
            break;
        }
        if (!visit(ofs, hdr)) break;
        from = ofs;
        ofs = hdr.next_frame;
    }
    if (!stop.damaged) stop.offset = 0;
    return stop;
}

}  // namespace squish
