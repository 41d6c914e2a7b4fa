// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the fuzz targets and the corpus replay: the split of one input
// into a data and an index file, a check that aborts loudly in the fuzzing
// build and in the release build alike (assert() would vanish under NDEBUG),
// and for the pack, which works on the files of a directory, one scratch
// directory per process.  The other targets work on the tests' in-memory
// and failing files (tests/support/iofiles.h).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "squish/records.h"

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] inline void fail(const char* file, int line, const char* cond, const std::string& why) {
    std::fprintf(stderr, "%s:%d: contract broken: %s%s%s\n", file, line, cond,
                 why.empty() ? "" : " - ", why.c_str());
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(cond, why)                                    \
    do {                                                         \
        if (!(cond)) ::fuzz::fail(__FILE__, __LINE__, #cond, why); \
    } while (0)

// Created once per process.  libFuzzer ends with _Exit, which skips exit
// handlers, so the directory carries the process id and each new process
// removes those of processes that are gone.  tmpfs when there is one: the
// pack flushes every file it writes, and fsync on a disk would make each
// iteration cost milliseconds.  TAVRIN_FUZZ_TMP overrides the parent.
inline void removeStaleScratch(const std::string& parent) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(parent, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("tavrin-fuzz-", 0) != 0) continue;
        const long pid = std::strtol(name.c_str() + 12, nullptr, 10);
        if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(e.path(), ec);
    }
}

inline const std::string& scratchDir() {
    // Never destroyed: the exit handler below still needs it.
    static const std::string* dir = [] {
        std::string parent;
        if (const char* env = std::getenv("TAVRIN_FUZZ_TMP"); env && *env) parent = env;
        else if (::access("/dev/shm", W_OK) == 0) parent = "/dev/shm";
        else parent = std::filesystem::temp_directory_path().string();
        removeStaleScratch(parent);
        std::string tmpl = parent + "/tavrin-fuzz-" + std::to_string(::getpid()) + "-XXXXXX";
        if (!::mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        return new std::string(tmpl);
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*dir, ec);
        });
        return true;
    }();
    (void)cleanup;
    return *dir;
}

inline std::string scratchFile(const std::string& name) { return scratchDir() + "/" + name; }

inline void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FUZZ_CHECK(fd >= 0, "cannot create " + path);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0, "cannot write " + path);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}
inline void writeFile(const std::string& path, const Bytes& b) { writeFile(path, b.data(), b.size()); }

inline Bytes readFile(const std::string& path) {
    Bytes out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "cannot open " + path);
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        FUZZ_CHECK(n >= 0, "cannot read " + path);
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return out;
}

// A stable hash of an input, for choices a target makes per input.
inline std::uint64_t fnv1a(const std::uint8_t* p, std::size_t n) {
    std::uint64_t h = 1469598103934665603ull;
    for (std::size_t k = 0; k < n; ++k) h = (h ^ p[k]) * 1099511628211ull;
    return h;
}

inline void removeFile(const std::string& path) { ::unlink(path.c_str()); }

// One input holds both files of a base: a 2-byte little-endian length of
// the index, the data file, then the index as the last bytes.  The data file
// always starts at the same place, so mutating the prefix only moves the
// border between the two.
struct Images {
    Bytes sqd, sqi;
};

inline Images split(const std::uint8_t* data, std::size_t size) {
    Images im;
    if (size < 2) {
        im.sqd.assign(data, data + size);
        return im;
    }
    const std::size_t rest = size - 2;
    const std::size_t n = std::min<std::size_t>(rest, data[0] | (data[1] << 8));
    im.sqd.assign(data + 2, data + 2 + (rest - n));
    im.sqi.assign(data + 2 + (rest - n), data + size);
    return im;
}

inline Bytes join(const Bytes& sqd, const Bytes& sqi) {
    Bytes out;
    const std::size_t n = std::min<std::size_t>(sqi.size(), 0xFFFF);
    out.push_back(static_cast<std::uint8_t>(n));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.insert(out.end(), sqd.begin(), sqd.end());
    out.insert(out.end(), sqi.end() - static_cast<std::ptrdiff_t>(n), sqi.end());
    return out;
}

// Frames of the message chain of a data file image, in chain order, for a
// base the check called sound (so the walk needs no guards of its own
// beyond staying inside the image).
inline std::vector<std::uint32_t> messageChain(const Bytes& sqd) {
    std::vector<std::uint32_t> out;
    if (sqd.size() < squish::SQBASE::kSize) return out;
    std::uint32_t f = squish::getU32(sqd.data() + 104);
    while (f != 0 && f + std::uint64_t{squish::SQHDR::kSize} <= sqd.size() && out.size() < sqd.size()) {
        out.push_back(f);
        f = squish::getU32(sqd.data() + f + 4);
    }
    return out;
}

// The data area of the frame at f as its msg_length gives it.
inline Bytes messageBytes(const Bytes& sqd, std::uint32_t f) {
    const std::uint32_t len = squish::getU32(sqd.data() + f + 16);
    const std::size_t from = f + std::size_t{squish::SQHDR::kSize};
    return Bytes(sqd.begin() + static_cast<std::ptrdiff_t>(from),
                 sqd.begin() + static_cast<std::ptrdiff_t>(std::min(sqd.size(), from + len)));
}

// A data area with its unique id (bytes 214 to 217 of the XMSG) zeroed.
inline Bytes withoutUmsgid(Bytes d) {
    if (d.size() >= 218) std::fill(d.begin() + 214, d.begin() + 218, 0);
    return d;
}

}  // namespace fuzz
