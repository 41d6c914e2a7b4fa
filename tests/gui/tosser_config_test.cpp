// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program with the areas of the tosser's configuration: the
// choice in the configuration dialog and the profile, tags in the area box,
// every job on the tag's own base, and the tosser's lock file.
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <filesystem>
#include <fstream>

#include "app/tosser_areas.h"
#include "harness.h"
#include "squish/catalogue.h"
#include "tests/support/fixture.h"

using namespace gui;

namespace {

// The number fills the last place of the MSGID serial, so n stays a single digit here: 3 gives
// 00000003, while 10 would make it nine digits long.
fixture::Message Mail(int n) {
    fixture::Message m;
    m.from = "Absender " + std::to_string(n);
    m.to = "Sysop";
    m.subject = "Thema " + std::to_string(n);
    m.date = fixture::dosDate(2001, 2, 3);
    m.kludges = {"MSGID: 2:240/1 0000000" + std::to_string(n)};
    m.text = "Text " + std::to_string(n) + "\r";
    return m;
}

// Four messages, the 2nd and 4th deleted.
void SaveBase(const std::string& dir, const std::string& name) {
    fixture::Base b(fixture::Layout::NoNul);
    for (int n = 1; n <= 4; ++n) b.toss(Mail(n));
    // A removal counts positions among the messages still live, so the 4th has to go first. With
    // the 2nd gone, message 4 would sit at position 3 and remove(4) would miss it. The order also
    // decides the list: row 0 shows message 4, row 1 message 2.
    b.remove(4);
    b.remove(2);
    std::filesystem::create_directories(dir);
    b.save(dir, name);
}

// Two Squish bases in separate directories, a configuration that names them by tag, and the path
// of a lock file that a test creates when it wants the tosser to seem at work.
class TosserConfig : public Harness {
protected:
    void SetUp() override {
        Harness::SetUp();
        first = mail.path() + "/first";
        second = mail.path() + "/second";
        SaveBase(first, "ru.fidonet.today");
        // Saved in capitals while the configuration below spells it 5f3a1b2c, so the area is found
        // only if the file name is matched without regard to case.
        SaveBase(second, "5F3A1B2C");
        config = mail.path() + "/config";
        lock = mail.path() + "/hpt.lock";
        // The stream is a temporary, closed at the end of this statement, so the text is complete
        // on disk before a program starts. The Jam area is there to be left out of the area box.
        std::ofstream(config) << "LockFile " << lock << "\n"
                              << "EchoAreaDefaults -b Squish\n"
                              << "EchoArea RU.FIDONET.TODAY " << first << "/ru.fidonet.today -d \"Fido heute\"\n"
                              << "EchoArea LINUX.GER " << second << "/5f3a1b2c -dosfile -d \"Linux\"\n"
                              << "EchoArea JAM.AREA " << first << "/jam -b Jam\n";
        // The echomail directory holds nothing: every area comes from the configuration.
        writeSettings(mail.path() + "/empty/");
    }
    // Goes straight into the profile, past the dialog, so the tests call it before start().
    void useConfig(bool use) {
        platform::ui::WriteProfileData(Str(ids::STR_TITLE), Str(ids::STR_KEY_TOSSER),
                                       EncodeTosserSettings({use, config}));
    }
    // A failed assertion leaves just this helper; the calling test goes on with the area chosen
    // before.
    void choose(const QString& tag) {
        const auto found = combo().list()->findItems(tag, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        combo().list()->setCurrentItem(found[0]);
    }
    std::string first, second, config, lock;
};

}  // namespace

TEST_F(TosserConfig, AreaBoxShowsTagsWithTheirDescriptions) {
    useConfig(true);
    start();
    EXPECT_EQ(comboItems(), (QStringList{"RU.FIDONET.TODAY", "LINUX.GER"}));
    EXPECT_EQ(combo().list()->item(0)->toolTip(), "Fido heute");
    EXPECT_EQ(combo().list()->item(1)->toolTip(), "Linux");
    EXPECT_TRUE(enabled(ids::PB_SHOW_DELETED));
    EXPECT_EQ(app().noAreas, 0);
}

TEST_F(TosserConfig, ListUndeleteAndPackWorkOnTheTagsBase) {
    useConfig(true);
    start();
    choose("LINUX.GER");
    command(ids::PB_SHOW_DELETED);
    ASSERT_EQ(cnr().recordCount(), 2u);
    EXPECT_EQ(app().listView->listedSqd, second + "/5F3A1B2C.sqd");

    // The tosser runs: nothing is changed, the area is reported as locked.
    std::ofstream(lock) << ::getpid() << "\n";
    // The lock holds the test's own process id, which belongs to a running process throughout. The
    // bytes taken here show later that neither refused job wrote to the base.
    const auto sqd = testutil::readAll(second + "/5F3A1B2C.sqd");
    const auto sqi = testutil::readAll(second + "/5F3A1B2C.sqi");
    cnr().selectRow(cnr().sourceRow(0), true);
    events.clear();
    command(ids::PB_UNDELETE);
    // The message follows the area name, hence the comparison of the end alone; other boxes may
    // come as well.
    bool lockedShown = false;
    for (const Event& e : boxes()) lockedShown |= e.text.endsWith(Str(ids::STR_AREA_LOCKED));
    EXPECT_TRUE(lockedShown);
    EXPECT_EQ(testutil::readAll(second + "/5F3A1B2C.sqd"), sqd);
    EXPECT_EQ(testutil::readAll(second + "/5F3A1B2C.sqi"), sqi);

    // The pack question is answered with yes, so an unchanged base is due to the lock and not to a
    // declined question.
    answers = {platform::ui::MBID_YES};
    command(ids::PB_PACK_AREA);
    EXPECT_EQ(testutil::readAll(second + "/5F3A1B2C.sqd"), sqd);
    EXPECT_FALSE(std::filesystem::exists(second + "/5F3A1B2C.sqb"));

    // Once it has ended, both jobs run on the tag's base.
    std::filesystem::remove(lock);
    // Listed afresh: still two rows, because the refused undelete brought nothing back. One of
    // them is then undeleted, which leaves the count of 1 checked below.
    choose("LINUX.GER");
    command(ids::PB_SHOW_DELETED);
    ASSERT_EQ(cnr().recordCount(), 2u);
    cnr().selectRow(cnr().sourceRow(0), true);
    command(ids::PB_UNDELETE);
    std::unique_ptr<platform::File> f;
    ASSERT_EQ(platform::File::open(second + "/5F3A1B2C.sqd", platform::Access::Read, platform::Share::DenyNone, f),
              platform::NO_ERROR);
    EXPECT_EQ(squish::CountDeletedMails(*f), 1u);
    f.reset();

    // Packs an area other than the one listed; its two deleted messages must be gone afterwards.
    choose("RU.FIDONET.TODAY");
    answers = {platform::ui::MBID_YES};
    command(ids::PB_PACK_AREA);
    ASSERT_EQ(platform::File::open(first + "/ru.fidonet.today.sqd", platform::Access::Read,
                                   platform::Share::DenyNone, f),
              platform::NO_ERROR);
    EXPECT_EQ(squish::CountDeletedMails(*f), 0u);
}

TEST_F(TosserConfig, DialogStoresTheChoiceUnderItsOwnKey) {
    start();  // directory mode: the empty directory has no areas, the dialog opens and is cancelled
    ASSERT_TRUE(WaitFor([&] { return configOpenings == 1 && idle(); }));
    ASSERT_TRUE(comboItems().isEmpty());
    // Set after the first opening is over, so these steps run in the dialog opened by the menu
    // command. The refused apply has to leave that dialog open, since the second one is sent to
    // it.
    onConfig = [&](platform::ui::Dialog& d) {
        EXPECT_FALSE(d.control<QCheckBox>(ids::CK_USE_FIDOCONFIG)->isChecked());
        d.control<QCheckBox>(ids::CK_USE_FIDOCONFIG)->setChecked(true);
        d.control<QLineEdit>(ids::EF_FIDOCONFIG)->setText(QString());
        d.sendCommand(ids::PB_APPLY, platform::ui::CmdSource::PushButton);  // refused: no file
        d.control<QLineEdit>(ids::EF_FIDOCONFIG)->setText(QString::fromStdString(config));
        d.sendCommand(ids::PB_APPLY, platform::ui::CmdSource::PushButton);
    };
    served = nullptr;
    command(ids::MI_CONFIG);
    ASSERT_TRUE(WaitFor([&] { return idle() && combo().itemCount() == 2; }));
    bool missingShown = false;
    for (const Event& e : boxes()) missingShown |= e.text == Str(ids::STR_FIDOCONFIG_MISSING);
    EXPECT_TRUE(missingShown);

    // The program is ended before the profile is read, so the checks see what outlasts it.
    main().send({platform::ui::DlgMsg::Close});
    prog.reset();
    const TosserSettings stored = DecodeTosserSettings(
        platform::ui::QueryProfileData(Str(ids::STR_TITLE), Str(ids::STR_KEY_TOSSER)));
    EXPECT_TRUE(stored.use);
    EXPECT_EQ(stored.configFile, config);
    // The main settings record keeps its fixed size: the tosser choice is not appended to it.
    EXPECT_EQ(platform::ui::QueryProfileData(Str(ids::STR_TITLE), Str(ids::STR_KEY_DATA)).size(),
              static_cast<qsizetype>(kSettingsRecordSize));
}

TEST_F(TosserConfig, UnreadableConfigurationSaysSoAndOpensTheDialog) {
    platform::ui::WriteProfileData(Str(ids::STR_TITLE), Str(ids::STR_KEY_TOSSER),
                                   EncodeTosserSettings({true, mail.path() + "/missing"}));
    start();
    // The named file does not exist, so the start has to report it, offer the configuration dialog
    // once and end up without areas.
    ASSERT_TRUE(WaitFor([&] { return configOpenings == 1 && idle(); }));
    bool shown = false;
    for (const Event& e : boxes()) shown |= e.text.endsWith(Str(ids::STR_FIDOCONFIG_UNREADABLE));
    EXPECT_TRUE(shown);
    EXPECT_EQ(app().noAreas, 1);
}

TEST(TosserSettingsRecord, RoundTripsAndToleratesDamage) {
    const TosserSettings t = DecodeTosserSettings(EncodeTosserSettings({true, "/etc/fido/config"}));
    EXPECT_TRUE(t.use);
    EXPECT_EQ(t.configFile, "/etc/fido/config");
    EXPECT_FALSE(DecodeTosserSettings(QByteArray()).use);
    EXPECT_FALSE(DecodeTosserSettings(QByteArray(1, '\1')).use) << "no file, no use";
    // The length is passed because the text contains a NUL: 1 flag byte, 2 for the path, the NUL
    // and 4 of junk make 8. Decoding stops at the NUL and yields "/a".
    EXPECT_EQ(DecodeTosserSettings(QByteArray("\1/a\0junk", 8)).configFile, "/a");
}
