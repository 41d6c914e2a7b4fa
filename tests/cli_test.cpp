// SPDX-License-Identifier: GPL-3.0-or-later
// tavrin-cli end to end: the built program run on bases written by the
// fixture builder in temporary directories.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"
#include "resources/ids.h"
#include "resources/strings.h"
#include "squish/charset.h"
#include "squish/records.h"
#include "tests/json_reader.h"
#include "tests/support/fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/testutil.h"

namespace {

using fixture::Layout;
using Bytes = std::vector<std::uint8_t>;

// The wording is spelled out here and not taken from the resources, so a changed or badly encoded
// text in the program fails the tests. The constant starts with the colon because the callers put
// the area name in front and the line end behind. The space before the line break belongs to the
// text, since the whole of standard error is compared.
const std::string kLocked = ": Area wird von einem anderem Prozeß gesperrt. \nFunktion wurde abgebrochen.";
const std::string kNotFound = ": Area konnte nicht gefunden werden. \nFunktion wurde abgebrochen.";
// Taken from the same string table under its id, so the tests check that this message is chosen
// and where it goes, but do not pin its wording.
const std::string kNoDeleted = resources::FindString(ids::STR_AREA_NO_DELETED);
const std::string kPackFailed =
    "Mindestens eine Area konnte wegen eines Fehlers nicht gepackt werden. \n"
    "Möglicherweise wurde eine Area von einem anderen Prozeß gesperrt.";

using Result = testutil::ProgramResult;

// A message of the kind the tests look at field by field: CP850 names, an
// origin line with the address 2:240/<n>.
fixture::Message mail(int n) {
    // The number goes into the addressee, the subject, the MSGID and the origin address, so a
    // mixed-up message shows in several fields at once. The date written and the date arrived
    // differ by a day, which tells apart output that uses the wrong one of the two.
    fixture::Message m;
    m.from = "J\x81rgen M\x94ller";  // Jürgen Möller in CP850
    m.to = "Sysop " + std::to_string(n);
    // The literal is split because a hex escape takes every hex digit that follows: without the
    // break the f of "fung" would become part of the escape. The text below is split before its e
    // for the same reason.
    m.subject = "Pr\x81" "fung " + std::to_string(n);
    m.date = fixture::dosDate(1999, 3, 5);
    // DOS times count seconds in steps of two, so an even second comes back unchanged. An odd one
    // could not be compared exactly.
    m.time = fixture::dosTime(14, 3, 8);
    m.arrDate = fixture::dosDate(1999, 3, 6);
    m.arrTime = fixture::dosTime(8, 0, 0);
    m.kludges = {"MSGID: 2:240/" + std::to_string(n) + " 0000abc" + std::to_string(n), "CHRS: CP850 2",
                 "TZUTC: 0100"};
    m.text = "Gr\x81\xe1" "e\r\r--- Test\r * Origin: Irgendwo (2:240/" + std::to_string(n) + ")\r";
    return m;
}

// Computes the length of the control block independently of the program. Each kludge costs its own
// length plus one lead byte, and the layout with NUL adds one byte for the whole block, if there
// is a block. For mail(1) the kludges have 23, 13 and 11 characters, which gives 24 + 14 + 12 =
// 50, or 51 with the NUL. No kludges give 0 in both layouts.
std::uint32_t controlLength(const fixture::Message& m, Layout layout) {
    std::uint32_t n = 0;
    for (const std::string& k : m.kludges) n += 1 + static_cast<std::uint32_t>(k.size());
    if (layout == Layout::WithNul && !m.kludges.empty()) ++n;
    return n;
}

// Gives the position of the first match, counted from the start of the data area and not of the
// file. Without a match it gives npos, so callers that add to the result need a needle that is
// present.
std::size_t find(const Bytes& hay, const std::string& needle) {
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    return it == hay.end() ? std::string::npos : static_cast<std::size_t>(it - hay.begin());
}

// Equal apart from the two XMSG fields an undelete gives new values
// (attr, umsgid).
void expectSameMessage(const Bytes& stored, const Bytes& written, const std::string& what) {
    // The stored bytes may run on past the message, as they do when a caller passes the rest of a
    // file, so only the written length is compared. The length check comes first and ends the
    // helper, which keeps the loop inside the stored data. A failed ASSERT leaves this function
    // but not the calling test.
    ASSERT_GE(stored.size(), written.size()) << what;
    for (std::size_t i = 0; i < written.size(); ++i) {
        // The skipped ranges are bytes 0 to 3 and 214 to 217. Names, dates, kludges and text lie
        // outside them and must match byte for byte.
        if (i < 4 || (i >= 214 && i < 218)) continue;
        ASSERT_EQ(stored[i], written[i]) << what << " differs at byte " << i;
    }
}

// googletest makes a new object of this class for each test, so each one has its own temporary
// directory and may reuse area names such as AREA without meeting the files of another test.
class CliTest : public ::testing::Test {
protected:
    // The areas go one level below the temporary directory. That leaves a place beside them which
    // is outside the directory given to the program, and the test for names with ".." needs it.
    void SetUp() override { std::filesystem::create_directory(dir()); }

    std::string dir() const { return tmp.path() + "/echo"; }
    std::string path(const std::string& name) const { return dir() + "/" + name; }

    Result run(const std::vector<std::string>& args) {
        return testutil::RunProgram(TAVRIN_CLI, args, tmp.path());
    }

    // Runs a --json command and parses its output strictly.
    jsonr::Value runJson(const std::vector<std::string>& args, int expectCode) {
        // A wrong exit code or invalid UTF-8 is recorded without stopping, so the output is still
        // parsed and its contents checked in the same run. Commands that exit with 1 can print a
        // full document, so the expected code is a parameter.
        Result r = run(args);
        EXPECT_EQ(r.code, expectCode) << r.err;
        EXPECT_TRUE(squish::IsValidUtf8(r.out));
        try {
            return jsonr::parse(r.out);
        } catch (const std::exception& e) {
            // ASSERT macros need a function that returns nothing, so a parse error is recorded by
            // hand and an empty value goes back. The test has failed by then, and later checks on
            // that value may add failures of their own.
            ADD_FAILURE() << e.what() << "\n" << r.out;
            return {};
        }
    }

    // Compares the complete output, so an extra problem, a changed key order or a missing line end
    // fails too. The area name is put in as it stands and must not hold characters that JSON would
    // escape.
    void expectCheckOk(const std::string& area) {
        Result r = run({"check", "--json", dir(), area});
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_EQ(r.out, "{\"area\":\"" + area + "\",\"ok\":true,\"problems\":[]}\n");
    }

    // Reads up to n bytes of the data behind the 28-byte frame header: for a frame at 256 that
    // starts at 284. Both ends are cut to the size of the file, so an offset that is too large
    // gives a short or empty result, which expectSameMessage then rejects by its length.
    Bytes frameData(const std::string& area, std::uint32_t frame, std::size_t n) {
        Bytes all = testutil::readAll(path(area + ".sqd"));
        const std::size_t from = std::min(all.size(), std::size_t{frame} + 28);
        const std::size_t to = std::min(all.size(), from + n);
        return Bytes(all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(to));
    }

    // Holds the full contents of both files, so equality means that no byte changed. Timestamps
    // are not part of it: a rewrite with the same bytes counts as unchanged.
    struct Snapshot {
        Bytes sqd, sqi;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot(const std::string& area) {
        return {testutil::readAll(path(area + ".sqd")), testutil::readAll(path(area + ".sqi"))};
    }

    // Opens the file in the test's own process and denies others reading and writing, as a second
    // program using the area would. The lock lasts as long as the returned object, so callers keep
    // it in a named variable inside a block and look at the files again after that block.
    std::unique_ptr<platform::File> hold(const std::string& file) {
        std::unique_ptr<platform::File> f;
        EXPECT_EQ(platform::File::open(path(file), platform::Access::Read,
                                       platform::Share::DenyReadWrite, f),
                  platform::NO_ERROR);
        return f;
    }

    testutil::TempDir tmp;
};

// A base of five messages whose 5th, 3rd and 1st were deleted in that
// order: the list shows them as 1 -> mail 5, 2 -> mail 3, 3 -> mail 1.
struct FiveWithThreeDeleted {
    // remove() takes the current message number, and a delete moves the later messages down by
    // one. Going from the highest to the lowest keeps number and mail the same: after removing 5
    // and 3, number 1 is still mail 1. The free chain then runs frames[4], frames[2], frames[0],
    // and mails 2 and 4 stay live.
    explicit FiveWithThreeDeleted(Layout layout, std::uint32_t maxMsg = 0) : base(layout, maxMsg) {
        for (int n = 1; n <= 5; ++n) {
            msgs.push_back(mail(n));
            frames.push_back(base.toss(msgs.back()));
        }
        base.remove(5);
        base.remove(3);
        base.remove(1);
    }
    fixture::Base base;
    std::vector<fixture::Message> msgs;   // mail n at n - 1
    // File offsets as toss() returned them. They stay valid after remove(), which unlinks a frame
    // but leaves it in place; packing the area makes them stale.
    std::vector<std::uint32_t> frames;    // its frame
    // Listed position -> mail number.
    static constexpr int kListed[] = {5, 3, 1};
};

// Runs each TEST_P once per layout. Tests that need one particular layout, or do not depend on it,
// use CliTest directly.
class CliLayoutTest : public CliTest, public ::testing::WithParamInterface<Layout> {};

INSTANTIATE_TEST_SUITE_P(Layouts, CliLayoutTest, ::testing::Values(Layout::WithNul, Layout::NoNul),
                         [](const auto& info) {
                             // The returned text becomes part of the test name, so a failure
                             // report shows the layout in words and not as a parameter number.
                             return info.param == Layout::WithNul ? std::string("WithNul")
                                                                  : std::string("NoNul");
                         });

TEST_P(CliLayoutTest, ListJsonDescribesEachDeletedMessage) {
    FiveWithThreeDeleted f(GetParam());
    f.base.save(dir(), "AREA");

    // The order counts as well: keys() is compared as a sequence, so moving a key in the output
    // fails here.
    const std::vector<std::string> expectedKeys = {
        "index", "frameOffset", "frameLength", "usedLength", "controlLength", "originOffset",
        "originLength", "date", "from", "to", "subject", "address", "split_uncertain"};
    std::string first;
    for (const std::string& d : {dir(), dir() + "/"}) {
        Result r = run({"list", "--json", d, "AREA"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The first pass stores its output and the second is compared with it as a whole. The
        // detailed checks below then need to look at one document only.
        if (first.empty()) first = r.out;
        EXPECT_EQ(r.out, first) << "DIR with and without its separator";
    }
    const jsonr::Value v = jsonr::parse(first);
    EXPECT_EQ(v.keys(), (std::vector<std::string>{"area", "count", "messages", "damaged"}));
    EXPECT_TRUE(v["damaged"].isNull());
    EXPECT_EQ(v["area"].str(), "AREA");
    EXPECT_EQ(v["count"].u(), 3u);
    ASSERT_EQ(v["messages"].a.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("listed " + std::to_string(i + 1));
        const int n = FiveWithThreeDeleted::kListed[i];
        const fixture::Message& m = f.msgs[static_cast<std::size_t>(n - 1)];
        const std::uint32_t frame = f.frames[static_cast<std::size_t>(n - 1)];
        const Bytes data = f.base.dataArea(m);
        const std::string addr = "2:240/" + std::to_string(n);
        const jsonr::Value& e = v["messages"][i];
        EXPECT_EQ(e.keys(), expectedKeys);
        EXPECT_EQ(e["index"].u(), i + 1);
        EXPECT_EQ(e["frameOffset"].u(), frame);
        // A frame that was never reused is exactly as long as its data, so both lengths are equal
        // here. They part when a header claims more than the file holds, which the test on damaged
        // free chains covers.
        EXPECT_EQ(e["frameLength"].u(), data.size());
        EXPECT_EQ(e["usedLength"].u(), data.size());
        EXPECT_EQ(e["controlLength"].u(), controlLength(m, GetParam()));
        // The expected value is an offset in the file: frame start, 28 bytes of header, position
        // of the opening parenthesis, plus one to step onto the first digit. The search includes
        // the parentheses because the same address also stands in the MSGID further up, without
        // them.
        EXPECT_EQ(e["originOffset"].u(), frame + 28 + find(data, "(" + addr + ")") + 1);
        EXPECT_EQ(e["originLength"].u(), addr.size());
        EXPECT_EQ(e["date"].str(), "05 Mar 1999 14:03:08");
        EXPECT_EQ(e["from"].str(), "Jürgen Möller");
        EXPECT_EQ(e["to"].str(), "Sysop " + std::to_string(n));
        EXPECT_EQ(e["subject"].str(), "Prüfung " + std::to_string(n));
        EXPECT_EQ(e["address"].str(), addr);
        EXPECT_FALSE(e["split_uncertain"].boolean());
    }
}

// Stored without NULs, a free-text last kludge has the first text line glued
// to it: list, show and undelete split it as the writing tool did, or say
// that they cannot tell.
TEST_F(CliTest, GluedLastKludgeSplitsAsWrittenThroughListShowAndUndelete) {
    fixture::Base b(Layout::NoNul);
    // Starts from mail(n) and replaces the last kludge and the first text line, the two pieces
    // that touch when no NUL lies between them. The first two kludges and the origin line stay as
    // they are.
    auto with = [](int n, const std::string& last, const std::string& firstLine) {
        fixture::Message m = mail(n);
        m.kludges = {"MSGID: 2:240/" + std::to_string(n) + " 0000abc" + std::to_string(n), "CHRS: CP850 2", last};
        m.text = firstLine + "\r\r--- Test\r * Origin: Irgendwo (2:240/" + std::to_string(n) + ")\r";
        return m;
    };
    const std::string golded = "PID: GoldED+/LNX 1.1.5-b20070503";
    const std::string note = "NOTE: weitergeleitet von Bernd";
    const std::vector<fixture::Message> msgs = {
        with(1, golded, "Hallo Bernd, sch\x94n von dir zu h\x94ren."),
        with(2, note, "Hallo zusammen,"),               // live: the area knows this NOTE
        with(3, note, "Text beginnt hier."),
        with(4, "CODEPAGE: CP850", "Gru\xe1 aus K\x94ln"),  // nobody knows where it ends
    };
    std::vector<std::uint32_t> frames;
    for (const auto& m : msgs) frames.push_back(b.toss(m));
    // Deleting 4, 3 and 1 in that order lists mail 4 as 1, mail 3 as 2 and mail 1 as 3. Mail 2
    // stays live so that its NOTE kludge can be compared with the glued one of mail 3.
    b.remove(4);
    b.remove(3);
    b.remove(1);
    b.save(dir(), "AREA");

    // In listing order, not in mail order: k[0] belongs to mail 4, k[1] to mail 3 and k[2] to mail
    // 1.
    const std::uint32_t k[] = {controlLength(msgs[3], Layout::NoNul), controlLength(msgs[2], Layout::NoNul),
                               controlLength(msgs[0], Layout::NoNul)};
    const jsonr::Value list = runJson({"list", "--json", dir(), "AREA"}, 0);
    ASSERT_EQ(list["count"].u(), 3u);
    EXPECT_EQ(list["messages"][0]["controlLength"].u(), k[0] + std::string("Gru\xe1 aus K\x94ln").size());
    EXPECT_TRUE(list["messages"][0]["split_uncertain"].boolean());
    EXPECT_EQ(list["messages"][1]["controlLength"].u(), k[1]);
    EXPECT_FALSE(list["messages"][1]["split_uncertain"].boolean());
    EXPECT_EQ(list["messages"][2]["controlLength"].u(), k[2]);
    EXPECT_FALSE(list["messages"][2]["split_uncertain"].boolean());

    // The messages come back in the order asked for: element 0 is listed 3, which is mail 1, and
    // element 1 is listed 1, the uncertain mail 4.
    const jsonr::Value show = runJson({"show", "--json", dir(), "AREA", "3", "1"}, 0);
    EXPECT_EQ(show["messages"][0]["kludges"][2].str(), "^A" + golded);
    // rfind with position 0 can match at the start only, so this is a prefix test. It shows that
    // the first text line went to the text and did not stay with the kludge.
    EXPECT_EQ(show["messages"][0]["text"].str().rfind("Hallo Bernd, schön von dir zu hören.\n", 0), 0u);
    EXPECT_FALSE(show["messages"][0]["split_uncertain"].boolean());
    EXPECT_TRUE(show["messages"][1]["split_uncertain"].boolean());

    runJson({"undelete", "--json", dir(), "AREA", "3", "2"}, 0);
    expectCheckOk("AREA");
    const Bytes sqd = testutil::readAll(path("AREA.sqd"));
    // Listed 3 and 2 are mails 1 and 3. Their headers must hold the control length as written,
    // without the text line, while the message length still covers the complete data.
    for (int n : {1, 3}) {
        SCOPED_TRACE("mail " + std::to_string(n));
        const std::uint32_t f = frames[static_cast<std::size_t>(n - 1)];
        const fixture::Message& m = msgs[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(squish::getU32(sqd.data() + f + 20), controlLength(m, Layout::NoNul));  // clen
        EXPECT_EQ(squish::getU32(sqd.data() + f + 16), b.dataArea(m).size());           // msg_length
    }
}

TEST_F(CliTest, AreaWithoutDeletedMailListsNothingAndSaysSo) {
    fixture::Base b;
    b.toss(mail(1));
    b.toss(mail(2));
    b.save(dir(), "QUIET");

    // Finding nothing is no failure: the exit code is 0 and the document is complete with an empty
    // list. The remark goes to standard error, so a reader of the JSON gets nothing else mixed in.
    Result j = run({"list", "--json", dir(), "QUIET"});
    EXPECT_EQ(j.code, 0);
    EXPECT_EQ(j.out, "{\"area\":\"QUIET\",\"count\":0,\"messages\":[],\"damaged\":null}\n");
    EXPECT_EQ(j.err, "QUIET" + kNoDeleted + "\n");

    Result t = run({"list", dir(), "QUIET"});
    EXPECT_EQ(t.code, 0);
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.err, "QUIET" + kNoDeleted + "\n");
}

TEST_F(CliTest, AreaThatCannotBeOpenedExitsThreeWithItsText) {
    FiveWithThreeDeleted f(Layout::WithNul);
    f.base.save(dir(), "AREA");
    const Snapshot before = snapshot("AREA");

    // The block that holds the index picks check and undelete from this list by position, so new
    // commands belong at the end.
    const std::vector<std::vector<std::string>> commands = {
        {"list", "--json"}, {"show"}, {"check"}, {"undelete"}, {"undelete", "--all"}};
    auto argsFor = [&](const std::vector<std::string>& cmd, const std::string& area) {
        std::vector<std::string> a = cmd;
        a.push_back(dir());
        a.push_back(area);
        // show, and undelete without --all, need a position after the area, or they would stop
        // with a usage error before the area is opened. For a plain undelete a[1] is already the
        // directory, which is why the comparison with --all tells the two forms apart.
        if (a[0] == "show" || (a[0] == "undelete" && a[1] != "--all")) a.push_back("1");
        return a;
    };
    for (const auto& cmd : commands) {
        SCOPED_TRACE(cmd[0]);
        Result missing = run(argsFor(cmd, "NOPE"));
        EXPECT_EQ(missing.code, 3);
        EXPECT_EQ(missing.err, "NOPE" + kNotFound + "\n");
        EXPECT_EQ(missing.out, "");
    }
    {
        auto held = hold("AREA.sqd");  // sharing is enforced between processes
        for (const auto& cmd : commands) {
            SCOPED_TRACE(cmd[0]);
            Result locked = run(argsFor(cmd, "AREA"));
            EXPECT_EQ(locked.code, 3);
            EXPECT_EQ(locked.err, "AREA" + kLocked + "\n");
            EXPECT_EQ(locked.out, "");
        }
    }
    {
        // The commands that need the index are refused while only it is held.
        auto held = hold("AREA.sqi");
        // list and show are left out: the requirement here covers commands that need the index,
        // not those that can work from the data file.
        for (const std::vector<std::string>& cmd : {commands[2], commands[3]}) {
            SCOPED_TRACE(cmd[0] + " (index held)");
            Result locked = run(argsFor(cmd, "AREA"));
            EXPECT_EQ(locked.code, 3);
            EXPECT_EQ(locked.err, "AREA" + kLocked + "\n");
        }
    }
    // Read after both holders are gone, since the test needs access to the files itself. One
    // comparison covers all the refused commands above.
    EXPECT_TRUE(snapshot("AREA") == before);
}

TEST_P(CliLayoutTest, CheckPassesSoundBaseAndReportsDamage) {
    struct Damage {
        const char* what;
        std::function<void(FiveWithThreeDeleted&)> apply;
    };
    // Each entry breaks one rule of a base that is otherwise sound. Mails 2 and 4 are live, so
    // frames[3] is the second frame of the message chain and its back link should name frames[1].
    // The free chain ends at frames[0], and linking that to frames[4] closes a ring. The first
    // index record should name frames[1] but gets frames[3]. The last entry claims 1u << 30 bytes,
    // far more than the file has.
    const Damage damages[] = {
        {"num_msg one too high",
         [](FiveWithThreeDeleted& f) { f.base.setBaseField(fixture::kNumMsg, f.base.numMsg() + 1); }},
        {"free frame of type 0",
         [](FiveWithThreeDeleted& f) { f.base.setFrameField(f.frames[2], fixture::kType, 0); }},
        {"broken back link on the message chain",
         [](FiveWithThreeDeleted& f) { f.base.setFrameField(f.frames[3], fixture::kPrev, 0); }},
        {"free chain loops",
         [](FiveWithThreeDeleted& f) { f.base.setFrameField(f.frames[0], fixture::kNext, f.frames[4]); }},
        {"index names the wrong frame",
         [](FiveWithThreeDeleted& f) { squish::putU32(f.base.sqi().data(), f.frames[3]); }},
        {"frame reaches past the end of the file",
         [](FiveWithThreeDeleted& f) { f.base.setFrameField(f.frames[3], fixture::kFrameLength, 1u << 30); }},
    };

    {
        // The undamaged base is checked first. Without it, a check that reports every base as
        // damaged would pass the loop below.
        FiveWithThreeDeleted f(GetParam());
        f.base.save(dir(), "GOOD");
        expectCheckOk("GOOD");
        Result t = run({"check", dir(), "GOOD"});
        EXPECT_EQ(t.code, 0);
        EXPECT_EQ(t.out, "GOOD: Area ist in Ordnung.\n");
    }
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Each round builds its own base, so damage does not add up and a missed kind cannot hide
        // behind an earlier one.
        FiveWithThreeDeleted f(GetParam());
        d.apply(f);
        f.base.save(dir(), "BAD");
        const jsonr::Value v = runJson({"check", "--json", dir(), "BAD"}, 1);
        EXPECT_EQ(v["area"].str(), "BAD");
        EXPECT_FALSE(v["ok"].boolean());
        // Only the presence of a problem is required, since one broken field can be reported in
        // more than one way.
        EXPECT_FALSE(v["problems"].a.empty());
        Result t = run({"check", dir(), "BAD"});
        EXPECT_EQ(t.code, 1);
        EXPECT_EQ(t.out.rfind("BAD: Area ist beschädigt:\n", 0), 0u) << t.out;
    }
}

TEST_P(CliLayoutTest, UndeleteByIndexBringsExactlyThoseMessagesBack) {
    FiveWithThreeDeleted f(GetParam());
    f.base.save(dir(), "AREA");

    // Listed 3 (mail 1), then listed 1 (mail 5), in that order.
    const jsonr::Value v = runJson({"undelete", "--json", dir(), "AREA", "3", "1"}, 0);
    EXPECT_EQ(v.keys(), (std::vector<std::string>{"area", "undeleted", "skipped", "raisedLimit"}));
    EXPECT_EQ(v["area"].str(), "AREA");
    ASSERT_EQ(v["undeleted"].a.size(), 2u);
    // The numbers are positions in the listing, in the order given on the command line, and not
    // message numbers in the area.
    EXPECT_EQ(v["undeleted"][0].u(), 3u);
    EXPECT_EQ(v["undeleted"][1].u(), 1u);
    EXPECT_TRUE(v["skipped"].a.empty());
    EXPECT_FALSE(v["raisedLimit"].boolean());

    expectCheckOk("AREA");
    // The undeleted frames follow the two live ones in the order given.
    const Bytes sqi = testutil::readAll(path("AREA.sqi"));
    // An index record has 12 bytes and begins with the frame offset. The two live messages fill
    // bytes 0 to 23, so the restored ones start at 24 and 36, and four records make 48. The size
    // is checked before anything is read at those offsets.
    ASSERT_GE(sqi.size(), 48u);
    EXPECT_EQ(squish::getU32(sqi.data() + 24), f.frames[0]);
    EXPECT_EQ(squish::getU32(sqi.data() + 36), f.frames[4]);
    // Goes over all five mails, not just the restored ones: the two live ones and the one still
    // deleted must also have kept their data.
    for (int n = 1; n <= 5; ++n) {
        const Bytes written = f.base.dataArea(f.msgs[static_cast<std::size_t>(n - 1)]);
        expectSameMessage(frameData("AREA", f.frames[static_cast<std::size_t>(n - 1)], written.size()),
                          written, "mail " + std::to_string(n));
    }
    // Mail 3 is the one left, now listed first.
    const jsonr::Value left = runJson({"list", "--json", dir(), "AREA"}, 0);
    ASSERT_EQ(left["count"].u(), 1u);
    EXPECT_EQ(left["messages"][0]["frameOffset"].u(), f.frames[2]);
}

TEST_P(CliLayoutTest, UndeleteAllEmptiesTheFreeChain) {
    FiveWithThreeDeleted f(GetParam());
    f.base.save(dir(), "AREA");

    Result r = run({"undelete", "--all", dir(), "AREA"});
    EXPECT_EQ(r.code, 0) << r.err;
    // The numbers are list positions, so "Mail 1" stands for mail(5) here. They run from 1 to 3
    // even though the free chain gets shorter with each restored message.
    EXPECT_EQ(r.out, "AREA: Mail 1 entlöscht\nAREA: Mail 2 entlöscht\nAREA: Mail 3 entlöscht\n");
    expectCheckOk("AREA");
    for (int n = 1; n <= 5; ++n) {
        const Bytes written = f.base.dataArea(f.msgs[static_cast<std::size_t>(n - 1)]);
        expectSameMessage(frameData("AREA", f.frames[static_cast<std::size_t>(n - 1)], written.size()),
                          written, "mail " + std::to_string(n));
    }
    Result after = run({"list", "--json", dir(), "AREA"});
    EXPECT_EQ(after.out, "{\"area\":\"AREA\",\"count\":0,\"messages\":[],\"damaged\":null}\n");

    // Nothing left: --all does nothing and says why.
    Result again = run({"undelete", "--all", "--json", dir(), "AREA"});
    // Running --all again is harmless for scripts: nothing to do counts as success, and the
    // document still has its usual keys.
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.err, "AREA" + kNoDeleted + "\n");
    EXPECT_EQ(again.out, "{\"area\":\"AREA\",\"undeleted\":[],\"skipped\":[],\"raisedLimit\":false}\n");
}

TEST_F(CliTest, UndeleteSkipsWhatIsNoLongerThereAndRefusesWhatIsNot) {
    FiveWithThreeDeleted f(Layout::NoNul);
    f.base.save(dir(), "AREA");

    // The second request for the same message finds its frame gone from
    // the free chain.
    const jsonr::Value v = runJson({"undelete", "--json", dir(), "AREA", "2", "2"}, 1);
    // Both numbers refer to the listing as it was before the first undelete. Were the list counted
    // anew in between, the second 2 would mean mail 1 and would be restored by mistake. One
    // skipped request is enough for exit code 1, although the other one succeeded.
    ASSERT_EQ(v["undeleted"].a.size(), 1u);
    EXPECT_EQ(v["undeleted"][0].u(), 2u);
    ASSERT_EQ(v["skipped"].a.size(), 1u);
    EXPECT_EQ(v["skipped"][0].keys(), (std::vector<std::string>{"index", "reason"}));
    EXPECT_EQ(v["skipped"][0]["index"].u(), 2u);
    EXPECT_FALSE(v["skipped"][0]["reason"].str().empty());
    expectCheckOk("AREA");

    // Positions beyond the list change nothing.
    const Snapshot before = snapshot("AREA");
    // Two deleted messages are left, so 1 exists and 3 does not. The numbers are checked before
    // anything is written: the valid one is not carried out either, and the call ends with the
    // code for usage errors.
    Result r = run({"undelete", dir(), "AREA", "1", "3"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "AREA: keine gelöschte Mail mit der Nummer 3.\n");
    EXPECT_TRUE(snapshot("AREA") == before);
}

TEST_F(CliTest, UndeleteRefusesAreaWithShortIndexAndLeavesItAlone) {
    FiveWithThreeDeleted f(Layout::WithNul);
    // The free chain and the message chain are untouched, so the only contradiction is between the
    // chain and the size of the index. A new record added here would land in the place of the
    // missing one.
    f.base.sqi().resize(12);  // two live messages, one record
    f.base.save(dir(), "AREA");
    const Snapshot before = snapshot("AREA");

    Result r = run({"undelete", "--all", dir(), "AREA"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("AREA: Area wird nicht bearbeitet: ", 0), 0u) << r.err;
    EXPECT_TRUE(snapshot("AREA") == before);
}

TEST_P(CliLayoutTest, FullBaseNeedsRaiseLimit) {
    // max_msg 3 with 3 live messages: full.
    fixture::Base b(GetParam(), 3);
    // The fixture takes a fourth message in spite of the limit of 3, and the delete then brings
    // the live count back to exactly 3. The base is full, with one message waiting in the free
    // chain.
    std::vector<std::uint32_t> frames;
    for (int n = 1; n <= 4; ++n) frames.push_back(b.toss(mail(n)));
    b.remove(2);
    b.save(dir(), "FULL");
    const Snapshot before = snapshot("FULL");

    Result refused = run({"undelete", "--json", dir(), "FULL", "1"});
    // A full base has its own exit code, apart from damage, usage errors and areas that cannot be
    // opened, so a caller can tell when --raise-limit would help.
    EXPECT_EQ(refused.code, 4);
    EXPECT_EQ(refused.out, "{\"area\":\"FULL\",\"undeleted\":[],\"skipped\":[],\"raisedLimit\":false}\n");
    EXPECT_NE(refused.err.find("FULL: "), std::string::npos);
    EXPECT_TRUE(snapshot("FULL") == before);

    const jsonr::Value v = runJson({"undelete", "--json", "--raise-limit", dir(), "FULL", "1"}, 0);
    ASSERT_EQ(v["undeleted"].a.size(), 1u);
    EXPECT_TRUE(v["raisedLimit"].boolean());
    // The limit goes up just as far as needed: three live messages and one restored make 4.
    EXPECT_EQ(squish::getU32(testutil::readAll(path("FULL.sqd")).data() + fixture::kMaxMsg), 4u);
    expectCheckOk("FULL");
}

TEST_P(CliLayoutTest, RaiseLimitChangesNothingOnABaseThatIsNotFull) {
    struct Case {
        const char* what;
        std::uint32_t maxMsg;
    };
    // max_msg 0 means no limit, also with an empty message chain.
    for (const Case& c : {Case{"room left", 10}, Case{"no limit", 0}}) {
        SCOPED_TRACE(c.what);
        // Removing the sole message leaves the base without live mail. A limit of 0 would look
        // full to a plain comparison, because 0 live messages already reach it.
        fixture::Base b(GetParam(), c.maxMsg);
        b.toss(mail(1));
        b.remove(1);
        b.save(dir(), "ROOM");
        const jsonr::Value v = runJson({"undelete", "--json", "--raise-limit", dir(), "ROOM", "1"}, 0);
        EXPECT_FALSE(v["raisedLimit"].boolean());
        // The option permits a higher limit but does not ask for one, so the stored value stays at
        // 10 or 0.
        EXPECT_EQ(squish::getU32(testutil::readAll(path("ROOM.sqd")).data() + fixture::kMaxMsg), c.maxMsg);
        expectCheckOk("ROOM");
    }
}

TEST_P(CliLayoutTest, PackDropsDeletedMailAndKeepsLiveMessagesWhole) {
    FiveWithThreeDeleted f(GetParam());
    f.base.save(dir(), "AREA");

    Result r = run({"pack", "--json", dir(), "AREA"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "{\"areas\":[{\"area\":\"AREA\",\"packed\":true}]}\n");
    expectCheckOk("AREA");
    Result list = run({"list", "--json", dir(), "AREA"});
    EXPECT_EQ(list.out, "{\"area\":\"AREA\",\"count\":0,\"messages\":[],\"damaged\":null}\n");

    // Mails 2 and 4 back to back from offset 256, each exactly as written.
    const Bytes sqd = testutil::readAll(path("AREA.sqd"));
    // The base header takes the first 256 bytes. From there each step is 28 bytes of frame header
    // plus the data, so any gap between the frames would put the next header in the wrong place.
    std::size_t at = 256;
    for (int n : {2, 4}) {
        const Bytes written = f.base.dataArea(f.msgs[static_cast<std::size_t>(n - 1)]);
        ASSERT_LE(at + 28 + written.size(), sqd.size());
        const squish::SQHDR h = squish::SQHDR::decode(sqd.data() + at);
        EXPECT_EQ(h.msg_length, written.size());
        expectSameMessage(Bytes(sqd.begin() + static_cast<std::ptrdiff_t>(at + 28), sqd.end()), written,
                          "mail " + std::to_string(n));
        at += 28 + written.size();
    }
    // Nothing may follow the last live message: the file ends exactly where its data ends, which
    // shows that the space of the deleted mails is gone.
    EXPECT_EQ(sqd.size(), at);
}

TEST_F(CliTest, PackAllPacksEveryAreaAndReportsTheOnesItCannot) {
    FiveWithThreeDeleted one(Layout::WithNul), lost(Layout::NoNul);
    one.base.save(dir(), "ONE");
    fixture::Base two(Layout::NoNul);
    two.toss(mail(1));
    two.save(dir(), "TWO");
    lost.base.save(dir(), "LOST");
    // Packing needs the index, so this area fails while the other two can still be packed. It
    // shows that one failure does not stop the run.
    std::filesystem::remove(path("LOST.sqi"));

    const jsonr::Value v = runJson({"pack", "--all", "--json", dir()}, 1);
    // Sets are used because the order in which the areas are reported is not part of the
    // requirement.
    std::set<std::string> packed, refused;
    for (const jsonr::Value& a : v["areas"].a)
        (a["packed"].boolean() ? packed : refused).insert(a["area"].str());
    EXPECT_EQ(packed, (std::set<std::string>{"ONE", "TWO"}));
    EXPECT_EQ(refused, (std::set<std::string>{"LOST"}));
    expectCheckOk("ONE");
    expectCheckOk("TWO");

    Result r = run({"pack", "--all", dir()});
    EXPECT_EQ(r.code, 1);
    // Searched for and not compared as a whole, because the reason for the single area stands on
    // standard error as well.
    EXPECT_NE(r.err.find(kPackFailed + "\n"), std::string::npos) << r.err;
}

TEST_F(CliTest, PackOfAnAreaInUseChangesNoFile) {
    FiveWithThreeDeleted f(Layout::WithNul);
    f.base.save(dir(), "AREA");
    const Snapshot before = snapshot("AREA");
    {
        auto held = hold("AREA.sqd");
        // The document names the area with "packed" false, so a script finds the failure there as
        // well as in the exit code 1.
        const jsonr::Value v = runJson({"pack", "--json", dir(), "AREA"}, 1);
        ASSERT_EQ(v["areas"].a.size(), 1u);
        EXPECT_FALSE(v["areas"][0]["packed"].boolean());
    }
    EXPECT_TRUE(snapshot("AREA") == before);
    // A refused pack must leave no extra file beside the area either.
    EXPECT_FALSE(std::filesystem::exists(path("AREA.sqb")));
}

// Writing commands refuse a base that is not sound, say what is wrong where,
// and change no byte.
TEST_F(CliTest, WritingCommandsRefuseADamagedBaseAndSayWhere) {
    FiveWithThreeDeleted f(Layout::NoNul);
    // Both header fields are set to 1, so they agree with each other and only the count along the
    // chain contradicts them. The expected text below names that single problem.
    f.base.setBaseField(fixture::kNumMsg, 1);  // two live messages on the chain
    f.base.setBaseField(fixture::kHighMsg, 1);
    f.base.save(dir(), "AREA");
    const Snapshot before = snapshot("AREA");
    const std::string problem =
        "the area is damaged: base header at 0x0: num_msg is 1 but the message chain holds 2 frames";

    Result u = run({"undelete", "--all", dir(), "AREA"});
    EXPECT_EQ(u.code, 1);
    EXPECT_EQ(u.err, "AREA: Area wird nicht bearbeitet: " + problem + "\n");
    Result p = run({"pack", dir(), "AREA"});
    EXPECT_EQ(p.code, 1);
    EXPECT_EQ(p.err, "AREA: nicht gepackt: " + problem + "\n" + kPackFailed + "\n");
    Result c = run({"check", dir(), "AREA"});
    EXPECT_EQ(c.code, 1);
    // check reports the finding without the introduction that the writing commands put in front,
    // so that part is cut off before the search.
    EXPECT_NE(c.out.find(problem.substr(std::string("the area is damaged: ").size())), std::string::npos) << c.out;
    EXPECT_TRUE(snapshot("AREA") == before);
    EXPECT_FALSE(std::filesystem::exists(path("AREA.sqb")));
}

// Only a held lock reads as locked; anything else names its real cause.
// pack --all reports every "*.sqd" it cannot pack, special files too.
TEST_F(CliTest, FailuresNameTheirCauseAndPackAllReportsSpecialFiles) {
    FiveWithThreeDeleted f(Layout::WithNul);
    f.base.save(dir(), "GOOD");
    // A directory that looks like a data file and has an index beside it. Opening it fails for a
    // reason that has nothing to do with locks, which the message has to show.
    std::filesystem::create_directory(path("DIR.sqd"));
    testutil::writeAll(path("DIR.sqi"), {});
    // A plain open of a FIFO for reading waits until a writer comes. There is none here, so a
    // program that did this would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(path("PIPE.sqd").c_str(), 0644), 0);
    testutil::writeAll(path("PIPE.sqi"), {});

    Result d = run({"list", dir(), "DIR"});
    EXPECT_EQ(d.code, 3);
    EXPECT_EQ(d.err, "DIR: Fehler beim Öffnen der Area. \nFunktion wurde abgebrochen.\n"
                     "Ursache: Is a directory\n");
    Result fifo = run({"check", dir(), "PIPE"});
    EXPECT_EQ(fifo.code, 3);
    EXPECT_NE(fifo.err.find("Ursache: is a FIFO, not a regular file"), std::string::npos) << fifo.err;

    const jsonr::Value v = runJson({"pack", "--all", "--json", dir()}, 1);
    std::map<std::string, bool> packed;
    for (const jsonr::Value& a : v["areas"].a) packed[a["area"].str()] = a["packed"].boolean();
    // The two special files are reported and not passed over in silence, and the sound area
    // between them in the alphabet is packed all the same.
    EXPECT_EQ(packed, (std::map<std::string, bool>{{"DIR", false}, {"GOOD", true}, {"PIPE", false}}));
    Result all = run({"pack", "--all", dir()});
    EXPECT_EQ(all.code, 1);
    EXPECT_NE(all.err.find("DIR: nicht gepackt: cannot open " + path("DIR.sqd") + ": Is a directory\n"),
              std::string::npos) << all.err;
    EXPECT_NE(all.err.find("PIPE: nicht gepackt: cannot open " + path("PIPE.sqd") +
                           ": is a FIFO, not a regular file\n"),
              std::string::npos) << all.err;

    // Held by the mail software: the text every command gives.
    testutil::MailSoftwareLock lock(path("GOOD.sqd"));
    // If the lock could not be had, the pack would succeed and the failure would point to the
    // wrong place, so this is settled first.
    ASSERT_TRUE(lock.locked());
    Result held = run({"pack", dir(), "GOOD"});
    // pack reports a locked area with 1 and its summary line, while list, show, check and undelete
    // exit with 3 for the same cause.
    EXPECT_EQ(held.code, 1);
    EXPECT_EQ(held.err, "GOOD" + kLocked + "\n" + kPackFailed + "\n");
}

// Names from the directory never send control characters to the terminal,
// neither in the output nor in error messages.
TEST_F(CliTest, ControlCharactersInNamesAreEscaped) {
    const std::string esc = "esc\x1b[31mred";
    FiveWithThreeDeleted f(Layout::NoNul);
    f.base.save(dir(), esc);
    std::filesystem::create_directory(path("nl\nx\x07.sqd"));

    Result areas = run({"areas", dir()});
    EXPECT_EQ(areas.out.find('\x1b'), std::string::npos) << areas.out;
    // Caret notation shows a control character as ^ and the character 64 places higher: 0x1b
    // becomes ^[ , 0x0a ^J and 0x07 ^G. The second bracket is the ordinary one that followed the
    // escape in the name.
    EXPECT_NE(areas.out.find("esc^[[31mred: 3 "), std::string::npos) << areas.out;
    Result pack = run({"pack", "--all", dir()});
    EXPECT_EQ(pack.code, 1);
    // Both streams are searched, because one name is packed and goes to standard output while the
    // other fails and goes to standard error.
    for (const std::string* text : {&pack.out, &pack.err}) {
        EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
        EXPECT_EQ(text->find('\x07'), std::string::npos) << *text;
    }
    EXPECT_NE(pack.out.find("esc^[[31mred: gepackt"), std::string::npos) << pack.out;
    EXPECT_NE(pack.err.find("nl^Jx^G: nicht gepackt: cannot open " + dir() + "/nl^Jx^G.sqd: Is a directory"),
              std::string::npos) << pack.err;
    // The name comes from the command line here and matches no file, so the escaping has to cover
    // echoed arguments as well as directory entries.
    Result missing = run({"list", dir(), "no\x1bpe"});
    EXPECT_EQ(missing.err, "no^[pe" + kNotFound + "\n");
}

TEST_F(CliTest, UsageErrorsExitTwoAndTouchNothing) {
    FiveWithThreeDeleted f(Layout::WithNul);
    f.base.save(dir(), "AREA");
    const Snapshot before = snapshot("AREA");
    const std::string d = dir();
    // Covers a missing or unknown command, arguments too few or too many, options that belong to
    // another command, and positions that are no valid number. Positions start at 1, so 0 is
    // refused, and 99999999999 does not fit in 32 bits. --all excludes explicit positions for
    // undelete and an area name for pack.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate", d},
        {"list"},
        {"list", d},
        {"list", d, "AREA", "extra"},
        {"list", "--frob", d, "AREA"},
        {"list", "--all", d, "AREA"},
        {"check", "--raise-limit", d, "AREA"},
        {"areas"},
        {"show", d, "AREA"},
        {"show", d, "AREA", "0"},
        {"show", d, "AREA", "x1"},
        {"show", d, "AREA", "-1"},
        {"show", d, "AREA", "99999999999"},
        {"undelete", d, "AREA"},
        {"undelete", "--all", d, "AREA", "1"},
        {"pack", d},
        {"pack", "--all", d, "AREA"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) joined += a + " ";
        SCOPED_TRACE(joined);
        Result r = run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        // The prefix tells a usage error from messages about an area, which begin with the area's
        // name.
        EXPECT_EQ(r.err.rfind("tavrin-cli: ", 0), 0u) << r.err;
    }
    EXPECT_TRUE(snapshot("AREA") == before);

    // Help that was asked for is a success and goes to standard output, unlike the usage errors
    // above.
    Result help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("tavrin-cli undelete [--json] [--raise-limit] DIR AREA (INDEX... | --all)"),
              std::string::npos);
}

TEST_F(CliTest, AreaNamesThatLeaveTheDirectoryAreRejected) {
    // A base beside the echomail directory, reachable as "../outer".
    FiveWithThreeDeleted outside(Layout::WithNul);
    outside.base.save(tmp.path(), "outer");
    const Bytes sqdBefore = testutil::readAll(tmp.file("outer.sqd"));

    // "../outer" leads to a base that exists, so exit code 2 proves that the name itself is
    // refused and not that a file was missing, which would be 3. The other names cover the
    // directory entries for itself and its parent, a path with a separator, and no name at all.
    for (const std::string area : {"../outer", "..", ".", "sub/outer", ""}) {
        for (const std::vector<std::string>& cmd :
             {std::vector<std::string>{"list", dir(), area}, {"check", dir(), area},
              {"show", dir(), area, "1"}, {"undelete", dir(), area, "1"}, {"pack", dir(), area}}) {
            SCOPED_TRACE(cmd[0] + " '" + area + "'");
            Result r = run(cmd);
            EXPECT_EQ(r.code, 2);
            EXPECT_EQ(r.out, "");
        }
    }
    // The base outside must keep its bytes, and pack must not have put a file beside it.
    EXPECT_EQ(testutil::readAll(tmp.file("outer.sqd")), sqdBefore);
    EXPECT_FALSE(std::filesystem::exists(tmp.file("outer.sqb")));
}

TEST_F(CliTest, AreasReportsEachAreaOfTheDirectory) {
    FiveWithThreeDeleted deleted(Layout::NoNul);
    deleted.base.save(dir(), "MIXED");
    // Names as a case-insensitive file system may hold them.
    std::filesystem::rename(path("MIXED.sqd"), path("Mixed.SQD"));
    // The two files of the area now differ from each other in case, so the index is found only by
    // a comparison that ignores it. The reported name follows the data file, as the row "Mixed"
    // below shows.
    std::filesystem::rename(path("MIXED.sqi"), path("mixed.SQI"));
    fixture::Base quiet;
    quiet.toss(mail(1));
    quiet.save(dir(), "QUIET");
    deleted.base.save(dir(), "NOINDEX");
    std::filesystem::remove(path("NOINDEX.sqi"));
    deleted.base.save(dir(), "HELD");

    jsonr::Value v;
    {
        auto held = hold("HELD.sqd");
        // The lock covers this one call and the parsed document outlives it. The held area makes
        // the exit code 1, but all four areas are still listed.
        v = runJson({"areas", "--json", dir()}, 1);
    }
    EXPECT_EQ(v["dir"].str(), dir());
    // A flat copy of one report entry. A missing count becomes -1, which keeps "unknown" apart
    // from a true 0, and a missing error becomes an empty text.
    struct Row {
        bool index, freeChain;
        long deleted;  // -1: null
        std::string error;
    };
    std::map<std::string, Row> rows;
    for (const jsonr::Value& a : v["areas"].a) {
        EXPECT_EQ(a.keys(), (std::vector<std::string>{"name", "index", "freeChain", "deleted", "error"}));
        rows[a["name"].str()] = Row{a["index"].boolean(), a["freeChain"].boolean(),
                                    a["deleted"].isNull() ? -1 : static_cast<long>(a["deleted"].u()),
                                    a["error"].isNull() ? "" : a["error"].str()};
    }
    // The lookups below use operator[], which makes a zeroed row for an absent name, and such a
    // row would meet what is expected of QUIET. The count is therefore checked first, and the test
    // ends if it is wrong.
    ASSERT_EQ(rows.size(), 4u);
    const Row& mixed = rows["Mixed"];
    EXPECT_TRUE(mixed.index);
    EXPECT_TRUE(mixed.freeChain);
    EXPECT_EQ(mixed.deleted, 3);
    EXPECT_EQ(mixed.error, "");
    EXPECT_FALSE(rows["QUIET"].freeChain);
    EXPECT_EQ(rows["QUIET"].deleted, 0);
    // The missing index is reported, yet the deleted mails are still counted, because the free
    // chain lies in the data file.
    EXPECT_FALSE(rows["NOINDEX"].index);
    EXPECT_EQ(rows["NOINDEX"].deleted, 3);
    // The count is null and not 0 for an area that could not be read: no claim is made about its
    // deleted mail.
    EXPECT_EQ(rows["HELD"].deleted, -1);
    EXPECT_EQ(rows["HELD"].error, "HELD" + kLocked);

    // The area is reached by its name in any letter case.
    const jsonr::Value list = runJson({"list", "--json", dir(), "mixed"}, 0);
    EXPECT_EQ(list["count"].u(), 3u);
}

TEST_P(CliLayoutTest, ShowRendersAsThePreview) {
    fixture::Base b(GetParam());
    // Has no kludges, no origin line and no time of arrival, to show how the preview treats
    // missing parts.
    fixture::Message plain;
    plain.from = "Hans";
    plain.to = "Alle";
    plain.subject = "Ohne Kludges";
    plain.date = fixture::dosDate(2001, 12, 31);
    plain.time = fixture::dosTime(23, 59, 58);
    plain.arrDate = fixture::dosDate(2002, 1, 1);
    plain.text = "Nur Text\r";
    const std::uint32_t f1 = b.toss(mail(7));
    b.toss(plain);
    // The first delete makes the second message number 1, so the same call removes both. The
    // listing then has mail 7 at position 1 and the plain one at 2.
    b.remove(1);
    b.remove(1);
    b.save(dir(), "AREA");
    (void)f1;

    // The name column is 36 characters wide and the address column 22. "Jürgen Möller" has 13
    // characters, so 23 spaces follow, although it takes 15 bytes in UTF-8: the padding must count
    // characters. "Hans" gets 32, and "2:240/7" gets 15 to fill its own column.
    const std::string pad23(23, ' ');
    Result r = run({"show", dir(), "AREA", "1", "2"});
    ASSERT_EQ(r.code, 0) << r.err;
    // An unknown address shows as a question mark. The rule of 60 dashes follows the kludges, so a
    // mail without any has just the blank line before its text. Another blank line separates the
    // two mails.
    const std::string expected =
        "#1\n"
        "Von:   Jürgen Möller" + pad23 + " 2:240/7" + std::string(15, ' ') + " 05 Mar 1999 14:03:08\n"
        "An:    Sysop 7" + std::string(29, ' ') + " " + std::string(22, ' ') + " 06 Mar 1999 08:00:00\n"
        "Thema: Prüfung 7\n"
        "^AMSGID: 2:240/7 0000abc7\n"
        "^ACHRS: CP850 2\n"
        "^ATZUTC: 0100\n" +
        std::string(60, '-') + "\n"
        "\n"
        "Grüße\n"
        "\n"
        "--- Test\n"
        " * Origin: Irgendwo (2:240/7)\n"
        "\n"
        "#2\n"
        "Von:   Hans" + std::string(32, ' ') + " ?" + std::string(21, ' ') + " 31 Dec 2001 23:59:58\n"
        "An:    Alle" + std::string(32, ' ') + " " + std::string(22, ' ') + " 01 Jan 2002 00:00:00\n"
        "Thema: Ohne Kludges\n"
        "\n"
        "Nur Text\n";
    EXPECT_EQ(r.out, expected);

    const jsonr::Value v = runJson({"show", "--json", dir(), "AREA", "1"}, 0);
    const jsonr::Value& m = v["messages"][0];
    EXPECT_EQ(m["index"].u(), 1u);
    EXPECT_EQ(m["from"].str(), "Jürgen Möller");
    EXPECT_EQ(m["subject"].str(), "Prüfung 7");
    EXPECT_EQ(m["dateWritten"].str(), "05 Mar 1999 14:03:08");
    EXPECT_EQ(m["dateArrived"].str(), "06 Mar 1999 08:00:00");
    EXPECT_EQ(m["address"].str(), "2:240/7");
    EXPECT_EQ(m["charset"].str(), "CP850");
    ASSERT_EQ(m["kludges"].a.size(), 3u);
    EXPECT_EQ(m["kludges"][0].str(), "^AMSGID: 2:240/7 0000abc7");
    EXPECT_EQ(m["kludges"][2].str(), "^ATZUTC: 0100");
    // The carriage returns stored in the base come out as line feeds, and the umlauts as UTF-8.
    EXPECT_EQ(m["text"].str(), "Grüße\n\n--- Test\n * Origin: Irgendwo (2:240/7)\n");

    Result beyond = run({"show", dir(), "AREA", "3"});
    EXPECT_EQ(beyond.code, 2);
    EXPECT_EQ(beyond.err, "AREA: keine gelöschte Mail mit der Nummer 3.\n");
}

TEST_P(CliLayoutTest, DamagedFreeChainsAreListedAndShownWithinTheFile) {
    struct Damage {
        const char* what;
        std::function<void(fixture::Base&, std::uint32_t last)> apply;
        bool chainBroken;  // the walk stops at a bad link of the last frame
    };
    const Damage damages[] = {
        {"last free frame claims a gigabyte",
         [](fixture::Base& b, std::uint32_t last) { b.setFrameField(last, fixture::kFrameLength, 1u << 30); },
         false},
        {"free chain loops back to its head",
         [](fixture::Base& b, std::uint32_t last) {
             b.setFrameField(last, fixture::kNext, b.baseField(fixture::kFreeFrame));
         },
         true},
        {"free chain links past the end of the file",
         [](fixture::Base& b, std::uint32_t last) { b.setFrameField(last, fixture::kNext, 0x7FFFFFF0u); },
         true},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        fixture::Base b(GetParam());
        b.toss(mail(1));
        b.toss(mail(2));
        const std::uint32_t last = b.toss(mail(3));  // the frame at the end of the file
        // After the first delete mail 3 has number 2. The chain is then mail 1 followed by mail 3,
        // so the frame changed below is both the end of the chain and the end of the file.
        b.remove(1);
        b.remove(2);  // mail 3
        d.apply(b, last);
        b.save(dir(), "DAMAGED");

        // A listing cut short says so, in the document and on standard error.
        const jsonr::Value v = runJson({"list", "--json", dir(), "DAMAGED"}, d.chainBroken ? 1 : 0);
        const std::string incomplete =
            std::string("DAMAGED") + resources::FindString(ids::STR_LIST_INCOMPLETE) + "\n";
        if (d.chainBroken) {
            // The reported offset is that of the frame holding the bad link, not the place the
            // link points to.
            EXPECT_EQ(v["damaged"]["offset"].u(), last);
            EXPECT_NE(v["damaged"]["problem"].str(), "");
            const Result t = run({"list", dir(), "DAMAGED"});
            EXPECT_EQ(t.code, 1);
            // Compared as a prefix, because details may follow the general sentence.
            EXPECT_EQ(t.err.substr(0, incomplete.size()), incomplete);
        } else {
            // An overlong frame length does not stop the walk, so the list counts as complete and
            // exits with 0. The length used for reading still has to be cut, which the loop below
            // checks.
            EXPECT_TRUE(v["damaged"].isNull());
        }
        // Both deleted mails are still reached, and nothing beyond them.
        ASSERT_EQ(v["count"].u(), 2u);
        // Header and used data together must end inside the file. For the frame that claims a
        // gigabyte this holds only if the used length was limited to what is really there.
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_LE(v["messages"][i]["frameOffset"].u() + 28 + v["messages"][i]["usedLength"].u(),
                      testutil::readAll(path("DAMAGED.sqd")).size());
        // Both mails come before the break in the chain, so show succeeds for them even where list
        // exits with 1.
        Result r = run({"show", dir(), "DAMAGED", "1", "2"});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.out.find("Grüße"), std::string::npos);
    }
}

TEST_F(CliTest, TextsAreDecodedFromTheirCharsetAndEscaped) {
    fixture::Base b(Layout::NoNul);
    fixture::Message ru = mail(1);
    ru.from = "\x84\xAC\xA8\xE2\xE0\xA8\xA9";   // Дмитрий in CP866
    ru.subject = "\x8F\xE0\xA8\xA2\xA5\xE2";    // Привет
    ru.kludges = {"MSGID: 2:5020/1 12345678", "CHRS: CP866 2", "TZUTC: 0300"};
    fixture::Message odd = mail(2);
    odd.from = "Say \"hi\" \\o/";
    // Mixes control characters with the byte 0xff, which cannot occur in valid UTF-8. Since the
    // CHRS kludge declares UTF-8, that byte cannot be decoded and has to be replaced.
    odd.subject = "bell\x07 tab\t esc\x1b[2J bad\xff";
    odd.kludges = {"MSGID: 2:240/2 0000abc2", "CHRS: UTF-8 4", "TZUTC: 0100"};
    // A line feed in a field would make a row of its own on the terminal,
    // one that reads like another mail.
    fixture::Message forged = mail(3);
    forged.from = "two\nlines";
    forged.subject = "real\n    9  01 Jan 1999 00:00:00  Fake";
    b.toss(ru);
    b.toss(odd);
    b.toss(forged);
    // Each delete moves the next message to number 1, so the three calls remove them in the order
    // tossed and the listing keeps that order.
    b.remove(1);
    b.remove(1);
    b.remove(1);
    b.save(dir(), "MIX");

    const jsonr::Value v = runJson({"list", "--json", dir(), "MIX"}, 0);
    ASSERT_EQ(v["count"].u(), 3u);
    EXPECT_EQ(v["messages"][0]["from"].str(), "Дмитрий");
    EXPECT_EQ(v["messages"][0]["subject"].str(), "Привет");
    EXPECT_EQ(v["messages"][1]["from"].str(), "Say \"hi\" \\o/");
    // JSON carries the control characters unchanged once its own escapes are read. Only the
    // invalid byte differs: it becomes U+FFFD, the three bytes EF BF BD.
    EXPECT_EQ(v["messages"][1]["subject"].str(), "bell\x07 tab\t esc\x1b[2J bad\xEF\xBF\xBD");

    // On a terminal, control characters show in caret notation.
    Result t = run({"list", dir(), "MIX"});
    EXPECT_EQ(t.code, 0);
    EXPECT_TRUE(squish::IsValidUtf8(t.out));
    EXPECT_EQ(t.out.find('\x1b'), std::string::npos);
    // The tab stays a tab in the table, while bell and escape are written in caret notation.
    EXPECT_NE(t.out.find("bell^G tab\t esc^[[2J bad\xEF\xBF\xBD"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("Дмитрий"), std::string::npos);
    EXPECT_NE(t.out.find("two^Jlines"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("real^J    9  01 Jan"), std::string::npos) << t.out;
    // The title, the heading and one row per mail.
    EXPECT_EQ(std::count(t.out.begin(), t.out.end(), '\n'), 5) << t.out;
    // In the shown mail every header field keeps its line.
    Result shown = run({"show", dir(), "MIX", "3"});
    // With the line feeds in caret form, a subject cannot end its header line and pass the rest
    // off as another part of the mail.
    EXPECT_EQ(shown.code, 0) << shown.err;
    EXPECT_NE(shown.out.find("two^Jlines"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("real^J    9  01 Jan"), std::string::npos) << shown.out;
}

}  // namespace

// A long listing is written in blocks made on two threads: it comes out
// whole, each mail once, in the order of the free chain.
TEST_F(CliTest, LongListingComesOutWholeInChainOrder) {
    fixture::Base b(Layout::NoNul);
    // The fixed seed gives the same draws on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    std::vector<fixture::Message> pool;
    // 64 different messages are made once and tossed in turn, which is cheaper than making 36,000.
    // Even ones declare CP850 and odd ones CP866, so neighbouring rows need different conversions.
    for (int i = 0; i < 64; ++i) pool.push_back(fixture::sampleMessage(rng, i, i % 2 ? "CP866 2" : "CP850 2"));
    for (int i = 0; i < 36000; ++i) b.toss(pool[static_cast<std::size_t>(i) % pool.size()]);
    // 34,000 deleted, each among the last few hundred messages (a delete
    // moves the index records behind it), so the chain jumps about.
    std::vector<std::uint32_t> chain;
    for (int k = 0; k < 34000; ++k) {
        // Picks one of the last 300 messages: with 36,000 present, a number from 35,701 to 36,000.
        // The minimum keeps the number at 1 or more should the base hold fewer than 300, though
        // 2,000 messages remain at the end here.
        const std::uint32_t n = b.numMsg() - static_cast<std::uint32_t>(rng() % std::min<std::uint32_t>(300, b.numMsg()));
        // The offset has to be read before the delete, since afterwards another message has the
        // number n. The vector thereby records the free chain in the order the listing must
        // follow.
        chain.push_back(b.indexOffset(n));
        b.remove(n);
    }
    b.save(dir(), "LONG");

    const Result r = run({"list", "--json", dir(), "LONG"});
    ASSERT_EQ(r.code, 0) << r.err;
    const jsonr::Value v = jsonr::parse(r.out);
    // Both sizes are checked before the loop, which uses the positions of chain to index the
    // messages.
    ASSERT_EQ(v["count"].u(), chain.size());
    ASSERT_EQ(v["messages"].a.size(), chain.size());
    // The index shows that the blocks were joined in order, and the offset that each row holds the
    // right message. A lost, doubled or swapped block fails at its first row, whose position is
    // printed.
    for (std::size_t i = 0; i < chain.size(); ++i) {
        ASSERT_EQ(v["messages"][i]["index"].u(), i + 1);
        ASSERT_EQ(v["messages"][i]["frameOffset"].u(), chain[i]) << i;
    }

    // Where no second thread can be had (its stack does not fit the address
    // space), the listing is made on one, the same.  Not under the
    // sanitizers: they reserve more address space than the limit leaves.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const Result one = testutil::RunProgram(
        "/bin/sh", {"-c", "ulimit -v 1000000 && ulimit -s 2000000 && exec \"$0\" list --json \"$1\" LONG",
                    TAVRIN_CLI, dir()},
        tmp.path());
    // The limits are in units of 1024 bytes: about 1 GB of address space but a stack size of 2 GB,
    // which glibc also uses for new threads by default, so no second stack can be mapped. The
    // shell receives the program and the directory as $0 and $1, so neither path needs quoting
    // inside the script. Equal output shows that the number of threads does not affect the result.
    EXPECT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(one.out, r.out);
#endif

    // The table is written in pieces as well: every row once, in order,
    // with the sender the JSON gave.
    const Result table = run({"list", dir(), "LONG"});
    ASSERT_EQ(table.code, 0) << table.err;
    std::istringstream rows(table.out);
    std::string row;
    ASSERT_TRUE(std::getline(rows, row));  // the title
    ASSERT_TRUE(std::getline(rows, row));  // the heading
    std::size_t n = 0;
    while (std::getline(rows, row)) {
        ++n;
        // Reads the first number of the row. If there is none, index stays or becomes 0 and
        // differs from n, which starts at 1, so a torn row fails as well.
        std::istringstream cells(row);
        std::size_t index = 0;
        cells >> index;
        ASSERT_EQ(index, n) << row;
        // The spaces around the sender tie the match to a whole cell, so a name that was cut short
        // or runs into its neighbour is not accepted.
        ASSERT_NE(row.find("  " + v["messages"][n - 1]["from"].str() + " "), std::string::npos) << row;
    }
    // The loop checks the rows that are present, and this catches a table that ends too early.
    EXPECT_EQ(n, chain.size());
}
