// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The cause behind the last failure code of this thread, for ErrorText.
struct LastError {
    // Successful calls leave the record as it is, so it can be older than the last call. ErrorText
    // therefore uses the stored cause only when it is asked about this same code.
    ApiRet rc = NO_ERROR;
    int err = 0;                  // errno, or 0
    const char* text = nullptr;   // a cause without an errno
};
thread_local LastError t_last;

// Returns rc unchanged so that a failing path can record its cause and return in one statement.
// Callers save errno first when another system call, such as close or stat, comes in between,
// because that call may overwrite it.
ApiRet noteErrno(ApiRet rc, int err) {
    t_last = LastError{rc, err, nullptr};
    return rc;
}

// Only the pointer is kept, so text must outlive the thread's record; the callers here pass string
// literals or kLockedText.
ApiRet noteText(ApiRet rc, const char* text) {
    t_last = LastError{rc, 0, text};
    return rc;
}

constexpr const char* kLockedText = "locked by another process";

// Sharing marks: one byte each, far beyond any real file end, so that they
// never meet a lock the mail software puts on the data itself.  Every open
// holds a read lock on the marks of the rights it uses and denies.
constexpr off_t kMarkBase = static_cast<off_t>(0x7FFFFFFF00000000LL);
constexpr off_t kMarkReadAccess = kMarkBase + 0;
constexpr off_t kMarkWriteAccess = kMarkBase + 1;
constexpr off_t kMarkDenyRead = kMarkBase + 2;
constexpr off_t kMarkDenyWrite = kMarkBase + 3;
// The four marks lie side by side, so deleteFile can probe them as one range. A new mark has to
// extend this run and the count together.
constexpr off_t kMarkCount = 4;

// The byte the mail software write-locks while it changes a base.
constexpr off_t kMailLockByte = 0;

constexpr std::size_t kCopyBlock = 1u << 20;

// ReadWrite satisfies both this test and hasWrite, so such an open takes both access marks in
// takeSharing.
bool hasRead(Access a) { return a != Access::Write; }
bool hasWrite(Access a) { return a != Access::Read; }
bool deniesRead(Share s) { return s == Share::DenyRead || s == Share::DenyReadWrite; }
bool deniesWrite(Share s) { return s == Share::DenyWrite || s == Share::DenyReadWrite; }

struct flock makeLock(short type, off_t start, off_t len) {
    struct flock fl{};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    fl.l_pid = 0;  // required for OFD locks
    return fl;
}

// 0 when taken, else the errno.
int setOfdLock(int fd, short type, off_t start, off_t len) {
    struct flock fl = makeLock(type, start, len);
    // F_OFD_SETLK does not wait: a conflicting lock fails at once, which lets an open report a
    // sharing violation instead of hanging. Only an interrupted call is repeated.
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// 1 when another open file description holds a lock in the range, 0 when
// free, -1 on error.  Asking for a write lock reveals read locks as well;
// locks of fd's own description never count.
int probeOfdLock(int fd, off_t start, off_t len) {
    struct flock fl = makeLock(F_WRLCK, start, len);
    while (::fcntl(fd, F_OFD_GETLK, &fl) != 0) {
        if (errno != EINTR) return -1;
    }
    // The kernel overwrites fl with the first conflicting lock, or sets its type to F_UNLCK when
    // the requested lock could be placed. Nothing is locked by asking.
    return fl.l_type == F_UNLCK ? 0 : 1;
}

// Both EAGAIN and EACCES are permitted answers for a lock held elsewhere. Other errors, such as a
// file system without lock support, become a failed open and keep their errno, so that they do not
// read as "locked".
ApiRet lockErrorCode(int err) {
    if (err == EAGAIN || err == EACCES) return noteText(ERROR_SHARING_VIOLATION, kLockedText);
    return noteErrno(ERROR_OPEN_FAILED, err);
}

// Purely textual: "a.sqd" gives ".", "/a.sqd" gives "/" and "echo/a.sqd" gives "echo". The result
// is never empty, so it can go straight to stat.
std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string joinPath(const std::string& dir, const std::string& name) {
    // An empty dir stands for the current directory. Returning the bare name keeps a relative path
    // relative; adding a slash would turn it into one from the root.
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + '/' + name;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool entryExists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing and resolveCase
    // keeps its spelling.
    return ::lstat(path.c_str(), &st) == 0;
}

// ENOENT does not tell a missing file from a missing directory on the way.
ApiRet notFoundCode(const std::string& path) {
    return isDirectory(parentOf(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// Called with a saved errno, since notFoundCode runs stat and may change the global one. When
// creating, the missing last name is expected, so ENOENT is put down to the directory.
ApiRet openErrorCode(int err, const std::string& path, bool creating) {
    switch (err) {
    case ENOENT:
        return creating ? ERROR_PATH_NOT_FOUND : notFoundCode(path);
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EAGAIN:  // a lease held by someone else (we open non-blocking)
        return ERROR_SHARING_VIOLATION;
    default:
        return ERROR_OPEN_FAILED;
    }
}

// Folds only A to Z and ignores the locale. Bytes of 0x80 and above, as in UTF-8 names, must be
// identical, and the early length test is valid because folding never changes the length.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

unsigned char foldAscii(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// The entry of dir that equals name ignoring case; the first in sorted order
// when several do.  Components on the way to the file must be directories.
std::string findIgnoringCase(const std::string& dir, const std::string& name, bool wantDirectory) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    // A directory that cannot be opened looks the same as one without a match: both give an empty
    // string, which resolveCase treats as "not found".
    if (!d) return {};
    std::vector<std::string> hits;
    while (struct dirent* e = ::readdir(d)) {
        std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (equalsIgnoringCase(entry, name)) hits.push_back(std::move(entry));
    }
    ::closedir(d);
    // readdir returns entries in no fixed order, so sorting makes the choice repeatable. The order
    // is by byte value: with both "Echo" and "ECHO" present, "ECHO" wins.
    std::sort(hits.begin(), hits.end());
    for (const auto& h : hits) {
        if (!wantDirectory || isDirectory(joinPath(dir, h))) return h;
    }
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------

bool isRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string resolveCase(const std::string& path) {
    // An exact match takes precedence over any other spelling, and this also spares the directory
    // scans in the usual case.
    if (path.empty() || entryExists(path)) return path;

    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        // Empty pieces from leading, doubled or trailing slashes are dropped. The leading slash
        // comes back through the start value of cur, the trailing one at the end of the function.
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }
    if (parts.empty()) return path;

    std::string cur = path[0] == '/' ? "/" : "";
    // Each step extends cur by one component that exists. With "/mail/echo.SQD" on disk,
    // "/Mail/Echo.sqd" starts at "/", finds "mail" in place of "Mail", then "echo.SQD" in "/mail".
    // A directory is scanned only when the exact spelling is missing there.
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const std::string& comp = parts[k];
        std::string candidate = joinPath(cur, comp);
        if (comp == "." || comp == ".." || entryExists(candidate)) {
            cur = std::move(candidate);
            continue;
        }
        bool last = k + 1 == parts.size();
        std::string found = findIgnoringCase(cur, comp, !last);
        if (found.empty()) {
            // A missing last name keeps its spelling behind the resolved
            // directory, so that a new file lands in the existing directory.
            if (!last) return path;
            found = comp;
        }
        cur = joinPath(cur, found);
    }
    if (path.back() == '/') cur += '/';
    return cur;
}

bool matchPattern(const std::string& pattern, const std::string& name) {
    // Greedy match with one backtrack point: the last '*' seen.
    std::size_t p = 0, n = 0;
    std::size_t starP = std::string::npos, starN = 0;
    // For "*.sqd" against "a.b.sqd" the star first covers nothing, and each mismatch makes it take
    // one more character. The '.' at index 1 matches but 's' fails on 'b', so the star grows to
    // "a.b" and the rest matches ".sqd". Returning to the latest star is enough, because an
    // earlier one could only leave less of the name to match.
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || foldAscii(pattern[p]) == foldAscii(name[n]))) {
            ++p;
            ++n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The name is used up here, and trailing stars, which may match nothing, were skipped.
    // Anything still left in the pattern needs a character, so the match fails.
    return p == pattern.size();
}

// ---------------------------------------------------------------------------

struct File::HoldState {
    // Guards count and the lock call belonging to it, so that threads sharing one File cannot both
    // act as the first or the last holder.
    std::mutex mutex;
    unsigned count = 0;
    // The open itself holds byte 0 because it denies writing; the counted
    // hold then shares that one lock and must never release it.
    bool openHoldsByte = false;
};

namespace {

// Opens (or creates) the descriptor; sharing is taken afterwards.
ApiRet openDescriptor(const std::string& requested, Access access, bool creating, int& fdOut,
                      std::string& pathOut) {
    // Resolving before a create matters too: with "echo.sqd" present, creating "ECHO.SQD" resolves
    // to the existing name, and O_EXCL then fails with ERROR_FILE_EXISTS instead of making a
    // second file that differs only in case.
    std::string path = resolveCase(requested);
    // Write-only opens still get a read/write descriptor: the sharing marks
    // and the byte-0 hold are read locks, which need a readable descriptor.
    // The Access kept on the File enforces the write-only promise.
    int flags = (access == Access::Read ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NOCTTY |
                O_NONBLOCK;  // a FIFO must not hang the open
    if (creating) flags |= O_CREAT | O_EXCL;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int err = errno;
        return noteErrno(openErrorCode(err, path, creating), err);
    }

    // The type is checked on the open descriptor and not by path beforehand, so the answer
    // concerns the very file that was opened even if the name is replaced meanwhile.
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return noteErrno(ERROR_ACCESS_DENIED, err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        if (S_ISDIR(st.st_mode)) return noteErrno(ERROR_ACCESS_DENIED, EISDIR);
        return noteText(ERROR_ACCESS_DENIED, S_ISFIFO(st.st_mode)
                                                 ? "is a FIFO, not a regular file"
                                                 : "is a device or socket, not a regular file");
    }
    // O_NONBLOCK was needed only for the open itself. The descriptor is known to be a regular file
    // now, so the flag is removed before any I/O.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    fdOut = fd;
    pathOut = std::move(path);
    return NO_ERROR;
}

// Takes this open's marks first and only then looks at everybody else's:
// two racing opens may then both fail, but never both succeed.
ApiRet takeSharing(int fd, Access access, Share share) {
    // An open for Read with DenyWrite marks bytes +0 and +3 of the mark area. A later open for
    // Write with DenyNone marks +1, then probes +3, finds the first open's lock and is refused.
    // Two opens for Read with DenyWrite get along, since the marks are shared read locks and
    // neither finds a write-access mark.
    const std::pair<bool, off_t> marks[] = {
        {hasRead(access), kMarkReadAccess},
        {hasWrite(access), kMarkWriteAccess},
        {deniesRead(share), kMarkDenyRead},
        {deniesWrite(share), kMarkDenyWrite},
    };
    for (const auto& [wanted, at] : marks) {
        if (!wanted) continue;
        if (int err = setOfdLock(fd, F_RDLCK, at, 1)) return lockErrorCode(err);
    }
    // The mirror image of the marks: each right used is checked against its denial, and each
    // denial against the right it forbids. An open that both writes and denies writing does not
    // trip over its own marks, as the probe ignores locks of its own descriptor.
    const std::pair<bool, off_t> probes[] = {
        {hasRead(access), kMarkDenyRead},
        {hasWrite(access), kMarkDenyWrite},
        {deniesRead(share), kMarkReadAccess},
        {deniesWrite(share), kMarkWriteAccess},
    };
    for (const auto& [wanted, at] : probes) {
        if (!wanted) continue;
        int r = probeOfdLock(fd, at, 1);
        if (r < 0) return noteErrno(ERROR_OPEN_FAILED, errno);
        if (r > 0) return noteText(ERROR_SHARING_VIOLATION, kLockedText);
    }
    // This is the only part the mail software notices. As a read lock it can be shared by several
    // opens that deny writing, while it conflicts with the mail software's write lock in both
    // directions.
    if (deniesWrite(share)) {
        if (int err = setOfdLock(fd, F_RDLCK, kMailLockByte, 1)) return lockErrorCode(err);
    }
    return NO_ERROR;
}

}  // namespace

ApiRet File::open(const std::string& path, Access access, Share share, std::unique_ptr<File>& out) {
    return openOrCreate(path, access, share, false, out);
}

ApiRet File::create(const std::string& path, Access access, Share share, std::unique_ptr<File>& out) {
    return openOrCreate(path, access, share, true, out);
}

ApiRet File::openOrCreate(const std::string& path, Access access, Share share, bool creating,
                          std::unique_ptr<File>& out) {
    int fd = -1;
    std::string real;
    // ApiRet is zero on success, so the condition holds only for a failure. out is assigned at the
    // very end and stays untouched when any step fails.
    if (ApiRet rc = openDescriptor(path, access, creating, fd, real)) return rc;
    // A just-created file can only conflict with an open racing the creation;
    // the file is then left to that open rather than removed under it.
    if (ApiRet rc = takeSharing(fd, access, share)) {
        ::close(fd);  // drops whatever marks were taken
        return rc;
    }
    // The constructor is private, which rules out std::make_unique; from here on the object owns
    // fd and closes it.
    std::unique_ptr<File> f(new File());
    f->fd_ = fd;
    f->path_ = std::move(real);
    f->access_ = access;
    f->share_ = share;
    f->hold_ = std::make_unique<HoldState>();
    // Must follow the same condition under which takeSharing locks byte 0. If the two differed,
    // releasing a counted hold could drop the lock of the open itself, or a hold would be counted
    // without any lock.
    f->hold_->openHoldsByte = deniesWrite(share);
    out = std::move(f);
    return NO_ERROR;
}

// Defined here because HoldState is incomplete in the header, and destroying hold_ needs the full
// type.
File::~File() { close(); }

// May be called repeatedly. Afterwards the I/O calls return ERROR_INVALID_HANDLE, and a late
// releaseMailSoftwareHold does nothing; the counted holds went with the descriptor.
void File::close() {
    if (fd_ < 0) return;
    ::close(fd_);  // releases every OFD lock of this open
    fd_ = -1;
    if (hold_) hold_->count = 0;
}

ApiRet File::readAt(std::uint64_t off, void* buf, std::size_t n, std::size_t& got) {
    got = 0;
    if (fd_ < 0) return ERROR_INVALID_HANDLE;
    if (!hasRead(access_)) return ERROR_ACCESS_DENIED;
    if (off > static_cast<std::uint64_t>(INT64_MAX)) return ERROR_INVALID_PARAMETER;
    auto* p = static_cast<char*>(buf);
    // pread may deliver less than asked, so the loop goes on until n bytes or the end of the file.
    // Reading 100 bytes at 50 in a file of 120 gives 70, then 0: got is 70 with NO_ERROR. Callers
    // that need all bytes must compare got with n. After an error got still counts the bytes read
    // before it.
    while (got < n) {
        ssize_t r = ::pread(fd_, p + got, n - got, static_cast<off_t>(off + got));
        if (r < 0) {
            if (errno == EINTR) continue;
            return noteErrno(ERROR_READ_FAULT, errno);
        }
        if (r == 0) break;  // end of file
        got += static_cast<std::size_t>(r);
    }
    return NO_ERROR;
}

ApiRet File::writeAt(std::uint64_t off, const void* buf, std::size_t n) {
    if (fd_ < 0) return ERROR_INVALID_HANDLE;
    if (!hasWrite(access_)) return ERROR_ACCESS_DENIED;
    if (off > static_cast<std::uint64_t>(INT64_MAX)) return ERROR_INVALID_PARAMETER;
    const auto* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    // A short pwrite is continued where it stopped. On an error the bytes already written stay in
    // the file, so a failure does not mean that nothing changed.
    while (done < n) {
        ssize_t r = ::pwrite(fd_, p + done, n - done, static_cast<off_t>(off + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return CodeOfErrno(errno);
        }
        // Without this a call that makes no progress would repeat forever.
        if (r == 0) return ERROR_WRITE_FAULT;
        done += static_cast<std::size_t>(r);
    }
    return NO_ERROR;
}

ApiRet File::size(std::uint64_t& out) {
    if (fd_ < 0) return ERROR_INVALID_HANDLE;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return noteErrno(ERROR_READ_FAULT, errno);
    out = static_cast<std::uint64_t>(st.st_size);
    return NO_ERROR;
}

ApiRet File::setSize(std::uint64_t n) {
    if (fd_ < 0) return ERROR_INVALID_HANDLE;
    if (!hasWrite(access_)) return ERROR_ACCESS_DENIED;
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return ERROR_INVALID_PARAMETER;
    while (::ftruncate(fd_, static_cast<off_t>(n)) != 0) {
        if (errno == EINTR) continue;
        // These mean a size the file system does not accept; CodeOfErrno would report them as a
        // write fault.
        if (errno == EINVAL || errno == EFBIG) return noteErrno(ERROR_INVALID_PARAMETER, errno);
        return CodeOfErrno(errno);
    }
    return NO_ERROR;
}

// Does not ask for write access, so a handle opened for reading can flush too.
ApiRet File::flush() {
    if (fd_ < 0) return ERROR_INVALID_HANDLE;
    while (::fsync(fd_) != 0) {
        if (errno == EINTR) continue;
        return CodeOfErrno(errno);
    }
    return NO_ERROR;
}

// Only remembers the position; range and access are checked by the next read or write. Seeking
// beyond the end is allowed: a read there gets 0 bytes, while a write extends the file. pos_ has
// no lock, so threads sharing a File should use readAt and writeAt.
ApiRet File::seek(std::uint64_t pos) {
    if (fd_ < 0) return ERROR_INVALID_HANDLE;
    pos_ = pos;
    return NO_ERROR;
}

ApiRet File::tell(std::uint64_t& pos) const {
    if (fd_ < 0) return ERROR_INVALID_HANDLE;
    pos = pos_;
    return NO_ERROR;
}

ApiRet File::read(void* buf, std::size_t n, std::size_t& got) {
    ApiRet rc = readAt(pos_, buf, n, got);
    // Moves by what arrived, even on failure, so a following read continues behind the bytes
    // already delivered. readAt sets got to 0 before its checks, so a refused call moves nothing.
    pos_ += got;
    return rc;
}

ApiRet File::write(const void* buf, std::size_t n) {
    ApiRet rc = writeAt(pos_, buf, n);
    // Unlike read, the position moves only after complete success; after a failure the same call
    // can be repeated from the same place.
    if (rc == NO_ERROR) pos_ += n;
    return rc;
}

ApiRet File::holdAgainstMailSoftware() {
    if (fd_ < 0 || !hold_) return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(hold_->mutex);
    // Only the first hold locks. Two holds followed by two releases take the count through 1, 2,
    // 1, 0, with one lock at the start and one unlock at the end. A failed lock returns before
    // counting, so it must not be paired with a release.
    if (hold_->count == 0 && !hold_->openHoldsByte) {
        if (int err = setOfdLock(fd_, F_RDLCK, kMailLockByte, 1)) return lockErrorCode(err);
    }
    ++hold_->count;
    return NO_ERROR;
}

void File::releaseMailSoftwareHold() {
    if (fd_ < 0 || !hold_) return;
    std::lock_guard<std::mutex> lock(hold_->mutex);
    // A surplus release is ignored; the unsigned count would otherwise wrap and the byte would
    // never be unlocked again.
    if (hold_->count == 0) return;
    if (--hold_->count == 0 && !hold_->openHoldsByte) {
        setOfdLock(fd_, F_UNLCK, kMailLockByte, 1);
    }
}

// ---------------------------------------------------------------------------

ApiRet deleteFile(const std::string& requested) {
    std::string path = resolveCase(requested);
    struct stat st;
    // lstat looks at the name itself: for a symbolic link the link is removed and not its target,
    // even when the target is a directory.
    if (::lstat(path.c_str(), &st) != 0) {
        const int err = errno;
        switch (err) {
        case ENOENT: return noteErrno(notFoundCode(path), err);
        case ENOTDIR: return noteErrno(ERROR_PATH_NOT_FOUND, err);
        case ENAMETOOLONG: return noteErrno(ERROR_FILENAME_EXCED_RANGE, err);
        default: return noteErrno(ERROR_ACCESS_DENIED, err);
        }
    }
    if (S_ISDIR(st.st_mode)) return noteErrno(ERROR_ACCESS_DENIED, EISDIR);

    // Any open of ours holds at least one access mark; the mail software
    // holds byte 0 while it writes.  A file we cannot read is not probed.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        // This descriptor holds no marks, so any lock found belongs to another open, including one
        // in this process. Closing it afterwards leaves those locks alone, because they belong to
        // their own open file descriptions; classic per-process locks would be lost here.
        int inUse = probeOfdLock(fd, kMarkBase, kMarkCount);
        if (inUse == 0) inUse = probeOfdLock(fd, kMailLockByte, 1);
        ::close(fd);
        if (inUse > 0) return noteText(ERROR_SHARING_VIOLATION, kLockedText);
    }

    if (::unlink(path.c_str()) != 0) {
        const int err = errno;
        switch (err) {
        case ENOENT: return noteErrno(ERROR_FILE_NOT_FOUND, err);
        case ENOTDIR: return noteErrno(ERROR_PATH_NOT_FOUND, err);
        case EBUSY: return noteErrno(ERROR_SHARING_VIOLATION, err);
        case ENAMETOOLONG: return noteErrno(ERROR_FILENAME_EXCED_RANGE, err);
        default: return noteErrno(ERROR_ACCESS_DENIED, err);
        }
    }
    return NO_ERROR;
}

ApiRet renameFile(const std::string& from, const std::string& to) {
    const std::string src = resolveCase(from), dst = resolveCase(to);
    // Both names were resolved first, so a target that exists in another letter case is replaced
    // and does not end up beside the new file.
    while (::rename(src.c_str(), dst.c_str()) != 0) {
        const int err = errno;
        if (err == EINTR) continue;
        switch (err) {
        case ENOENT: return noteErrno(notFoundCode(src), err);
        case ENOTDIR: return noteErrno(ERROR_PATH_NOT_FOUND, err);
        case ENAMETOOLONG: return noteErrno(ERROR_FILENAME_EXCED_RANGE, err);
        case ENOSPC:
        case EDQUOT: return noteErrno(ERROR_DISK_FULL, err);
        default: return noteErrno(ERROR_ACCESS_DENIED, err);
        }
    }
    return NO_ERROR;
}

// Used after failed writes, resizes and flushes, which is why an unlisted error becomes
// ERROR_WRITE_FAULT; the read paths pass ERROR_READ_FAULT themselves. No path is known here, so
// ENOENT cannot be split into missing file and missing directory as notFoundCode does.
ApiRet CodeOfErrno(int err) {
    switch (err) {
    case ENOSPC:
    case EDQUOT: return noteErrno(ERROR_DISK_FULL, err);
    case EACCES:
    case EPERM:
    case EROFS: return noteErrno(ERROR_ACCESS_DENIED, err);
    case ENOENT: return noteErrno(ERROR_FILE_NOT_FOUND, err);
    case ENOMEM: return noteErrno(ERROR_NOT_ENOUGH_MEMORY, err);
    case EBADF: return noteErrno(ERROR_INVALID_HANDLE, err);
    case EIO: return noteErrno(ERROR_WRITE_FAULT, err);
    default: return noteErrno(ERROR_WRITE_FAULT, err);
    }
}

std::string ErrorText(ApiRet rc) {
    // The thread's record counts only if it was made for this code. ERROR_NO_MORE_FILES is never
    // recorded, for instance, and comes out as "error 18" from the default below.
    if (rc != NO_ERROR && t_last.rc == rc) {
        if (t_last.text) return t_last.text;
        if (t_last.err != 0) {
            char buf[256];
            // The GNU variant: it returns the text, which need not be in buf.
            return ::strerror_r(t_last.err, buf, sizeof buf);
        }
    }
    switch (rc) {
    case NO_ERROR: return "no error";
    case ERROR_FILE_NOT_FOUND: return "No such file";
    case ERROR_PATH_NOT_FOUND: return "No such directory";
    case ERROR_TOO_MANY_OPEN_FILES: return "Too many open files";
    case ERROR_ACCESS_DENIED: return "Access denied";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory";
    case ERROR_WRITE_FAULT: return "Write error";
    case ERROR_READ_FAULT: return "Read error";
    case ERROR_SHARING_VIOLATION: return kLockedText;
    case ERROR_FILE_EXISTS: return "File exists";
    case ERROR_DISK_FULL: return "No space left on device";
    case ERROR_FILENAME_EXCED_RANGE: return "File name too long";
    default: return "error " + std::to_string(rc);
    }
}

ApiRet copyFile(const std::string& from, const std::string& to) {
    // The source is held against writers so that the copy is one state of it.
    std::unique_ptr<File> src;
    if (ApiRet rc = File::open(from, Access::Read, Share::DenyWrite, src)) return rc;
    std::unique_ptr<File> dst;
    // Returning here leaves an existing target untouched; the cleanup at the end runs only for a
    // file this call created.
    if (ApiRet rc = File::create(to, Access::Write, Share::DenyReadWrite, dst)) return rc;

    struct stat st;
    // Set through the descriptor, the mode is not narrowed by the umask. A failure is not fatal:
    // the copy then keeps the mode it was created with.
    if (::fstat(src->fd(), &st) == 0) ::fchmod(dst->fd(), st.st_mode & 07777);

    std::vector<char> buf;
    ApiRet rc = NO_ERROR;
    // Turns a failed allocation into a code like the other failures. rc then skips the copy loop
    // and the flush, and the new, empty target is removed.
    try {
        buf.resize(kCopyBlock);
    } catch (const std::bad_alloc&) {
        rc = ERROR_NOT_ENOUGH_MEMORY;
    }
    std::uint64_t off = 0;
    // A short block does not end the loop, only an empty one does: a file of 2.5 MiB takes reads
    // of 1, 1 and 0.5 MiB and a fourth that gets 0. A write error stops it through the loop
    // condition.
    while (rc == NO_ERROR) {
        std::size_t got = 0;
        rc = src->readAt(off, buf.data(), buf.size(), got);
        if (rc != NO_ERROR || got == 0) break;
        rc = dst->writeAt(off, buf.data(), got);
        off += got;
    }
    // Success is reported only once the data is on the disk. The new directory entry is a separate
    // matter, for which flushDirectory exists.
    if (rc == NO_ERROR) rc = dst->flush();
    if (rc != NO_ERROR) {
        std::string target = dst->path();
        dst->close();
        ::unlink(target.c_str());
    }
    return rc;
}

ApiRet flushDirectory(const std::string& requested) {
    std::string dir = requested.empty() ? std::string(".") : resolveCase(requested);
    int fd;
    do {
        // O_DIRECTORY makes the open fail with ENOTDIR when the name is a file, which is reported
        // as ERROR_PATH_NOT_FOUND.
        fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        default: return ERROR_OPEN_FAILED;
        }
    }
    ApiRet rc = NO_ERROR;
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // Some file systems cannot sync a directory; nothing more to do then.
        if (errno != EINVAL && errno != EROFS) rc = ERROR_WRITE_FAULT;
        break;
    }
    ::close(fd);
    return rc;
}

// ---------------------------------------------------------------------------

struct DirSearch::Impl {
    // Bare names without their directory, collected in full by first(). Files created or deleted
    // during the search do not change what next() returns.
    std::vector<std::string> names;
    std::size_t next = 0;
};

// Constructor and destructor are defined here, where Impl is complete, as unique_ptr needs the
// full type to delete it.
DirSearch::DirSearch() = default;
DirSearch::~DirSearch() = default;

ApiRet DirSearch::first(const std::string& dir, const std::string& pattern, std::string& name) {
    // Drops an earlier search at once, so that after a failed first() a call to next() gives
    // ERROR_INVALID_HANDLE and not names from the old directory.
    impl_.reset();
    // A pattern may carry its own directory, as in "echo/*.sqd".
    std::string full = dir.empty() ? pattern : joinPath(dir, pattern);
    std::string where = ".";
    std::string mask = full;
    if (auto slash = full.find_last_of('/'); slash != std::string::npos) {
        where = slash == 0 ? std::string("/") : full.substr(0, slash);
        mask = full.substr(slash + 1);
    }
    where = resolveCase(where);

    DIR* d = ::opendir(where.c_str());
    if (!d) {
        switch (errno) {
        case ENOENT:
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM: return ERROR_ACCESS_DENIED;
        case EMFILE:
        case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        default: return ERROR_PATH_NOT_FOUND;
        }
    }
    auto impl = std::make_unique<Impl>();
    while (struct dirent* e = ::readdir(d)) {
        std::string entry = e->d_name;
        if (entry == "." || entry == ".." || !matchPattern(mask, entry)) continue;
        struct stat st;
        // stat follows links, so a link to a regular file is listed, while a dangling one, or a
        // file that vanished since readdir, is passed over.
        if (::stat(joinPath(where, entry).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        impl->names.push_back(std::move(entry));
    }
    ::closedir(d);
    std::sort(impl->names.begin(), impl->names.end());
    impl_ = std::move(impl);
    // With no match the search still counts as started: this returns ERROR_NO_MORE_FILES, and so
    // does each later next() until the search is closed or restarted.
    return next(name);
}

ApiRet DirSearch::next(std::string& name) {
    if (!impl_) return ERROR_INVALID_HANDLE;
    if (impl_->next >= impl_->names.size()) return ERROR_NO_MORE_FILES;
    name = impl_->names[impl_->next++];
    return NO_ERROR;
}

void DirSearch::close() { impl_.reset(); }

// Here pattern is compared with bare entry names and, unlike in DirSearch::first, cannot carry a
// directory, since no entry name contains a slash.
std::vector<std::string> SpecialEntries(const std::string& dir, const std::string& pattern) {
    std::vector<std::string> out;
    const std::string where = resolveCase(dir.empty() ? std::string(".") : dir);
    DIR* d = ::opendir(where.c_str());
    // An unreadable or missing directory gives an empty list, the same result as a directory
    // without special entries.
    if (!d) return out;
    while (struct dirent* e = ::readdir(d)) {
        std::string entry = e->d_name;
        if (entry == "." || entry == ".." || !matchPattern(pattern, entry)) continue;
        struct stat st;
        // A dangling link is no regular file either.
        if (::stat(joinPath(where, entry).c_str(), &st) == 0 && S_ISREG(st.st_mode)) continue;
        out.push_back(std::move(entry));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace platform
