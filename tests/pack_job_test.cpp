// SPDX-License-Identifier: GPL-3.0-or-later
// The pack job both front ends run: which areas it takes, what it reports
// for each, where a cancel stops it, and that every area it does not pack
// keeps its bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "operations/pack.h"
#include "tests/support/basecheck.h"
#include "tests/support/fixture.h"

using ops::PackOutcome;

namespace {

// Runs the pack job on areas built in temporary directories and compares both its report and the
// files left behind with what was expected. Save writes an area in the wanted state and hands back
// its bytes and live messages as they were before the job, which the checks afterwards use as the
// reference. The table-driven test lists the areas, runs them with a Recorder that can stop the
// job, and then looks at what is on disk. Separate tests cover an area that does not exist and
// areas taken from a tosser configuration.
enum class Kind {
    Sound,       // deleted mail to drop
    Clean,       // nothing deleted: packed all the same
    Unsound,     // num_msg disagrees with the message chain
    Locked,      // the mail software holds its lock
    Directory,   // a directory named like a data file
    Fifo,        // a FIFO named like a data file
};

// The state before the job. For Directory and Fifo the three vectors stay empty, so there are no
// bytes to compare later.
struct Saved {
    Kind kind;
    std::vector<std::uint8_t> sqd, sqi;
    std::vector<testutil::DataArea> live;
};

Saved Save(const std::string& dir, const std::string& name, Kind kind) {
    Saved s{kind, {}, {}, {}};
    if (kind == Kind::Directory) {
        std::filesystem::create_directory(dir + "/" + name + ".sqd");
        return s;
    }
    if (kind == Kind::Fifo) {
        ::mkfifo((dir + "/" + name + ".sqd").c_str(), 0644);
        return s;
    }
    fixture::Base b;
    // The seed comes from the name, so a name gives the same generator on each run while the names
    // used here differ: "a" gives 1 * 31 + 97 = 128, "b" gives 129.
    std::mt19937 rng(static_cast<unsigned>(name.size() * 31 + static_cast<unsigned>(name[0])));
    for (int i = 0; i < 5; ++i) b.toss(fixture::sampleMessage(rng, i));
    if (kind != Kind::Clean) b.remove(2), b.remove(3);
    // Both counters get the same value, so they agree with each other and only the chain, which
    // still holds more than one message, contradicts them.
    if (kind == Kind::Unsound) b.setBaseField(fixture::kNumMsg, 1), b.setBaseField(fixture::kHighMsg, 1);
    b.save(dir, name);
    s.sqd = b.sqd();
    s.sqi = b.sqi();
    s.live = testutil::liveMessages(b.sqd());
    return s;
}

// Records what the job reports; cancels or refuses where the case says.
class Recorder : public ops::PackReporter {
public:
    // The announcement is recorded before the answer is given, so a refused area still appears in
    // seen. Areas count from 1, which is why a refuseAt of 0 refuses nothing.
    bool progress(int n, int total, const std::string& item) override {
        seen.push_back(std::to_string(n) + "/" + std::to_string(total) + " " + item);
        if (onProgress) onProgress(n);
        return n != refuseAt;
    }
    // With cancelAfter 2 this turns true once the second area has been announced; the job must
    // still finish that area and not announce a third.
    bool cancelled() override { return cancelAfter > 0 && static_cast<int>(seen.size()) >= cancelAfter; }
    // Called for each area the job has begun, whatever its outcome: the test expects unsound and
    // locked areas in done as well.
    void packed(const ops::PackedArea& a) override { done.push_back(a.name); }

    std::vector<std::string> seen, done;
    int refuseAt = 0;     // progress answers false for this area
    int cancelAfter = 0;  // cancelled once this many areas were announced
    std::function<void(int)> onProgress;
};

struct Case {
    const char* name;
    // The order of creation can differ from the order of the job: the first case saves c, a, b and
    // expects a, b, c.
    std::vector<std::pair<std::string, Kind>> areas;  // saved in this order
    int cancelAfter = 0;
    int refuseAt = 0;
    // Outcome of each area begun, in the order of the job.
    std::vector<std::pair<std::string, PackOutcome>> expected;
    bool cancelled = false;
    // Needed when the job stops early, because the total counts the areas taken, not those begun:
    // the cancel case takes 4 and begins 2.
    int total = -1;  // -1: as many as expected
};

// GoogleTest finds this by its name and prints the case name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PackJob : public ::testing::TestWithParam<Case> {};

TEST_P(PackJob, ReportsEveryAreaAndLeavesTheOthersAlone) {
    const Case& c = GetParam();
    testutil::TempDir dir;
    std::map<std::string, Saved> saved;
    for (const auto& [name, kind] : c.areas) saved.emplace(name, Save(dir.path(), name, kind));
    std::vector<std::unique_ptr<testutil::MailSoftwareLock>> locks;
    for (const auto& [name, s] : saved)
        if (s.kind == Kind::Locked) {
            locks.push_back(std::make_unique<testutil::MailSoftwareLock>(dir.file(name + ".sqd")));
            ASSERT_TRUE(locks.back()->locked());
        }

    // Starts at 1 so that the check below passes only if AreasToPack really sets it.
    platform::ApiRet rc = 1;
    const std::vector<ops::PackTarget> targets = ops::AreasToPack(dir.path(), rc);
    EXPECT_EQ(rc, platform::NO_ERROR);
    Recorder reporter;
    reporter.cancelAfter = c.cancelAfter;
    reporter.refuseAt = c.refuseAt;
    // An area that turns up while the job runs is not one of those it took.
    reporter.onProgress = [&](int n) {
        // Adding the newcomer to saved puts it through the final file check too, where it must be
        // unchanged and without a backup.
        if (n == 1) saved.emplace("zz", Save(dir.path(), "zz", Kind::Sound));
    };
    const ops::PackResult r = ops::PackAreas(targets, reporter);
    // The locks must last through the whole job and are released only before the files are
    // examined.
    locks.clear();

    const int total = c.total >= 0 ? c.total : static_cast<int>(c.expected.size());
    EXPECT_EQ(r.total, total);
    EXPECT_EQ(r.cancelled, c.cancelled);
    // Stops the test on a mismatch, since the loop below indexes r.areas by the expected count.
    ASSERT_EQ(r.areas.size(), c.expected.size());
    std::vector<std::string> announced;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        const ops::PackedArea& a = r.areas[i];
        SCOPED_TRACE(a.name);
        EXPECT_EQ(a.name, c.expected[i].first);
        EXPECT_EQ(a.outcome, c.expected[i].second) << a.reason;
        EXPECT_EQ(a.reason.empty(), a.outcome == PackOutcome::Packed) << a.reason;
        announced.push_back(std::to_string(i + 1) + "/" + std::to_string(total) + " " + a.name);
        EXPECT_EQ(reporter.done.at(i), a.name);
        if (a.outcome == PackOutcome::Unsound) {  // what is wrong, and where
            EXPECT_NE(a.reason.find(" at 0x"), std::string::npos) << a.reason;
        }
        if (a.outcome == PackOutcome::InUse) {
            EXPECT_EQ(a.code, platform::ERROR_SHARING_VIOLATION);
        }
    }
    // With refuseAt 3 this adds "3/3 c", taken from targets because r.areas ends after the second
    // area.
    if (c.refuseAt > 0)  // the refused area was announced, not begun
        announced.push_back(std::to_string(c.refuseAt) + "/" + std::to_string(total) + " " +
                            targets.at(static_cast<std::size_t>(c.refuseAt - 1)).name);
    EXPECT_EQ(reporter.seen, announced);
    // allPacked speaks only of the areas begun: it is true for an empty directory, and also for
    // the cancelled case, where two of four were packed.
    EXPECT_EQ(r.allPacked(), std::all_of(c.expected.begin(), c.expected.end(),
                                         [](const auto& e) { return e.second == PackOutcome::Packed; }));

    for (const auto& [name, s] : saved) {
        if (s.kind == Kind::Directory || s.kind == Kind::Fifo) continue;
        SCOPED_TRACE(name);
        bool packed = false;
        // An area that was never begun has no entry in r.areas, so it stays false and is held to
        // the unchanged-bytes checks.
        for (const ops::PackedArea& a : r.areas) packed |= a.name == name && a.outcome == PackOutcome::Packed;
        if (packed) {
            testutil::expectBase(dir.path(), name, s.live);
            // The backup must be the data file exactly as it was before the pack.
            EXPECT_EQ(testutil::readAll(dir.file(name + ".sqb")), s.sqd);
        } else {
            EXPECT_EQ(testutil::readAll(dir.file(name + ".sqd")), s.sqd);
            EXPECT_EQ(testutil::readAll(dir.file(name + ".sqi")), s.sqi);
            EXPECT_FALSE(std::filesystem::exists(dir.file(name + ".sqb")));
        }
    }
}

// The fields are filled by position, so a new member in the middle of Case shifts these values.
// The lambda turns each case name into a test name, which must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Pack, PackJob,
    ::testing::Values(
        Case{"SoundAreasInSearchOrder",
             {{"c", Kind::Sound}, {"a", Kind::Clean}, {"b", Kind::Sound}},
             0, 0,
             {{"a", PackOutcome::Packed}, {"b", PackOutcome::Packed}, {"c", PackOutcome::Packed}}},
        Case{"UnsoundAndLockedAreasAreReportedTheOthersPacked",
             {{"a", Kind::Sound}, {"b", Kind::Unsound}, {"c", Kind::Locked}, {"d", Kind::Sound}},
             0, 0,
             {{"a", PackOutcome::Packed}, {"b", PackOutcome::Unsound}, {"c", PackOutcome::InUse},
              {"d", PackOutcome::Packed}}},
        Case{"SpecialEntriesAreAreasThatCannotBePacked",
             {{"a", Kind::Sound}, {"dir", Kind::Directory}, {"pipe", Kind::Fifo}},
             0, 0,
             {{"a", PackOutcome::Packed}, {"dir", PackOutcome::Failed}, {"pipe", PackOutcome::Failed}}},
        Case{"CancelAfterTheSecondAreaPacksItToItsEnd",
             {{"a", Kind::Sound}, {"b", Kind::Sound}, {"c", Kind::Sound}, {"d", Kind::Sound}},
             2, 0,
             {{"a", PackOutcome::Packed}, {"b", PackOutcome::Packed}},
             true, 4},
        Case{"ProgressRefusingTheThirdStopsBeforeIt",
             {{"a", Kind::Sound}, {"b", Kind::Unsound}, {"c", Kind::Sound}},
             0, 3,
             {{"a", PackOutcome::Packed}, {"b", PackOutcome::Unsound}},
             true, 3},
        Case{"EmptyDirectory", {}, 0, 0, {}, false, 0}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(PackJobOneArea, MissingAreaFailsAndCreatesNothing) {
    testutil::TempDir dir;
    ops::PackReporter quiet;
    // The target is built by name without a directory search, so the missing file comes to light
    // only in the job.
    const ops::PackResult r = ops::PackAreas({ops::DirectoryArea(dir.path(), "gone")}, quiet);
    ASSERT_EQ(r.areas.size(), 1u);
    EXPECT_EQ(r.areas[0].outcome, PackOutcome::Failed);
    EXPECT_EQ(r.areas[0].code, platform::ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The areas of the tosser's configuration: its Squish areas with a data
// file, each at its own path; none is packed while its lock file stands.
TEST(PackJobTosser, TakesTheConfiguredBasesAndWaitsForTheLockOnce) {
    testutil::TempDir one, two;
    const Saved a = Save(one.path(), "ger", Kind::Sound);
    const Saved b = Save(two.path(), "ru", Kind::Sound);
    const Saved c = Save(two.path(), "linux", Kind::Sound);
    fidoconfig::Config cfg;
    auto area = [](std::string tag, std::string path, fidoconfig::BaseType type) {
        fidoconfig::Area x;
        x.tag = std::move(tag);
        x.path = std::move(path);
        x.type = type;
        return x;
    };
    // Three entries must drop out: NOT.YET has no data file, JAM.AREA has the wrong type although
    // its path matches RU.TEST, and SLASH ends without a base name. The rest keep the order of the
    // configuration.
    cfg.areas = {area("GER.TEST", one.file("ger"), fidoconfig::BaseType::Squish),
                 area("NOT.YET", one.file("notyet"), fidoconfig::BaseType::Squish),
                 area("JAM.AREA", two.file("ru"), fidoconfig::BaseType::Jam),
                 area("RU.TEST", two.file("ru"), fidoconfig::BaseType::Squish),
                 area("LINUX", two.file("linux"), fidoconfig::BaseType::Squish),
                 area("SLASH", two.path() + "/", fidoconfig::BaseType::Squish)};
    const std::vector<ops::PackTarget> targets = ops::AreasToPack(cfg);
    std::vector<std::string> tags;
    for (const ops::PackTarget& t : targets) tags.push_back(t.name);
    EXPECT_EQ(tags, (std::vector<std::string>{"GER.TEST", "RU.TEST", "LINUX"}));
    EXPECT_FALSE(ops::TosserArea(cfg, "NO.SUCH").refused.empty());
    EXPECT_FALSE(ops::TosserArea(cfg, "JAM.AREA").refused.empty());
    EXPECT_FALSE(ops::TosserArea(cfg, "SLASH").refused.empty());
    // The tag is matched regardless of case, and base is the last part of the path.
    EXPECT_EQ(ops::TosserArea(cfg, "ru.test").base, "ru");

    // A tosser that runs, with a second of waiting for it: the job waits
    // once, not once per area (a hub has thousands).
    cfg.lockFile = one.file("tosser.lck");
    cfg.advisoryLock = 1;
    // The lock file names this test's own process, which is certainly running. The temporary
    // stream closes at the end of the statement, so the content is on file before the job starts.
    std::ofstream(cfg.lockFile) << ::getpid() << "\n";
    ops::PackReporter quiet;
    ops::PackOptions options;
    // Only a pointer is stored, so cfg must outlive both runs.
    options.tosser = &cfg;
    const auto started = std::chrono::steady_clock::now();
    ops::PackResult r = ops::PackAreas(targets, quiet, options);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(r.areas.size(), 3u);
    for (const ops::PackedArea& p : r.areas) EXPECT_EQ(p.outcome, PackOutcome::InUse) << p.name;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    // One wait takes about 1000 ms, while waiting for each of the three areas would take about
    // 3000 ms and exceed this limit.
    EXPECT_LT(waited, std::chrono::milliseconds(2900));
    EXPECT_EQ(testutil::readAll(one.file("ger.sqd")), a.sqd);
    EXPECT_EQ(testutil::readAll(two.file("ru.sqd")), b.sqd);

    std::filesystem::remove(cfg.lockFile);
    // Targets and options are the same as before, so the removed lock file alone accounts for the
    // different result.
    r = ops::PackAreas(targets, quiet, options);
    EXPECT_TRUE(r.allPacked());
    testutil::expectBase(one.path(), "ger", a.live);
    testutil::expectBase(two.path(), "ru", b.live);
    testutil::expectBase(two.path(), "linux", c.live);
}

}  // namespace
