// SPDX-License-Identifier: GPL-3.0-or-later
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

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

// A second process acting as the mail software: it holds the classic write
// lock on byte 0 of a data file until destroyed.
class MailSoftwareLock {
public:
    explicit MailSoftwareLock(const std::string& path) {
        int ready[2], hold[2];
        if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            // Keep only our own pipe ends: an inherited end of another
            // holder's pipe would keep that holder alive past its release.
            for (int fd = 3; fd < 1024; ++fd)
                if (fd != ready[1] && fd != hold[0]) ::close(fd);
            const int fd = ::open(path.c_str(), O_RDWR);
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = 0;
            fl.l_len = 1;
            const char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0) ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            char c;
            (void)!::read(hold[0], &c, 1);  // until the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        hold_ = hold[1];
        char ok = 'n';
        (void)!::read(ready[0], &ok, 1);
        ::close(ready[0]);
        locked_ = ok == 'y';
    }
    ~MailSoftwareLock() {
        if (hold_ >= 0) ::close(hold_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    bool locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    int hold_ = -1;
    bool locked_ = false;
};

// Whether the mail software could take its lock on byte 0 right now.
inline bool mailSoftwareCanLock(const std::string& path) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        ::_exit(fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testutil
