// SPDX-License-Identifier: GPL-3.0-or-later
#include "fidoconfig/lockfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace fidoconfig {

namespace {

// The process id at the start of the file (blanks allowed around it); 0
// when the file holds none.
pid_t storedPid(int fd) {
    char buf[64];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    if (n <= 0) return 0;
    ssize_t i = 0;
    while (i < n && (buf[i] == ' ' || buf[i] == '\t' || buf[i] == '\r' || buf[i] == '\n')) ++i;
    long long pid = 0;
    ssize_t digits = 0;
    for (; i < n && buf[i] >= '0' && buf[i] <= '9' && digits < 10; ++i, ++digits) pid = pid * 10 + (buf[i] - '0');
    if (digits == 0 || (i < n && buf[i] >= '0' && buf[i] <= '9')) return 0;
    if (i < n && !(buf[i] == ' ' || buf[i] == '\t' || buf[i] == '\r' || buf[i] == '\n')) return 0;
    if (pid <= 0 || pid > 0x7fffffff) return 0;
    return static_cast<pid_t>(pid);
}

bool processAlive(pid_t pid) {
    // EPERM: the process exists but belongs to somebody else.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Whether somebody holds a lock on the file's first byte.  An open-file-
// description query sees the locks of every process, this one included.
bool firstByteLocked(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

}  // namespace

bool LockFileHeld(const std::string& path, bool advisory) {
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Present but unreadable still says the tosser runs.
        struct stat st;
        return errno != ENOENT && errno != ENOTDIR && ::stat(path.c_str(), &st) == 0;
    }
    const pid_t pid = storedPid(fd);
    const bool locked = advisory && firstByteLocked(fd);
    ::close(fd);
    if (advisory) return locked || (pid != 0 && processAlive(pid));
    return pid == 0 || processAlive(pid);
}

bool WaitForLockFile(const std::string& path, int advisoryLock, bool wait, const std::atomic<bool>* cancel) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(wait && advisoryLock > 0 ? advisoryLock : 0);
    while (LockFileHeld(path, advisoryLock > 0)) {
        if (Clock::now() >= end || (cancel && cancel->load())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace fidoconfig
