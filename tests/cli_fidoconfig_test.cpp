// SPDX-License-Identifier: GPL-3.0-or-later
// tavrin-cli with the tosser's configuration (-c FILE), end to end: bases
// written by the fixture builder in two directories, named by tags.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/json_reader.h"
#include "tests/support/fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/testutil.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs the command line program against four small bases and a two-file configuration, and judges
// it by exit code, output and the bytes left on disk. The fixture rebuilds bases and configuration
// for each test, so a test may pack, undelete or rewrite them freely. Tests reach the program
// through run or runJson, both of which supply LOCKDIR, the variable from which the configuration
// forms the lock file's path. These two texts follow directly after an area's tag in the expected
// messages.
const std::string kLocked = ": Area wird von einem anderem Prozeß gesperrt. \nFunktion wurde abgebrochen.";
const std::string kNotFound = ": Area konnte nicht gefunden werden. \nFunktion wurde abgebrochen.";

using Result = testutil::ProgramResult;

// The serial in the MSGID has eight digits only while n is a single digit; saveBase uses 1 to 4.
fixture::Message mail(int n) {
    fixture::Message m;
    m.from = "Absender " + std::to_string(n);
    m.to = "Sysop";
    m.subject = "Thema " + std::to_string(n);
    m.date = fixture::dosDate(2001, 2, 3);
    m.time = fixture::dosTime(4, 5, 6);
    m.kludges = {"MSGID: 2:240/1 0000000" + std::to_string(n)};
    m.text = "Text " + std::to_string(n) + "\r--- Test\r * Origin: Test (2:240/1)\r";
    return m;
}

// Four messages, the 2nd and 4th deleted.
void saveBase(const std::string& dir, const std::string& name) {
    fixture::Base b(fixture::Layout::NoNul);
    for (int n = 1; n <= 4; ++n) b.toss(mail(n));
    // Removing from the top down keeps number 2 pointing at the second message, whatever a removal
    // does to the numbers after it.
    b.remove(4);
    b.remove(2);
    std::filesystem::create_directories(dir);
    b.save(dir, name);
}

// Holds the temporary tree and the paths into it. A new object is made for each test, so a lock
// file or a packed base never carries over to the next one.
class CliConfigTest : public ::testing::Test {
protected:
    // The configuration exercises several rules at once: a variable set in the main file is used
    // in the included one, the include path is relative to the including file, and the branch for
    // UNIX decides where GER.TEST lies. No base is written for JAM.AREA or NOT.YET.TOSSED.
    void SetUp() override {
        first = tmp.path() + "/first";
        second = tmp.path() + "/second";
        saveBase(first, "ru.fidonet.today");
        saveBase(second, "GerTest");      // the configuration spells it in lower case
        saveBase(second, "5f3a1b2c");     // an 8.3 name the tosser made for a long tag
        saveBase(first, "netmail");
        std::filesystem::create_directories(tmp.path() + "/etc/areas");
        write("etc/config",
              "# main configuration\n"
              "Address 2:240/1\n"
              "set first=" + first + "\n"
              "LockFile [LOCKDIR]/hpt.lock\n"
              "NetmailArea NetMail [first]/netmail -b Squish\n"
              "include areas/echo.cfg\n");
        write("etc/areas/echo.cfg",
              "EchoAreaDefaults -b Squish -a 2:240/1\n"
              "EchoArea RU.FIDONET.TODAY [first]/ru.fidonet.today -d \"Fido heute\" 2:240/2\n"
              "if [OS]==UNIX\n"
              "EchoArea GER.TEST " + second + "/gertest -d \"Deutsch\"\n"
              "else\n"
              "EchoArea GER.TEST " + first + "/wrong\n"
              "endif\n"
              "EchoArea LINUX.DEVELOPMENT.GERMAN " + second + "/5f3a1b2c -dosfile\n"
              "EchoArea PASS.AREA passthrough 2:240/3\n"
              "EchoArea JAM.AREA " + first + "/jamarea -b Jam\n"
              "EchoArea NOT.YET.TOSSED " + first + "/notyet\n"
              "EchoArea BROKEN -b Squish\n");  // line 12
        config = tmp.path() + "/etc/config";
        // Must match the LockFile entry once LOCKDIR is replaced by the temporary directory. The
        // file itself is not created here, so tests start unlocked.
        lock = tmp.path() + "/hpt.lock";
    }

    // The directory must already exist. The stream is a temporary, so the file is flushed and
    // closed when the statement ends, before a program run can read it.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(tmp.path() + "/" + name, std::ios::binary) << text;
    }

    // Entries of extraEnv come after LOCKDIR in the environment list.
    Result run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
        std::vector<std::string> env{"LOCKDIR=" + tmp.path()};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        return testutil::RunProgram(TAVRIN_CLI, args, tmp.path(), env);
    }

    // A wrong exit code or unreadable JSON is recorded as a failure but not thrown, so the caller
    // goes on, in the second case with an empty value.
    jsonr::Value runJson(const std::vector<std::string>& args, int expectCode) {
        Result r = run(args);
        EXPECT_EQ(r.code, expectCode) << r.err;
        try {
            return jsonr::parse(r.out);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << "\n" << r.out;
            return {};
        }
    }

    // Compares the data and index files byte for byte, to show that a refused command changed
    // nothing.
    struct Snapshot {
        Bytes sqd, sqi;
        bool operator==(const Snapshot&) const = default;
    };
    // Takes the path without extension, in the spelling used on disk: GerTest, not the gertest of
    // the configuration.
    Snapshot snapshot(const std::string& base) {
        return {testutil::readAll(base + ".sqd"), testutil::readAll(base + ".sqi")};
    }

    // Asks the program itself, so it also checks that list exits with 0. The broken configuration
    // line does not change that code; only the areas command is expected to return 1 for it.
    std::size_t deletedCount(const std::string& tag) {
        const jsonr::Value v = runJson({"-c", config, "list", "--json", tag}, 0);
        return static_cast<std::size_t>(v["count"].u());
    }

    testutil::TempDir tmp;
    std::string first, second, config, lock;
};

TEST_F(CliConfigTest, AreasListsTheSquishAreasByTagAndPath) {
    const jsonr::Value v = runJson({"areas", "--json", "-c", config}, 1);  // 1: the broken line
    struct Row {
        std::string path, description, type;
        bool supported;
        std::uint64_t deleted;
    };
    // A null count is stored as 999, which keeps "no count" apart from a real count of 0.
    std::map<std::string, Row> rows;
    for (const jsonr::Value& a : v["areas"].a)
        rows[a["tag"].str()] = {a["path"].str(), a["description"].str(), a["type"].str(), a["supported"].boolean(),
                                a["deleted"].isNull() ? 999 : a["deleted"].u()};
    // Checked before the lookups below, because operator[] would add a row for a missing tag. The
    // seven are NetMail and six echo areas; BROKEN is not among them.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows["NetMail"].path, first + "/netmail");
    EXPECT_EQ(rows["RU.FIDONET.TODAY"].path, first + "/ru.fidonet.today");
    EXPECT_EQ(rows["RU.FIDONET.TODAY"].description, "Fido heute");
    EXPECT_EQ(rows["RU.FIDONET.TODAY"].deleted, 2u);
    EXPECT_EQ(rows["GER.TEST"].path, second + "/gertest");
    EXPECT_EQ(rows["GER.TEST"].description, "Deutsch");
    EXPECT_EQ(rows["GER.TEST"].deleted, 2u) << "found whatever the letter case on the disk";
    EXPECT_EQ(rows["LINUX.DEVELOPMENT.GERMAN"].path, second + "/5f3a1b2c");
    EXPECT_EQ(rows["LINUX.DEVELOPMENT.GERMAN"].deleted, 2u);
    EXPECT_FALSE(rows["PASS.AREA"].supported);
    EXPECT_EQ(rows["PASS.AREA"].type, "Passthrough");
    EXPECT_FALSE(rows["JAM.AREA"].supported);
    EXPECT_EQ(rows["JAM.AREA"].type, "Jam");
    EXPECT_EQ(rows["JAM.AREA"].deleted, 999u);
    ASSERT_EQ(v["problems"].a.size(), 1u);
    // rfind with position 0 matches only at the start of the text, so the problem has to open with
    // file and line number.
    EXPECT_EQ(v["problems"][0].str().rfind(tmp.path() + "/etc/areas/echo.cfg:12: ", 0), 0u) << v["problems"][0].str();
    EXPECT_EQ(rows["NOT.YET.TOSSED"].deleted, 999u) << "listed without a count: no base yet";

    const Result text = run({"--fidoconfig", config, "areas"});
    EXPECT_NE(text.out.find("GER.TEST: 2 gelöschte Mail(s)"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("JAM.AREA: Area-Typ Jam wird nicht unterstützt."), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("echo.cfg:12: "), std::string::npos) << text.err;
}

TEST_F(CliConfigTest, ListUndeleteAndPackWorkByTag) {
    const jsonr::Value listed = runJson({"-c", config, "list", "--json", "ger.test"}, 0);
    EXPECT_EQ(listed["count"].u(), 2u);
    // Named by the tag the user gave, not by the base's file name.
    EXPECT_EQ(listed["area"].str(), "GER.TEST");
    const Result plain = run({"-c", config, "list", "ger.test"});
    EXPECT_EQ(plain.out.rfind("GER.TEST: 2 ", 0), 0u) << plain.out;

    // The 1 counts among the deleted mails, of which this base has two, so one is left afterwards.
    const Result undeleted = run({"-c", config, "undelete", "linux.development.german", "1"});
    EXPECT_EQ(undeleted.code, 0) << undeleted.err;
    EXPECT_EQ(undeleted.out.rfind("LINUX.DEVELOPMENT.GERMAN: Mail 1 ", 0), 0u) << undeleted.out;
    EXPECT_EQ(deletedCount("LINUX.DEVELOPMENT.GERMAN"), 1u);
    EXPECT_EQ(run({"-c", config, "check", "LINUX.DEVELOPMENT.GERMAN"}).code, 0);

    // Measured before the pack, since the two deleted messages must make the file smaller.
    const std::uintmax_t before = std::filesystem::file_size(first + "/ru.fidonet.today.sqd");
    const jsonr::Value packed = runJson({"-c", config, "pack", "--json", "Ru.Fidonet.Today"}, 0);
    ASSERT_EQ(packed["areas"].a.size(), 1u);
    EXPECT_EQ(packed["areas"][0]["area"].str(), "RU.FIDONET.TODAY");
    EXPECT_TRUE(packed["areas"][0]["packed"].boolean());
    EXPECT_LT(std::filesystem::file_size(first + "/ru.fidonet.today.sqd"), before);
    EXPECT_EQ(deletedCount("RU.FIDONET.TODAY"), 0u);

    // --all packs the Squish areas of the configuration, in both directories;
    // one the tosser has not written to yet has nothing to pack.
    const jsonr::Value all = runJson({"-c", config, "pack", "--all", "--json"}, 0);
    std::vector<std::string> tags;
    for (const jsonr::Value& a : all["areas"].a) {
        tags.push_back(a["area"].str());
        EXPECT_TRUE(a["packed"].boolean()) << a["area"].str();
    }
    // The order is that of the configuration, with NetMail ahead of the included file.
    // RU.FIDONET.TODAY was packed a moment ago and still counts as packed, while the Jam,
    // passthrough and not yet tossed areas do not appear.
    EXPECT_EQ(tags, (std::vector<std::string>{"NetMail", "RU.FIDONET.TODAY", "GER.TEST", "LINUX.DEVELOPMENT.GERMAN"}));
    EXPECT_EQ(deletedCount("GER.TEST"), 0u);
    EXPECT_EQ(run({"-c", config, "check", "GER.TEST"}).code, 0);
}

TEST_F(CliConfigTest, TheTossersLockFileKeepsUndeleteAndPackOut) {
    const Snapshot before = snapshot(second + "/GerTest");
    // The test's own process id serves as the tosser's, as it is certain to be running during the
    // commands below.
    std::ofstream(lock) << ::getpid() << "\n";  // a tosser that runs
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-c", config, "undelete", "GER.TEST", "1"},
          std::vector<std::string>{"-c", config, "undelete", "--all", "GER.TEST"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.code, 3);
        EXPECT_TRUE(r.err.ends_with("\nGER.TEST" + kLocked + "\n")) << r.err;  // behind the broken line
        EXPECT_EQ(r.out, "");
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-c", config, "pack", "--json", "GER.TEST"},
          std::vector<std::string>{"-c", config, "pack", "--json", "--all"}}) {
        // A pack that is locked out still prints its JSON and exits with 1, unlike undelete, which
        // exits with 3 and prints nothing on standard output.
        const jsonr::Value v = runJson(args, 1);
        for (const jsonr::Value& a : v["areas"].a) EXPECT_FALSE(a["packed"].boolean()) << a["area"].str();
    }
    // Held by the tosser: the pack says so in the same words as the other commands.
    EXPECT_NE(run(std::vector<std::string>{"-c", config, "pack", "GER.TEST"}).err.find("GER.TEST" + kLocked),
              std::string::npos);
    EXPECT_TRUE(snapshot(second + "/GerTest") == before);
    // A refused pack must not leave a .sqb file beside the base.
    EXPECT_FALSE(std::filesystem::exists(second + "/GerTest.sqb"));

    // Listing and preview read on.
    EXPECT_EQ(deletedCount("GER.TEST"), 2u);
    EXPECT_EQ(run({"-c", config, "show", "GER.TEST", "1"}).code, 0);

    // A lock file left behind by a tosser that died holds nothing.
    const pid_t child = ::fork();
    // _exit ends the child at once, without running exit handlers or flushing buffers copied from
    // the test process.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    // The child has been waited for, so its number no longer belongs to a process, not even a
    // zombie.
    std::ofstream(lock, std::ios::trunc) << child << "\n";
    EXPECT_EQ(run({"-c", config, "undelete", "GER.TEST", "1"}).code, 0);
    EXPECT_EQ(deletedCount("GER.TEST"), 1u);
}

TEST_F(CliConfigTest, AdvisoryLockWaitsForTheTossersLockBeforeRefusing) {
    // Replaces the whole included file, which also drops the broken line.
    write("etc/areas/echo.cfg", "AdvisoryLock 1\nEchoArea GER.TEST " + second + "/gertest -b Squish\n");
    const Snapshot before = snapshot(second + "/GerTest");
    // A running tosser with AdvisoryLock: a blank in the file, its first byte locked.
    const int fd = ::open(lock.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, " ", 1), 1);
    // Zeroed, so l_start is 0 and the lock covers just the first byte. Such a lock belongs to the
    // process, so the program started below meets it as foreign. Closing any descriptor of this
    // file here would release it, so the file must not be opened a second time before the refusal
    // is checked.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_SETLK, &fl), 0);
    const auto start = std::chrono::steady_clock::now();
    const Result r = run({"-c", config, "undelete", "GER.TEST", "1"});
    EXPECT_EQ(r.code, 3);
    // The refusal may come only after about a second of waiting; 900 ms leaves some tolerance. The
    // steady clock is not moved by changes to the system time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_TRUE(snapshot(second + "/GerTest") == before);

    // The same file without its lock was left behind: the tosser itself
    // would run, and so does the undelete.
    ::close(fd);
    // The lock file still exists with its blank, so success here shows that the lock on it counts,
    // not its presence.
    EXPECT_EQ(run({"-c", config, "undelete", "GER.TEST", "1"}).code, 0);
    EXPECT_EQ(deletedCount("GER.TEST"), 1u);
}

TEST_F(CliConfigTest, TagsThatNameNoSquishBaseAreRefused) {
    Result r = run({"-c", config, "list", "NO.SUCH.AREA"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("NO.SUCH.AREA" + kNotFound), std::string::npos) << r.err;
    // An area of a foreign type is refused with the same code 3 as an unknown tag, but the message
    // names the type. Named directly, such an area is an error, whereas pack --all passes over it.
    r = run({"-c", config, "undelete", "--all", "JAM.AREA"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("JAM.AREA: Area-Typ Jam wird nicht unterstützt."), std::string::npos) << r.err;
    r = run({"-c", config, "pack", "PASS.AREA"});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("PASS.AREA: Area-Typ Passthrough"), std::string::npos) << r.err;
}

TEST_F(CliConfigTest, ConfigurationIsReadOnlyWhenGiven) {
    // FIDOCONFIG alone changes nothing: DIR stays the form without -c.
    Result r = run({"areas"}, {"FIDOCONFIG=" + config});
    // Without -c the areas command has no configuration to list, and the variable does not stand
    // in for it.
    EXPECT_EQ(r.code, 2);
    r = run({"list", first, "ru.fidonet.today"}, {"FIDOCONFIG=" + config});
    EXPECT_EQ(r.code, 0) << r.err;
    // Had the configuration been read, its broken line would have shown up here.
    EXPECT_EQ(r.err, "");

    r = run({"-c", tmp.path() + "/nothing", "areas"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find(tmp.path() + "/nothing"), std::string::npos) << r.err;
    // Code 2 also covers incomplete commands: -c without a file, and list without a tag.
    EXPECT_EQ(run({"-c"}).code, 2);
    EXPECT_EQ(run({"-c", config, "list"}).code, 2);
}

}  // namespace
