// SPDX-License-Identifier: GPL-3.0-or-later
#include "squish/chain.h"

#include <vector>

namespace squish {

Status ReadRecord(platform::IoFile& f, std::uint64_t off, std::uint8_t* buf, std::size_t n,
                 const char* what) {
    std::size_t got = 0;
    const platform::ApiRet rc = f.readAt(off, buf, n, got);
    if (rc != platform::NO_ERROR)
        return Status::failure(std::string("cannot read ") + what + " at " + hexOffset(off), rc);
    if (got != n)
        return Status::failure(std::string(what) + " at " + hexOffset(off) +
                                   " is cut off by the end of the file",
                               platform::ERROR_READ_FAULT);
    return Status::success();
}

Status WriteRecord(platform::IoFile& f, std::uint64_t off, const std::uint8_t* buf, std::size_t n,
                  const char* what) {
    const platform::ApiRet rc = f.writeAt(off, buf, n);
    if (rc != platform::NO_ERROR)
        return Status::failure(std::string("cannot write ") + what + " at " + hexOffset(off), rc);
    return Status::success();
}

Status ReadBase(platform::IoFile& sqd, SQBASE& base) {
    std::uint8_t buf[SQBASE::kSize];
    Status s = ReadRecord(sqd, 0, buf, sizeof buf, "base header");
    if (s) base = SQBASE::decode(buf);
    return s;
}

Status WriteBase(platform::IoFile& sqd, const SQBASE& base) {
    std::uint8_t buf[SQBASE::kSize];
    base.encode(buf);
    return WriteRecord(sqd, 0, buf, sizeof buf, "base header");
}

Status ReadFrameHeader(platform::IoFile& sqd, std::uint32_t ofs, SQHDR& hdr) {
    std::uint8_t buf[SQHDR::kSize];
    Status s = ReadRecord(sqd, ofs, buf, sizeof buf, "frame header");
    if (s) hdr = SQHDR::decode(buf);
    return s;
}

Status WriteFrameHeader(platform::IoFile& sqd, std::uint32_t ofs, const SQHDR& hdr) {
    std::uint8_t buf[SQHDR::kSize];
    hdr.encode(buf);
    return WriteRecord(sqd, ofs, buf, sizeof buf, "frame header");
}

ChainStop WalkChain(platform::IoFile& sqd, std::uint64_t fileSize, std::uint32_t head,
                    const std::function<bool(std::uint32_t, const SQHDR&)>& visit) {
    ChainStop stop;
    // Frames lie at least a header apart: one bit per header-sized slot of
    // the file marks the frames seen, without an allocation per frame.
    std::vector<std::uint64_t> seen(static_cast<std::size_t>(fileSize / SQHDR::kSize / 64 + 1));
    auto firstVisit = [&seen](std::uint32_t ofs) {
        const std::size_t slot = ofs / SQHDR::kSize;
        const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
        if (seen[slot / 64] & bit) return false;
        seen[slot / 64] |= bit;
        return true;
    };
    std::uint32_t ofs = head;
    std::uint32_t from = 0;
    auto where = [&]() {
        return from == 0 ? std::string("the base header")
                         : "the frame at " + hexOffset(from);
    };
    while (ofs != 0) {
        stop.offset = from;
        if (ofs < SQBASE::kSize) {
            stop.damaged = true;
            stop.problem = "link from " + where() + " to " + hexOffset(ofs) +
                           " points into the base header";
            break;
        }
        if (static_cast<std::uint64_t>(ofs) + SQHDR::kSize > fileSize) {
            stop.damaged = true;
            stop.problem = "link from " + where() + " to " + hexOffset(ofs) +
                           " points beyond the end of the file";
            break;
        }
        if (!firstVisit(ofs)) {
            stop.damaged = true;
            stop.problem = "link from " + where() + " to " + hexOffset(ofs) +
                           " closes a loop (or overlaps a frame seen before)";
            break;
        }
        SQHDR hdr;
        Status s = ReadFrameHeader(sqd, ofs, hdr);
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
