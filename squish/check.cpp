#include "squish/check.h"

#include <unordered_set>
#include <vector>

#include "squish/chain.h"
#include "squish/records.h"

namespace squish {

namespace {

constexpr std::size_t kMaxProblems = 200;

struct Checker {
    platform::IoFile& sqd;
    platform::IoFile& sqi;
    CheckReport& r;
    std::uint64_t dataSize = 0;
    std::size_t dropped = 0;

    void problem(std::string s) {
        if (r.problems.size() < kMaxProblems) r.problems.push_back(std::move(s));
        else ++dropped;
    }

    // Walks one chain, checking its links, types and bounds.
    std::vector<std::uint32_t> chain(const char* name, std::uint32_t head, std::uint32_t tail,
                                     std::uint16_t type) {
        std::vector<std::uint32_t> frames;
        std::uint32_t prev = 0;
        ChainStop stop = WalkChain(sqd, dataSize, head, [&](std::uint32_t ofs, const SQHDR& h) {
            const std::string at = std::string(name) + " frame at " + hexOffset(ofs);
            if (h.prev_frame != prev)
                problem(at + ": prev_frame is " + hexOffset(h.prev_frame) + ", expected " +
                        hexOffset(prev));
            if (h.frame_type != type)
                problem(at + ": frame_type is " + std::to_string(h.frame_type) + ", expected " +
                        std::to_string(type));
            if (ofs + std::uint64_t{SQHDR::kSize} + h.frame_length > dataSize)
                problem(at + ": frame_length " + std::to_string(h.frame_length) +
                        " reaches beyond the end of the file");
            if (type == kFrameMessage && h.msg_length > h.frame_length)
                problem(at + ": msg_length " + std::to_string(h.msg_length) +
                        " exceeds frame_length " + std::to_string(h.frame_length));
            if (type == kFrameMessage && h.clen > h.msg_length)
                problem(at + ": clen exceeds msg_length");
            frames.push_back(ofs);
            prev = ofs;
            return true;
        });
        if (stop.damaged) problem(std::string(name) + ": " + stop.problem);
        const std::uint32_t last = frames.empty() ? 0 : frames.back();
        if (!stop.damaged && last != tail)
            problem(std::string(name) + ": last frame is " + hexOffset(last) +
                    " but the base header names " + hexOffset(tail));
        return frames;
    }
};

}  // namespace

CheckReport CheckBase(platform::IoFile& sqd, platform::IoFile& sqi) {
    CheckReport r;
    Checker c{sqd, sqi, r};
    SQBASE b;
    if (sqd.size(c.dataSize) != platform::NO_ERROR || !ReadBase(sqd, b)) {
        r.problems.push_back("base header cannot be read: the data file is shorter than 256 bytes");
        return r;
    }
    const auto msgs = c.chain("message chain", b.begin_frame, b.last_frame, kFrameMessage);
    const auto frees = c.chain("free chain", b.free_frame, b.last_free_frame, kFrameFree);
    if (b.free_frame == 0 && b.last_free_frame != 0)
        c.problem("free chain is empty but last_free_frame is " + hexOffset(b.last_free_frame));
    std::unordered_set<std::uint32_t> onMsg(msgs.begin(), msgs.end());
    for (std::uint32_t f : frees)
        if (onMsg.count(f)) c.problem("frame at " + hexOffset(f) + " is on both chains");
    if (msgs.size() != b.num_msg)
        c.problem("num_msg is " + std::to_string(b.num_msg) + " but the message chain holds " +
                  std::to_string(msgs.size()) + " frames");

    std::uint64_t indexSize = 0;
    if (sqi.size(indexSize) != platform::NO_ERROR) {
        c.problem("index file size cannot be read");
        return r;
    }
    const std::uint64_t records = indexSize / SQIDX::kSize;
    if (records < b.num_msg)
        c.problem("index holds " + std::to_string(records) + " records for " +
                  std::to_string(b.num_msg) + " messages");
    const std::size_t n = std::min<std::size_t>({msgs.size(), b.num_msg, records});
    std::vector<std::uint8_t> raw(n * SQIDX::kSize);
    std::size_t got = 0;
    if (n && (sqi.readAt(0, raw.data(), raw.size(), got) != platform::NO_ERROR || got != raw.size())) {
        c.problem("index file cannot be read");
        return r;
    }
    for (std::size_t k = 0; k < n; ++k) {
        const SQIDX x = SQIDX::decode(raw.data() + k * SQIDX::kSize);
        const std::string rec = "index record " + std::to_string(k + 1);
        if (x.ofs != msgs[k]) {
            c.problem(rec + " names frame " + hexOffset(x.ofs) + ", the message chain has " +
                      hexOffset(msgs[k]));
            continue;
        }
        std::uint8_t xb[XMSG::kSize];
        if (sqd.readAt(x.ofs + std::uint64_t{SQHDR::kSize}, xb, sizeof xb, got) != platform::NO_ERROR ||
            got != sizeof xb) {
            c.problem(rec + ": message header at " + hexOffset(x.ofs) + " cannot be read");
            continue;
        }
        const XMSG m = XMSG::decode(xb);
        if (m.umsgid != x.umsgid)
            c.problem(rec + ": umsgid " + std::to_string(x.umsgid) + " differs from the message's " +
                      std::to_string(m.umsgid));
        // Bit 31 is the mail software's read flag.
        const std::uint32_t want = SquishHash(m.to(), XMSG::kSize - XMSG::kToOfs);
        if ((x.hash & 0x7FFFFFFFu) != want)
            c.problem(rec + ": hash " + hexOffset(x.hash) + " does not match the recipient (" +
                      hexOffset(want) + ")");
    }
    if (c.dropped) r.problems.push_back("... and " + std::to_string(c.dropped) + " more problems");
    return r;
}

}  // namespace squish
