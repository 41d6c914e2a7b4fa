// SPDX-License-Identifier: GPL-3.0-or-later
// Packing one area: the result, the backups, and an area that is never left
// worse than it was, whatever fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "squish/chain.h"
#include "squish/pack.h"
#include "tests/support/basecheck.h"
#include "tests/support/iofiles.h"

using fixture::Layout;

namespace {

struct Area {
    testutil::TempDir dir;
    fixture::Base base;
    std::vector<testutil::DataArea> live;  // expected after a pack
    explicit Area(Layout l = Layout::NoNul) : base(l, 1000) {
        std::mt19937 rng(9);
        for (int i = 0; i < 6; ++i) base.toss(fixture::sampleMessage(rng, i, "CP850 2", i == 2 ? 20000 : 0));
        base.remove(2);
        base.toss(fixture::sampleMessage(rng, 40), true);  // reuses the freed frame: slack
        base.remove(4);
        base.markRead(1);
        live = testutil::liveMessages(base.sqd());
    }
    void save() { base.save(dir.path(), "AREA"); }
    std::vector<std::uint8_t> sqd() const { return testutil::readAll(dir.file("AREA.sqd")); }
    std::vector<std::uint8_t> sqi() const { return testutil::readAll(dir.file("AREA.sqi")); }
    int pack(squish::Status* why = nullptr, const squish::PackHooks* hooks = nullptr) {
        return squish::PackArea(dir.path() + "/", "AREA", why, hooks);
    }
};

TEST(Pack, RewritesBackToBackAndKeepsBackups) {
    for (Layout layout : {Layout::WithNul, Layout::NoNul}) {
        Area a(layout);
        a.save();
        const auto oldSqd = a.sqd(), oldSqi = a.sqi();
        const squish::SQBASE before = squish::SQBASE::decode(oldSqd.data());
        squish::Status why;
        ASSERT_EQ(a.pack(&why), 1) << why.message;

        const auto sqd = a.sqd(), sqi = a.sqi();
        const squish::SQBASE b = squish::SQBASE::decode(sqd.data());
        EXPECT_EQ(b.num_msg, before.num_msg);
        EXPECT_EQ(b.high_msg, before.high_msg);
        EXPECT_EQ(b.uid, before.uid);
        EXPECT_EQ(b.high_water, before.high_water);
        EXPECT_EQ(b.max_msg, before.max_msg);
        EXPECT_EQ(b.skip_msg, 0u);
        EXPECT_EQ(b.begin_frame, 256u);
        EXPECT_EQ(b.free_frame, 0u);
        EXPECT_EQ(b.last_free_frame, 0u);
        EXPECT_EQ(b.end_frame, sqd.size());
        EXPECT_TRUE(std::equal(oldSqd.begin() + 128, oldSqd.begin() + 256, sqd.begin() + 128));
        EXPECT_TRUE(std::equal(oldSqd.begin(), oldSqd.begin() + 4, sqd.begin()));
        // frames back to back in index order, each exactly as long as its message
        std::uint32_t expect = 256, prev = 0;
        ASSERT_EQ(sqi.size(), b.num_msg * 12u);
        for (std::uint32_t k = 0; k < b.num_msg; ++k) {
            const squish::SQIDX x = squish::SQIDX::decode(sqi.data() + k * 12);
            const squish::SQIDX old = squish::SQIDX::decode(oldSqi.data() + k * 12);
            EXPECT_EQ(x.ofs, expect);
            EXPECT_EQ(x.umsgid, old.umsgid);
            EXPECT_EQ(x.hash, old.hash);  // the read flag travels with it
            const squish::SQHDR h = squish::SQHDR::decode(sqd.data() + x.ofs);
            EXPECT_EQ(h.frame_length, h.msg_length);
            EXPECT_EQ(h.prev_frame, prev);
            EXPECT_EQ(h.next_frame, k + 1 == b.num_msg ? 0 : x.ofs + 28 + h.msg_length);
            prev = x.ofs;
            expect = x.ofs + 28 + h.msg_length;
        }
        EXPECT_EQ(b.last_frame, prev);
        EXPECT_EQ(testutil::readAll(a.dir.file("AREA.sqb")), oldSqd);
        EXPECT_EQ(testutil::readAll(a.dir.file(std::string("AREA") + squish::kIndexBackupExt)), oldSqi);
        testutil::expectBase(a.dir.path(), "AREA", a.live);
    }
}

TEST(Pack, EmptyAreaKeepsItsUniqueIds) {
    Area a;
    while (a.base.numMsg() > 0) a.base.remove(1);
    a.save();
    const std::uint32_t uid = a.base.baseField(fixture::kUid);
    ASSERT_EQ(a.pack(), 1);
    const auto sqd = a.sqd();
    ASSERT_EQ(sqd.size(), 256u);
    const squish::SQBASE b = squish::SQBASE::decode(sqd.data());
    EXPECT_EQ(b.uid, uid);
    EXPECT_EQ(b.end_frame, 256u);
    EXPECT_EQ(b.begin_frame | b.last_frame | b.free_frame | b.last_free_frame | b.num_msg | b.high_msg, 0u);
    EXPECT_TRUE(a.sqi().empty());
}

TEST(Pack, OldBackupsAreReplaced) {
    Area a;
    a.save();
    testutil::writeAll(a.dir.file("AREA.sqb"), {1, 2, 3});
    testutil::writeAll(a.dir.file(std::string("AREA") + squish::kIndexBackupExt), {4});
    const auto oldSqd = a.sqd();
    ASSERT_EQ(a.pack(), 1);
    EXPECT_EQ(testutil::readAll(a.dir.file("AREA.sqb")), oldSqd);
}

// Damaged input is refused before any file is touched.
TEST(Pack, DamagedInputChangesNothing) {
    struct Case { const char* name; void (*damage)(fixture::Base&); };
    const Case cases[] = {
        {"index shorter than high_msg", [](fixture::Base& b) { b.sqi().resize(2 * 12); }},
        {"record beyond the data", [](fixture::Base& b) { squish::putU32(b.sqi().data() + 12, 0x7FFFFF00); }},
        {"record into the header", [](fixture::Base& b) { squish::putU32(b.sqi().data() + 12, 8); }},
        {"msg_length beyond the data", [](fixture::Base& b) {
             b.setFrameField(b.indexOffset(3), fixture::kMsgLength, 0x00FFFFFF);
         }},
        {"first frame but no messages", [](fixture::Base& b) { b.setBaseField(fixture::kHighMsg, 0); }},
        {"messages but no first frame", [](fixture::Base& b) { b.setBaseField(fixture::kBeginFrame, 0); }},
        {"short header", [](fixture::Base& b) { b.sqd().resize(100); }},
        {"high_msg below num_msg", [](fixture::Base& b) { b.setBaseField(fixture::kHighMsg, 2); }},
        {"num_msg without a first frame", [](fixture::Base& b) {
             b.setBaseField(fixture::kBeginFrame, 0);
             b.setBaseField(fixture::kHighMsg, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area a;
        c.damage(a.base);
        a.save();
        const auto sqd = a.sqd(), sqi = a.sqi();
        squish::Status why;
        EXPECT_EQ(a.pack(&why), 0);
        EXPECT_FALSE(why.message.empty());
        EXPECT_EQ(a.sqd(), sqd);
        EXPECT_EQ(a.sqi(), sqi);
    }
}

// A write that fails part-way (a full disk) leaves the area as it was.
TEST(Pack, FailedWritesRestoreTheArea) {
    struct Case { const char* role; std::uint64_t budget; bool backupLeft; };
    const Case cases[] = {
        {"sqd", 0, true},        // the first frame cannot be written
        {"sqd", 300, true},      // frames fail part-way
        {"sqi", 0, true},        // data rewritten, index fails
        {"sqb", 1000, false},    // the data backup cannot be completed
        {"sqx", 0, false},       // the index backup cannot be written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + " after " + std::to_string(c.budget));
        Area a;
        a.save();
        const auto sqd = a.sqd(), sqi = a.sqi();
        squish::PackHooks hooks;
        hooks.wrap = [&](platform::IoFile& real, const std::string& role) -> platform::IoFile* {
            return role == c.role ? new testutil::FailingFile(real, c.budget) : nullptr;
        };
        squish::Status why;
        EXPECT_EQ(a.pack(&why, &hooks), 0);
        EXPECT_EQ(why.code, platform::ERROR_DISK_FULL) << why.message;
        EXPECT_EQ(a.sqd(), sqd);
        EXPECT_EQ(a.sqi(), sqi);
        if (!c.backupLeft) {
            const std::string partial = a.dir.file(std::string("AREA") + (std::string(c.role) == "sqb" ? ".sqb" : squish::kIndexBackupExt));
            EXPECT_FALSE(std::filesystem::exists(partial));
        }
    }
}

// Every write, resize and flush of every file of a pack, failed in turn:
// the pack reports the failure with its code and the area stays as it was.
TEST(Pack, FailureAtEveryWriteLeavesTheAreaAsItWas) {
    using testutil::FaultyFile;
    for (const char* role : {"sqd", "sqi", "sqb", "sqx"}) {
        for (const FaultyFile::Op op : {FaultyFile::Write, FaultyFile::Resize, FaultyFile::Flush}) {
            // A run without a failure counts the calls there are to fail.
            std::uint64_t total = 0;
            {
                Area a;
                a.save();
                FaultyFile::Tally tally;
                squish::PackHooks hooks;
                hooks.wrap = [&](platform::IoFile& real, const std::string& r) -> platform::IoFile* {
                    return r == role ? new FaultyFile(real, op, 0, platform::ERROR_DISK_FULL, &tally)
                                     : nullptr;
                };
                ASSERT_EQ(a.pack(nullptr, &hooks), 1);
                total = tally.calls[op];
            }
            for (std::uint64_t n = 1; n <= total; ++n) {
                SCOPED_TRACE(std::string(role) + " call " + std::to_string(n) + " of " +
                             std::to_string(total) + " (op " + std::to_string(op) + ")");
                Area a;
                a.save();
                const auto sqd = a.sqd(), sqi = a.sqi();
                FaultyFile::Tally tally;
                squish::PackHooks hooks;
                hooks.wrap = [&](platform::IoFile& real, const std::string& r) -> platform::IoFile* {
                    return r == role ? new FaultyFile(real, op, n, platform::ERROR_DISK_FULL, &tally)
                                     : nullptr;
                };
                squish::Status why;
                EXPECT_EQ(a.pack(&why, &hooks), 0);
                EXPECT_TRUE(tally.failed);
                EXPECT_EQ(why.code, platform::ERROR_DISK_FULL) << why.message;
                EXPECT_EQ(a.sqd(), sqd);
                EXPECT_EQ(a.sqi(), sqi);
            }
        }
    }
}


// Backups are written under temporary names and take the real names only
// when both are complete: a pack that fails on the way never leaves a new
// data backup beside an old index backup, nor one without the other.
TEST(Pack, FailedBackupKeepsTheBackupsOfTheLastPack) {
    for (const char* role : {"sqb", "sqx"}) {
        SCOPED_TRACE(role);
        Area a;
        a.save();
        const std::vector<std::uint8_t> oldSqb{1, 2, 3}, oldSqx{4, 5};
        testutil::writeAll(a.dir.file("AREA.sqb"), oldSqb);
        testutil::writeAll(a.dir.file("AREA.sqx"), oldSqx);
        const auto sqd = a.sqd(), sqi = a.sqi();
        squish::PackHooks hooks;
        hooks.wrap = [&](platform::IoFile& real, const std::string& r) -> platform::IoFile* {
            return r == role ? new testutil::FailingFile(real, 10) : nullptr;
        };
        squish::Status why;
        EXPECT_EQ(a.pack(&why, &hooks), 0);
        EXPECT_EQ(why.code, platform::ERROR_DISK_FULL) << why.message;
        EXPECT_NE(why.message.find("No space left on device"), std::string::npos) << why.message;
        EXPECT_EQ(a.sqd(), sqd);
        EXPECT_EQ(a.sqi(), sqi);
        EXPECT_EQ(testutil::readAll(a.dir.file("AREA.sqb")), oldSqb);
        EXPECT_EQ(testutil::readAll(a.dir.file("AREA.sqx")), oldSqx);
        std::size_t files = 0;
        for (const auto& e : std::filesystem::directory_iterator(a.dir.path())) {
            (void)e;
            ++files;
        }
        EXPECT_EQ(files, 4u);  // no temporary backup left behind
    }
}

// The mail software opens an area without its lock: it reads the 256-byte
// header and refuses the area (its mail then goes to the bad-mail area)
// when the read is short or the header fails these checks.
bool headerOpensLikeTheMailSoftware(const std::uint8_t* h, std::size_t got) {
    if (got < 256) return false;
    const auto u = [h](std::size_t o) { return squish::getU32(h + o); };
    const std::uint32_t num = u(4), high = u(8), uid = u(20), len = squish::getU16(h);
    const std::uint32_t begin = u(104), last = u(108), freeF = u(112), lastFree = u(116), end = u(120);
    return !(num > high || num > uid + 1 || high > uid + 1 || num > 1000000 || num != high ||
             len < 256 || len >= 1024 || begin > end || last > end || freeF > end || lastFree > end ||
             end == 0);
}

// A second process opens and reads the header without any lock in a loop,
// as the tosser does, while packs rewrite the area: it never finds a header
// that would make the mail software refuse the area.
TEST(Pack, LocklessReaderAlwaysFindsAnOpenableHeader) {
    testutil::TempDir dir;
    {
        fixture::Base b(Layout::NoNul);
        std::mt19937 rng(17);
        for (int i = 0; i < 1500; ++i) b.toss(fixture::sampleMessage(rng, i));
        for (std::uint32_t n = 1; n < b.numMsg(); n += 3) b.remove(n);
        b.save(dir.path(), "AREA");
    }
    const std::string sqdPath = dir.file("AREA.sqd");
    int stop[2], result[2];
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(result), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(stop[1]);
        ::close(result[0]);
        ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
        std::uint64_t counts[2] = {0, 0};  // opens, refusals
        char c;
        while (::read(stop[0], &c, 1) < 0) {
            const int fd = ::open(sqdPath.c_str(), O_RDONLY);
            std::uint8_t h[256];
            const ssize_t n = fd < 0 ? -1 : ::pread(fd, h, sizeof h, 0);
            if (fd >= 0) ::close(fd);
            ++counts[0];
            if (n < 0 || !headerOpensLikeTheMailSoftware(h, static_cast<std::size_t>(n))) ++counts[1];
        }
        (void)!::write(result[1], counts, sizeof counts);
        ::_exit(0);
    }
    ::close(stop[0]);
    ::close(result[1]);
    int packs = 0;
    for (int run = 0; run < 12; ++run) {
        squish::Status why;
        if (squish::PackArea(dir.path(), "AREA", &why) == 1) ++packs;
        else ADD_FAILURE() << why.message;
    }
    ::close(stop[1]);
    std::uint64_t counts[2] = {0, 0};
    EXPECT_EQ(::read(result[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
    ::close(result[0]);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(packs, 12);
    EXPECT_GT(counts[0], 0u);
    EXPECT_EQ(counts[1], 0u) << "of " << counts[0] << " lockless opens";
}

// An area in use is refused before a single file is created, deleted or
// changed - also the backups of an earlier pack stay.
TEST(Pack, AreaInUseChangesNoFile) {
    for (int holder = 0; holder < 3; ++holder) {
        SCOPED_TRACE(holder);
        Area a;
        a.save();
        testutil::writeAll(a.dir.file("AREA.sqb"), {7, 7});
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
        for (const auto& e : std::filesystem::directory_iterator(a.dir.path()))
            files.emplace_back(e.path().string(), testutil::readAll(e.path().string()));
        std::unique_ptr<platform::File> preview;
        std::unique_ptr<testutil::MailSoftwareLock> mail;
        if (holder == 0) {  // a preview of our own, sharing the data file with everybody
            ASSERT_EQ(platform::File::open(a.dir.file("AREA.sqd"), platform::Access::ReadWrite,
                                           platform::Share::DenyNone, preview), 0u);
        } else if (holder == 1) {
            mail = std::make_unique<testutil::MailSoftwareLock>(a.dir.file("AREA.sqd"));
            ASSERT_TRUE(mail->locked());
        } else {  // someone holds the index
            ASSERT_EQ(platform::File::open(a.dir.file("AREA.sqi"), platform::Access::Read,
                                           platform::Share::DenyNone, preview), 0u);
        }
        squish::Status why;
        EXPECT_EQ(a.pack(&why), 0);
        EXPECT_EQ(why.code, platform::ERROR_SHARING_VIOLATION) << why.message;
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(a.dir.path())) {
            (void)e;
            ++n;
        }
        EXPECT_EQ(n, files.size());
        for (const auto& [path, bytes] : files) EXPECT_EQ(testutil::readAll(path), bytes) << path;
    }
}

TEST(Pack, MailSoftwareIsKeptOutWhilePacking) {
    Area a;
    a.save();
    bool checked = false, couldLock = true;
    squish::PackHooks hooks;
    hooks.wrap = [&](platform::IoFile&, const std::string& role) -> platform::IoFile* {
        if (role == "sqd") {
            couldLock = testutil::mailSoftwareCanLock(a.dir.file("AREA.sqd"));
            checked = true;
        }
        return nullptr;
    };
    ASSERT_EQ(a.pack(nullptr, &hooks), 1);
    EXPECT_TRUE(checked);
    EXPECT_FALSE(couldLock);
    EXPECT_TRUE(testutil::mailSoftwareCanLock(a.dir.file("AREA.sqd")));
}

TEST(Pack, MissingIndexFailsUntouched) {
    Area a;
    a.save();
    std::filesystem::remove(a.dir.file("AREA.sqi"));
    const auto sqd = a.sqd();
    squish::Status why;
    EXPECT_EQ(a.pack(&why), 0);
    EXPECT_EQ(why.code, platform::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(a.sqd(), sqd);
    EXPECT_FALSE(std::filesystem::exists(a.dir.file("AREA.sqb")));
}

}  // namespace
