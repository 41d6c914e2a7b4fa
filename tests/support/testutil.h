// Small helpers shared by the tests: temporary directories, whole-file
// reads, and a file stand-in that fails after a number of written bytes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"

namespace testutil {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tavrin-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::vector<std::uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Passes everything to a real file until budget bytes have been written;
// the write that would cross the budget fails as a full disk would.
class FailingFile final : public platform::IoFile {
public:
    FailingFile(platform::IoFile& real, std::uint64_t budget) : real_(real), budget_(budget) {}
    platform::ApiRet readAt(std::uint64_t off, void* buf, std::size_t n, std::size_t& got) override {
        return real_.readAt(off, buf, n, got);
    }
    platform::ApiRet writeAt(std::uint64_t off, const void* buf, std::size_t n) override {
        if (n > budget_) return platform::ERROR_DISK_FULL;
        budget_ -= n;
        return real_.writeAt(off, buf, n);
    }
    platform::ApiRet size(std::uint64_t& out) override { return real_.size(out); }
    platform::ApiRet setSize(std::uint64_t n) override { return real_.setSize(n); }
    platform::ApiRet flush() override { return real_.flush(); }

private:
    platform::IoFile& real_;
    std::uint64_t budget_;
};

}  // namespace testutil
