// SPDX-License-Identifier: GPL-3.0-or-later
#include "squish/readahead.h"

#include <algorithm>
#include <cstring>

namespace squish {

ReadAheadFile::ReadAheadFile(platform::IoFile& file) : file_(file) {
    sizeRc_ = file_.size(size_);
    // Never hold more than the file itself, nor more than the cap.
    const std::uint64_t want = std::min<std::uint64_t>(size_, kMaxCache);
    maxBlocks_ = std::max<std::size_t>(1, static_cast<std::size_t>((want + kBlock - 1) / kBlock));
}

platform::ApiRet ReadAheadFile::size(std::uint64_t& out) {
    out = size_;
    return sizeRc_;
}

const ReadAheadFile::Block* ReadAheadFile::block(std::uint64_t index, platform::ApiRet& rc) {
    rc = platform::NO_ERROR;
    if (auto it = blocks_.find(index); it != blocks_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second.lru);
        return &it->second;
    }
    std::unique_ptr<std::uint8_t[]> data;
    if (blocks_.size() >= maxBlocks_) {  // recycle the least recently used
        auto old = blocks_.find(lru_.back());
        data = std::move(old->second.data);
        blocks_.erase(old);
        lru_.pop_back();
    } else {
        data.reset(new std::uint8_t[kBlock]);
    }
    std::size_t got = 0;
    rc = file_.readAt(index * kBlock, data.get(), kBlock, got);
    if (rc != platform::NO_ERROR) return nullptr;
    missBytes_ += kBlock;
    lru_.push_front(index);
    Block& b = blocks_[index];
    b.data = std::move(data);
    b.len = got;
    b.lru = lru_.begin();
    return &b;
}

platform::ApiRet ReadAheadFile::readAt(std::uint64_t off, void* buf, std::size_t n, std::size_t& got) {
    got = 0;
    // Once the cache has read the file twice over, the accesses jump about
    // a file larger than the cache: plain reads are cheaper from then on.
    if (!bypass_ && missBytes_ > 2 * size_ + 2 * kBlock) {
        bypass_ = true;
        blocks_.clear();
        lru_.clear();
    }
    if (bypass_ || n > kBlock) return file_.readAt(off, buf, n, got);
    auto* out = static_cast<std::uint8_t*>(buf);
    while (got < n) {
        const std::uint64_t pos = off + got;
        platform::ApiRet rc;
        const Block* b = block(pos / kBlock, rc);
        if (!b) return rc;
        const std::size_t inBlock = static_cast<std::size_t>(pos % kBlock);
        if (inBlock >= b->len) break;  // end of file
        const std::size_t take = std::min(n - got, b->len - inBlock);
        std::memcpy(out + got, b->data.get() + inBlock, take);
        got += take;
        if (b->len < kBlock) break;
    }
    return platform::NO_ERROR;
}

}  // namespace squish
