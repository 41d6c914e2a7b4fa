#include "squish/pack.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "squish/areas.h"
#include "squish/chain.h"
#include "squish/readahead.h"
#include "squish/records.h"
#include "squish/soundness.h"

namespace squish {

using platform::ApiRet;
using platform::IoFile;

PackPaths PackPaths::forArea(const std::string& dir, const std::string& area) {
    const std::string stem = DirWithSeparator(dir) + area;
    return PackPaths{stem + ".sqd", stem + ".sqi", stem + kDataBackupExt, stem + kIndexBackupExt};
}

namespace {

constexpr std::size_t kBlock = 1 << 20;

Status ioFailure(const std::string& what, ApiRet rc) {
    return Status::failure(what + ": " + platform::ErrorText(rc), rc);
}

// Between two real files the kernel copies without a detour through us.
// 1 done, 0 not possible here (fall back), -1 failed with rc set.
int copyInKernel(IoFile& src, IoFile& dst, std::uint64_t from, std::uint64_t to, ApiRet& rc) {
    auto* s = dynamic_cast<platform::File*>(&src);
    auto* d = dynamic_cast<platform::File*>(&dst);
    if (!s || !d) return 0;
    loff_t in = static_cast<loff_t>(from), out = static_cast<loff_t>(from);
    while (static_cast<std::uint64_t>(in) < to) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(to - static_cast<std::uint64_t>(in), 1u << 30));
        const ssize_t n = ::copy_file_range(s->fd(), &in, d->fd(), &out, want, 0);
        if (n > 0) continue;
        if (n == 0) return 1;
        if (errno == EINTR) continue;
        if (static_cast<std::uint64_t>(in) == from &&
            (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
            return 0;
        rc = platform::CodeOfErrno(errno);
        return -1;
    }
    return 1;
}

// Copies the bytes [from, to) of src to the same place in dst, in large
// blocks.
Status copyRange(IoFile& src, IoFile& dst, std::uint64_t from, std::uint64_t to, const char* what) {
    if (from >= to) return Status::success();
    ApiRet krc = platform::NO_ERROR;
    switch (copyInKernel(src, dst, from, to, krc)) {
    case 1:
        return Status::success();
    case -1:
        return ioFailure(std::string("cannot copy ") + what, krc);
    default:
        break;
    }
    std::vector<std::uint8_t> buf(kBlock);
    for (std::uint64_t off = from; off < to;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(to - off, kBlock));
        std::size_t got = 0;
        if (ApiRet rc = src.readAt(off, buf.data(), want, got); rc != platform::NO_ERROR)
            return ioFailure(std::string("cannot read while copying ") + what, rc);
        if (got == 0) break;
        if (ApiRet rc = dst.writeAt(off, buf.data(), got); rc != platform::NO_ERROR)
            return ioFailure(std::string("cannot write while copying ") + what, rc);
        off += got;
    }
    return Status::success();
}

Status copyAll(IoFile& src, IoFile& dst, const char* what) {
    std::uint64_t size = 0;
    if (ApiRet rc = src.size(size); rc != platform::NO_ERROR)
        return ioFailure(std::string("cannot query the size of ") + what, rc);
    return copyRange(src, dst, 0, size, what);
}

// Writes a file strictly sequentially from a start offset through a large
// buffer.
class SeqWriter {
public:
    SeqWriter(IoFile& f, std::uint64_t start) : f_(f), flushed_(start) { buf_.reserve(kBlock); }
    std::uint64_t pos() const { return flushed_ + buf_.size(); }
    Status put(const std::uint8_t* p, std::size_t n) {
        if (buf_.size() + n > kBlock)
            if (Status s = drain(); !s) return s;
        if (n >= kBlock) {
            if (ApiRet rc = f_.writeAt(flushed_, p, n); rc != platform::NO_ERROR)
                return ioFailure("cannot write the data file at " + hexOffset(flushed_), rc);
            flushed_ += n;
            return Status::success();
        }
        buf_.insert(buf_.end(), p, p + n);
        return Status::success();
    }
    Status drain() {
        if (buf_.empty()) return Status::success();
        if (ApiRet rc = f_.writeAt(flushed_, buf_.data(), buf_.size()); rc != platform::NO_ERROR)
            return ioFailure("cannot write the data file at " + hexOffset(flushed_), rc);
        flushed_ += buf_.size();
        buf_.clear();
        return Status::success();
    }

private:
    IoFile& f_;
    std::vector<std::uint8_t> buf_;
    std::uint64_t flushed_;
};

// A backup is written under a temporary name first: the real names only
// ever hold complete, flushed copies of one and the same state.
std::string tempName(const std::string& path) { return path + ".new"; }

Status writeBackup(IoFile& src, const std::string& path, const PackHooks* hooks, const char* role,
                   std::unique_ptr<platform::File>& out) {
    const std::string tmp = tempName(path);
    ApiRet rc = platform::deleteFile(tmp);  // left by a pack that was cut off
    if (rc != platform::NO_ERROR && rc != platform::ERROR_FILE_NOT_FOUND)
        return ioFailure("cannot delete the old temporary backup " + tmp, rc);
    rc = platform::File::create(tmp, platform::Access::ReadWrite, platform::Share::DenyReadWrite, out);
    if (rc != platform::NO_ERROR) return ioFailure("cannot create the backup " + tmp, rc);
    IoFile* dst = out.get();
    std::unique_ptr<IoFile> wrapped;
    if (hooks && hooks->wrap) {
        wrapped.reset(hooks->wrap(*out, role));
        if (wrapped) dst = wrapped.get();
    }
    Status s = copyAll(src, *dst, role);
    if (s) {
        if (ApiRet f = dst->flush(); f != platform::NO_ERROR) s = ioFailure("cannot flush the backup " + tmp, f);
    }
    return s;
}

Status makeBackups(IoFile& sqd, IoFile& sqi, const PackPaths& p, const PackHooks* hooks,
                   std::unique_ptr<platform::File>& sqb, std::unique_ptr<platform::File>& sqx) {
    Status s = writeBackup(sqd, p.dataBackup, hooks, "sqb", sqb);
    if (s) s = writeBackup(sqi, p.indexBackup, hooks, "sqx", sqx);
    if (s) {
        // Both complete: only now do they replace the backups of the last pack.
        if (ApiRet rc = platform::renameFile(tempName(p.dataBackup), p.dataBackup); rc)
            s = ioFailure("cannot rename the backup to " + p.dataBackup, rc);
        else if (ApiRet rc2 = platform::renameFile(tempName(p.indexBackup), p.indexBackup); rc2)
            s = ioFailure("cannot rename the backup to " + p.indexBackup, rc2);
    }
    if (!s) {
        sqb.reset();
        sqx.reset();
        platform::deleteFile(tempName(p.dataBackup));
        platform::deleteFile(tempName(p.indexBackup));
    }
    return s;
}

// The area is rewritten in place, never cut to nothing: the mail software
// opens an area without its lock and refuses it - sending its mail to the
// bad-mail area - when the 256-byte header is short or inconsistent.
//
// The old header stays until the frames and the index are complete, and is
// then replaced by the new one in a single write.  A pack does not change
// num_msg, high_msg or uid, and the mail software sizes the index buffer it
// reads once it holds the lock by the num_msg it read at its open: any other
// count shown in between (such as an empty interim header) would make it
// damage the index after the pack.  The old header passes its checks to the
// end, since the files never shrink below what it names until it is gone.
// The frame links it holds are re-read under the lock before any write.
Status rewrite(IoFile& sqd, IoFile& sqi, IoFile& dataBackup, const SoundBase& sb) {
    SQBASE b = sb.base;
    std::uint8_t hb[SQBASE::kSize];
    if (sb.messages.empty()) {
        // uid stays: readers keep their last-read pointers as unique ids.
        b.num_msg = b.high_msg = b.skip_msg = b.high_water = 0;
        b.begin_frame = b.last_frame = b.free_frame = b.last_free_frame = 0;
        b.end_frame = SQBASE::kSize;
        if (ApiRet rc = sqi.setSize(0); rc != platform::NO_ERROR)
            return ioFailure("cannot truncate the index file", rc);
        b.encode(hb);
        if (ApiRet rc = sqd.writeAt(0, hb, sizeof hb); rc != platform::NO_ERROR)
            return ioFailure("cannot write the base header", rc);
        if (ApiRet rc = sqd.setSize(SQBASE::kSize); rc != platform::NO_ERROR)
            return ioFailure("cannot truncate the data file", rc);
        return Status::success();
    }
    // Frames in chain order (which the test made the index order), read
    // from the backup: the packed data may overtake what it came from.
    SeqWriter out(sqd, SQBASE::kSize);
    ReadAheadFile in(dataBackup);
    std::vector<std::uint8_t> body(16000);
    const std::size_t n = sb.messages.size();
    std::vector<std::uint8_t> newIndex(n * SQIDX::kSize);
    std::uint32_t prev = 0;
    for (std::size_t i = 0; i < n; ++i) {
        SQHDR h = sb.messages[i].hdr;
        const std::uint32_t len = h.msg_length;
        if (body.size() < len) body.resize(len);
        const std::uint64_t from = sb.messages[i].ofs + std::uint64_t{SQHDR::kSize};
        if (Status s = ReadRecord(in, from, body.data(), len, "message"); !s) return s;
        const std::uint32_t ofs = static_cast<std::uint32_t>(out.pos());
        SQIDX x = sb.index[i];
        x.ofs = ofs;
        x.encode(newIndex.data() + i * SQIDX::kSize);
        h.prev_frame = prev;
        h.next_frame = (i + 1 == n) ? 0 : ofs + SQHDR::kSize + len;
        h.frame_length = len;
        std::uint8_t fh[SQHDR::kSize];
        h.encode(fh);
        if (Status s = out.put(fh, sizeof fh); !s) return s;
        if (Status s = out.put(body.data(), len); !s) return s;
        prev = ofs;
    }
    if (Status s = out.drain(); !s) return s;
    const std::uint64_t end = out.pos();
    if (ApiRet rc = sqi.writeAt(0, newIndex.data(), newIndex.size()); rc != platform::NO_ERROR)
        return ioFailure("cannot write the index file", rc);
    if (ApiRet rc = sqi.setSize(newIndex.size()); rc != platform::NO_ERROR)
        return ioFailure("cannot truncate the index file", rc);
    // Frames and index on the disk before a header names them.
    if (ApiRet rc = sqd.flush(); rc != platform::NO_ERROR) return ioFailure("cannot flush the data file", rc);
    if (ApiRet rc = sqi.flush(); rc != platform::NO_ERROR) return ioFailure("cannot flush the index file", rc);
    b.skip_msg = 0;
    b.begin_frame = SQBASE::kSize;
    b.last_frame = prev;
    b.free_frame = 0;
    b.last_free_frame = 0;
    b.end_frame = static_cast<std::uint32_t>(end);
    b.encode(hb);
    if (ApiRet rc = sqd.writeAt(0, hb, sizeof hb); rc != platform::NO_ERROR)
        return ioFailure("cannot write the base header", rc);
    // Last: the new header names nothing behind this point.
    if (ApiRet rc = sqd.setSize(end); rc != platform::NO_ERROR)
        return ioFailure("cannot truncate the data file", rc);
    return Status::success();
}

// Puts the old contents back from a backup into a held file, in place as
// the pack wrote it: the data behind the header first, the header last.
Status restore(IoFile& dst, IoFile& backup, std::uint64_t headerLen, const char* what) {
    std::uint64_t size = 0;
    if (ApiRet rc = backup.size(size); rc != platform::NO_ERROR)
        return ioFailure(std::string("cannot query the size of the backup of ") + what, rc);
    headerLen = std::min(headerLen, size);
    if (Status s = copyRange(backup, dst, headerLen, size, what); !s) return s;
    if (Status s = copyRange(backup, dst, 0, headerLen, what); !s) return s;
    if (ApiRet rc = dst.setSize(size); rc != platform::NO_ERROR)
        return ioFailure(std::string("cannot set the size of ") + what + " to restore it", rc);
    if (ApiRet rc = dst.flush(); rc != platform::NO_ERROR)
        return ioFailure(std::string("cannot flush restored ") + what, rc);
    return Status::success();
}

}  // namespace

int PackArea(const std::string& dir, const std::string& area, Status* why, const PackHooks* hooks) {
    Status local;
    Status& st = why ? *why : local;
    st = Status::success();
    const PackPaths p = PackPaths::forArea(dir, area);

    // Hold both files exclusively before anything else: the tosser cannot
    // write between the backup and the rewrite, and a refused pack changes
    // no file at all.
    std::unique_ptr<platform::File> sqd, sqi, sqb, sqx;
    using platform::Access;
    using platform::Share;
    if (ApiRet rc = platform::File::open(p.sqd, Access::ReadWrite, Share::DenyReadWrite, sqd); rc) {
        st = ioFailure("cannot open " + p.sqd, rc);
        return 0;
    }
    if (ApiRet rc = platform::File::open(p.sqi, Access::ReadWrite, Share::DenyReadWrite, sqi); rc) {
        st = ioFailure("cannot open " + p.sqi, rc);
        return 0;
    }
    std::unique_ptr<IoFile> wd, wi;
    IoFile* d = sqd.get();
    IoFile* i = sqi.get();
    if (hooks && hooks->wrap) {
        wd.reset(hooks->wrap(*sqd, "sqd"));
        wi.reset(hooks->wrap(*sqi, "sqi"));
        if (wd) d = wd.get();
        if (wi) i = wi.get();
    }

    // The rewrite copies the message chain as the test walked it; a base
    // that fails it keeps its files and the backups of the last pack.
    SoundBase sb;
    if (st = VerifySound(*sqd, *sqi, &sb); !st) return 0;

    if (st = makeBackups(*sqd, *sqi, p, hooks, sqb, sqx); !st) return 0;
    std::string dirName = p.sqd.substr(0, p.sqd.find_last_of(platform::kPathSeparator) + 1);
    platform::flushDirectory(dirName.empty() ? "." : dirName);

    st = rewrite(*d, *i, *sqb, sb);
    if (st) {
        if (ApiRet rc = d->flush(); rc != platform::NO_ERROR) st = ioFailure("cannot flush the data file", rc);
        else if (ApiRet rc2 = i->flush(); rc2 != platform::NO_ERROR) st = ioFailure("cannot flush the index file", rc2);
    }
    if (st) return 1;

    // Never leave the area worse than it was.
    Status r1 = restore(*sqd, *sqb, SQBASE::kSize, "the data file");
    Status r2 = restore(*sqi, *sqx, 0, "the index file");
    if (!r1 || !r2)
        st.message += "; restoring from the backups failed too (" + (!r1 ? r1.message : r2.message) +
                      "): the backups " + p.dataBackup + " and " + p.indexBackup + " hold the old area";
    else
        st.message += "; the area was restored from its backups";
    return 0;
}

}  // namespace squish
