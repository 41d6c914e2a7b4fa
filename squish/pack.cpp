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

namespace squish {

using platform::ApiRet;
using platform::IoFile;

PackPaths PackPaths::forArea(const std::string& dir, const std::string& area) {
    const std::string stem = DirWithSeparator(dir) + area;
    return PackPaths{stem + ".sqd", stem + ".sqi", stem + kDataBackupExt, stem + kIndexBackupExt};
}

namespace {

constexpr std::size_t kBlock = 1 << 20;

Status ioFailure(const std::string& what, ApiRet rc) { return Status::failure(what, rc); }

// Between two real files the kernel copies without a detour through us.
// 1 done, 0 not possible here (fall back), -1 failed with rc set.
int copyInKernel(IoFile& src, IoFile& dst, ApiRet& rc) {
    auto* s = dynamic_cast<platform::File*>(&src);
    auto* d = dynamic_cast<platform::File*>(&dst);
    if (!s || !d) return 0;
    loff_t in = 0, out = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(s->fd(), &in, d->fd(), &out, 1 << 30, 0);
        if (n > 0) continue;
        if (n == 0) return 1;
        if (errno == EINTR) continue;
        if (in == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
            return 0;
        rc = errno == ENOSPC ? platform::ERROR_DISK_FULL : platform::ERROR_WRITE_FAULT;
        return -1;
    }
}

// Copies all of src into dst from offset 0, in large blocks.
Status copyAll(IoFile& src, IoFile& dst, const char* what) {
    ApiRet krc = platform::NO_ERROR;
    switch (copyInKernel(src, dst, krc)) {
    case 1:
        return Status::success();
    case -1:
        return ioFailure(std::string("cannot copy ") + what, krc);
    default:
        break;
    }
    std::vector<std::uint8_t> buf(kBlock);
    std::uint64_t off = 0;
    for (;;) {
        std::size_t got = 0;
        if (ApiRet rc = src.readAt(off, buf.data(), buf.size(), got); rc != platform::NO_ERROR)
            return ioFailure(std::string("cannot read while copying ") + what, rc);
        if (got == 0) break;
        if (ApiRet rc = dst.writeAt(off, buf.data(), got); rc != platform::NO_ERROR)
            return ioFailure(std::string("cannot write while copying ") + what, rc);
        off += got;
    }
    return Status::success();
}

// Appends to a file strictly sequentially through a large buffer.
class SeqWriter {
public:
    explicit SeqWriter(IoFile& f) : f_(f) { buf_.reserve(kBlock); }
    std::uint64_t pos() const { return flushed_ + buf_.size(); }
    Status put(const std::uint8_t* p, std::size_t n) {
        if (buf_.size() + n > kBlock)
            if (Status s = drain(); !s) return s;
        if (n >= kBlock) {
            if (ApiRet rc = f_.writeAt(flushed_, p, n); rc != platform::NO_ERROR)
                return ioFailure("cannot write the new data file at " + hexOffset(flushed_), rc);
            flushed_ += n;
            return Status::success();
        }
        buf_.insert(buf_.end(), p, p + n);
        return Status::success();
    }
    Status drain() {
        if (buf_.empty()) return Status::success();
        if (ApiRet rc = f_.writeAt(flushed_, buf_.data(), buf_.size()); rc != platform::NO_ERROR)
            return ioFailure("cannot write the new data file at " + hexOffset(flushed_), rc);
        flushed_ += buf_.size();
        buf_.clear();
        return Status::success();
    }

private:
    IoFile& f_;
    std::vector<std::uint8_t> buf_;
    std::uint64_t flushed_ = 0;
};

struct Plan {
    SQBASE base;
    std::vector<SQIDX> index;
    std::vector<SQHDR> headers;
};

// Everything the rewrite will rely on is checked before any file changes.
Status planPack(IoFile& sqd, IoFile& sqi, Plan& plan) {
    std::uint64_t dataSize = 0, indexSize = 0;
    if (ApiRet rc = sqd.size(dataSize); rc != platform::NO_ERROR)
        return ioFailure("cannot query the size of the data file", rc);
    if (ApiRet rc = sqi.size(indexSize); rc != platform::NO_ERROR)
        return ioFailure("cannot query the size of the index file", rc);
    if (Status s = ReadBase(sqd, plan.base); !s) return s;
    const SQBASE& b = plan.base;
    if (b.begin_frame == 0) {
        if (b.high_msg != 0 || b.num_msg != 0)
            return Status::failure("base header names no first frame but counts " +
                                   std::to_string(std::max(b.high_msg, b.num_msg)) + " messages");
        return Status::success();
    }
    if (b.high_msg == 0)
        return Status::failure("base header names a first frame at " +
                               hexOffset(b.begin_frame) + " but counts no messages");
    // The rewrite copies high_msg messages; fewer than num_msg would drop mail.
    if (b.high_msg != b.num_msg)
        return Status::failure("base header counts " + std::to_string(b.num_msg) +
                               " messages but its highest message number is " +
                               std::to_string(b.high_msg));
    if (indexSize < static_cast<std::uint64_t>(b.high_msg) * SQIDX::kSize)
        return Status::failure("index file holds " + std::to_string(indexSize / SQIDX::kSize) +
                               " records, the base header counts " + std::to_string(b.high_msg));
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(b.high_msg) * SQIDX::kSize);
    if (Status s = ReadRecord(sqi, 0, raw.data(), raw.size(), "index"); !s) return s;
    plan.index.resize(b.high_msg);
    plan.headers.resize(b.high_msg);
    ReadAheadFile ahead(sqd);  // index order is mostly file order
    std::uint64_t total = SQBASE::kSize;
    for (std::uint32_t i = 0; i < b.high_msg; ++i) {
        SQIDX& x = plan.index[i];
        x = SQIDX::decode(raw.data() + std::size_t{i} * SQIDX::kSize);
        const std::string rec = "index record " + std::to_string(i + 1);
        if (x.ofs < SQBASE::kSize || x.ofs + std::uint64_t{SQHDR::kSize} > dataSize)
            return Status::failure(rec + " names frame " + hexOffset(x.ofs) +
                                   " outside the data file");
        if (Status s = ReadFrameHeader(ahead, x.ofs, plan.headers[i]); !s) return s;
        const std::uint64_t end = x.ofs + std::uint64_t{SQHDR::kSize} + plan.headers[i].msg_length;
        if (end > dataSize)
            return Status::failure(rec + ": message at " + hexOffset(x.ofs) +
                                   " reaches beyond the end of the data file");
        total += SQHDR::kSize + std::uint64_t{plan.headers[i].msg_length};
    }
    if (total > 0xFFFFFFFFu) return Status::failure("packed base would exceed 4 GiB");
    return Status::success();
}

Status makeBackup(IoFile& src, const std::string& path, const PackHooks* hooks,
                  const char* role, std::unique_ptr<platform::File>& out) {
    const std::string real = platform::resolveCase(path);
    ApiRet rc = platform::deleteFile(real);
    if (rc != platform::NO_ERROR && rc != platform::ERROR_FILE_NOT_FOUND)
        return ioFailure("cannot delete the old backup " + real, rc);
    rc = platform::File::create(path, platform::Access::ReadWrite, platform::Share::DenyReadWrite, out);
    if (rc != platform::NO_ERROR) return ioFailure("cannot create the backup " + path, rc);
    IoFile* dst = out.get();
    std::unique_ptr<IoFile> wrapped;
    if (hooks && hooks->wrap) {
        wrapped.reset(hooks->wrap(*out, role));
        if (wrapped) dst = wrapped.get();
    }
    Status s = copyAll(src, *dst, role);
    if (s) {
        if (ApiRet f = dst->flush(); f != platform::NO_ERROR) s = ioFailure("cannot flush the backup " + path, f);
    }
    if (!s) {
        out.reset();
        platform::deleteFile(path);
    }
    return s;
}

Status rewrite(IoFile& sqd, IoFile& sqi, IoFile& dataBackup, const Plan& plan) {
    if (ApiRet rc = sqd.setSize(0); rc != platform::NO_ERROR)
        return ioFailure("cannot truncate the data file", rc);
    if (ApiRet rc = sqi.setSize(0); rc != platform::NO_ERROR)
        return ioFailure("cannot truncate the index file", rc);
    SQBASE b = plan.base;
    std::uint8_t hb[SQBASE::kSize];
    if (b.begin_frame == 0) {
        // uid stays: readers keep their last-read pointers as unique ids.
        b.num_msg = b.high_msg = b.skip_msg = b.high_water = 0;
        b.begin_frame = b.last_frame = b.free_frame = b.last_free_frame = 0;
        b.end_frame = SQBASE::kSize;
        b.encode(hb);
        if (ApiRet rc = sqd.writeAt(0, hb, sizeof hb); rc != platform::NO_ERROR)
            return ioFailure("cannot write the base header", rc);
        return Status::success();
    }
    SeqWriter out(sqd);
    plan.base.encode(hb);
    if (Status s = out.put(hb, sizeof hb); !s) return s;
    // Index order is mostly file order: the backup is read through the
    // read-ahead view into one copy buffer that only ever grows.
    ReadAheadFile in(dataBackup);
    std::vector<std::uint8_t> body(16000);
    std::vector<std::uint8_t> newIndex(plan.index.size() * SQIDX::kSize);
    std::uint32_t prev = 0, last = 0, lastLen = 0;
    const std::size_t n = plan.index.size();
    for (std::size_t i = 0; i < n; ++i) {
        SQHDR h = plan.headers[i];
        const std::uint32_t len = h.msg_length;
        if (body.size() < len) body.resize(len);
        const std::uint64_t from = plan.index[i].ofs + std::uint64_t{SQHDR::kSize};
        if (Status s = ReadRecord(in, from, body.data(), len, "message"); !s) return s;
        const std::uint32_t ofs = static_cast<std::uint32_t>(out.pos());
        SQIDX x = plan.index[i];
        x.ofs = ofs;
        x.encode(newIndex.data() + i * SQIDX::kSize);
        h.prev_frame = prev;
        h.next_frame = (i + 1 == n) ? 0 : ofs + SQHDR::kSize + len;
        h.frame_length = len;
        std::uint8_t fh[SQHDR::kSize];
        h.encode(fh);
        if (Status s = out.put(fh, sizeof fh); !s) return s;
        if (Status s = out.put(body.data(), len); !s) return s;
        prev = last = ofs;
        lastLen = len;
    }
    if (Status s = out.drain(); !s) return s;
    if (ApiRet rc = sqi.writeAt(0, newIndex.data(), newIndex.size()); rc != platform::NO_ERROR)
        return ioFailure("cannot write the new index file", rc);
    b.skip_msg = 0;
    b.begin_frame = SQBASE::kSize;
    b.last_frame = last;
    b.free_frame = 0;
    b.last_free_frame = 0;
    b.end_frame = last + SQHDR::kSize + lastLen;
    b.encode(hb);
    if (ApiRet rc = sqd.writeAt(0, hb, sizeof hb); rc != platform::NO_ERROR)
        return ioFailure("cannot write the base header", rc);
    return Status::success();
}

// Puts the old contents back from the backups into the held files.
Status restore(IoFile& dst, IoFile& backup, const char* what) {
    if (ApiRet rc = dst.setSize(0); rc != platform::NO_ERROR)
        return ioFailure(std::string("cannot truncate ") + what + " to restore it", rc);
    if (Status s = copyAll(backup, dst, what); !s) return s;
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

    Plan plan;
    if (st = planPack(*sqd, *sqi, plan); !st) return 0;

    if (st = makeBackup(*sqd, p.dataBackup, hooks, "sqb", sqb); !st) return 0;
    if (st = makeBackup(*sqi, p.indexBackup, hooks, "sqx", sqx); !st) return 0;
    std::string dirName = p.sqd.substr(0, p.sqd.find_last_of(platform::kPathSeparator) + 1);
    platform::flushDirectory(dirName.empty() ? "." : dirName);

    st = rewrite(*d, *i, *sqb, plan);
    if (st) {
        if (ApiRet rc = d->flush(); rc != platform::NO_ERROR) st = ioFailure("cannot flush the data file", rc);
        else if (ApiRet rc2 = i->flush(); rc2 != platform::NO_ERROR) st = ioFailure("cannot flush the index file", rc2);
    }
    if (st) return 1;

    // Never leave the area worse than it was.
    Status r1 = restore(*sqd, *sqb, "the data file");
    Status r2 = restore(*sqi, *sqx, "the index file");
    if (!r1 || !r2)
        st.message += "; restoring from the backups failed too (" + (!r1 ? r1.message : r2.message) +
                      "): the backups " + p.dataBackup + " and " + p.indexBackup + " hold the old area";
    else
        st.message += "; the area was restored from its backups";
    return 0;
}

}  // namespace squish
