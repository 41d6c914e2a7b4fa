// SPDX-License-Identifier: GPL-3.0-or-later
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

// Writes a file strictly sequentially from a start offset through a large
// buffer; message bodies are read straight into it.
class SeqWriter {
public:
    SeqWriter(IoFile& f, std::uint64_t start) : f_(f), buf_(new std::uint8_t[kBlock]), flushed_(start) {}
    std::uint64_t pos() const { return flushed_ + used_; }
    Status put(const std::uint8_t* p, std::size_t n) {
        if (used_ + n > kBlock)
            if (Status s = drain(); !s) return s;
        if (n >= kBlock) return writeThrough(p, n);
        std::memcpy(buf_.get() + used_, p, n);
        used_ += n;
        return Status::success();
    }
    // n bytes of in at off, without a copy of their own on the way.
    Status putFrom(IoFile& in, std::uint64_t off, std::size_t n, const char* what) {
        if (used_ + n > kBlock)
            if (Status s = drain(); !s) return s;
        if (n >= kBlock) {
            std::vector<std::uint8_t> big(n);
            if (Status s = ReadRecord(in, off, big.data(), n, what); !s) return s;
            return writeThrough(big.data(), n);
        }
        if (Status s = ReadRecord(in, off, buf_.get() + used_, n, what); !s) return s;
        used_ += n;
        return Status::success();
    }
    Status drain() {
        if (used_ == 0) return Status::success();
        if (ApiRet rc = f_.writeAt(flushed_, buf_.get(), used_); rc != platform::NO_ERROR)
            return ioFailure("cannot write the data file at " + hexOffset(flushed_), rc);
        flushed_ += used_;
        used_ = 0;
        return Status::success();
    }

private:
    Status writeThrough(const std::uint8_t* p, std::size_t n) {
        if (ApiRet rc = f_.writeAt(flushed_, p, n); rc != platform::NO_ERROR)
            return ioFailure("cannot write the data file at " + hexOffset(flushed_), rc);
        flushed_ += n;
        return Status::success();
    }

    IoFile& f_;
    std::unique_ptr<std::uint8_t[]> buf_;  // kBlock bytes
    std::size_t used_ = 0;
    std::uint64_t flushed_;
};

// A backup is written under a temporary name first: the real names only
// ever hold complete, flushed copies of one and the same state.
std::string tempName(const std::string& path) { return path + ".new"; }

// A held file read through this view is copied into its backup as it is
// read: the soundness test reads nearly all of the data file anyway, so the
// backup costs no read of its own.  The parts nobody read are copied after.
class TeeFile final : public IoFile {
public:
    TeeFile(IoFile& src, IoFile& backup) : src_(src), backup_(backup) {}
    ApiRet readAt(std::uint64_t off, void* buf, std::size_t n, std::size_t& got) override {
        const ApiRet rc = src_.readAt(off, buf, n, got);
        if (rc != platform::NO_ERROR || got == 0 || failed_ != platform::NO_ERROR) return rc;
        if (ApiRet w = backup_.writeAt(off, buf, got); w != platform::NO_ERROR) {
            failed_ = w;
            failure_ = platform::ErrorText(w);
            return rc;
        }
        copied_.emplace_back(off, off + got);
        return rc;
    }
    ApiRet writeAt(std::uint64_t, const void*, std::size_t) override { return platform::ERROR_ACCESS_DENIED; }
    ApiRet size(std::uint64_t& out) override { return src_.size(out); }
    ApiRet setSize(std::uint64_t) override { return platform::ERROR_ACCESS_DENIED; }
    ApiRet flush() override { return platform::NO_ERROR; }

    // The backup made complete: what was not read is copied now.
    Status complete(const char* what) {
        if (failed_ != platform::NO_ERROR)
            return Status::failure(std::string("cannot write the backup of ") + what + ": " + failure_, failed_);
        std::uint64_t size = 0;
        if (ApiRet rc = src_.size(size); rc != platform::NO_ERROR)
            return ioFailure(std::string("cannot query the size of ") + what, rc);
        std::sort(copied_.begin(), copied_.end());
        std::uint64_t done = 0;
        for (const auto& [from, to] : copied_) {
            if (from > done)
                if (Status s = copyRange(src_, backup_, done, std::min(from, size), what); !s) return s;
            done = std::max(done, to);
        }
        return copyRange(src_, backup_, done, size, what);
    }

private:
    IoFile& src_;
    IoFile& backup_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> copied_;
    ApiRet failed_ = platform::NO_ERROR;
    std::string failure_;
};

// The two backups being made, under their temporary names.
struct Backups {
    std::unique_ptr<platform::File> sqb, sqx;        // the files
    std::unique_ptr<IoFile> wrappedSqb, wrappedSqx;  // test seams
    IoFile* dataDst = nullptr;
    IoFile* indexDst = nullptr;
};

Status createBackup(const std::string& path, const PackHooks* hooks, const char* role,
                    std::unique_ptr<platform::File>& out, std::unique_ptr<IoFile>& wrapped,
                    IoFile*& dst) {
    const std::string tmp = tempName(path);
    ApiRet rc = platform::deleteFile(tmp);  // left by a pack that was cut off
    if (rc != platform::NO_ERROR && rc != platform::ERROR_FILE_NOT_FOUND)
        return ioFailure("cannot delete the old temporary backup " + tmp, rc);
    rc = platform::File::create(tmp, platform::Access::ReadWrite, platform::Share::DenyReadWrite, out);
    if (rc != platform::NO_ERROR) return ioFailure("cannot create the backup " + tmp, rc);
    dst = out.get();
    if (hooks && hooks->wrap) {
        wrapped.reset(hooks->wrap(*out, role));
        if (wrapped) dst = wrapped.get();
    }
    return Status::success();
}

void dropBackups(Backups& b, const PackPaths& p) {
    b.wrappedSqb.reset();
    b.wrappedSqx.reset();
    b.sqb.reset();
    b.sqx.reset();
    platform::deleteFile(tempName(p.dataBackup));
    platform::deleteFile(tempName(p.indexBackup));
}

// Both complete: flushed, and only now do they replace the backups of the
// last pack.
Status finishBackups(Backups& b, const PackPaths& p) {
    if (ApiRet f = b.dataDst->flush(); f != platform::NO_ERROR)
        return ioFailure("cannot flush the backup " + tempName(p.dataBackup), f);
    if (ApiRet f = b.indexDst->flush(); f != platform::NO_ERROR)
        return ioFailure("cannot flush the backup " + tempName(p.indexBackup), f);
    if (ApiRet rc = platform::renameFile(tempName(p.dataBackup), p.dataBackup); rc)
        return ioFailure("cannot rename the backup to " + p.dataBackup, rc);
    if (ApiRet rc = platform::renameFile(tempName(p.indexBackup), p.indexBackup); rc)
        return ioFailure("cannot rename the backup to " + p.indexBackup, rc);
    return Status::success();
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
    const std::size_t n = sb.messages.size();
    std::vector<std::uint8_t> newIndex(n * SQIDX::kSize);
    std::uint32_t prev = 0;
    for (std::size_t i = 0; i < n; ++i) {
        SQHDR h = sb.messages[i].hdr;
        const std::uint32_t len = h.msg_length;
        const std::uint64_t from = sb.messages[i].ofs + std::uint64_t{SQHDR::kSize};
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
        if (Status s = out.putFrom(in, from, len, "message"); !s) return s;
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

    // The backups are filled by the soundness test's own reads.  The
    // rewrite copies the message chain as the test walked it; a base that
    // fails it keeps its files and the backups of the last pack.
    Backups bk;
    if (st = createBackup(p.dataBackup, hooks, "sqb", bk.sqb, bk.wrappedSqb, bk.dataDst); !st) {
        dropBackups(bk, p);
        return 0;
    }
    if (st = createBackup(p.indexBackup, hooks, "sqx", bk.sqx, bk.wrappedSqx, bk.indexDst); !st) {
        dropBackups(bk, p);
        return 0;
    }
    SoundBase sb;
    {
        TeeFile teeD(*sqd, *bk.dataDst), teeI(*sqi, *bk.indexDst);
        Status sound = VerifySound(teeD, teeI, &sb);
        // A backup that could not be written explains a failed read too.
        if (sound || sound.code != platform::NO_ERROR) {
            if (st = teeD.complete("the data file"); st) st = teeI.complete("the index file");
            if (st && !sound) st = sound;
        } else {
            st = sound;
        }
        if (st) st = finishBackups(bk, p);
    }
    if (!st) {
        dropBackups(bk, p);
        return 0;
    }
    sqb = std::move(bk.sqb);
    sqx = std::move(bk.sqx);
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
