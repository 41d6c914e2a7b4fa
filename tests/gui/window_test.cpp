// SPDX-License-Identifier: GPL-3.0-or-later
// The resizable windows, their placement on the screen, the keyboard and
// the focus, run on the real windows.
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTextBrowser>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "app/help.h"
#include "harness.h"
#include "undelete_support.h"
#include "tests/support/fixture.h"

using namespace gui;
using platform::ui::Dialog;

namespace {

std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Windows : public UndeleteHarness {
protected:
    void saveArea(const std::string& name, int messages, int deleted) {
        fixture::Base b;
        std::mt19937 rng(7);
        for (int i = 0; i < messages; ++i) b.toss(fixture::sampleMessage(rng, i));
        for (int k = 0; k < deleted; ++k) b.remove(1);
        b.save(mail.path(), name);
    }
    void storeMain(const QString& value) {
        platform::ui::WriteProfileData(Str(ids::STR_TITLE), Str(ids::STR_KEY_MAIN), value.toLatin1());
    }
    QRect avail() { return main().screen()->availableGeometry(); }
    // The control's rectangle in the main window's coordinates.
    QRect at(int id) {
        QWidget* w = main().control(id);
        return QRect(w->mapTo(&main(), QPoint(0, 0)), w->size());
    }
};

}  // namespace

// The details view takes what the window grows by; the rows of buttons stay
// under it, inside the window; smaller than the smallest size it does not go.
TEST_F(Windows, ResizeGrowsTheDetailsView) {
    saveArea("a", 5, 2);
    writeSettings(mailDir());
    start();
    EXPECT_LT(main().minimumSize().width(), main().maximumSize().width());
    EXPECT_LT(main().minimumSize().height(), main().maximumSize().height());
    const QRect view = at(ids::CNR_MAILS);
    const QRect combo = at(ids::CB_AREAS);
    const QSize before = main().size();

    main().resize(900, 700);
    ASSERT_TRUE(WaitFor([&] { return main().size() == QSize(900, 700); }, 5000));
    const QRect grown = at(ids::CNR_MAILS);
    EXPECT_EQ(grown.width() - view.width(), 900 - before.width());
    EXPECT_EQ(grown.height() - view.height(), 700 - before.height());
    EXPECT_EQ(grown.topLeft(), view.topLeft());
    EXPECT_EQ(at(ids::CB_AREAS).width() - combo.width(), 900 - before.width());
    for (int id : {ids::PB_UNDELETE, ids::PB_PREVIEW, ids::PB_END, ids::PB_HELP}) {
        SCOPED_TRACE(id);
        const QRect b = at(id);
        EXPECT_TRUE(main().rect().contains(b));
        EXPECT_GT(b.top(), grown.bottom());
    }
    EXPECT_GT(at(ids::PB_HELP).right(), 900 - 40);

    main().resize(50, 50);
    ASSERT_TRUE(WaitFor([&] { return main().size() == main().minimumSize(); }, 5000));
    for (int id : {ids::CB_AREAS, ids::PB_SHOW_DELETED, ids::PB_PACK_AREA, ids::CNR_MAILS,
                   ids::PB_UNDELETE, ids::PB_PREVIEW, ids::PB_END, ids::PB_HELP}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(main().rect().contains(at(id)));
        EXPECT_GT(at(id).height(), 10);
    }
    // Buttons of a row do not overlap at the smallest size.
    EXPECT_LT(at(ids::PB_UNDELETE).right(), at(ids::PB_PREVIEW).left());
    EXPECT_LT(at(ids::PB_PREVIEW).right(), at(ids::PB_END).left());
    EXPECT_LT(at(ids::PB_END).right(), at(ids::PB_HELP).left());
}

// A first start centres the main window on the screen, whole; a stored place
// partly off the screen is moved onto it, one on no screen is forgotten.
TEST_F(Windows, PlacedWhollyOnTheScreen) {
    saveArea("a", 3, 1);
    struct Case {
        const char* name;
        QString stored;  // empty: a first start
        bool centred;
    };
    const std::vector<Case> cases = {
        {"first start", QString(), true},
        {"below and right of the screen", QStringLiteral("700 500 640 520 0"), false},
        {"above and left", QStringLiteral("-300 -200 640 520 0"), false},
        {"larger than the screen", QStringLiteral("10 10 3000 2000 0"), false},
        {"on no screen", QStringLiteral("6000 5000 640 520 0"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(home.file("tavrin.ini"));
        writeSettings(mailDir());
        if (!c.stored.isEmpty()) storeMain(c.stored);
        start();
        ASSERT_TRUE(WaitFor([&] { return main().isVisible(); }, 5000));
        const QRect frame = main().frameGeometry();
        EXPECT_TRUE(avail().contains(frame)) << frame.x() << ',' << frame.y() << ' '
                                             << frame.width() << 'x' << frame.height();
        if (c.centred) {
            EXPECT_LE(std::abs(frame.center().x() - avail().center().x()), 3);
            EXPECT_LE(std::abs(frame.center().y() - avail().center().y()), 3);
        }
        TearDown();
        events.clear();
        SetUp();
    }
}

// Enter on the pack question keeps the area: "Nein" is the default button.
TEST_F(Windows, PackQuestionDefaultsToNo) {
    saveArea("a", 5, 2);
    writeSettings(mailDir());
    start();
    combo().list()->setCurrentRow(0);
    const std::vector<char> before = ReadAll(mail.file("a.sqd"));
    platform::ui::SetMessageBoxHook(nullptr);
    QString defaultText;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        if (box->defaultButton()) defaultText = box->defaultButton()->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    poll.start();
    main().sendCommand(ids::PB_PACK_AREA);
    ASSERT_TRUE(WaitFor([&] { return !defaultText.isEmpty() && idle(); }));
    poll.stop();
    EXPECT_EQ(defaultText, QStringLiteral("Nein"));
    EXPECT_EQ(ReadAll(mail.file("a.sqd")), before);
}

// The accelerators work wherever the focus is, the entry field included,
// which takes some control keys for itself.
TEST_F(Windows, AcceleratorsFromAnyControl) {
    saveArea("a", 5, 2);
    writeSettings(mailDir());
    start();
    list("a");
    main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
    const std::vector<std::pair<const char*, QWidget*>> places = {
        {"entry field", combo().entryField()},
        {"area list", combo().list()},
        {"details view", cnr().rightView()},
        {"button", main().control(ids::PB_HELP)},
    };
    for (const auto& [name, w] : places) {
        SCOPED_TRACE(name);
        w->setFocus();
        ASSERT_TRUE(WaitFor([&] { return w->hasFocus(); }));
        events.clear();
        answers = {platform::ui::MBID_NO};
        QTest::keyClick(w, Qt::Key_P, Qt::ControlModifier);
        ASSERT_TRUE(WaitFor([&] { return !boxes().empty() && idle(); }));
        EXPECT_EQ(boxes().front().text, Str(ids::STR_PACK_CONFIRM));
    }
    combo().entryField()->setFocus();
    QTest::keyClick(combo().entryField(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(WaitFor([&] { return main().dismissed(); }));
}

// After each job the focus is where the next step is taken: in the details
// view when it holds records, else in the area list; after packing all
// areas the main window is active again.
TEST_F(Windows, FocusAfterEachJob) {
    saveArea("a", 5, 3);
    saveArea("b", 3, 0);
    writeSettings(mailDir());
    start();
    main().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
    ASSERT_TRUE(WaitFor([&] { return combo().list()->hasFocus(); }, 5000));  // after the first scan: no records yet

    list("a");
    ASSERT_TRUE(WaitFor([&] { return cnr().rightView()->hasFocus(); }, 5000));
    list("b");
    ASSERT_TRUE(WaitFor([&] { return combo().list()->hasFocus(); }, 5000));
    list("a");
    ASSERT_TRUE(WaitFor([&] { return cnr().rightView()->hasFocus(); }, 5000));
    select({0});
    main().control(ids::PB_HELP)->setFocus();
    command(ids::PB_UNDELETE);
    ASSERT_EQ(cnr().recordCount(), 2u);
    ASSERT_TRUE(WaitFor([&] { return cnr().rightView()->hasFocus(); }, 5000));

    command(ids::MI_RESTART);
    ASSERT_TRUE(WaitFor([&] { return combo().list()->hasFocus(); }, 5000));

    answers = {platform::ui::MBID_YES};
    command(ids::MI_PACK_ALL);
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &main(); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return combo().list()->hasFocus(); }, 5000));
}

// Esc closes the help window.
TEST_F(Windows, EscapeClosesHelp) {
    saveArea("a", 3, 1);
    writeSettings(mailDir());
    start();
    ASSERT_TRUE(WaitFor([&] { return combo().list()->hasFocus(); }, 5000));  // the first scan is done with
    command(ids::PB_HELP);
    HelpWindow* help = FindHelpWindow(app());
    ASSERT_TRUE(help);
    ASSERT_TRUE(QTest::qWaitForWindowActive(help));
    QTest::keyClick(help->browser(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return !help->isVisible(); }, 5000));
}

// Our own preview holds its area open: listing or packing that area closes
// it first instead of reporting the area locked by another process; listing
// another area leaves it open.
TEST_F(Windows, OwnPreviewGivesWayToListAndPack) {
    saveArea("a", 6, 3);
    saveArea("b", 4, 2);
    writeSettings(mailDir());
    start();
    for (int command_ : {ids::PB_SHOW_DELETED, ids::PB_PACK_AREA}) {
        SCOPED_TRACE(command_);
        list("a");
        select({0});
        openPreview();
        ASSERT_NE(preview(), nullptr);
        list("b");
        ASSERT_NE(preview(), nullptr);
        const auto found = combo().list()->findItems("a", Qt::MatchExactly);
        combo().list()->setCurrentItem(found[0]);
        events.clear();
        answers = {platform::ui::MBID_YES};
        command(command_);
        EXPECT_EQ(preview(), nullptr);
        for (const Event& e : boxes()) EXPECT_FALSE(e.text.contains(Str(ids::STR_AREA_LOCKED))) << e.text.toStdString();
        if (command_ == ids::PB_SHOW_DELETED) {
            EXPECT_EQ(cnrTitle(), titleWith("a", 3));
        }
    }
    // Packed: nothing deleted is left.
    list("a");
    EXPECT_EQ(cnrTitle(), titleWith("a", 0));
}

// The first listing fits the columns to their texts, the date whole, and on
// a fresh profile puts the split bar after it; the widths the user gives
// the columns stay for later listings, and a stored split bar stays put.
TEST_F(Windows, ColumnsFitTheFirstListing) {
    saveArea("a", 6, 3);
    saveArea("b", 4, 2);
    for (int split : {0, 120}) {
        SCOPED_TRACE(split);
        writeSettings(mailDir(), 0, 0, split);
        start();
        main().resize(900, 700);
        list("a");
        const QFontMetrics fm = cnr().rightView()->fontMetrics();
        for (int r = 0; r < static_cast<int>(cnr().recordCount()); ++r)
            EXPECT_GT(cnr().leftView()->columnWidth(0), fm.horizontalAdvance(row(r)[0]));
        if (split == 0) {
            EXPECT_GE(cnr().splitbarPos(), cnr().leftView()->columnWidth(0));
        } else {
            EXPECT_EQ(cnr().splitbarPos(), split);
        }
        cnr().rightView()->setColumnWidth(1, 77);
        list("b");
        EXPECT_EQ(cnr().rightView()->columnWidth(1), 77);
        TearDown();
        events.clear();
        SetUp();
    }
}

// The preview grows with its window: the names, the subject and the text;
// its address fields hold a point address with its domain.
TEST_F(Windows, PreviewGrowsWithItsWindow) {
    saveArea("a", 5, 2);
    writeSettings(mailDir());
    start();
    list("a");
    select({0});
    openPreview();
    Dialog& d = *preview();
    EXPECT_LT(d.minimumWidth(), d.maximumWidth());
    auto* addr = d.control<QLineEdit>(ids::EF_PV_ADDRESS);
    EXPECT_GT(addr->width(), addr->fontMetrics().horizontalAdvance(QStringLiteral("2:2476/418.15@fidonet.")) + 8);
    QWidget* text = d.control(ids::MLE_PV_TEXT);
    const QSize textBefore = text->size();
    const int fromBefore = d.control(ids::EF_PV_FROM)->width();
    const int subjectBefore = d.control(ids::EF_PV_SUBJECT)->width();
    const QSize before = d.size();
    d.resize(before + QSize(200, 150));
    ASSERT_TRUE(WaitFor([&] { return d.size() == before + QSize(200, 150); }, 5000));
    EXPECT_EQ(text->size(), textBefore + QSize(200, 150));
    EXPECT_EQ(d.control(ids::EF_PV_FROM)->width(), fromBefore + 200);
    EXPECT_EQ(d.control(ids::EF_PV_SUBJECT)->width(), subjectBefore + 200);
    for (int id : {ids::EF_PV_WRITTEN, ids::EF_PV_ARRIVED, ids::PB_PV_HELP, ids::PB_PV_UNDELETE}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(d.rect().contains(d.control(id)->geometry()));
    }
    EXPECT_GT(d.control(ids::EF_PV_WRITTEN)->geometry().right(), d.width() - 40);
    EXPECT_GT(d.control(ids::PB_PV_HELP)->geometry().bottom(), d.height() - 40);
}

namespace {

// Five deleted mails whose dates sort one way by their text and another by
// their time; names with umlauts (code page 850, as the bases hold them).
AreaFiles DatedArea() {
    std::vector<fixture::Message> msgs = Samples(5);
    const int dates[5][3] = {{2024, 1, 2}, {2019, 3, 10}, {2023, 7, 15}, {2019, 3, 9}, {2001, 12, 31}};
    for (int i = 0; i < 5; ++i)
        msgs[static_cast<std::size_t>(i)].date = fixture::dosDate(dates[i][0], dates[i][1], dates[i][2]);
    msgs[0].from = "J\x81rgen Z\x94llner";  // Jürgen Zöllner
    msgs[2].to = "Frau Z\x94llner";
    msgs[3].subject = "Gr\x81\xe1" "e aus K\x94ln";  // Grüße aus Köln
    return AreaFiles(msgs, {1, 2, 3, 4, 5});
}

QDateTime Shown(const QString& text) {
    return QLocale::c().toDateTime(text, QStringLiteral("dd MMM yyyy hh:mm:ss"));
}

}  // namespace

// A click on the date header sorts by the time, not by the text; a second
// click reverses.  Undelete and its "first remaining record" go by the
// order shown.
TEST_F(Windows, SortByDateValueBothWays) {
    const AreaFiles a = DatedArea();
    a.save(mail.path(), "a");
    writeSettings(mailDir());
    start();
    list("a");
    QHeaderView* header = cnr().leftView()->horizontalHeader();
    const QPoint onDate(header->sectionViewportPosition(0) + 5, header->height() / 2);
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        SCOPED_TRACE(order);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, onDate);
        EXPECT_EQ(cnr().sortColumn(), 0);
        EXPECT_EQ(cnr().sortOrder(), order);
        for (int r = 0; r + 1 < 5; ++r) {
            const QDateTime t0 = Shown(row(r)[0]), t1 = Shown(row(r + 1)[0]);
            ASSERT_TRUE(t0.isValid()) << row(r)[0].toStdString();
            EXPECT_TRUE(order == Qt::AscendingOrder ? t0 < t1 : t0 > t1) << r;
        }
    }
    // Newest first: the mail of 2 Jan 2024 (the first deleted) comes back,
    // and the next shown is selected.
    select({0});
    command(ids::PB_UNDELETE);
    testutil::expectBase(mail.path(), "a", a.liveWith({0}));
    EXPECT_EQ(selectedRows(), std::vector<int>{0});
    EXPECT_TRUE(row(0)[0].startsWith(QStringLiteral("15 Jul 2023")));
}

// The filter narrows the list by sender, recipient or subject as one types,
// without regard to case, umlauts included; the title counts "n von m";
// the preview and the undelete take what is shown.
TEST_F(Windows, FilterNarrowsTheListAndTheWorkOnIt) {
    const AreaFiles a = DatedArea();
    a.save(mail.path(), "a");
    writeSettings(mailDir());
    start();
    list("a");
    QLineEdit* filter = cnr().filterField();
    ASSERT_TRUE(filter->isVisible());
    filter->setText(QStringLiteral("ZÖLL"));
    ASSERT_TRUE(WaitFor([&] { return cnr().recordCount() == 2u; }, 5000));
    EXPECT_EQ(cnr().totalRecordCount(), 5u);
    EXPECT_EQ(cnrTitle(), titleWith("a", 5));
    EXPECT_EQ(cnr().titleLabel()->text(), QStringLiteral("a: 2 von 5 ") + Str(ids::STR_DELETED_MAILS));
    EXPECT_EQ(row(0)[1], QStringLiteral("Jürgen Zöllner"));
    EXPECT_EQ(row(1)[2], QStringLiteral("Frau Zöllner"));

    // The preview shows the shown rows, in the order shown.
    select({0, 1});
    openPreview();
    EXPECT_EQ(preview()->control<QLineEdit>(ids::EF_PV_FROM)->text(), QStringLiteral("Jürgen Zöllner"));
    press(ids::PB_PV_NEXT);
    EXPECT_EQ(preview()->control<QLineEdit>(ids::EF_PV_TO)->text(), QStringLiteral("Frau Zöllner"));
    press(ids::PB_PV_CANCEL);

    // Undelete of the second shown row: the third deleted mail.
    cnr().selectRow(cnr().sourceRow(0), false);
    command(ids::PB_UNDELETE);
    testutil::expectBase(mail.path(), "a", a.liveWith({2}));
    EXPECT_EQ(cnr().recordCount(), 1u);
    EXPECT_EQ(cnr().titleLabel()->text(), QStringLiteral("a: 1 von 4 ") + Str(ids::STR_DELETED_MAILS));

    filter->clear();
    ASSERT_TRUE(WaitFor([&] { return cnr().recordCount() == 4u; }, 5000));
    EXPECT_EQ(cnr().titleLabel()->text(), titleWith("a", 4));
    filter->setText(QStringLiteral("grüße"));
    ASSERT_TRUE(WaitFor([&] { return cnr().recordCount() == 1u; }, 5000));
}

// The filter compares the decoded texts: Cyrillic as well, in any case.
TEST(ContainerFilter, CyrillicAndUmlautsInAnyCase) {
    platform::ui::Container cnr;
    cnr.resize(400, 300);
    QStandardItemModel rows;
    rows.setHorizontalHeaderLabels({"Eins", "Name"});
    for (const char* name : {"Иван Петров", "Jürgen Müller", "Пётр Иванов", "Anna"})
        rows.appendRow({new QStandardItem("x"), new QStandardItem(QString::fromUtf8(name))});
    cnr.setModel(&rows);
    cnr.setFilterField(QString(), {1});
    const struct {
        const char* typed;
        QStringList shown;
    } cases[] = {
        {"иван", {"Иван Петров", "Пётр Иванов"}},
        {"ПЁТР", {"Пётр Иванов"}},
        {"MÜLLER", {"Jürgen Müller"}},
        {"  anna ", {"Anna"}},
        {"x", {}},  // the first column is not searched
        {"", {"Иван Петров", "Jürgen Müller", "Пётр Иванов", "Anna"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        cnr.setFilterText(QString::fromUtf8(c.typed));
        QStringList shown;
        for (int r = 0; r < static_cast<int>(cnr.recordCount()); ++r)
            shown << rows.item(cnr.sourceRow(r), 1)->text();
        EXPECT_EQ(shown, c.shown);
    }
}
