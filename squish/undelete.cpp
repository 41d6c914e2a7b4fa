// SPDX-License-Identifier: GPL-3.0-or-later
#include "squish/undelete.h"

#include <algorithm>

#include "squish/chain.h"
#include "squish/soundness.h"

namespace squish {

bool BaseIsFull(const SQBASE& base) {
    // A limit of 0 means "keep everything" to the mail software.
    return base.max_msg != 0 && base.num_msg == base.max_msg;
}

Status RaiseMaxMsg(platform::IoFile& sqd, SQBASE& base, std::uint32_t count) {
    // No higher than the mail software opens: a larger limit only lets the
    // undeletes run into the refusal below.
    const std::uint64_t raised = std::uint64_t{base.max_msg} + count;
    base.max_msg = std::max(base.max_msg,
                            static_cast<std::uint32_t>(std::min<std::uint64_t>(raised, kMaxMessages)));
    return WriteBase(sqd, base);
}

Status UnlinkFreeFrame(std::uint32_t offset, platform::IoFile& sqd, const SQHDR& h, SQBASE& b) {
    SQHDR n;
    if (b.free_frame == offset) {
        b.free_frame = h.next_frame;
        if (h.next_frame == 0) {
            b.free_frame = 0;
            b.last_free_frame = 0;
            return Status::success();
        }
        if (Status s = ReadFrameHeader(sqd, h.next_frame, n); !s) return s;
        n.prev_frame = h.prev_frame;
        return WriteFrameHeader(sqd, h.next_frame, n);
    }
    // Never let a broken link make us write over the base header.
    if (h.prev_frame < SQBASE::kSize)
        return Status::failure("free frame at " + hexOffset(offset) +
                               " is not the head of the free chain but has no predecessor");
    SQHDR p;
    if (Status s = ReadFrameHeader(sqd, h.prev_frame, p); !s) return s;
    p.next_frame = h.next_frame;
    if (Status s = WriteFrameHeader(sqd, h.prev_frame, p); !s) return s;
    if (h.next_frame == 0) {
        b.last_free_frame = h.prev_frame;
        return Status::success();
    }
    if (Status s = ReadFrameHeader(sqd, h.next_frame, n); !s) return s;
    n.prev_frame = h.prev_frame;
    return WriteFrameHeader(sqd, h.next_frame, n);
}

Status AppendMessageFrame(std::uint32_t offset, platform::IoFile& sqd, SQHDR& h, SQBASE& b) {
    if (b.num_msg == 0) {
        b.begin_frame = offset;
        b.last_frame = offset;
        h.prev_frame = 0;
        h.next_frame = 0;
        return Status::success();
    }
    if (b.last_frame < SQBASE::kSize)
        return Status::failure("base header counts messages but names no last frame");
    SQHDR t;
    if (Status s = ReadFrameHeader(sqd, b.last_frame, t); !s) return s;
    t.next_frame = offset;
    if (Status s = WriteFrameHeader(sqd, b.last_frame, t); !s) return s;
    h.prev_frame = b.last_frame;
    h.next_frame = 0;
    b.last_frame = offset;
    return Status::success();
}

Status UndeleteMessage(platform::IoFile& sqd, platform::IoFile& sqi, SQBASE& base,
                       const DeletedFrame& e) {
    const std::uint32_t f = e.frameOffset;
    SQHDR h;
    if (Status s = ReadFrameHeader(sqd, f, h); !s) return s;
    if (Status s = UnlinkFreeFrame(f, sqd, h, base); !s) return s;
    if (Status s = AppendMessageFrame(f, sqd, h, base); !s) return s;

    std::uint8_t xb[XMSG::kSize];
    const std::uint64_t xofs = static_cast<std::uint64_t>(f) + SQHDR::kSize;
    if (Status s = ReadRecord(sqd, xofs, xb, sizeof xb, "message header"); !s) return s;
    XMSG x = XMSG::decode(xb);
    const std::uint32_t umsgid = base.uid;
    x.umsgid = umsgid;
    x.attr |= kAttrUid;
    x.encode(xb);
    if (Status s = WriteRecord(sqd, xofs, xb, sizeof xb, "message header"); !s) return s;

    base.uid += 1;
    base.num_msg += 1;
    base.high_msg += 1;
    if (Status s = WriteBase(sqd, base); !s) return s;

    h.id = kFrameId;
    h.frame_length = e.frameLength;
    h.msg_length = e.usedLength;
    // Readers take clen as the offset of the text: it must be the measured
    // length even for a lone NUL, or the text would start at that NUL.
    h.clen = e.controlLength;
    h.frame_type = kFrameMessage;
    h.rsvd = 0;
    if (Status s = WriteFrameHeader(sqd, f, h); !s) return s;

    const std::uint64_t n = base.num_msg;
    std::uint64_t size = 0;
    if (platform::ApiRet rc = sqi.size(size); rc != platform::NO_ERROR)
        return Status::failure("cannot query the size of the index file", rc);
    if (size < n * SQIDX::kSize) {
        if (platform::ApiRet rc = sqi.setSize(size + SQIDX::kSize); rc != platform::NO_ERROR)
            return Status::failure("cannot grow the index file", rc);
    }
    // Hashed as written: a name without NUL runs on into the later fields.
    SQIDX idx{f, umsgid, SquishHash(xb + XMSG::kToOfs, XMSG::kSize - XMSG::kToOfs)};
    std::uint8_t ib[SQIDX::kSize];
    idx.encode(ib);
    return WriteRecord(sqi, (n - 1) * SQIDX::kSize, ib, sizeof ib, "index record");
}

Status UndeleteJob::begin() {
    // Every write below trusts the counts, the tail and the index: a base
    // that fails the test is left as it is.
    SoundBase sb;
    if (Status s = VerifySound(sqd_, sqi_, &sb); !s) return s;
    base_ = sb.base;
    dataSize_ = sb.dataSize;
    free_.clear();
    std::uint32_t prev = 0;
    for (const SoundFrame& f : sb.freeFrames) {
        free_[f.ofs] = Link{prev, 0, f.hdr.frame_length, f.hdr.frame_type};
        if (prev) free_[prev].next = f.ofs;
        prev = f.ofs;
    }
    return Status::success();
}

UndeleteJob::Result UndeleteJob::undelete(const DeletedFrame& e, std::string& reason,
                                          Status& status) {
    reason.clear();
    status = Status::success();
    if (failed_) {
        status = Status::failure("an earlier step of this job failed");
        return Result::Failed;
    }
    const auto it = free_.find(e.frameOffset);
    if (it == free_.end() || it->second.type != kFrameFree) {
        reason = "frame " + hexOffset(e.frameOffset) + " is no longer a free frame";
        return Result::Skipped;
    }
    if (it->second.length != e.frameLength) {
        reason = "frame " + hexOffset(e.frameOffset) + " has changed its length";
        return Result::Skipped;
    }
    // The mail software refuses to open an area with more messages, or with
    // more messages than unique ids handed out.
    if (base_.num_msg >= kMaxMessages || base_.uid >= 0xFFFFFFFEu) {
        reason = "the area holds the most messages the mail software opens";
        return Result::Skipped;
    }
    if (e.usedLength < XMSG::kSize || e.usedLength > e.frameLength ||
        std::uint64_t{XMSG::kSize} + e.controlLength > e.usedLength ||
        e.frameOffset + std::uint64_t{SQHDR::kSize} + e.frameLength > dataSize_) {
        reason = "frame " + hexOffset(e.frameOffset) + " is damaged";
        return Result::Skipped;
    }
    // The links on the disk must be the ones the walk saw, or the unlink
    // would rewrite frames that are not its neighbours.
    SQHDR h;
    if (Status s = ReadFrameHeader(sqd_, e.frameOffset, h); !s) {
        failed_ = true;
        status = s;
        return Result::Failed;
    }
    const Link l = it->second;
    const bool isHead = base_.free_frame == e.frameOffset;
    if (h.frame_type != kFrameFree || h.frame_length != l.length || h.next_frame != l.next ||
        h.prev_frame != l.prev || isHead != (l.prev == 0)) {
        reason = "links of frame " + hexOffset(e.frameOffset) + " disagree with the free chain";
        return Result::Skipped;
    }
    status = UndeleteMessage(sqd_, sqi_, base_, e);
    if (!status) {
        failed_ = true;
        return Result::Failed;
    }
    // Keep the model of the free chain in step with the file.
    if (l.prev) free_[l.prev].next = l.next;
    if (l.next) free_[l.next].prev = l.prev;
    free_.erase(e.frameOffset);
    return Result::Undeleted;
}

}  // namespace squish
