// SPDX-License-Identifier: GPL-3.0-or-later
#include "squish/chain.h"

#include <vector>

namespace squish {

// Moves fixed-size records between a base file and memory, and walks a frame chain on top of that.
// Base and frame headers pass through a stack buffer of their kSize, with decode after reading and
// encode before writing, so the I/O and its error texts stay in ReadRecord and WriteRecord.
// WalkChain hands the loop to WalkChainOver and supplies FileFrames, which reads headers from the
// file and remembers the slots already visited.
Status ReadRecord(platform::IoFile& f, std::uint64_t off, std::uint8_t* buf, std::size_t n,
                 const char* what) {
    std::size_t got = 0;
    const platform::ApiRet rc = f.readAt(off, buf, n, got);
    if (rc != platform::NO_ERROR)
        return Status::failure(std::string("cannot read ") + what + " at " + hexOffset(off), rc);
    // A short read can arrive with NO_ERROR, so the count is compared separately; otherwise decode
    // would run on uninitialised buffer bytes.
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
    // On failure the caller's base keeps its previous contents.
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

namespace {

// Headers read from the file; one bit per header-sized slot of the file
// marks the frames seen, without an allocation per frame.
class FileFrames {
public:
    // The + 1 covers the last, partly used word. Offsets must lie within fileSize, which
    // WalkChainOver checks before it calls firstVisit, as the index is not checked here.
    FileFrames(platform::IoFile& sqd, std::uint64_t fileSize)
        : sqd_(sqd), seen_(static_cast<std::size_t>(fileSize / SQHDR::kSize / 64 + 1)) {}
    // Slot 70, for example, is bit 6 of word 1.
    bool firstVisit(std::uint32_t ofs) {
        const std::size_t slot = ofs / SQHDR::kSize;
        const std::uint64_t bit = std::uint64_t{1} << (slot % 64);
        if (seen_[slot / 64] & bit) return false;
        seen_[slot / 64] |= bit;
        return true;
    }
    Status read(std::uint32_t ofs, SQHDR& hdr) { return ReadFrameHeader(sqd_, ofs, hdr); }

private:
    platform::IoFile& sqd_;
    std::vector<std::uint64_t> seen_;
};

}  // namespace

// Each call starts with an empty bitmap, so separate walks do not see each other's marks.
ChainStop WalkChain(platform::IoFile& sqd, std::uint64_t fileSize, std::uint32_t head,
                    const std::function<bool(std::uint32_t, const SQHDR&)>& visit) {
    FileFrames frames(sqd, fileSize);
    return WalkChainOver(frames, fileSize, head, visit);
}

}  // namespace squish
