// SPDX-License-Identifier: GPL-3.0-or-later
// Read-only view of a file through a cache of large blocks: chain walks read
// many small records close to each other, and one large read is far cheaper
// than many small ones.  Falls back to plain reads when the access pattern
// gets no use out of the cache.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/file.h"

namespace squish {

class ReadAheadFile final : public platform::IoFile {
public:
    static constexpr std::size_t kBlock = 256 * 1024;
    static constexpr std::size_t kMaxCache = 4u << 20;

    explicit ReadAheadFile(platform::IoFile& file);

    platform::ApiRet readAt(std::uint64_t off, void* buf, std::size_t n, std::size_t& got) override;
    platform::ApiRet writeAt(std::uint64_t, const void*, std::size_t) override {
        return platform::ERROR_ACCESS_DENIED;
    }
    platform::ApiRet size(std::uint64_t& out) override;
    platform::ApiRet setSize(std::uint64_t) override { return platform::ERROR_ACCESS_DENIED; }
    platform::ApiRet flush() override { return platform::NO_ERROR; }

private:
    struct Block {
        std::unique_ptr<std::uint8_t[]> data;  // kBlock bytes, not zero-filled
        std::size_t len = 0;
        std::list<std::uint64_t>::iterator lru;
    };
    const Block* block(std::uint64_t index, platform::ApiRet& rc);

    platform::IoFile& file_;
    std::uint64_t size_ = 0;
    platform::ApiRet sizeRc_ = platform::NO_ERROR;
    std::size_t maxBlocks_ = 1;
    std::unordered_map<std::uint64_t, Block> blocks_;
    std::list<std::uint64_t> lru_;  // most recent first
    std::uint64_t missBytes_ = 0;
    bool bypass_ = false;
};

}  // namespace squish
