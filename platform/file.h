// SPDX-License-Identifier: GPL-3.0-or-later
// Files with access and sharing modes, reporting failures as the classic
// DOS/OS2-style numeric codes the rest of the program is written against.
//
// Sharing is enforced between every open of this program (threads and
// processes alike) with open-file-description locks on marker bytes far
// beyond any real file end.  Opens that deny writing also hold a read lock on
// byte 0, which is the byte the mail software write-locks while it changes a
// base: such an open fails while the mail software works, and keeps it out
// while it is held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

using ApiRet = std::uint32_t;

inline constexpr ApiRet NO_ERROR = 0;
inline constexpr ApiRet ERROR_FILE_NOT_FOUND = 2;
inline constexpr ApiRet ERROR_PATH_NOT_FOUND = 3;
inline constexpr ApiRet ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr ApiRet ERROR_ACCESS_DENIED = 5;
inline constexpr ApiRet ERROR_INVALID_HANDLE = 6;
inline constexpr ApiRet ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr ApiRet ERROR_NO_MORE_FILES = 18;
inline constexpr ApiRet ERROR_WRITE_FAULT = 29;
inline constexpr ApiRet ERROR_READ_FAULT = 30;
inline constexpr ApiRet ERROR_SHARING_VIOLATION = 32;
inline constexpr ApiRet ERROR_FILE_EXISTS = 80;
inline constexpr ApiRet ERROR_INVALID_PARAMETER = 87;
inline constexpr ApiRet ERROR_OPEN_FAILED = 110;
inline constexpr ApiRet ERROR_DISK_FULL = 112;
inline constexpr ApiRet ERROR_FILENAME_EXCED_RANGE = 206;

enum class Access { Read, Write, ReadWrite };
enum class Share { DenyNone, DenyRead, DenyWrite, DenyReadWrite };

// Positional I/O: what the base operations need.  Thread-safe for concurrent
// positional calls on one object (pread/pwrite underneath).
class IoFile {
public:
    virtual ~IoFile() = default;
    // Reads up to n bytes at off; got is what was read (short at end of file).
    virtual ApiRet readAt(std::uint64_t off, void* buf, std::size_t n, std::size_t& got) = 0;
    // Writes all n bytes at off, or fails.
    virtual ApiRet writeAt(std::uint64_t off, const void* buf, std::size_t n) = 0;
    virtual ApiRet size(std::uint64_t& out) = 0;
    virtual ApiRet setSize(std::uint64_t n) = 0;
    // Flushes data and metadata to the disk (fsync).
    virtual ApiRet flush() = 0;
    // Whether readAt may run on two threads at once.
    virtual bool readsInParallel() const { return false; }
};

class File final : public IoFile {
public:
    // Opens an existing file; never creates one.  Not inherited by children.
    // Anything but a regular file is refused with ERROR_ACCESS_DENIED (its
    // cause in ErrorText).
    static ApiRet open(const std::string& path, Access access, Share share,
                       std::unique_ptr<File>& out);
    // Creates a new file (fails with ERROR_FILE_EXISTS when it exists) and
    // opens it as open() would.
    static ApiRet create(const std::string& path, Access access, Share share,
                         std::unique_ptr<File>& out);
    ~File() override;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    ApiRet readAt(std::uint64_t off, void* buf, std::size_t n, std::size_t& got) override;
    // pread keeps no position, and the last error is the thread's own.
    bool readsInParallel() const override { return true; }
    ApiRet writeAt(std::uint64_t off, const void* buf, std::size_t n) override;
    ApiRet size(std::uint64_t& out) override;
    ApiRet setSize(std::uint64_t n) override;
    ApiRet flush() override;

    // Sequential access with a file pointer, for callers written that way.
    ApiRet seek(std::uint64_t pos);
    ApiRet tell(std::uint64_t& pos) const;
    ApiRet read(void* buf, std::size_t n, std::size_t& got);
    ApiRet write(const void* buf, std::size_t n);

    // Extra hold on byte 0 against the mail software for a handle opened
    // without denying writes (counted; each acquire needs one release).
    // ERROR_SHARING_VIOLATION while the mail software holds its lock.
    ApiRet holdAgainstMailSoftware();
    void releaseMailSoftwareHold();

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    Access access() const { return access_; }
    Share share() const { return share_; }
    void close();

private:
    File() = default;
    static ApiRet openOrCreate(const std::string& path, Access access, Share share,
                               bool creating, std::unique_ptr<File>& out);
    int fd_ = -1;
    std::string path_;
    Access access_ = Access::Read;
    Share share_ = Share::DenyNone;
    std::uint64_t pos_ = 0;
    struct HoldState;
    std::unique_ptr<HoldState> hold_;
};

// The cause of the last failure this thread saw with code rc, in English:
// the system's error text where there was one ("No space left on device",
// "Permission denied", "Is a directory"), else a text for the code.  Only a
// held lock or a sharing conflict reads as locked.
std::string ErrorText(ApiRet rc);

// The code of a system error number, remembered for ErrorText.
ApiRet CodeOfErrno(int err);

// Renames a file, replacing the target (letter case of an existing target
// resolved as resolveCase does).
ApiRet renameFile(const std::string& from, const std::string& to);

// Deletes a file.  ERROR_FILE_NOT_FOUND when missing, ERROR_SHARING_VIOLATION
// while any open of this program holds it, ERROR_ACCESS_DENIED when refused.
ApiRet deleteFile(const std::string& path);

// Copies a file; fails with ERROR_FILE_EXISTS when the target exists.
ApiRet copyFile(const std::string& from, const std::string& to);

// Flushes a directory entry change (after create/delete) to the disk.
ApiRet flushDirectory(const std::string& dir);

// Resolves a path the way a case-insensitive file system would: the exact
// name when it exists, else the one entry of its directory that matches it
// ignoring ASCII letter case; directories on the way are resolved alike.
// A last name that matches nothing keeps its spelling behind the resolved
// directory (a later create makes it there, an open reports "not found");
// the input comes back unchanged when a directory on the way matches nothing.
std::string resolveCase(const std::string& path);

// Whether path names a normal file (not a directory, FIFO or device).
bool isRegularFile(const std::string& path);

// Directory search over normal files matching a pattern with '*' and '?',
// compared ignoring letter case.  One entry per call, ERROR_NO_MORE_FILES at
// the end.
class DirSearch {
public:
    DirSearch();
    ~DirSearch();
    DirSearch(const DirSearch&) = delete;
    DirSearch& operator=(const DirSearch&) = delete;
    // dir may be empty (current directory).
    ApiRet first(const std::string& dir, const std::string& pattern, std::string& name);
    ApiRet next(std::string& name);
    void close();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

bool matchPattern(const std::string& pattern, const std::string& name);

// The entries of dir matching pattern that DirSearch leaves out because they
// are no regular files (directories, FIFOs, devices, sockets), sorted.
std::vector<std::string> SpecialEntries(const std::string& dir, const std::string& pattern);

// The platform's directory separator, added behind a directory name.
inline constexpr char kPathSeparator = '/';

}  // namespace platform
