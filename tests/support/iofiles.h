// SPDX-License-Identifier: GPL-3.0-or-later
// Two stand-ins for files, shared by the tests and the fuzz targets: a file
// held in memory, and a wrapper that fails one chosen call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/file.h"

namespace testutil {

// A file of bytes in memory, positional like the real one: reads past the
// end come back short, writes past it make the file longer.
class MemoryFile final : public platform::IoFile {
public:
    MemoryFile() = default;
    explicit MemoryFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    platform::ApiRet readAt(std::uint64_t off, void* buf, std::size_t n, std::size_t& got) override {
        got = 0;
        if (n > bytes_.size() || off > bytes_.size() - n) ++readsBeyondEnd_;
        if (off >= bytes_.size()) return platform::NO_ERROR;
        got = static_cast<std::size_t>(std::min<std::uint64_t>(n, bytes_.size() - off));
        std::memcpy(buf, bytes_.data() + off, got);
        return platform::NO_ERROR;
    }
    platform::ApiRet writeAt(std::uint64_t off, const void* buf, std::size_t n) override {
        if (off + n > kMaxSize) return platform::ERROR_DISK_FULL;
        if (off + n > bytes_.size()) bytes_.resize(static_cast<std::size_t>(off + n));
        if (n > 0) std::memcpy(bytes_.data() + off, buf, n);
        return platform::NO_ERROR;
    }
    platform::ApiRet size(std::uint64_t& out) override {
        out = bytes_.size();
        return platform::NO_ERROR;
    }
    platform::ApiRet setSize(std::uint64_t n) override {
        if (n > kMaxSize) return platform::ERROR_DISK_FULL;
        bytes_.resize(static_cast<std::size_t>(n));
        return platform::NO_ERROR;
    }
    platform::ApiRet flush() override { return platform::NO_ERROR; }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }
    // Reads that asked for bytes beyond the end, for code that promises to
    // stay inside the file.
    std::uint64_t readsBeyondEnd() const { return readsBeyondEnd_; }

private:
    // A damaged header may ask for anything: a memory file stays small.
    static constexpr std::uint64_t kMaxSize = 64u << 20;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t readsBeyondEnd_ = 0;
};

// Passes every call to another file, except that the n-th call of one kind
// (1-based; 0: none) fails with the given code and changes nothing.  Counts
// the calls of each kind, so that a run without a failure tells how many
// there are to fail.
class FaultyFile final : public platform::IoFile {
public:
    enum Op { Read, Write, Resize, Flush, kOps };

    // The counts of the calls, kept by the caller where the wrapper belongs
    // to the code under test and goes before the test can ask it.
    struct Tally {
        std::uint64_t calls[kOps] = {};
        bool failed = false;
    };

    explicit FaultyFile(platform::IoFile& real, Op op = Write, std::uint64_t failAt = 0,
                        platform::ApiRet code = platform::ERROR_DISK_FULL, Tally* tally = nullptr)
        : real_(real), op_(op), failAt_(failAt), code_(code), tally_(tally ? tally : &own_) {}

    platform::ApiRet readAt(std::uint64_t off, void* buf, std::size_t n, std::size_t& got) override {
        got = 0;
        if (fails(Read)) return code_;
        return real_.readAt(off, buf, n, got);
    }
    platform::ApiRet writeAt(std::uint64_t off, const void* buf, std::size_t n) override {
        if (fails(Write)) return code_;
        return real_.writeAt(off, buf, n);
    }
    platform::ApiRet size(std::uint64_t& out) override { return real_.size(out); }
    platform::ApiRet setSize(std::uint64_t n) override {
        if (fails(Resize)) return code_;
        return real_.setSize(n);
    }
    platform::ApiRet flush() override {
        if (fails(Flush)) return code_;
        return real_.flush();
    }

    std::uint64_t calls(Op op) const { return tally_->calls[op]; }
    // Whether the chosen call came and failed.
    bool failed() const { return tally_->failed; }

private:
    bool fails(Op op) {
        ++tally_->calls[op];
        if (op != op_ || tally_->calls[op] != failAt_) return false;
        tally_->failed = true;
        return true;
    }
    platform::IoFile& real_;
    Op op_;
    std::uint64_t failAt_;
    platform::ApiRet code_;
    Tally own_;
    Tally* tally_;
};

}  // namespace testutil
