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

}  // namespace squish
