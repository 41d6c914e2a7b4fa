// SPDX-License-Identifier: GPL-3.0-or-later
// The tosser's configuration reader on a table of small configurations,
// and the tosser's lock file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "fidoconfig/config.h"
#include "fidoconfig/lockfile.h"
#include "tests/support/testutil.h"

namespace {

using fidoconfig::BaseType;

// One area a case expects. The test compares the areas in list order, so a case lists them as the
// reader meets them: an included file's areas stand where its include line is, not after the
// including file.
struct ExpectedArea {
    std::string tag;
    BaseType type;
    std::string path;  // "@" stands for the temporary directory
    // The last two members have defaults, so a row that expects no description and no dosfile
    // option can stop after the path.
    std::string description = {};
    bool dosFile = false;
};

// One complaint a case expects, matched by its position in the reader's list. File and line must
// agree exactly, while the text need only contain the given part, so the rest of a message can be
// reworded freely.
struct ExpectedProblem {
    std::string file;  // name inside the temporary directory
    int line;
    std::string text;  // part of the text
};

// One row of the table: the files to write, and what reading "config" must give. Members left out
// of a row fall back to "nothing expected", and that is checked too: a row without problems fails
// if the reader reports one.
struct Case {
    const char* name;
    // The keys are paths relative to the temporary directory and may name subdirectories, as
    // areas/more/local.cfg does. The key "config" must be there, since reading starts from it.
    std::map<std::string, std::string> files;  // "config" is read; "@" is the temporary directory
    std::vector<ExpectedArea> areas;
    std::vector<ExpectedProblem> problems = {};
    std::string lockFile = {};
    int advisoryLock = 0;
};

// Replaces each occurrence of from, going left to right. from must not be empty: an empty string
// is found at every position, and the loop would keep inserting without end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, so a replacement that itself contains from is
    // not expanded again. With "@/a @/b" and "/tmp/x", the first match at 0 moves p to 6, the
    // second is found at 9 and moves p to 15, and the next search ends the loop.
    for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
    return s;
}

const std::vector<Case>& cases() {
    // Since "@" is replaced throughout a file's text, no configuration here can contain a literal
    // "@". In the strings with \xc3\xbc, the hex escape ends only because the next character, r,
    // is no hex digit; a letter from a to f there would be taken into the escape.
    static const std::vector<Case> kCases = {
        {"areas_of_every_kind",
         {{"config",
           "# a husky configuration\n"
           "Name Test BBS\n"
           "Address 2:240/1\n"
           "NetmailArea NetMail @/msgb/netmail -b Squish\n"
           "BadArea BadMail @/msgb/bad -b squish\n"
           "DupeArea DupeMail @/msgb/dupes -b Squish\n"
           "LocalArea SYSOP.LOCAL @/msgb/sysop -b Squish -d \"Nur f\xc3\xbcr mich\"\n"
           "EchoArea RU.FIDONET.TODAY @/msgb/ru.fidonet.today -b Squish -a 2:240/1 -g A "
           "-dupeCheck move -dupehistory 11 -d \"Fido heute, #1 im Netz\" 2:240/2 -def\n"
           "LockFile @/hpt.lock\n"
           "AdvisoryLock 5\n"}},
         {{"NetMail", BaseType::Squish, "@/msgb/netmail"},
          {"BadMail", BaseType::Squish, "@/msgb/bad"},
          {"DupeMail", BaseType::Squish, "@/msgb/dupes"},
          {"SYSOP.LOCAL", BaseType::Squish, "@/msgb/sysop", "Nur f\xc3\xbcr mich"},
          {"RU.FIDONET.TODAY", BaseType::Squish, "@/msgb/ru.fidonet.today", "Fido heute, #1 im Netz"}},
         {},
         "@/hpt.lock",
         5},
        {"keywords_in_any_case_and_quoted_tags",
         {{"config",
           "   ECHOAREA \"GER.QUOTED\" @/a/ger -B SQUISH -D \"sagt \\\"hallo\\\"\"\n"
           "echoarea lower.case @/a/lower -b squish\n"
           "EcHoArEa Mixed.Case @/a/Mixed -b Squish\n"}},
         {{"GER.QUOTED", BaseType::Squish, "@/a/ger", "sagt \"hallo\""},
          {"lower.case", BaseType::Squish, "@/a/lower"},
          {"Mixed.Case", BaseType::Squish, "@/a/Mixed"}}},
        {"includes_nested_and_relative_to_the_including_file",
         {{"config", "include areas/echo.cfg\nEchoArea MAIN @/m/main -b Squish\n"},
          {"areas/echo.cfg", "EchoArea FIRST @/e/first -b Squish\ninclude more/local.cfg\n"},
          {"areas/more/local.cfg", "LocalArea DEEP @/e/deep -b Squish\n"}},
         {{"FIRST", BaseType::Squish, "@/e/first"},
          {"DEEP", BaseType::Squish, "@/e/deep"},
          {"MAIN", BaseType::Squish, "@/m/main"}}},
        {"include_loops_refused_the_rest_read",
         {{"config", "include a.cfg\nEchoArea AFTER @/x/after -b Squish\n"},
          {"a.cfg", "EchoArea IN.A @/x/a -b Squish\ninclude b.cfg\n"},
          {"b.cfg", "include a.cfg\nEchoArea IN.B @/x/b -b Squish\ninclude missing.cfg\n"}},
         {{"IN.A", BaseType::Squish, "@/x/a"},
          {"IN.B", BaseType::Squish, "@/x/b"},
          {"AFTER", BaseType::Squish, "@/x/after"}},
         {{"b.cfg", 1, "Schleife"}, {"b.cfg", 3, "missing.cfg kann nicht gelesen werden"}}},
        {"variables_set_and_environment",
         {{"config",
           "set base=@/msgbase\n"
           "set Quoted=\"@/quoted dir\"\n"
           "EchoArea SET.VAR [BASE]/setvar -b Squish\n"
           "EchoArea ENV.VAR [TAVRIN_TEST_ENV]/env -b Squish\n"
           "EchoArea QUOTED.VAR \"[quoted]/q\" -b Squish\n"
           "set base=\n"
           "EchoArea UNSET.VAR [base]/unset -b Squish\n"
           "EchoArea ESCAPED @/br[[]x] -b Squish\n"}},
         {{"SET.VAR", BaseType::Squish, "@/msgbase/setvar"},
          {"ENV.VAR", BaseType::Squish, "/from/environment/env"},
          {"QUOTED.VAR", BaseType::Squish, "@/quoted dir/q"},
          // An unset variable reads as empty, as the tosser reads it.
          {"UNSET.VAR", BaseType::Squish, "/unset"},
          {"ESCAPED", BaseType::Squish, "@/br[x]"}},
         {{"config", 7, "[base]"}}},
        {"conditionals",
         {{"config",
           "set mode=full\n"
           "if [OS]==UNIX\n"
           "EchoArea ON.UNIX @/c/unix -b Squish\n"
           "else\n"
           "EchoArea NOT.UNIX @/c/other -b Squish\n"
           "endif\n"
           "if [mode]==short\n"
           "EchoArea SHORT @/c/short -b Squish\n"
           "elseif [mode]==FULL\n"
           "EchoArea FULL @/c/full -b Squish\n"
           "elseif [mode]==full\n"
           "EchoArea SECOND.MATCH @/c/second -b Squish\n"
           "else\n"
           "EchoArea NEITHER @/c/neither -b Squish\n"
           "endif\n"
           "ifdef mode\n"
           "  ifndef nothing.set\n"
           "    EchoArea NESTED @/c/nested -b Squish\n"
           "  endif\n"
           "  if not [mode]!=full\n"
           "    EchoArea NOT.NOT @/c/notnot -b Squish\n"
           "  endif\n"
           "endif\n"
           "ifdef nothing.set\n"
           "  if [OS]==UNIX\n"
           "    EchoArea INNER.OF.FALSE @/c/inner -b Squish\n"
           "  endif\n"
           "else\n"
           "  include nowhere.cfg\n"
           "endif\n"
           "if [mode] =~ f*L\n"
           "EchoArea PATTERN @/c/pattern -b Squish\n"
           "endif\n"
           "if [module]==hpt\n"
           "EchoArea FOR.TOSSER @/c/tosser -b Squish\n"
           "endif\n"}},
         {{"ON.UNIX", BaseType::Squish, "@/c/unix"},
          {"FULL", BaseType::Squish, "@/c/full"},
          {"NESTED", BaseType::Squish, "@/c/nested"},
          {"NOT.NOT", BaseType::Squish, "@/c/notnot"},
          {"PATTERN", BaseType::Squish, "@/c/pattern"},
          {"FOR.TOSSER", BaseType::Squish, "@/c/tosser"}},
         {{"config", 29, "nowhere.cfg"}}},
        {"misplaced_conditionals_reported",
         {{"config",
           "endif\n"
           "else\n"
           "if [OS]\n"
           "EchoArea KEPT @/k/kept -b Squish\n"
           "endif\n"}},
         {{"KEPT", BaseType::Squish, "@/k/kept"}},
         {{"config", 1, "endif ohne"}, {"config", 2, "else ohne"}, {"config", 3, "Bedingung"}}},
        {"unclosed_if_ends_with_its_file",
         {{"config", "include unclosed.cfg\nEchoArea AFTER @/u/after -b Squish\n"},
          {"unclosed.cfg", "if [OS]==DOS\nEchoArea INSIDE @/u/inside -b Squish\n"}},
         {{"AFTER", BaseType::Squish, "@/u/after"}},
         {{"unclosed.cfg", 2, "endif fehlt"}}},
        {"comments_and_comment_char",
         {{"config",
           "# EchoArea COMMENTED @/x/commented -b Squish\n"
           "EchoArea HASH.TAIL @/x/hash -b Squish # -b Jam\n"
           "EchoArea HASH.INSIDE @/x/in#side -b Squish\n"
           "CommentChar ;\n"
           "; EchoArea SEMI.COMMENTED @/x/semi -b Squish\n"
           "EchoArea SEMI.TAIL @/x/semi -b Squish ; -b Jam\n"
           "EchoArea NOW.READ @/x/nowread -b Squish # no comment any more\n"}},
         {{"HASH.TAIL", BaseType::Squish, "@/x/hash"},
          {"HASH.INSIDE", BaseType::Squish, "@/x/in#side"},
          {"SEMI.TAIL", BaseType::Squish, "@/x/semi"},
          {"NOW.READ", BaseType::Squish, "@/x/nowread"}}},
        {"echo_area_defaults_and_off",
         {{"config",
           "EchoArea NO.DEFAULTS @/d/nodefaults\n"
           "EchoAreaDefaults -b Jam -dosfile -d \"nicht geerbt\" 2:240/5\n"
           "EchoArea FROM.DEFAULTS @/d/jam\n"
           "EchoArea OVERRIDES @/d/squish -b Squish -nodosfile\n"
           "LocalArea LOCAL.DEFAULTS @/d/local\n"
           "NetmailArea NETMAIL.NO.DEFAULTS @/d/netmail\n"
           "EchoAreaDefaults -a 2:240/1\n"
           "EchoArea DEFAULTS.WITHOUT.B @/d/msg\n"
           "EchoAreaDefaults passthrough\n"
           "EchoArea PASS.BY.DEFAULT 2:240/9\n"
           "EchoAreaDefaults OFF\n"
           "EchoArea AFTER.OFF @/d/afteroff\n"}},
         {{"NO.DEFAULTS", BaseType::Squish, "@/d/nodefaults"},
          {"FROM.DEFAULTS", BaseType::Jam, "@/d/jam", "", true},
          {"OVERRIDES", BaseType::Squish, "@/d/squish"},
          {"LOCAL.DEFAULTS", BaseType::Jam, "@/d/local", "", true},
          {"NETMAIL.NO.DEFAULTS", BaseType::Squish, "@/d/netmail"},
          {"DEFAULTS.WITHOUT.B", BaseType::Msg, "@/d/msg"},
          {"PASS.BY.DEFAULT", BaseType::Passthrough, ""},
          {"AFTER.OFF", BaseType::Squish, "@/d/afteroff"}}},
        {"two_directories_hashed_names_passthrough_jam_bad_lines",
         {{"config",
           "EchoArea ONE.DIR @/first/one -b Squish\n"
           "EchoArea TWO.DIR @/second/TWO -b Squish\n"
           "EchoArea LONG.TAG.NAME.FOR.DOS @/second/5f3a1b2c -b Squish -dosfile\n"
           "EchoArea PASS.THROUGH passthrough -b Squish 2:240/3\n"
           "EchoArea PASS.OPTION @/second/pass -b Squish -pass\n"
           "EchoArea JAM.AREA @/first/jamarea -b Jam\n"
           "EchoArea MSG.AREA @/first/msgarea -b Msg\n"
           "EchoArea NO.PATH -b Squish\n"
           "EchoArea BAD.TYPE @/first/bad -b Hudson\n"
           "EchoArea OPEN.QUOTE @/first/q -d \"never closed\n"
           "EchoArea ONE.DIR @/first/again -b Squish\n"
           "EchoArea\n"
           "EchoArea LAST @/first/last -b Squish\n"}},
         {{"ONE.DIR", BaseType::Squish, "@/first/one"},
          {"TWO.DIR", BaseType::Squish, "@/second/TWO"},
          {"LONG.TAG.NAME.FOR.DOS", BaseType::Squish, "@/second/5f3a1b2c", "", true},
          {"PASS.THROUGH", BaseType::Passthrough, ""},
          {"PASS.OPTION", BaseType::Passthrough, ""},
          {"JAM.AREA", BaseType::Jam, "@/first/jamarea"},
          {"MSG.AREA", BaseType::Msg, "@/first/msgarea"},
          {"LAST", BaseType::Squish, "@/first/last"}},
         {{"config", 8, "Pfad"},
          {"config", 9, "Hudson"},
          {"config", 10, "Anführungszeichen"},
          {"config", 11, "schon in"},
          {"config", 12, "Area-Name"}}},
        {"continued_lines_and_crlf",
         {{"config",
           "EchoArea CONTINUED @/l/continued \\\r\n"
           "  -b Squish -d \"zwei Zeilen\"\r\n"
           "AdvisoryLock many\r\n"
           "EchoArea CRLF @/l/crlf -b Squish\r\n"}},
         {{"CONTINUED", BaseType::Squish, "@/l/continued", "zwei Zeilen"},
          {"CRLF", BaseType::Squish, "@/l/crlf"}},
         {{"config", 3, "AdvisoryLock"}}},
    };
    // The table is static, so the reference stays valid after the call and later calls return the
    // same rows.
    return kCases;
}

// GoogleTest finds this overload through the namespace of Case and uses it to print the parameter.
// Without it, a failure would show the raw bytes of the struct instead of the name of the row.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ConfigTable : public ::testing::TestWithParam<Case> {};

// Writes the files of one row, reads "config", then checks areas, problems and lock settings. The
// checks after the read are EXPECTs, so one run shows all the differences of a row together.
TEST_P(ConfigTable, ReadsAreasAndReportsProblems) {
    const Case& c = GetParam();
    testutil::TempDir dir;
    // The files must all exist before Read is called, because includes are followed while reading.
    // A file written later would be reported as unreadable.
    for (const auto& [name, text] : c.files) {
        const std::string path = dir.file(name);
        // Needed for names with subdirectories. For a plain name the parent is the temporary
        // directory itself, which is already there, and the call then does nothing.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Binary mode keeps the \r\n of the CRLF row as written. The stream is a temporary that is
        // destroyed at the end of the statement, so the text is flushed and the file closed before
        // it is read.
        std::ofstream(path, std::ios::binary) << replaceAll(text, "@", dir.path());
    }
    // Stands in for the real environment, so the result doesn't depend on the machine running the
    // test. It knows a single name; [OS] and [module] get nothing from it, so the values the
    // conditionals row relies on must come from the reader itself.
    const fidoconfig::Environment env = [](const std::string& name) -> std::optional<std::string> {
        if (name == "TAVRIN_TEST_ENV") return "/from/environment";
        return std::nullopt;
    };
    fidoconfig::Config cfg;
    // Read must succeed even for the rows that expect problems: a bad line is recorded in
    // cfg.problems and reading goes on. False is kept for a configuration that can't be read at
    // all, as MissingFileIsAnErrorWithItsName shows.
    ASSERT_TRUE(fidoconfig::Read(dir.file("config"), cfg, env));

    // Both sides are flattened to one string per area, so a mismatch prints as readable text and a
    // single comparison covers count, order and fields. FROM.DEFAULTS, for instance, ends in
    // "/d/jam||dos": an empty description between the bars, then the dosfile mark.
    std::vector<std::string> got, want;
    for (const fidoconfig::Area& a : cfg.areas)
        got.push_back(a.tag + "|" + fidoconfig::BaseTypeName(a.type) + "|" + a.path + "|" + a.description + "|" +
                      (a.dosFile ? "dos" : ""));
    for (const ExpectedArea& a : c.areas)
        want.push_back(a.tag + "|" + fidoconfig::BaseTypeName(a.type) + "|" + replaceAll(a.path, "@", dir.path()) +
                       "|" + a.description + "|" + (a.dosFile ? "dos" : ""));
    EXPECT_EQ(got, want);

    // Every problem the reader reported, one per line, attached to the checks below so that a
    // failure shows the whole list and not just the entry that differs.
    std::string all;
    for (const fidoconfig::Problem& p : cfg.problems) all += fidoconfig::Describe(p) + "\n";
    EXPECT_EQ(cfg.problems.size(), c.problems.size()) << all;
    // The size check above doesn't stop the test, so the loop runs to the shorter list and never
    // indexes past the end of either.
    for (std::size_t i = 0; i < std::min(cfg.problems.size(), c.problems.size()); ++i) {
        // The reader reports the full path, here also for files reached through an include, so the
        // expected name is first put under the temporary directory.
        EXPECT_EQ(cfg.problems[i].file, dir.file(c.problems[i].file)) << all;
        EXPECT_EQ(cfg.problems[i].line, c.problems[i].line) << all;
        EXPECT_NE(cfg.problems[i].text.find(c.problems[i].text), std::string::npos) << all;
    }
    EXPECT_EQ(cfg.lockFile, replaceAll(c.lockFile, "@", dir.path()));
    EXPECT_EQ(cfg.advisoryLock, c.advisoryLock);
}

// The name of the row becomes part of the test name, so it must be unique in the table and consist
// of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Configs, ConfigTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Reads without an environment argument. The lookup ignores case, but the area keeps its tag as
// the configuration spells it. Of the three kinds tried here, only Squish counts as supported; Jam
// and passthrough areas are still listed and can be found.
TEST(FidoConfig, FindsTagsIgnoringCaseAndTellsWhatIsSupported) {
    testutil::TempDir dir;
    std::ofstream(dir.file("config")) << "EchoArea Ru.Fidonet.Today " << dir.path() << "/r -b Squish\n"
                                      << "EchoArea JAM.AREA " << dir.path() << "/j -b Jam\n"
                                      << "EchoArea PASS passthrough\n";
    fidoconfig::Config cfg;
    ASSERT_TRUE(fidoconfig::Read(dir.file("config"), cfg));
    // An ASSERT, because the lines below dereference the result of the same lookup.
    ASSERT_NE(cfg.find("RU.FIDONET.TODAY"), nullptr);
    EXPECT_EQ(cfg.find("ru.fidonet.today")->tag, "Ru.Fidonet.Today");
    EXPECT_TRUE(cfg.find("ru.fidonet.today")->supported());
    EXPECT_FALSE(cfg.find("jam.area")->supported());
    EXPECT_FALSE(cfg.find("pass")->supported());
    EXPECT_EQ(cfg.find("NO.SUCH.AREA"), nullptr);
}

TEST(FidoConfig, MissingFileIsAnErrorWithItsName) {
    testutil::TempDir dir;
    fidoconfig::Config cfg;
    EXPECT_FALSE(fidoconfig::Read(dir.file("nothing"), cfg));
    ASSERT_EQ(cfg.problems.size(), 1u);
    EXPECT_NE(fidoconfig::Describe(cfg.problems[0]).find(dir.file("nothing")), std::string::npos);
    // A directory can often be opened for reading like a file, so a successful open alone is not
    // enough for Read to return true. This comes last because the problem count above belongs to
    // the first call only.
    EXPECT_FALSE(fidoconfig::Read(dir.path(), cfg));  // a directory is no configuration
}

// The file includes itself under another spelling, "./config", so the loop must be recognised
// although the path text differs. The include is dropped with one problem at its line, and the
// area after it is still read.
TEST(FidoConfig, IncludingItselfIsRefusedOnce) {
    testutil::TempDir dir;
    std::ofstream(dir.file("config")) << "EchoArea BEFORE " << dir.path() << "/b -b Squish\n"
                                      << "include ./config\n"
                                      << "EchoArea AFTER " << dir.path() << "/a -b Squish\n";
    fidoconfig::Config cfg;
    ASSERT_TRUE(fidoconfig::Read(dir.file("config"), cfg));
    ASSERT_EQ(cfg.areas.size(), 2u);
    ASSERT_EQ(cfg.problems.size(), 1u);
    EXPECT_EQ(cfg.problems[0].line, 2);
}

// Deep nesting and long lines of brackets: read through in one pass each.
TEST(FidoConfig, DeepNestingAndUnclosedBracketsDoNotSlowTheReadDown) {
    testutil::TempDir dir;
    {
        // The inner block closes the stream before Read is called; otherwise the end of the file
        // could still sit in its buffer.
        std::ofstream out(dir.file("config"));
        // None of these names is set, so each ifndef holds and the area below lies 100000 levels
        // deep in active blocks.
        for (int i = 0; i < 100000; ++i) out << "ifndef nothing" << i << "\n";
        // 1 << 20 is 1048576 opening brackets without a closing one. They must come through
        // unchanged, and searching the rest of the line anew for each bracket would take quadratic
        // time.
        out << "EchoArea DEEP " << dir.path() << "/deep -b Squish -d \"" << std::string(1 << 20, '[') << "\"\n";
        for (int i = 0; i < 100000; ++i) out << "endif\n";
        // The outer condition is false, so the inner blocks must stay hidden although [OS]==UNIX
        // holds by itself. Their endifs must close only the inner levels, or HIDDEN would turn up
        // as an area.
        out << "if [OS]==DOS\n";
        for (int i = 0; i < 100000; ++i) out << "if [OS]==UNIX\nEchoArea HIDDEN /x/y\nendif\n";
        out << "endif\n";
    }
    fidoconfig::Config cfg;
    ASSERT_TRUE(fidoconfig::Read(dir.file("config"), cfg));
    ASSERT_EQ(cfg.areas.size(), 1u);
    EXPECT_EQ(cfg.areas[0].description.size(), std::size_t{1} << 20);
    EXPECT_TRUE(cfg.problems.empty());
}

// Goes through the states of a lock file in turn. Anything that doesn't name a dead process counts
// as held, so a doubtful file errs on the side of waiting. An empty path or an absent file means
// no lock.
TEST(LockFile, HeldWhileItExistsAndItsProcessLives) {
    testutil::TempDir dir;
    const std::string lock = dir.file("hpt.lock");
    EXPECT_FALSE(fidoconfig::LockFileHeld(""));
    EXPECT_FALSE(fidoconfig::LockFileHeld(lock));

    std::ofstream(lock) << "";
    EXPECT_TRUE(fidoconfig::LockFileHeld(lock)) << "an empty lock file holds";
    std::ofstream(lock, std::ios::trunc) << "not a number\n";
    EXPECT_TRUE(fidoconfig::LockFileHeld(lock)) << "a lock file without a process id holds";
    // The test's own process id is certain to be alive while the check runs.
    std::ofstream(lock, std::ios::trunc) << ::getpid() << "\n";
    EXPECT_TRUE(fidoconfig::LockFileHeld(lock)) << "the process of the id lives";

    // The id of a process that has ended: a stale file left behind.
    const pid_t child = ::fork();
    // _exit ends the child without running destructors or exit handlers, so it neither removes the
    // temporary directory nor writes out test output a second time.
    if (child == 0) ::_exit(0);
    ASSERT_GT(child, 0);
    // The wait that follows also reaps the child. Until then its id would still belong to a zombie
    // process, which signals can still be addressed to, and the lock could look alive.
    int status = 0;
    ::waitpid(child, &status, 0);
    std::ofstream(lock, std::ios::trunc) << child << "\n";
    EXPECT_FALSE(fidoconfig::LockFileHeld(lock));
}

// WaitForLockFile returns whether the lock is still held at the end: true after the time has run
// out, false as soon as the lock is gone.
TEST(LockFile, WaitsUpToTheAdvisoryTimeForTheLockToGo) {
    testutil::TempDir dir;
    const std::string lock = dir.file("hpt.lock");
    std::ofstream(lock) << ::getpid() << "\n";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(fidoconfig::WaitForLockFile(lock, 1));
    // The lower bound is 900 ms for a wait of one second, which leaves some room for rounding
    // while still catching a return without waiting.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));

    // Removes the file during the second wait. The lambda refers to the local lock string, so the
    // thread must be joined before the test returns.
    std::thread remover([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::filesystem::remove(lock);
    });
    // The 30 seconds are only an upper limit; the file goes after about 300 ms, and the generous
    // limit keeps a slow machine from failing the test.
    EXPECT_FALSE(fidoconfig::WaitForLockFile(lock, 30));
    remover.join();
    // With the file gone, a wait of zero seconds reports a free lock.
    EXPECT_FALSE(fidoconfig::WaitForLockFile(lock, 0));
}

TEST(LockFile, AdvisoryLockFileHoldsWhileItsFirstByteIsLocked) {
    testutil::TempDir dir;
    const std::string lock = dir.file("hpt.lock");
    // What the tosser leaves in it with AdvisoryLock: one blank.
    const int fd = ::open(lock.c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    // A blank is no process id, so the content can't decide whether the lock is held. That leaves
    // the file's presence or the lock on its first byte, which the two checks below tell apart.
    ASSERT_EQ(::write(fd, " ", 1), 1);
    EXPECT_FALSE(fidoconfig::LockFileHeld(lock, true)) << "present but not locked: left behind";
    EXPECT_TRUE(fidoconfig::LockFileHeld(lock, false)) << "without AdvisoryLock its presence holds";

    // The braces zero the remaining fields: l_start then points at the first byte, and l_pid must
    // be 0 for an open-file-description lock.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // One byte only; a length of 0 would mean up to the end of the file, however far it grows.
    fl.l_len = 1;
    // An open-file-description lock: a classic one would go with the first
    // descriptor this process closes on the file, the check's own included.
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    // The lock belongs to the open file description and not to the process, so a check that opens
    // the file anew conflicts with it even from within the same process.
    EXPECT_TRUE(fidoconfig::LockFileHeld(lock, true));
    EXPECT_TRUE(fidoconfig::WaitForLockFile(lock, 1, false));
    ::close(fd);  // the tosser ends: its lock goes with its descriptor
    // The file is still there with its blank, so only the released lock can explain the change
    // from held to free.
    EXPECT_FALSE(fidoconfig::WaitForLockFile(lock, 1));
}

}  // namespace
