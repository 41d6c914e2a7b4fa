// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file.h"
#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

// One way of opening a file: the access asked for and what is denied to other opens meanwhile.
// allModes() lists them, conflict() predicts the outcome for a pair, openRc() tries one for real,
// and describe() names it in a failure message.
struct Mode {
    Access access;
    Share share;
};

const char* name(Access a) {
    switch (a) {
    case Access::Read: return "Read";
    case Access::Write: return "Write";
    case Access::ReadWrite: return "ReadWrite";
    }
    // Reached only by a value outside the enumerators. With no default label, a compiler that
    // warns about switches can point out an enumerator added later.
    return "?";
}

const char* name(Share s) {
    switch (s) {
    case Share::DenyNone: return "DenyNone";
    case Share::DenyRead: return "DenyRead";
    case Share::DenyWrite: return "DenyWrite";
    case Share::DenyReadWrite: return "DenyReadWrite";
    }
    return "?";
}

// The first name becomes a std::string so that + joins text rather than adding pointers. {Read,
// DenyWrite} gives "Read/DenyWrite".
std::string describe(Mode m) { return std::string(name(m.access)) + "/" + name(m.share); }

// Three accesses times four share modes make 12 modes, so a test that pairs the list with itself
// covers 144 ordered pairs.
std::vector<Mode> allModes() {
    std::vector<Mode> out;
    for (Access a : {Access::Read, Access::Write, Access::ReadWrite})
        for (Share s : {Share::DenyNone, Share::DenyRead, Share::DenyWrite, Share::DenyReadWrite})
            out.push_back({a, s});
    return out;
}

// The sharing rule: an access is refused when the other open's share mode
// denies it.
bool refuses(Share s, Access a) {
    // DenyReadWrite sets both flags, so the two halves of the rule can be checked apart.
    bool readDenied = s == Share::DenyRead || s == Share::DenyReadWrite;
    bool writeDenied = s == Share::DenyWrite || s == Share::DenyReadWrite;
    // ReadWrite needs both rights, so either flag refuses it. For s = DenyRead and a = Write, the
    // first half fails because nothing is read and the second because writing is not denied, so
    // the access is allowed.
    return (a != Access::Write && readDenied) || (a != Access::Read && writeDenied);
}

// Sharing is checked both ways: the newcomer must respect the earlier open, and its own denial
// must not hit access already granted. Write/DenyNone then Read/DenyWrite conflicts only through
// the second open's denial. The result is the same for either order.
bool conflict(Mode x, Mode y) { return refuses(x.share, y.access) || refuses(y.share, x.access); }

// Runs fn in a forked child and returns its exit code (-1 if it died).
int inChild(const std::function<int()>& fn) {
    // The child starts with a copy of the parent's memory and open descriptors, so fn can use the
    // test's variables, but nothing it changes in them comes back. Only the exit code does.
    pid_t pid = ::fork();
    // _exit skips exit handlers and destructors, so the child neither finishes the parent's test
    // run nor removes its directory. Only the low eight bits of the result reach the parent, so fn
    // must return 0 to 255.
    if (pid == 0) ::_exit(fn());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // No exit code can be -1, so a child killed by a signal never matches an expected result.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs fn in a child stripped of root's right to ignore file permissions.
int asUnprivileged(const std::function<int()>& fn) {
    return inChild([&] {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group. 250 marks a failed drop, and fn is then not run with root's rights. A run that is
        // not root goes straight to fn.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 250;
        return fn();
    });
}

// A child process that takes something (a lock, an open) and keeps it until
// released.
class ChildHolder {
public:
    // The child runs acquire, reports 'y' or 'n' through ready_, then waits on release_. What it
    // took goes when the process ends. The constructor returns after the answer has arrived, so
    // held() is settled by then. Whatever acquire stores in captured variables exists in the child
    // alone.
    explicit ChildHolder(const std::function<bool()>& acquire) {
        // Without both pipes no child is started: held() stays false and release() has nothing to
        // do.
        if (::pipe(ready_) != 0 || ::pipe(release_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            char c = acquire() ? 'y' : 'n';
            if (::write(ready_[1], &c, 1) != 1) ::_exit(1);
            // A byte, not end of file: later children share the write end.
            ::_exit(::read(release_[0], &c, 1) == 1 ? 0 : 1);
        }
        char c = 0;
        // Waits for the child's answer, so a caller that sees held() return true knows the lock or
        // open is already in place.
        held_ = ::read(ready_[0], &c, 1) == 1 && c == 'y';
    }
    ~ChildHolder() {
        // Must come before the pipes are closed, since the child is told to end through one of
        // them.
        release();
        for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) ::close(fd);
    }
    bool held() const { return held_; }
    void release() {
        // Covers both a child that never started and one already released, so a test may release
        // early and the destructor may call this again.
        if (pid_ <= 0) return;
        char c = 'x';
        // Waiting for the child to end matters: its locks and descriptors go with the process, so
        // the file is free of them once this returns.
        if (::write(release_[1], &c, 1) == 1) {
            int status;
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    // Index 0 is the reading end and index 1 the writing end, as pipe() fills them; -1 until then.
    int ready_[2] = {-1, -1};
    int release_[2] = {-1, -1};
    // Above zero only while there is a child still to be released.
    pid_t pid_ = -1;
    // The child's first answer. It is not cleared by release().
    bool held_ = false;
};

// The mail software's way of keeping writers apart.
int classicWriteLockByte0(const std::string& path) {
    // Returns the open descriptor when the lock was taken, -2 when someone else holds it, and -1
    // for other failures. The caller must leave the descriptor open to keep the lock. Opening for
    // writing too is required, as a write lock is refused on a read-only descriptor.
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return -1;
    // A traditional record lock belongs to the process, and two of them in one process never
    // conflict. The tests therefore take it in a child, where it stands for a separate program.
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    // F_SETLK does not wait, so a lock held elsewhere shows at once as an error.
    if (::fcntl(fd, F_SETLK, &fl) == 0) return fd;
    // Saved first, because close() may overwrite errno.
    int err = errno;
    ::close(fd);
    // POSIX allows either code for a lock held by another process.
    return (err == EAGAIN || err == EACCES) ? -2 : -1;
}

// These travel as a child's exit code, so they must stay within 0 to 255.
enum MailLockResult { kMailLocked = 0, kMailBlocked = 1, kMailError = 2 };

// Whether the mail software could lock the base right now (tried from
// another process, as it would be).
int mailSoftwareAttempt(const std::string& path) {
    // A lock that was obtained is not released by hand: it goes when the child exits. Asking
    // therefore leaves the file as it was, and tests can ask repeatedly.
    return inChild([&] {
        int fd = classicWriteLockByte0(path);
        return fd >= 0 ? kMailLocked : fd == -2 ? kMailBlocked : kMailError;
    });
}

// Gives each test a fresh directory of its own and removes it afterwards. Tests name files
// relative to it: at() builds the path, and put() also creates the file.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/tavrin-file-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // Entries cannot be removed from a directory without write permission, so the owner's
        // rights come back first. The error code overloads keep a failed cleanup from throwing.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    std::string at(const std::string& rel) const { return dir_ + "/" + rel; }
    std::string put(const std::string& rel, const std::string& content = "SQD") const {
        std::string p = at(rel);
        fs::create_directories(fs::path(p).parent_path());
        // The temporary stream is closed at the end of this statement, so the content is in the
        // file before put() returns. An existing file is replaced.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
    static std::string slurp(const std::string& p) {
        // A file that cannot be opened reads as an empty string, not as an error.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static ApiRet openRc(const std::string& p, Mode m) {
        // The handle lives only inside this call, so even a successful try is closed again on
        // return and cannot disturb the next check.
        std::unique_ptr<File> f;
        return File::open(p, m.access, m.share, f);
    }

    std::string dir_;
};

// ---------------------------------------------------------------------------
// Sharing between opens of this program

TEST_F(FileTest, ShareMatrixWithinOneThread) {
    const std::string p = put("area.sqd");
    for (Mode first : allModes()) {
        for (Mode second : allModes()) {
            SCOPED_TRACE(describe(first) + " then " + describe(second));
            std::unique_ptr<File> a, b;
            ASSERT_EQ(File::open(p, first.access, first.share, a), NO_ERROR);
            ApiRet rc = File::open(p, second.access, second.share, b);
            EXPECT_EQ(rc, conflict(first, second) ? ERROR_SHARING_VIOLATION : NO_ERROR);
            // A refused open must leave the pointer empty, and a successful one must fill it.
            EXPECT_EQ(rc == NO_ERROR, b != nullptr);
            // Both must be closed before the last check: ReadWrite/DenyReadWrite conflicts with
            // every mode, so it succeeds only when no other open is left.
            a.reset();
            b.reset();
            // Neither the failed open nor the closed ones leave a mark behind.
            EXPECT_EQ(openRc(p, {Access::ReadWrite, Share::DenyReadWrite}), NO_ERROR);
        }
    }
}

TEST_F(FileTest, ShareMatrixBetweenThreads) {
    const std::string p = put("area.sqd");
    for (Mode first : allModes()) {
        for (Mode second : allModes()) {
            SCOPED_TRACE(describe(first) + " then " + describe(second));
            std::unique_ptr<File> a;
            ASSERT_EQ(File::open(p, first.access, first.share, a), NO_ERROR);
            ApiRet rc = 0xFFFF;
            // Joined at once, so the second open is tried while the first is still held, and rc is
            // written before it is read.
            std::thread([&] { rc = openRc(p, second); }).join();
            EXPECT_EQ(rc, conflict(first, second) ? ERROR_SHARING_VIOLATION : NO_ERROR);
        }
    }
}

struct ProcessCase {
    Mode first;
    Mode second;
    ApiRet expected;
};

// Seven hand-written pairs out of the 144. The expected codes are spelled out here instead of
// computed, and the test first checks them against conflict().
const ProcessCase kProcessCases[] = {
    // two scans reading side by side
    {{Access::Read, Share::DenyWrite}, {Access::Read, Share::DenyWrite}, NO_ERROR},
    // a writer while a scan denies writing
    {{Access::Read, Share::DenyWrite}, {Access::Write, Share::DenyNone}, ERROR_SHARING_VIOLATION},
    // the pack job while a shared preview is open, and the other way round
    {{Access::Read, Share::DenyNone}, {Access::ReadWrite, Share::DenyReadWrite}, ERROR_SHARING_VIOLATION},
    {{Access::ReadWrite, Share::DenyReadWrite}, {Access::Read, Share::DenyNone}, ERROR_SHARING_VIOLATION},
    // denying reading does not keep writers out
    {{Access::Write, Share::DenyRead}, {Access::Write, Share::DenyRead}, NO_ERROR},
    {{Access::Read, Share::DenyNone}, {Access::Write, Share::DenyNone}, NO_ERROR},
    {{Access::Write, Share::DenyNone}, {Access::Read, Share::DenyWrite}, ERROR_SHARING_VIOLATION},
};

TEST_F(FileTest, SharingHoldsBetweenProcesses) {
    const std::string p = put("area.sqd");
    for (const ProcessCase& c : kProcessCases) {
        SCOPED_TRACE(describe(c.first) + " then " + describe(c.second));
        ASSERT_EQ(c.expected == NO_ERROR, !conflict(c.first, c.second));
        {
            // We hold the first open, another process tries the second.
            std::unique_ptr<File> a;
            ASSERT_EQ(File::open(p, c.first.access, c.first.share, a), NO_ERROR);
            // The result crosses as an exit code, hence the casts. The child makes an open of its
            // own, while the first stays held by this process.
            EXPECT_EQ(inChild([&] { return static_cast<int>(openRc(p, c.second)); }),
                      static_cast<int>(c.expected));
        }
        {
            // Another process holds the first open, we try the second.
            std::unique_ptr<File> held;
            // The pointer is declared outside the lambda so that the child's open outlives
            // acquire; a local one would close as acquire returned. In this process it stays
            // empty.
            ChildHolder child([&] {
                return File::open(p, c.first.access, c.first.share, held) == NO_ERROR;
            });
            ASSERT_TRUE(child.held());
            EXPECT_EQ(openRc(p, c.second), c.expected);
            child.release();
            // Can be expected to succeed immediately, because release() has waited for the child
            // to end.
            EXPECT_EQ(openRc(p, {Access::ReadWrite, Share::DenyReadWrite}), NO_ERROR);
        }
    }
}

TEST_F(FileTest, RacingExclusiveOpensNeverBothSucceed) {
    const std::string p = put("area.sqd");
    // The window between marking and probing is a few system calls wide;
    // many rounds make sure a wrong order shows.
    constexpr int kRounds = 5000;
    std::barrier sync(2);
    // Each thread fills its own list, and both are read only after the joins, so no lock is
    // needed.
    std::vector<ApiRet> results[2] = {std::vector<ApiRet>(kRounds), std::vector<ApiRet>(kRounds)};
    auto racer = [&](int who) {
        for (int i = 0; i < kRounds; ++i) {
            // Closed at the end of each round, after the second wait. The next round's first wait
            // then holds both threads until both have closed, so no open from an earlier round can
            // cause a refusal.
            std::unique_ptr<File> f;
            sync.arrive_and_wait();
            results[who][i] = File::open(p, Access::ReadWrite, Share::DenyReadWrite, f);
            sync.arrive_and_wait();  // both decided before either lets go
        }
    };
    std::thread t0(racer, 0), t1(racer, 1);
    t0.join();
    t1.join();
    std::vector<int> bothOpened, otherCodes;
    for (int i = 0; i < kRounds; ++i) {
        // One winner is fine, and so is a round where both are refused. Only a double success
        // breaks the rule.
        if (results[0][i] == NO_ERROR && results[1][i] == NO_ERROR) bothOpened.push_back(i);
        for (const auto& r : results)
            if (r[i] != NO_ERROR && r[i] != ERROR_SHARING_VIOLATION) otherCodes.push_back(i);
    }
    // Comparing lists rather than counts makes a failure print the rounds concerned.
    EXPECT_EQ(bothOpened, std::vector<int>{});
    EXPECT_EQ(otherCodes, std::vector<int>{});
}

TEST_F(FileTest, ClosingReleasesTheSharing) {
    const std::string p = put("area.sqd");
    std::unique_ptr<File> f;
    ASSERT_EQ(File::open(p, Access::ReadWrite, Share::DenyReadWrite, f), NO_ERROR);
    f->close();
    // The File object still exists here, so it is close() itself that gave up the sharing.
    EXPECT_EQ(openRc(p, {Access::ReadWrite, Share::DenyReadWrite}), NO_ERROR);
    f->close();  // a second close does nothing

    ASSERT_EQ(File::open(p, Access::Read, Share::DenyReadWrite, f), NO_ERROR);
    f.reset();  // the destructor closes as well
    EXPECT_EQ(openRc(p, {Access::ReadWrite, Share::DenyReadWrite}), NO_ERROR);
}

TEST_F(FileTest, HandlesAreNotInherited) {
    std::unique_ptr<File> opened, created;
    ASSERT_EQ(File::open(put("a.sqd"), Access::Read, Share::DenyNone, opened), NO_ERROR);
    ASSERT_EQ(File::create(at("b.sqd"), Access::Write, Share::DenyWrite, created), NO_ERROR);
    // Both ways of getting a handle are checked, since open and create could set the flag
    // separately.
    for (File* f : {opened.get(), created.get()}) {
        SCOPED_TRACE(f->path());
        int flags = ::fcntl(f->fd(), F_GETFD);
        // Needed before the bit test: -1 has all bits set and would pass as close-on-exec.
        ASSERT_NE(flags, -1);
        EXPECT_TRUE(flags & FD_CLOEXEC);
    }
}

// ---------------------------------------------------------------------------
// The mail software's byte-0 write lock

TEST_F(FileTest, OpensDenyingWritesFailWhileMailSoftwareWrites) {
    const std::string p = put("area.sqd");
    ChildHolder mail([&] { return classicWriteLockByte0(p) >= 0; });
    ASSERT_TRUE(mail.held());
    for (Mode m : allModes()) {
        SCOPED_TRACE(describe(m));
        // Only the share mode matters here, not the access: Write/DenyNone gets in beside the mail
        // software's lock, while Read/DenyWrite is refused.
        bool deniesWrite = m.share == Share::DenyWrite || m.share == Share::DenyReadWrite;
        EXPECT_EQ(openRc(p, m), deniesWrite ? ERROR_SHARING_VIOLATION : NO_ERROR);
    }
    mail.release();
    EXPECT_EQ(openRc(p, {Access::ReadWrite, Share::DenyReadWrite}), NO_ERROR);
}

TEST_F(FileTest, OpensDenyingWritesKeepMailSoftwareOut) {
    const std::string p = put("area.sqd");
    // The mirror image of the previous test: our open comes first. DenyRead alone leaves the mail
    // software free to lock, as it does not deny writing.
    const struct {
        Mode mode;
        int expected;
    } cases[] = {
        {{Access::Read, Share::DenyNone}, kMailLocked},
        {{Access::Read, Share::DenyRead}, kMailLocked},
        {{Access::Read, Share::DenyWrite}, kMailBlocked},
        {{Access::Write, Share::DenyWrite}, kMailBlocked},
        {{Access::ReadWrite, Share::DenyReadWrite}, kMailBlocked},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.mode));
        std::unique_ptr<File> f;
        ASSERT_EQ(File::open(p, c.mode.access, c.mode.share, f), NO_ERROR);
        EXPECT_EQ(mailSoftwareAttempt(p), c.expected);
        f.reset();
        // The lock must go with the open that took it, or the mail software would stay shut out.
        EXPECT_EQ(mailSoftwareAttempt(p), kMailLocked);
    }
}

TEST_F(FileTest, MailSoftwareHoldIsCountedOnSharedHandle) {
    const std::string p = put("area.sqd");
    std::unique_ptr<File> preview;
    // DenyNone takes no byte-0 lock of its own, so any blocking seen below comes from the holds.
    ASSERT_EQ(File::open(p, Access::ReadWrite, Share::DenyNone, preview), NO_ERROR);
    EXPECT_EQ(mailSoftwareAttempt(p), kMailLocked);

    ASSERT_EQ(preview->holdAgainstMailSoftware(), NO_ERROR);
    EXPECT_EQ(mailSoftwareAttempt(p), kMailBlocked);
    // The second hold raises the count to 2. The first release brings it to 1, which still blocks,
    // and the second to 0, which lets the mail software in.
    ASSERT_EQ(preview->holdAgainstMailSoftware(), NO_ERROR);
    preview->releaseMailSoftwareHold();
    EXPECT_EQ(mailSoftwareAttempt(p), kMailBlocked);
    preview->releaseMailSoftwareHold();
    EXPECT_EQ(mailSoftwareAttempt(p), kMailLocked);
    preview->releaseMailSoftwareHold();  // unbalanced: harmless
    EXPECT_EQ(mailSoftwareAttempt(p), kMailLocked);
}

TEST_F(FileTest, ReleasingHoldKeepsTheOpensOwnByte0Lock) {
    const std::string p = put("area.sqd");
    std::unique_ptr<File> f;
    ASSERT_EQ(File::open(p, Access::Read, Share::DenyWrite, f), NO_ERROR);
    ASSERT_EQ(f->holdAgainstMailSoftware(), NO_ERROR);
    // The count is back to zero, but the open itself denies writing, so byte 0 must stay locked
    // until the file is closed.
    f->releaseMailSoftwareHold();
    EXPECT_EQ(mailSoftwareAttempt(p), kMailBlocked);
}

TEST_F(FileTest, HoldFailsWhileMailSoftwareWrites) {
    const std::string p = put("area.sqd");
    std::unique_ptr<File> preview;
    ASSERT_EQ(File::open(p, Access::Read, Share::DenyNone, preview), NO_ERROR);
    ChildHolder mail([&] { return classicWriteLockByte0(p) >= 0; });
    ASSERT_TRUE(mail.held());
    // A handle that denies nothing can be open beside the mail software; it is the hold that is
    // refused.
    EXPECT_EQ(preview->holdAgainstMailSoftware(), ERROR_SHARING_VIOLATION);
    mail.release();
    EXPECT_EQ(preview->holdAgainstMailSoftware(), NO_ERROR);
    // Shows that the lock was really taken, and that the refused attempt before it was not counted
    // as a hold.
    EXPECT_EQ(mailSoftwareAttempt(p), kMailBlocked);
}

// ---------------------------------------------------------------------------
// Letter case

TEST_F(FileTest, ResolveCaseFindsTheNameOnDisk) {
    put("Echo/AREA.SQD");
    // "dup/X.sqd" matches both names when case is ignored and neither exactly. Capitals sort
    // before small letters in ASCII, so X.SQD is the one expected.
    put("Dup/x.sqd");
    put("Dup/X.SQD");
    put("AAA");           // a file and a directory that fold alike: the path
    put("aaa/inner.sqd");  // needs the directory
    // Each part of the path is matched separately. A part with no match stays as asked:
    // "echo/missing.sqd" gets the real directory name but keeps its own file name, and
    // "nodir/area.sqd" comes back unchanged.
    const struct {
        std::string request;
        std::string expected;
    } cases[] = {
        {"Echo/AREA.SQD", "Echo/AREA.SQD"},
        {"echo/area.sqd", "Echo/AREA.SQD"},
        {"ECHO/Area.Sqd", "Echo/AREA.SQD"},
        {"echo/", "Echo/"},
        {"dup/X.sqd", "Dup/X.SQD"},  // several: the first in sorted order
        {"Aaa/INNER.sqd", "aaa/inner.sqd"},
        {"echo/missing.sqd", "Echo/missing.sqd"},
        {"nodir/area.sqd", "nodir/area.sqd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(resolveCase(at(c.request)), at(c.expected));
    }
}

TEST_F(FileTest, FilesAreFoundIgnoringCase) {
    const std::string real = put("Echo/AREA.SQD", "data");

    std::unique_ptr<File> f;
    ASSERT_EQ(File::open(at("echo/area.sqd"), Access::Read, Share::DenyWrite, f), NO_ERROR);
    // path() gives the name as it is on disk, not as requested.
    EXPECT_EQ(f->path(), real);
    f.reset();

    // Without the case-blind check this would create a second file that differs from the first
    // only in its letters.
    EXPECT_EQ(File::create(at("ECHO/area.sqd"), Access::Write, Share::DenyNone, f), ERROR_FILE_EXISTS);
    EXPECT_EQ(copyFile(at("echo/Area.sqd"), at("echo/area.sqb")), NO_ERROR);
    // The directory part was matched to Echo, while the new file keeps the letters it was asked
    // for.
    EXPECT_EQ(slurp(at("Echo/area.sqb")), "data");
    EXPECT_EQ(deleteFile(at("echo/AREA.sqd")), NO_ERROR);
    EXPECT_FALSE(fs::exists(real));
}

// ---------------------------------------------------------------------------
// Directory search

TEST_F(FileTest, DirSearchListsMatchingNormalFilesInOrder) {
    put("e/b.sqd");
    put("e/A.SQD");
    put("e/c.sqi");
    put("e/b.sqd.bak");
    fs::create_directory(at("e/x.sqd"));
    // A link's target is relative to the link's own directory, so this one leads to e/b.sqd. The
    // next one leads nowhere.
    fs::create_symlink("b.sqd", at("e/l.sqd"));
    fs::create_symlink("gone", at("e/d.sqd"));

    DirSearch search;
    std::vector<std::string> found;
    std::string n;
    // first() starts the search and delivers the first name, and next() delivers the others. Any
    // code but NO_ERROR ends the loop, so the code is checked afterwards.
    ApiRet rc = search.first(at("e"), "*.sqd", n);
    while (rc == NO_ERROR) {
        found.push_back(n);
        rc = search.next(n);
    }
    EXPECT_EQ(rc, ERROR_NO_MORE_FILES);
    // Missing from the list are the directory x.sqd, the dangling link d.sqd and b.sqd.bak, which
    // goes on after the pattern's end. The link to a normal file counts as one.
    EXPECT_EQ(found, (std::vector<std::string>{"A.SQD", "b.sqd", "l.sqd"}));
    // Asking again after the end gives the same answer.
    EXPECT_EQ(search.next(n), ERROR_NO_MORE_FILES);
}

TEST_F(FileTest, DirSearchEdges) {
    put("Echo/one.sqd");
    fs::create_directory(at("empty"));
    std::string n;
    // One object serves all the searches below, so a failed or finished search must not spoil the
    // next first().
    DirSearch s;
    EXPECT_EQ(s.first(at("missing"), "*.sqd", n), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(s.first(at("empty"), "*.sqd", n), ERROR_NO_MORE_FILES);
    EXPECT_EQ(s.first(at("Echo"), "*.sqi", n), ERROR_NO_MORE_FILES);
    ASSERT_EQ(s.first(at("echo"), "*.SQD", n), NO_ERROR);
    EXPECT_EQ(n, "one.sqd");

    // An empty directory means the current one.
    const fs::path before = fs::current_path();
    fs::current_path(at("Echo"));
    ApiRet rc = s.first("", "*.sqd", n);
    // The current directory belongs to the whole process, so it is put back before any assertion
    // can leave the test.
    fs::current_path(before);
    ASSERT_EQ(rc, NO_ERROR);
    EXPECT_EQ(n, "one.sqd");
}

TEST(MatchPattern, Cases) {
    // The pattern must cover the whole name, and ? takes exactly one character. In "*ab*ab"
    // against "xabyab" the stars take "x" and "y"; with a trailing "z" nothing is left to match
    // it. The bytes 0xC4 and 0xE4 differ by 0x20, just as 'A' and 'a' do, so folding without a
    // check for ASCII letters would wrongly match them.
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.sqd", "A.SQD", true},
        {"*.sqd", "area.sqi", false},
        {"*.sqd", "area.sqd.bak", false},
        {"*.sqd", "sqd.sqd", true},
        {"?.sqd", "a.sqd", true},
        {"?.sqd", "ab.sqd", false},
        {"a?c", "ac", false},
        {"a*b*c", "aXXbYYc", true},
        {"*ab*ab", "xabyab", true},
        {"*ab*ab", "xabyabz", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"\xC4*", "\xE4", false},  // only ASCII letters fold
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " ~ " + c.name);
        EXPECT_EQ(matchPattern(c.pattern, c.name), c.match);
    }
}

// ---------------------------------------------------------------------------
// Error codes

TEST_F(FileTest, OpenAndCreateErrorCodes) {
    put("area.sqd");
    fs::create_directory(at("sub"));
    ::mkfifo(at("pipe").c_str(), 0644);
    std::unique_ptr<File> f;
    // Whether the parent directory exists decides between "file not found" and "path not found"; a
    // parent that is a normal file counts as a missing path. Opening a fifo for reading normally
    // waits for a writer, so an open that did not avoid this would hang the test.
    const struct {
        const char* what;
        std::function<ApiRet()> call;
        ApiRet expected;
    } cases[] = {
        {"open missing file", [&] { return File::open(at("none.sqd"), Access::Read, Share::DenyNone, f); },
         ERROR_FILE_NOT_FOUND},
        {"open missing file in case-folded dir",
         [&] { return File::open(at("SUB/none.sqd"), Access::Read, Share::DenyNone, f); },
         ERROR_FILE_NOT_FOUND},
        {"open in missing dir", [&] { return File::open(at("no/a.sqd"), Access::Read, Share::DenyNone, f); },
         ERROR_PATH_NOT_FOUND},
        {"open below a file", [&] { return File::open(at("area.sqd/x"), Access::Read, Share::DenyNone, f); },
         ERROR_PATH_NOT_FOUND},
        {"open a directory", [&] { return File::open(at("sub"), Access::Read, Share::DenyNone, f); },
         ERROR_ACCESS_DENIED},
        {"open a fifo", [&] { return File::open(at("pipe"), Access::Read, Share::DenyNone, f); },
         ERROR_ACCESS_DENIED},
        {"create existing", [&] { return File::create(at("area.sqd"), Access::Write, Share::DenyNone, f); },
         ERROR_FILE_EXISTS},
        {"create in missing dir", [&] { return File::create(at("no/a.sqd"), Access::Write, Share::DenyNone, f); },
         ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), c.expected);
        // The pointer is shared by all rows, so each failed call must leave it empty.
        EXPECT_EQ(f, nullptr);
    }
    EXPECT_FALSE(fs::exists(at("none.sqd")));  // open never creates
}

TEST_F(FileTest, PermissionErrorsAreAccessDenied) {
    // Readable for the unprivileged child, but nothing in it may be changed.
    const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    // mkdtemp gives access to the owner only. Without this the unprivileged child would be stopped
    // at the directory itself, and the cases would not reach the permissions they are about.
    fs::permissions(dir_, readOnly | fs::perms::owner_write);
    const std::string secret = put("secret.sqd");
    fs::permissions(secret, fs::perms::none);
    put("locked/area.sqd");
    // Comes after the file is put there, since nothing can be added to the directory from now on.
    fs::permissions(at("locked"), readOnly);
    const struct {
        const char* what;
        std::function<ApiRet()> call;
    } cases[] = {
        {"open unreadable", [&] { std::unique_ptr<File> f; return File::open(secret, Access::Read, Share::DenyNone, f); }},
        {"create in read-only dir",
         [&] { std::unique_ptr<File> f; return File::create(at("locked/new"), Access::Write, Share::DenyNone, f); }},
        {"delete in read-only dir", [&] { return deleteFile(at("locked/area.sqd")); }},
        {"copy into read-only dir", [&] { return copyFile(at("locked/area.sqd"), at("locked/area.sqb")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Root ignores these permissions, so each call is made in a child that has given them up.
        EXPECT_EQ(asUnprivileged([&] { return static_cast<int>(c.call()); }), static_cast<int>(ERROR_ACCESS_DENIED));
    }
    EXPECT_TRUE(fs::exists(at("locked/area.sqd")));
    // TearDown restores rights on the top directory only, so this one must be made writable again
    // here or its file could not be removed.
    fs::permissions(at("locked"), fs::perms::owner_all, fs::perm_options::add);
}

TEST_F(FileTest, TooManyOpenFiles) {
    const std::string p = put("area.sqd");
    int rc = inChild([&] {
        // Set in the child, so the test program keeps its own limit. 200 opens cannot fit into 64
        // descriptors, so the loop is expected to return an error code; 251 means the limit could
        // not be set and 252 that no open failed.
        struct rlimit lim{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return 251;
        std::vector<std::unique_ptr<File>> held;
        for (int i = 0; i < 200; ++i) {
            std::unique_ptr<File> f;
            if (ApiRet r = File::open(p, Access::Read, Share::DenyNone, f)) return static_cast<int>(r);
            // Keeps each handle open so that the descriptors add up.
            held.push_back(std::move(f));
        }
        return 252;
    });
    EXPECT_EQ(rc, static_cast<int>(ERROR_TOO_MANY_OPEN_FILES));
}

TEST_F(FileTest, DeleteErrorCodes) {
    const std::string p = put("area.sqd");
    fs::create_directory(at("sub"));
    EXPECT_EQ(deleteFile(at("none.sqd")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(deleteFile(at("no/area.sqd")), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(deleteFile(at("sub")), ERROR_ACCESS_DENIED);

    // Any open of ours keeps the file, whatever its mode.
    for (Mode m : allModes()) {
        SCOPED_TRACE(describe(m));
        std::unique_ptr<File> f;
        ASSERT_EQ(File::open(p, m.access, m.share, f), NO_ERROR);
        // Even Read/DenyNone, which denies nothing, is enough to keep the file.
        EXPECT_EQ(deleteFile(p), ERROR_SHARING_VIOLATION);
    }
    {
        // The mail software has no open of ours, only its lock on byte 0, and that must stop a
        // delete too.
        ChildHolder mail([&] { return classicWriteLockByte0(p) >= 0; });
        ASSERT_TRUE(mail.held());
        EXPECT_EQ(deleteFile(p), ERROR_SHARING_VIOLATION);
    }
    // None of the refused deletes, twelve with our opens and one with the mail lock, may have
    // removed the file.
    EXPECT_TRUE(fs::exists(p));
    EXPECT_EQ(deleteFile(p), NO_ERROR);
    EXPECT_FALSE(fs::exists(p));
}

// ---------------------------------------------------------------------------
// Copy

std::string patternBytes(std::size_t n) {
    std::string s(n, '\0');
    // i * 7 alone repeats every 256 bytes. Adding i / 4096 shifts the values by one every 4096
    // bytes, so neighbouring pieces of that size differ: byte 0 is 0, byte 1 is 7, and byte 4096
    // is 1.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    return s;
}

TEST_F(FileTest, CopyReproducesTheFileAcrossBlocks) {
    // 2621440 + 17 bytes is an odd length, so the copy ends on a short piece whatever power of two
    // the block size is.
    const std::string content = patternBytes((5u << 19) + 17);  // 2.5 MiB and a bit
    const std::string src = put("area.sqd", content);
    ASSERT_EQ(copyFile(src, at("area.sqb")), NO_ERROR);
    EXPECT_EQ(slurp(at("area.sqb")), content);
    // The copy is closed: nothing holds it.
    EXPECT_EQ(openRc(at("area.sqb"), {Access::ReadWrite, Share::DenyReadWrite}), NO_ERROR);

    // With nothing to read, the copy must still create its target.
    put("empty.sqi", "");
    ASSERT_EQ(copyFile(at("empty.sqi"), at("empty.sqj")), NO_ERROR);
    EXPECT_EQ(fs::file_size(at("empty.sqj")), 0u);
}

TEST_F(FileTest, CopyRefusals) {
    const std::string src = put("area.sqd", "new");
    const std::string target = put("area.sqb", "old");
    EXPECT_EQ(copyFile(src, target), ERROR_FILE_EXISTS);
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(copyFile(at("none.sqd"), at("x.sqb")), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(copyFile(at("no/area.sqd"), at("x.sqb")), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(copyFile(src, at("no/x.sqb")), ERROR_PATH_NOT_FOUND);
    {
        std::unique_ptr<File> writer;
        // This open denies reading, which the copy needs on its source.
        ASSERT_EQ(File::open(src, Access::ReadWrite, Share::DenyReadWrite, writer), NO_ERROR);
        EXPECT_EQ(copyFile(src, at("x.sqb")), ERROR_SHARING_VIOLATION);
    }
    // Three of the refused copies named this target, and none may leave it behind.
    EXPECT_FALSE(fs::exists(at("x.sqb")));
}

TEST_F(FileTest, FailedCopyRemovesThePartialTarget) {
    const std::string src = put("area.sqd", patternBytes(3u << 20));
    const std::string target = at("area.sqb");
    // The limit and the ignored signal stay in the child. By default a write beyond the limit
    // kills the process with SIGXFSZ; ignoring that turns it into a failed write, which copyFile
    // can report and clean up after.
    int rc = inChild([&] {
        // A file size limit makes the second block's write fail.
        std::signal(SIGXFSZ, SIG_IGN);
        // 1 MiB plus 100 bytes against a 3 MiB source: the copy starts normally and fails partway,
        // with a partial target already on disk.
        struct rlimit lim{(1u << 20) + 100, (1u << 20) + 100};
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 251;
        return static_cast<int>(copyFile(src, target));
    });
    EXPECT_EQ(rc, static_cast<int>(ERROR_WRITE_FAULT));
    EXPECT_FALSE(fs::exists(target));
}

// ---------------------------------------------------------------------------
// Reading and writing

TEST_F(FileTest, PositionalAndSequentialIo) {
    std::unique_ptr<File> f;
    ASSERT_EQ(File::create(at("area.sqd"), Access::ReadWrite, Share::DenyReadWrite, f), NO_ERROR);
    // Writing at offset 4 of an empty file leaves four zero bytes before the text, so the size
    // becomes 8.
    ASSERT_EQ(f->writeAt(4, "abcd", 4), NO_ERROR);
    std::uint64_t size = 0;
    ASSERT_EQ(f->size(size), NO_ERROR);
    EXPECT_EQ(size, 8u);

    char buf[16] = {};
    // Preset to a count no read below can return, so a call that leaves it untouched shows up.
    std::size_t got = 99;
    ASSERT_EQ(f->readAt(6, buf, sizeof buf, got), NO_ERROR);
    EXPECT_EQ(got, 2u);  // short at the end
    EXPECT_EQ(std::string(buf, got), "cd");
    // Reading beyond the end is not an error; it gives no bytes.
    ASSERT_EQ(f->readAt(100, buf, sizeof buf, got), NO_ERROR);
    EXPECT_EQ(got, 0u);

    // XY replaces the zeros at 2 and 3, leaving two zeros and "XYabcd" with the position at 4. The
    // next read takes "abc" up to 7, and the last finds only "d" and stops at 8.
    ASSERT_EQ(f->seek(2), NO_ERROR);
    ASSERT_EQ(f->write("XY", 2), NO_ERROR);
    std::uint64_t pos = 0;
    ASSERT_EQ(f->tell(pos), NO_ERROR);
    EXPECT_EQ(pos, 4u);
    ASSERT_EQ(f->read(buf, 3, got), NO_ERROR);
    EXPECT_EQ(std::string(buf, got), "abc");
    ASSERT_EQ(f->read(buf, 10, got), NO_ERROR);
    EXPECT_EQ(std::string(buf, got), "d");
    ASSERT_EQ(f->tell(pos), NO_ERROR);
    EXPECT_EQ(pos, 8u);

    ASSERT_EQ(f->setSize(3), NO_ERROR);
    ASSERT_EQ(f->flush(), NO_ERROR);
    f.reset();
    // The length is given because the text begins with zero bytes; without it the string would end
    // at the first one.
    EXPECT_EQ(slurp(at("area.sqd")), std::string("\0\0X", 3));
}

TEST_F(FileTest, HandlesKeepToTheirAccess) {
    const std::string p = put("area.sqd", "abc");
    char buf[4];
    std::size_t got;
    std::unique_ptr<File> reader, writer;
    // Both handles deny nothing, so they can be open on the file together.
    ASSERT_EQ(File::open(p, Access::Read, Share::DenyNone, reader), NO_ERROR);
    EXPECT_EQ(reader->writeAt(0, "x", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(reader->setSize(0), ERROR_ACCESS_DENIED);
    ASSERT_EQ(File::open(p, Access::Write, Share::DenyNone, writer), NO_ERROR);
    EXPECT_EQ(writer->readAt(0, buf, 1, got), ERROR_ACCESS_DENIED);
    // The refused write and the refused cut to zero must have left the content alone.
    EXPECT_EQ(slurp(p), "abc");

    writer->close();
    // This handle was opened for writing, so it is being closed that explains the refusal, and the
    // code differs from the one for missing access.
    EXPECT_EQ(writer->writeAt(0, "x", 1), ERROR_INVALID_HANDLE);
    EXPECT_EQ(writer->holdAgainstMailSoftware(), ERROR_INVALID_HANDLE);
}

TEST_F(FileTest, FlushDirectory) {
    fs::create_directory(at("Echo"));
    EXPECT_EQ(flushDirectory(at("Echo")), NO_ERROR);
    // The argument is itself a directory, so its absence is a missing path, not a missing file.
    EXPECT_EQ(flushDirectory(at("missing")), ERROR_PATH_NOT_FOUND);
}

// A helper is moved off its maker's processor, so that it starts at once
// rather than queued behind its maker; a maker confined to one processor
// keeps its helper there.
TEST(RunBesideCaller, LeavesOutTheMakersProcessor) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    // These are the processors of the calling thread. The maker thread started below inherits
    // them.
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "the test may run on one processor only";
    for (const bool confined : {false, true}) {
        SCOPED_TRACE(confined ? "maker confined to one processor" : "maker free");
        // makerCpu stays -1 when the maker is free, and helperOnMakers is then false and not
        // checked.
        int helperCount = 0, makerCpu = -1;
        bool helperOnMakers = false;
        std::thread maker([&] {
            if (confined) {
                cpu_set_t one;
                CPU_ZERO(&one);
                // The processor it is running on is certainly one it may use, so confining the
                // maker to it can be expected to work.
                makerCpu = sched_getcpu();
                CPU_SET(makerCpu, &one);
                // A failure here leaves only the maker's lambda. helperCount is then still 0, so
                // the checks after the join fail as well.
                ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
            }
            std::atomic<bool> go{false};
            // The helper starts with the maker's own set of processors. It waits on go so that it
            // is still alive while its set is changed and read back.
            std::thread helper([&] { go.wait(false); });
            platform::RunBesideCaller(helper.native_handle());
            cpu_set_t got;
            CPU_ZERO(&got);
            pthread_getaffinity_np(helper.native_handle(), sizeof got, &got);
            helperCount = CPU_COUNT(&got);
            helperOnMakers = makerCpu >= 0 && CPU_ISSET(makerCpu, &got);
            // Must be set before the notification: the helper sleeps as long as it sees false. The
            // join then keeps go alive until the helper has finished with it.
            go = true;
            go.notify_one();
            helper.join();
        });
        // After the join the maker's results can be read without a lock.
        maker.join();
        if (confined) {
            EXPECT_EQ(helperCount, 1);
            EXPECT_TRUE(helperOnMakers);
        } else {
            // With 8 processors allowed, the helper is left with 7, all but the one its maker was
            // on.
            EXPECT_EQ(helperCount, CPU_COUNT(&allowed) - 1);
        }
    }
}

}  // namespace
