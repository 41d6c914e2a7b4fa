// SPDX-License-Identifier: GPL-3.0-or-later
#include "squish/soundness.h"

#include <algorithm>

#include "squish/chain.h"
#include "squish/readahead.h"

namespace squish {

namespace {

// Inspects an area by reading its data file and index and describing in words whatever disagrees.
// InspectBase takes the base header first, then walks the message chain and the free chain, looks
// for frames that share bytes, and finally compares index records with the messages found. One
// Inspector carries the problem list, its cap and the first I/O failure through these steps, and
// most later steps are skipped once the cap is reached. VerifySound runs the same inspection with
// a cap of one and turns the outcome into a Status.
std::string num(std::uint64_t v) { return std::to_string(v); }

// InspectBase fills this by position, so the order of the first six members matters. dataSize and
// endFrame must be set before chain() runs, as its range checks use them.
struct Inspector {
    platform::IoFile& sqd;
    platform::IoFile& sqi;
    std::size_t maxProblems;
    std::vector<std::string> problems;
    std::size_t dropped = 0;
    Status io;
    std::uint64_t dataSize = 0;
    std::uint32_t endFrame = 0;

    // Texts past the cap are only counted. With a cap of 1, a frame with a wrong id and a wrong
    // type stores the first text and leaves dropped at 1.
    void problem(std::string s) {
        if (problems.size() < maxProblems) problems.push_back(std::move(s));
        else ++dropped;
    }
    // Checks stop early on this, so dropped is a lower bound, not the total of what is wrong.
    bool full() const { return problems.size() >= maxProblems; }

    // While readable is false, umsgid and hash are just zeros and must not be compared with the
    // index.
    struct Message {
        std::uint32_t umsgid = 0, hash = 0;
        bool readable = false;
    };
    // In the message chain both vectors grow together: messages[k] belongs to frames[k].
    struct Walked {
        std::vector<SoundFrame> frames;
        std::vector<Message> messages;  // message chain only
    };

    // Walks one chain from head, checking ids, types, links and lengths.
    // expected sizes the vectors once (the walk itself is bounded by the file).
    Walked chain(ReadAheadFile& ahead, const char* name, std::uint32_t head, std::uint32_t tail,
                 std::uint16_t type, std::uint64_t expected) {
        Walked w;
        // expected may come straight from the file, so the file size limits it: 2800 bytes reserve
        // at most 101 entries, whatever num_msg claims.
        const std::size_t reserve =
            static_cast<std::size_t>(std::min<std::uint64_t>(expected, dataSize / SQHDR::kSize + 1));
        w.frames.reserve(reserve);
        if (type == kFrameMessage) w.messages.reserve(reserve);
        std::uint32_t prev = 0;
        ChainStop stop = WalkChain(ahead, dataSize, head, [&](std::uint32_t ofs, const SQHDR& h) {
            // Built only for a problem: the walk visits every frame of the base.
            auto at = [&]() { return std::string(name) + " frame at " + hexOffset(ofs); };
            if (h.id != kFrameId)
                problem(at() + ": frame id is " + hexOffset(h.id) + ", expected " + hexOffset(kFrameId));
            // prev starts at 0, so the first frame of a chain must have no predecessor.
            if (h.prev_frame != prev)
                problem(at() + ": prev_frame is " + hexOffset(h.prev_frame) + ", expected " +
                        hexOffset(prev));
            if (h.frame_type != type)
                problem(at() + ": frame_type is " + num(h.frame_type) + ", expected " + num(type));
            // Summed in 64 bits, since a huge frame_length would wrap in 32. A frame at 256 with
            // length 300 ends at 256 + 28 + 300 = 584.
            const std::uint64_t end = ofs + std::uint64_t{SQHDR::kSize} + h.frame_length;
            const bool inFile = end <= dataSize;
            if (!inFile)
                problem(at() + ": frame_length " + num(h.frame_length) +
                        " reaches beyond the end of the file");
            else if (end > endFrame)
                problem(at() + ": frame_length " + num(h.frame_length) + " reaches beyond end_frame " +
                        hexOffset(endFrame));
            bool readable = false;
            std::uint32_t umsgid = 0, hash = 0;
            if (type == kFrameMessage) {
                // Together with inFile these tests ensure that the whole message header lies
                // inside the frame before it is read. A clen of 50 needs a msg_length of at least
                // 288.
                if (h.msg_length > h.frame_length)
                    problem(at() + ": msg_length " + num(h.msg_length) + " exceeds frame_length " +
                            num(h.frame_length));
                else if (std::uint64_t{XMSG::kSize} + h.clen > h.msg_length)
                    problem(at() + ": msg_length " + num(h.msg_length) +
                            " is smaller than the message header plus clen " + num(h.clen));
                else if (inFile) {
                    // The recipient (for the hash) up to the unique id.
                    std::uint8_t xb[XMSG::kSize - XMSG::kToOfs];
                    // One read of 198 bytes, header offsets 40 to 237, gets both the recipient and
                    // the umsgid.
                    Status s = ReadRecord(ahead, ofs + std::uint64_t{SQHDR::kSize} + XMSG::kToOfs, xb,
                                          sizeof xb, "message header");
                    // An I/O failure ends the walk and is kept apart from damage; the caller
                    // reports it.
                    if (!s) {
                        if (io) io = s;
                        return false;
                    }
                    umsgid = getU32(xb + (214 - XMSG::kToOfs));
                    hash = SquishHash(xb, sizeof xb);
                    readable = true;
                }
            }
            // A frame with problems is recorded too, so that positions still match the index and
            // the next frame's prev_frame is compared with the right offset.
            w.frames.push_back({ofs, h});
            if (type == kFrameMessage) w.messages.push_back({umsgid, hash, readable});
            prev = ofs;
            return !full();
        });
        // The tail is compared only after a walk that was not cut short; otherwise the last frame
        // visited need not be the last of the chain. An empty chain must have tail 0.
        if (stop.damaged) {
            problem(std::string(name) + ": " + stop.problem);
        } else if (io && !full()) {
            const std::uint32_t last = w.frames.empty() ? 0 : w.frames.back().ofs;
            if (last != tail)
                problem(std::string(name) + ": last frame is " + hexOffset(last) +
                        " but the base header names " + hexOffset(tail));
        }
        return w;
    }
};

}  // namespace

// Returns the first contradiction within the header alone, or an empty string if there is none.
std::string HeaderProblem(const SQBASE& b) {
    const std::string at = "base header at 0x0: ";
    // The header length has no field of its own, so it is taken from the first two raw bytes.
    const std::uint16_t len = getU16(b.raw.data());
    // Unsigned arithmetic as the mail software does it: uid + 1 wraps.
    const std::uint32_t uidNext = b.uid + 1;
    if (b.num_msg > b.high_msg || b.num_msg != b.high_msg)
        return at + "num_msg " + num(b.num_msg) + " differs from high_msg " + num(b.high_msg);
    // A uid of 10 allows up to 11 messages; a uid of 0xFFFFFFFF wraps to 0 and allows none.
    if (b.num_msg > uidNext)
        return at + "num_msg " + num(b.num_msg) + " exceeds uid + 1 (uid " + num(b.uid) + ")";
    if (b.num_msg > kMaxMessages)
        return at + "num_msg " + num(b.num_msg) + " exceeds " + num(kMaxMessages);
    if (len < SQBASE::kSize || len >= 1024) return at + "header length " + num(len) + " is invalid";
    if (b.end_frame == 0) return at + "end_frame is 0";
    const std::pair<const char*, std::uint32_t> links[] = {{"begin_frame", b.begin_frame},
                                                          {"last_frame", b.last_frame},
                                                          {"free_frame", b.free_frame},
                                                          {"last_free_frame", b.last_free_frame}};
    // A link of 0 passes, as does one equal to end_frame.
    for (const auto& [name, v] : links)
        if (v > b.end_frame)
            return at + name + " " + hexOffset(v) + " lies beyond end_frame " + hexOffset(b.end_frame);
    return {};
}

std::vector<std::string> InspectBase(platform::IoFile& sqd, platform::IoFile& sqi,
                                     std::size_t maxProblems, SoundBase* out, Status* ioFailure,
                                     bool checkHashes) {
    // A cap of 0 would make full() true from the start and leave the list without any real text,
    // hence at least 1.
    Inspector c{sqd, sqi, std::max<std::size_t>(1, maxProblems), {}, 0, Status::success()};
    // Every return goes through here so that ioFailure is set. It moves the list out, so it may
    // run only once.
    auto finish = [&]() {
        if (c.dropped) c.problems.push_back("... and " + num(c.dropped) + " more problems");
        if (ioFailure) *ioFailure = c.io;
        return std::move(c.problems);
    };
    SoundBase local;
    SoundBase& sb = out ? *out : local;
    // Clears what the caller's object held before. The frame lists are filled only at the very
    // end, so after an early return they are empty.
    sb = SoundBase{};
    if (platform::ApiRet rc = sqd.size(c.dataSize); rc != platform::NO_ERROR) {
        c.io = Status::failure("cannot query the size of the data file", rc);
        c.problem(c.io.message);
        return finish();
    }
    // A file too short for the header counts as damage, not as an I/O failure.
    if (c.dataSize < SQBASE::kSize) {
        c.problem("base header at 0x0 is cut off: the data file is shorter than 256 bytes");
        return finish();
    }
    if (Status s = ReadBase(sqd, sb.base); !s) {
        c.io = s;
        c.problem(s.message);
        return finish();
    }
    sb.dataSize = c.dataSize;
    const SQBASE& b = sb.base;
    c.endFrame = b.end_frame;
    // A bad header does not end the inspection. If it fills the list, the message walk below still
    // starts but stops after its first frame.
    if (std::string p = HeaderProblem(b); !p.empty()) c.problem(p);

    // Shared by both walks, so blocks cached for the messages can serve the free frames as well.
    ReadAheadFile ahead(sqd);
    Inspector::Walked msgs =
        c.chain(ahead, "message chain", b.begin_frame, b.last_frame, kFrameMessage, b.num_msg);
    if (!c.io) {
        c.problem(c.io.message);
        return finish();
    }
    // With a full list the walk may have been cut short, and its count would prove nothing.
    if (!c.full() && msgs.frames.size() != b.num_msg)
        c.problem("base header at 0x0: num_msg is " + num(b.num_msg) + " but the message chain holds " +
                  num(msgs.frames.size()) + " frames");
    Inspector::Walked frees;
    if (!c.full()) {
        if ((b.free_frame == 0) != (b.last_free_frame == 0))
            c.problem("base header at 0x0: free_frame is " + hexOffset(b.free_frame) +
                      " but last_free_frame is " + hexOffset(b.last_free_frame));
        // The header has no count of free frames; 1024 only sizes the vector and does not limit
        // the walk.
        frees = c.chain(ahead, "free chain", b.free_frame, b.last_free_frame, kFrameFree, 1024);
        if (!c.io) {
            c.problem(c.io.message);
            return finish();
        }
    }

    // No two frames may share bytes: a write into one would change the other.
    if (!c.full()) {
        using Extent = std::pair<std::uint64_t, std::uint64_t>;
        // Chains mostly run in file order: sort only what is not, then merge.
        auto extentsOf = [](const Inspector::Walked& w) {
            std::vector<Extent> e;
            e.reserve(w.frames.size());
            for (const SoundFrame& f : w.frames)
                e.emplace_back(f.ofs, f.ofs + std::uint64_t{SQHDR::kSize} + f.hdr.frame_length);
            if (!std::is_sorted(e.begin(), e.end())) std::sort(e.begin(), e.end());
            return e;
        };
        const std::vector<Extent> a = extentsOf(msgs), f = extentsOf(frees);
        std::vector<Extent> extents(a.size() + f.size());
        std::merge(a.begin(), a.end(), f.begin(), f.end(), extents.begin());
        // In order of offset, any overlap shows up between some pair of neighbours. A frame ending
        // at 584 may be followed by one at 584, but not by one at 500.
        for (std::size_t k = 1; k < extents.size() && !c.full(); ++k) {
            if (extents[k].first == extents[k - 1].first)
                c.problem("frame at " + hexOffset(extents[k].first) + " is on both chains");
            else if (extents[k].first < extents[k - 1].second)
                c.problem("frame at " + hexOffset(extents[k - 1].first) + " overlaps the frame at " +
                          hexOffset(extents[k].first));
        }
    }

    if (platform::ApiRet rc = sqi.size(sb.indexSize); rc != platform::NO_ERROR) {
        c.io = Status::failure("cannot query the size of the index file", rc);
        c.problem(c.io.message);
        return finish();
    }
    // A partial record at the end is not counted: 30 bytes make 2 records. Records beyond num_msg
    // are not reported.
    const std::uint64_t records = sb.indexSize / SQIDX::kSize;
    if (!c.full() && records < b.num_msg)
        c.problem("index holds " + num(records) + " records for " + num(b.num_msg) +
                  " messages (it ends at " + hexOffset(sb.indexSize) + ")");
    // The smallest of the three counts keeps k valid for the chain vectors and the index bytes
    // alike.
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>({msgs.frames.size(), b.num_msg, records}));
    std::vector<std::uint8_t> raw(n * SQIDX::kSize);
    if (n) {
        if (Status s = ReadRecord(sqi, 0, raw.data(), raw.size(), "index"); !s) {
            c.io = s;
            c.problem(s.message);
            return finish();
        }
    }
    sb.index.resize(n);
    // If the list fills up, the remaining entries of sb.index keep their zero defaults.
    for (std::size_t k = 0; k < n && !c.full(); ++k) {
        const SQIDX x = sb.index[k] = SQIDX::decode(raw.data() + k * SQIDX::kSize);
        auto rec = [k]() { return "index record " + num(k + 1) + " at " + hexOffset(k * SQIDX::kSize); };
        if (x.ofs != msgs.frames[k].ofs) {
            c.problem(rec() + " names frame " + hexOffset(x.ofs) + ", the message chain has " +
                      hexOffset(msgs.frames[k].ofs));
            // umsgid and hash would be compared with another message's, adding follow-on reports
            // for one wrong offset.
            continue;
        }
        const Inspector::Message& m = msgs.messages[k];
        if (!m.readable) continue;  // its frame is reported already
        if (x.umsgid != m.umsgid)
            c.problem(rec() + ": umsgid " + num(x.umsgid) + " differs from the message's " +
                      num(m.umsgid));
        // Bit 31 is the mail software's read flag.
        if (checkHashes && (x.hash & 0x7FFFFFFFu) != m.hash)
            c.problem(rec() + ": hash " + hexOffset(x.hash) + " does not match the recipient (" +
                      hexOffset(m.hash) + ")");
    }
    // Moved only now because the loop above still reads them. They are handed over even when
    // problems were found, and may then be incomplete.
    sb.messages = std::move(msgs.frames);
    sb.freeFrames = std::move(frees.frames);
    return finish();
}

// Stops at the first problem and leaves recipient hashes unchecked, so a differing hash alone does
// not fail an area.
Status VerifySound(platform::IoFile& sqd, platform::IoFile& sqi, SoundBase* out) {
    Status io;
    std::vector<std::string> problems = InspectBase(sqd, sqi, 1, out, &io, false);
    // Tested first because an I/O failure is in the problem list too and would otherwise be
    // reported as damage.
    if (!io) return io;
    if (problems.empty()) return Status::success();
    return Status::failure("the area is damaged: " + problems.front());
}

}  // namespace squish
