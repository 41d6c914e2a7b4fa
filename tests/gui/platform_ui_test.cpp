// SPDX-License-Identifier: GPL-3.0-or-later
// The window layer: dialogs from templates, the two compound controls,
// menus, message boxes, workers, profile; and the settings record.
#include <pthread.h>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTest>
#include <atomic>
#include <cstring>

#include "app/config_dialog.h"
#include "app/shell.h"
#include "harness.h"
#include "platform/ui/menu.h"
#include "tavrin/version.h"

using namespace platform::ui;
using gui::WaitFor;

namespace {

// One template serves both the placement and the notification tests. The four numbers after the
// kind are x, y, width and height in dialog units, so the button 7001 starts 10 units from the
// left and 5 from the bottom and measures 65 by 15. The object is a static local, so the returned
// reference stays valid after the call.
const DialogTemplate& TestDialog() {
    static const DialogTemplate t{
        7000, "Test", 0, 0, 200, 100, FCF_TITLEBAR | FCF_SYSMENU,
        {
            {7001, ControlKind::PushButton, 10, 5, 65, 15, "~Ok", WS_TABSTOP | BS_DEFAULT},
            {7002, ControlKind::EntryField, 10, 70, 180, 8, "", WS_TABSTOP},
            {7003, ControlKind::Container, 10, 25, 180, 40, "", WS_TABSTOP},
            {7004, ControlKind::ComboBox, 100, 5, 90, 15, "", CBS_SIMPLE | WS_TABSTOP},
        }};
    return t;
}

// Keeps the messages a dialog sends, in order, so that a test can count them afterwards. The
// procedure points back to this object: declare the recorder before the dialog, so that the dialog
// is destroyed first.
struct Recorder {
    std::vector<DlgMsg> msgs;
    bool passCancel = false;  // leave DID_CANCEL to the default handling
    // True tells the dialog that the message is dealt with, false leaves it to the default
    // handling. Close is left to the default, which turns it into a DID_CANCEL command; that
    // command is swallowed unless passCancel is set.
    DlgProc proc() {
        return [this](Dialog&, const DlgMsg& m) {
            msgs.push_back(m);
            if (m.kind == DlgMsg::Close) return false;
            return !(passCancel && m.kind == DlgMsg::Command && m.id == DID_CANCEL);
        };
    }
    // Kind, id and code must all match. Messages are counted since the recorder was made or msgs
    // was last cleared, so the expected numbers in a test build on its earlier steps.
    int count(DlgMsg::Kind k, int id, int code = 0) const {
        int n = 0;
        for (const DlgMsg& m : msgs) n += m.kind == k && m.id == id && m.code == code;
        return n;
    }
};

// A real double click: press and release, then the double click.
void DoubleClick(QWidget* w, QPoint at) {
    // Qt's item views take a double click on an item that was not pressed before as a mere press,
    // so the plain click has to come first and at the same point.
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QTest::mouseDClick(w, Qt::LeftButton, {}, at);
}

}  // namespace

// A horizontal unit is a quarter of the average character width, a vertical
// unit an eighth of the height; y counts from the bottom.
TEST(DialogTemplate, PlacesControlsInDialogUnitsOfItsFont) {
    // Several font sizes show that the layout follows the font; fixed pixel positions could fit
    // one of them at most.
    for (int pt : {8, 10, 16}) {
        SCOPED_TRACE(pt);
        QFont f = QApplication::font();
        f.setPointSize(pt);
        const QFont old = QApplication::font();
        // The font is in force just while the dialog loads and is put back before anything is
        // measured, so later tests do not inherit it.
        QApplication::setFont(f);
        Recorder rec;
        std::unique_ptr<Dialog> d(Dialog::Load(TestDialog(), nullptr, rec.proc()));
        QApplication::setFont(old);
        const QFontMetrics fm(d->font());
        // The units come from the font the dialog itself reports. With an average width of 8 and a
        // height of 16 pixels both units are 2 pixels: the dialog is 400 wide and the button is
        // 130 by 30, at x 20. The tolerance of 1 allows for rounding to whole pixels.
        const double hu = fm.averageCharWidth() / 4.0, vu = fm.height() / 8.0;
        EXPECT_NEAR(d->width(), 200 * hu, 1);
        // The template's height includes the title bar, while the widget's height covers the area
        // below it, so the bar's units come off first.
        EXPECT_NEAR(d->height(), (100 - kTitleBarUnits) * vu, 1);
        EXPECT_EQ(d->minimumSize(), d->maximumSize());  // not sizable
        const QRect b = d->control(7001)->geometry();
        EXPECT_NEAR(b.x(), 10 * hu, 1);
        EXPECT_NEAR(b.width(), 65 * hu, 1);
        EXPECT_NEAR(b.height(), 15 * vu, 1);
        // The distance from the bottom is computed from y plus height, because QRect::bottom()
        // lies one pixel higher.
        EXPECT_NEAR(d->height() - (b.y() + b.height()), 5 * vu, 1);
        const QRect e = d->control(7002)->geometry();
        EXPECT_NEAR(d->height() - (e.y() + e.height()), 70 * vu, 1);
        EXPECT_EQ(rec.count(DlgMsg::InitDlg, 0), 1);
        EXPECT_TRUE(d->control<QPushButton>(7001)->isDefault());
        EXPECT_EQ(d->control<QPushButton>(7001)->text(), "&Ok");
    }
}

TEST(DialogTemplate, MnemonicText) {
    // The tilde becomes Qt's ampersand, an ampersand in the text is doubled so that Qt shows it
    // instead of taking it as a mnemonic, and tab and umlauts pass unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"~Datei", "&Datei"},
        {"Neu~start\tCtrl+S", "Neu&start\tCtrl+S"},
        {"A & B", "A && B"},
        {"Übernehmen", "Übernehmen"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(MnemonicText(in), QString::fromUtf8(out)) << in;
}

TEST(DialogTemplate, NotificationsReachTheProcedureOnce) {
    Recorder rec;
    std::unique_ptr<Dialog> d(Dialog::Load(TestDialog(), nullptr, rec.proc()));
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    QTest::mouseClick(d->control(7001), Qt::LeftButton);
    EXPECT_EQ(rec.count(DlgMsg::Command, 7001), 1);

    auto* combo = d->control<SimpleCombo>(7004);
    combo->insertItem("eins");
    combo->insertItem("zwei");
    // Return in the entry field belongs to the combo box and arrives as CBN_ENTER; the default
    // button must not be pressed as well.
    QTest::keyClick(combo->entryField(), Qt::Key_Return);
    EXPECT_EQ(rec.count(DlgMsg::Control, 7004, CBN_ENTER), 1);
    EXPECT_EQ(rec.count(DlgMsg::Command, 7001), 1);  // the default button stayed out of it
    // visualItemRect answers in viewport coordinates, which is why the clicks go to the viewport
    // and not to the list widget.
    const QRect item = combo->list()->visualItemRect(combo->list()->item(1));
    DoubleClick(combo->list()->viewport(), item.center());
    EXPECT_EQ(rec.count(DlgMsg::Control, 7004, CBN_ENTER), 2);
    EXPECT_EQ(combo->querySelection(), 1);
    EXPECT_EQ(combo->text(), "zwei");

    d->control(7002)->setFocus();
    // Counted from the creation of the dialog, so the field must not have reported the focus
    // earlier, for instance on showing.
    EXPECT_EQ(rec.count(DlgMsg::Control, 7002, EN_SETFOCUS), 1);

    // Esc is a command to the procedure; it does not end the dialog by itself.
    rec.msgs.clear();
    QTest::keyClick(d.get(), Qt::Key_Escape);
    EXPECT_EQ(rec.count(DlgMsg::Command, DID_CANCEL), 1);
    EXPECT_FALSE(d->dismissed());
    // The window system's close and then the cancel passed on: it ends.
    rec.passCancel = true;
    // The recorder leaves both steps unhandled: the close becomes DID_CANCEL, and the default
    // handling of that dismisses the dialog with DID_CANCEL as its result.
    d->close();
    EXPECT_EQ(rec.count(DlgMsg::Close, 0), 1);
    EXPECT_TRUE(d->dismissed());
    EXPECT_EQ(d->result(), DID_CANCEL);
}

TEST(SimpleCombo, SelectionAndClearing) {
    SimpleCombo c;
    c.resize(200, 150);
    // -1 stands for no selection. Inserting items must not select one, and deleteAll must drop a
    // selection that existed.
    EXPECT_EQ(c.querySelection(), -1);
    c.insertItem("b");
    c.insertItem("a");
    EXPECT_EQ(c.itemText(1), "a");  // unsorted, appended
    EXPECT_EQ(c.querySelection(), -1);
    c.list()->setCurrentRow(1);
    EXPECT_EQ(c.querySelection(), 1);
    c.deleteAll();
    EXPECT_EQ(c.querySelection(), -1);
    EXPECT_EQ(c.itemCount(), 0);
    c.setText("abcdef");
    // Start 1 and length 2 select "bc", so clearing them turns "abcdef" into "adef".
    c.entryField()->setSelection(1, 2);
    c.clearSelectedText();
    EXPECT_EQ(c.text(), "adef");
    c.clearSelectedText();  // nothing selected: nothing cleared
    EXPECT_EQ(c.text(), "adef");
}

// ---------------------------------------------------------------------------
namespace {

// Rows named by a number: "a<n>" and "b<n>" in the two columns.
class Rows : public QAbstractTableModel {
public:
    // A valid parent is a cell, and cells of a flat table have no children, hence 0 for them here
    // and in columnCount.
    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : static_cast<int>(ids.size()); }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& i, int role) const override {
        if (role != Qt::DisplayRole || !i.isValid()) return {};
        // The text follows the number stored for the row, not the row's position: once row 1 of 0,
        // 1, 2 is removed, row 1 shows "a2" and "b2". Tests can thus tell which record a view row
        // really holds.
        return (i.column() == 0 ? QStringLiteral("a") : QStringLiteral("b")) +
               QString::number(ids[static_cast<std::size_t>(i.row())]);
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
        return section == 0 ? QStringLiteral("Eins") : QStringLiteral("Zwei");
    }
    // Replaces the contents with the numbers 0 to n-1; 0 empties the model. The change must stay
    // between the two reset calls, or attached views and proxies keep stale indexes.
    void fill(int n) {
        beginResetModel();
        ids.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) ids[static_cast<std::size_t>(i)] = i;
        endResetModel();
    }
    // The row must exist, as erasing beyond the end is undefined. beginRemoveRows takes the first
    // and the last row, both included, and must run before the vector changes, so that selections
    // and proxies can adjust while the old rows are still there.
    void removeRow(int row) {
        beginRemoveRows({}, row, row);
        ids.erase(ids.begin() + row);
        endRemoveRows();
    }
    std::vector<int> ids;
};

class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        cnr.resize(400, 300);
        // The model is attached while still empty; the tests fill it later, so the container also
        // has to follow a model reset.
        cnr.setModel(&rows);
        CNRINFO info;
        info.flWindowAttr = CV_DETAIL | CA_CONTAINERTITLE | CA_TITLESEPARATOR;
        info.leftColumns = 1;
        info.pszCnrTitle = "Titel";
        info.xVertSplitbar = 80;
        // The mask names the fields of info that were filled in above; a field set there needs its
        // flag here.
        cnr.setCnrInfo(info, CMA_LEFTCOLUMNS | CMA_CNRTITLE | CMA_XVERTSPLITBAR | CMA_FLWINDOWATTR);
        // Collects the row of each enter notification, so that a test can check both how many came
        // and for which record.
        QObject::connect(&cnr, &Container::enter, [this](int r) { entered.push_back(r); });
    }
    void fill(int n) { rows.fill(n); }
    // Row and column count in the view's own model, whose order need not be that of Rows;
    // sourceRow() translates from the one to the other.
    QString text(QTableView* v, int row, int col) { return v->model()->index(row, col).data().toString(); }

    // Declared before the container that uses it, so the container is destroyed first.
    Rows rows;
    Container cnr;
    std::vector<int> entered;
};

}  // namespace

// One model and one selection for both panes: the first column on the left,
// the others on the right, rows level with each other.
TEST_F(ContainerTest, SplitDetailsViewOverOneModel) {
    // Far more rows than fit into 300 pixels, so that both panes have a range to scroll in.
    fill(500);
    cnr.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cnr));
    EXPECT_EQ(cnr.leftView()->model(), cnr.rightView()->model());
    EXPECT_EQ(cnr.leftView()->selectionModel(), cnr.rightView()->selectionModel());
    // Both panes see all columns of the shared model; the split is made by hiding in each pane the
    // columns that belong to the other.
    EXPECT_FALSE(cnr.leftView()->isColumnHidden(0));
    EXPECT_TRUE(cnr.leftView()->isColumnHidden(1));
    EXPECT_TRUE(cnr.rightView()->isColumnHidden(0));
    EXPECT_EQ(text(cnr.rightView(), 7, 1), "b7");
    EXPECT_EQ(cnr.rightView()->model()->headerData(1, Qt::Horizontal).toString(), "Zwei");
    EXPECT_EQ(cnr.titleLabel()->text(), "Titel");
    EXPECT_EQ(cnr.splitbarPos(), 80);

    // Vertically together, whichever pane scrolls.
    cnr.rightView()->verticalScrollBar()->setValue(120);
    EXPECT_EQ(cnr.leftView()->verticalScrollBar()->value(), 120);
    cnr.leftView()->scrollTo(cnr.leftView()->model()->index(400, 0));
    EXPECT_EQ(cnr.rightView()->verticalScrollBar()->value(),
              cnr.leftView()->verticalScrollBar()->value());
    // With viewports of different height the scroll ranges would differ too, and the rows would no
    // longer be level at the end of the list.
    EXPECT_EQ(cnr.leftView()->viewport()->height(), cnr.rightView()->viewport()->height());
    // Horizontally on their own.
    cnr.leftView()->horizontalScrollBar()->setValue(30);
    EXPECT_EQ(cnr.rightView()->horizontalScrollBar()->value(), 0);

    // Extended selection shows in both panes.
    QTest::mouseClick(cnr.rightView()->viewport(), Qt::LeftButton, {},
                      cnr.rightView()->visualRect(cnr.rightView()->model()->index(
                          cnr.rightView()->rowAt(5), 1)).center());
    // A click in the right pane and a Shift click two rows further down in the left one must make
    // a single range of three rows, reported in ascending order.
    const int first = cnr.rightView()->rowAt(5);
    QTest::mouseClick(cnr.leftView()->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                      cnr.leftView()->visualRect(cnr.leftView()->model()->index(first + 2, 0)).center());
    const std::vector<int> sel = cnr.selectedRows();
    ASSERT_EQ(sel.size(), 3u);
    EXPECT_EQ(sel[0], cnr.sourceRow(first));
    EXPECT_EQ(sel[2], cnr.sourceRow(first + 2));
}

TEST_F(ContainerTest, EnterAndDoubleClickNotifyOnce) {
    fill(10);
    cnr.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cnr));
    cnr.rightView()->setFocus();
    // selectRow takes a row of the source model, so the view's row 3 is translated first; the
    // notification answers in source rows as well.
    cnr.selectRow(cnr.sourceRow(3), true);
    QTest::keyClick(cnr.rightView(), Qt::Key_Return);
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0], cnr.sourceRow(3));
    const QRect r = cnr.leftView()->visualRect(cnr.leftView()->model()->index(4, 0));
    // The helper sends a plain click first, which must not notify: exactly one entry is added. Row
    // 4 differs from the row entered before, so a repeated old notification would show.
    DoubleClick(cnr.leftView()->viewport(), r.center());
    ASSERT_EQ(entered.size(), 2u);
    EXPECT_EQ(entered[1], cnr.sourceRow(4));
}

TEST_F(ContainerTest, SplitBarComesBackAsMoved) {
    fill(3);
    cnr.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cnr));
    QSplitter* s = cnr.splitter();
    // The two sizes and the handle add up to the full width, for example 150 + 5 + 245 for 400,
    // because QSplitter redistributes the space when they do not.
    s->setSizes({150, s->width() - s->handleWidth() - 150});
    EXPECT_EQ(cnr.queryCnrInfo().xVertSplitbar, 150);
}

// Rows the model drops leave both panes and the selection; the title keeps
// counting what is shown of all.
TEST_F(ContainerTest, RemovingRows) {
    fill(6);
    cnr.setFilteredTitle([](const QString& t, int shown, int total) {
        return QStringLiteral("%1 %2/%3").arg(t).arg(shown).arg(total);
    });
    // Filtering looks at column 1, where the texts begin with "b". The filter set below therefore
    // matches all the rows and hides none.
    cnr.setFilterField(QString(), {1});
    cnr.selectRow(4, true);
    cnr.selectRow(5, true);
    // From 0 to 5 with rows 4 and 5 selected, dropping row 4 leaves 0, 1, 2, 3, 5 and dropping row
    // 1 leaves 0, 2, 3, 5. The record 5 is still selected and has moved to row 3; the selection of
    // 4 went with its row.
    rows.removeRow(4);
    rows.removeRow(1);
    ASSERT_EQ(cnr.recordCount(), 4u);
    EXPECT_EQ(rows.ids[static_cast<std::size_t>(cnr.sourceRow(3))], 5);
    EXPECT_EQ(text(cnr.rightView(), 3, 1), "b5");
    EXPECT_EQ(text(cnr.leftView(), 3, 0), "a5");
    EXPECT_EQ(cnr.selectedRows(), std::vector<int>{3});
    cnr.setFilterText("b");
    EXPECT_EQ(cnr.titleLabel()->text(), "Titel 4/4");
    rows.removeRow(0);
    EXPECT_EQ(cnr.titleLabel()->text(), "Titel 3/3");
    rows.fill(0);
    EXPECT_EQ(cnr.recordCount(), 0u);
    EXPECT_TRUE(cnr.selectedRows().empty());
}

TEST_F(ContainerTest, HoldsAHundredThousandRecords) {
    fill(100000);
    cnr.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cnr));
    EXPECT_EQ(cnr.recordCount(), 100000u);
    cnr.rightView()->scrollToBottom();
    EXPECT_EQ(text(cnr.rightView(), 99999, 1), "b99999");
    EXPECT_EQ(cnr.leftView()->verticalScrollBar()->value(),
              cnr.rightView()->verticalScrollBar()->value());
}

// ---------------------------------------------------------------------------
TEST(MenuBar, ItemsByIdWithSubmenus) {
    QWidget owner;
    std::vector<int> got;
    Menu m(resources::MainMenu(), &owner, [&](int id) { got.push_back(id); });
    ASSERT_NE(m.item(ids::MI_RESTART), nullptr);
    EXPECT_EQ(m.item(ids::MI_RESTART)->text(), "Neu&start\tCtrl+S");
    EXPECT_EQ(m.item(ids::MI_FILE)->text(), "&Datei");
    // trigger() runs the action without opening the menu; the callback receives the id of the
    // item.
    m.item(ids::MI_RESTART)->trigger();
    m.item(ids::MI_CONFIG)->trigger();
    EXPECT_EQ(got, (std::vector<int>{ids::MI_RESTART, ids::MI_CONFIG}));
    // A disabled menu-bar item cannot open its pull-down.
    m.setItemEnabled(ids::MI_FILE, false);
    EXPECT_FALSE(m.isItemEnabled(ids::MI_FILE));
    // Disabling the item must reach the action of the pull-down itself.
    EXPECT_FALSE(m.item(ids::MI_FILE)->menu()->menuAction()->isEnabled());
    m.setItemEnabled(ids::MI_FILE, true);
    EXPECT_TRUE(m.isItemEnabled(ids::MI_FILE));
}

// ---------------------------------------------------------------------------
class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        // The observer captures the fixture, so TearDown has to remove it before the fixture goes.
        // The hook is reset there too, because tests install ones that refer to their local
        // variables.
        SetAlarmObserver([this](int s) { order.push_back("alarm" + std::to_string(s)); });
    }
    void TearDown() override {
        SetAlarmObserver(nullptr);
        SetMessageBoxHook(nullptr);
    }
    // Alarms and, where a test's hook adds them, boxes in the order they happened.
    std::vector<std::string> order;
};

TEST_F(Messages, AlarmFirstThenTitleAndTextComposed) {
    MessageBoxRequest seen{};
    SetMessageBoxHook([&](const MessageBoxRequest& r) {
        order.push_back("box");
        seen = r;
        return MBID_OK;
    });
    QWidget owner;
    // 250 characters leave room for the first 10 of string 551, which makes the cut at 260
    // visible.
    const QString prefix = QString(250, 'x');
    EXPECT_EQ(ShowMessage(&owner, 501, 506, prefix, 551, WA_WARNING, MB_OK | MB_WARNING), MBID_OK);
    EXPECT_EQ(order, (std::vector<std::string>{"alarm0", "box"}));
    EXPECT_EQ(seen.owner, &owner);
    EXPECT_EQ(seen.title, gui::Str(501) + gui::Str(506));
    EXPECT_EQ(seen.text.size(), 260);
    EXPECT_EQ(seen.text, (prefix + gui::Str(551)).left(260));
    EXPECT_EQ(seen.style, MB_OK | MB_WARNING);
}

// The real box, with German captions, answering what was pressed.
TEST_F(Messages, ButtonsWithGermanCaptions) {
    struct Case {
        unsigned style;
        QStringList captions;
        QString press;
        int result;
    };
    const Case cases[] = {
        {MB_OK | MB_INFORMATION, {"OK"}, "OK", MBID_OK},
        {MB_OKCANCEL | MB_INFORMATION, {"OK", "Abbruch"}, "Abbruch", MBID_CANCEL},
        {MB_YESNO | MB_WARNING, {"Ja", "Nein"}, "Nein", MBID_NO},
        {MB_YESNO | MB_WARNING, {"Ja", "Nein"}, "Ja", MBID_YES},
    };
    for (const Case& c : cases) {
        QStringList seen;
        QMessageBox::Icon icon{};
        // MessageBox blocks until it is answered, so the presser is queued beforehand and runs in
        // the event loop of the box. It waits until the box is really up and gives up after five
        // seconds.
        QTimer::singleShot(0, [&] {
            WaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000);
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            icon = box->icon();
            // All captions are read before a button is clicked, because the click ends the box.
            for (QAbstractButton* b : box->buttons()) seen << b->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == c.press) b->click();
        });
        EXPECT_EQ(MessageBox(nullptr, "Text", "Titel", c.style), c.result);
        // The order of the buttons depends on the platform's style, so both lists are sorted
        // before they are compared.
        seen.sort();
        QStringList want = c.captions;
        want.sort();
        EXPECT_EQ(seen, want);
        // The mask keeps the icon part of the style and drops the part that chooses the buttons.
        EXPECT_EQ(icon, (c.style & 0xf0) == MB_WARNING ? QMessageBox::Warning : QMessageBox::Information);
    }
}

TEST_F(Messages, WorkerWaitsWhileTheBoxRunsOnTheGuiThread) {
    std::atomic<bool> boxOnGui{false}, done{false};
    std::atomic<int> result{0};
    SetMessageBoxHook([&](const MessageBoxRequest&) {
        // Runs in place of the box and notes which thread it was called on.
        boxOnGui = QThread::currentThread() == qApp->thread();
        return MBID_CANCEL;
    });
    // The worker's function captures nothing, so it reaches the local variables through these
    // static pointers. They must be set before the worker starts.
    static std::atomic<bool>* s_done;
    static std::atomic<int>* s_result;
    s_done = &done;
    s_result = &result;
    AppState app;
    ASSERT_GE(StartWorker(
                  [](AppState*) {
                      *s_result = ShowMessage(nullptr, 501, 508, "", 510, WA_NOTE,
                                              MB_OKCANCEL | MB_INFORMATION);
                      *s_done = true;
                  },
                  &app),
              0);
    // The GUI thread has to keep handling events here, since the worker's box needs it; a plain
    // blocking wait would leave both waiting for each other.
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    // The worker must have ended before the atomics and app, which it uses, go out of scope.
    WaitForThreads();
    EXPECT_TRUE(boxOnGui);
    EXPECT_EQ(result, MBID_CANCEL);
    EXPECT_EQ(order, (std::vector<std::string>{"alarm1"}));
}

TEST(Workers, RunOnAStackLargeEnoughForQtAndIconv) {
    // Static, so that the worker's function can name it without a capture.
    static std::atomic<std::size_t> stack{0};
    AppState app;
    ASSERT_GE(StartWorker(
                  [](AppState*) {
                      pthread_attr_t a;
                      // Fills in the attributes the running thread really has, not those asked
                      // for; they must be destroyed again after use.
                      pthread_getattr_np(pthread_self(), &a);
                      std::size_t size = 0;
                      pthread_attr_getstacksize(&a, &size);
                      pthread_attr_destroy(&a);
                      stack = size;
                  },
                  &app),
              0);
    WaitForThreads();
    // At least, because the system may give more than was requested.
    EXPECT_GE(stack.load(), kWorkerStackSize);
    // The next start fails with -1 and the one after it succeeds: a failed start must not block
    // later ones.
    FailThreadStarts(1);
    EXPECT_EQ(StartWorker([](AppState*) {}, &app), -1);
    EXPECT_GE(StartWorker([](AppState*) {}, &app), 0);
    WaitForThreads();
}

// ---------------------------------------------------------------------------
TEST(SettingsRecord, LittleEndianLayoutOf268Bytes) {
    Settings s;
    std::strcpy(s.echomailDir, "/fido/echo/");
    s.notifySound = 1;
    // The bytes differ, so a swapped order would show: 0x0102 is stored as 02 01.
    s.onlyDeletedAreas = 0x0102;
    s.splitbarPos = -2;
    const QByteArray raw = EncodeSettings(s);
    // 260 bytes of directory, two options of 2 bytes each at 260 and 262, and 4 bytes of split bar
    // position at 264.
    ASSERT_EQ(raw.size(), 268);
    // Read as unsigned, since 0xfe in a signed char would compare as -2.
    const auto* p = reinterpret_cast<const unsigned char*>(raw.constData());
    EXPECT_EQ(std::memcmp(p, "/fido/echo/\0", 12), 0);
    EXPECT_EQ(p[260], 1);
    EXPECT_EQ(p[261], 0);
    EXPECT_EQ(p[262], 2);
    EXPECT_EQ(p[263], 1);
    // -2 in four bytes is fe ff ff ff; the first and the last are checked.
    EXPECT_EQ(p[264], 0xfe);
    EXPECT_EQ(p[267], 0xff);
    const Settings back = DecodeSettings(raw);
    EXPECT_STREQ(back.echomailDir, "/fido/echo/");
    EXPECT_EQ(back.onlyDeletedAreas, 0x0102);
    EXPECT_EQ(back.splitbarPos, -2);
}

TEST(SettingsRecord, ShortAndLongEntries) {
    QByteArray full = EncodeSettings([] {
        Settings s;
        std::strcpy(s.echomailDir, "/x/");
        s.notifySound = 1;
        s.onlyDeletedAreas = 1;
        s.splitbarPos = 90;
        return s;
    }());
    struct Case {
        const char* what;
        QByteArray raw;
        int notify, only, split;
    };
    // Bytes that are missing count as zero. Cut at 262, the record still has the directory and
    // notifySound but not the next option. Cut at 266, it keeps 5a 00 of the split bar's 5a 00 00
    // 00, which still gives 90. Bytes after the record are ignored.
    const Case cases[] = {
        {"empty", {}, 0, 0, 0},
        {"cut before the options", full.left(262), 1, 0, 0},
        {"cut inside the split bar", full.left(266), 1, 1, 90},
        {"longer", full + QByteArray(32, '\x7f'), 1, 1, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Settings s = DecodeSettings(c.raw);
        EXPECT_STREQ(s.echomailDir, c.raw.isEmpty() ? "" : "/x/");
        EXPECT_EQ(s.notifySound, c.notify);
        EXPECT_EQ(s.onlyDeletedAreas, c.only);
        EXPECT_EQ(s.splitbarPos, c.split);
    }
    // A directory without its terminator inside the record ends inside it.
    const Settings s = DecodeSettings(QByteArray(268, 'd'));
    // The directory field has 260 bytes; the last one must be a terminator whatever was stored,
    // which leaves 259 characters.
    EXPECT_EQ(std::strlen(s.echomailDir), 259u);
}

TEST(SettingsRecord, AppendBackslash) {
    // What is appended is a slash, and just when the text does not end in one: an empty path
    // becomes "/", and a double slash is left as it is.
    const std::pair<std::string, std::string> cases[] = {
        {"", "/"}, {"/fido", "/fido/"}, {"/fido/", "/fido/"}, {"/fido//", "/fido//"}, {"c:", "c:/"}};
    for (auto [in, out] : cases) {
        std::string p = in;
        AppendBackslash(p);
        EXPECT_EQ(p, out) << in;
    }
}

TEST(Strings, LoadedByIdWithTheBufferCut) {
    EXPECT_EQ(LoadString(501, 261), QString::fromUtf8("Tavrin für Squish V" TAVRIN_VERSION_SHORT));
    // The size includes the terminator, so 10 leaves 9 characters. The umlaut counts as one of
    // them, although it takes two bytes in UTF-8.
    EXPECT_EQ(LoadString(501, 10), QString::fromUtf8("Tavrin fü"));
    EXPECT_EQ(LoadString(530, 64), " in Arbeit...");
    EXPECT_TRUE(LoadString(511).isEmpty());
}

TEST(Profile, EntriesAndWindowPositions) {
    testutil::TempDir home;
    // Points the profile into the temporary directory before the first access, so that the test
    // neither reads nor changes another one.
    SetProfilePath(QString::fromStdString(home.file("p.ini")));
    const QString app = QString::fromUtf8("Tavrin für Squish V" TAVRIN_VERSION_SHORT);
    EXPECT_TRUE(QueryProfileData(app, "Data").isEmpty());
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end.
    const QByteArray raw("\0\x01\xff", 3);
    EXPECT_TRUE(WriteProfileData(app, "Data", raw));
    EXPECT_EQ(QueryProfileData(app, "Data"), raw);
    QWidget w;
    w.setFixedSize(120, 80);
    // With no position stored the call reports false; the position stored below is then applied to
    // a different widget, so it must come from the profile.
    EXPECT_FALSE(RestoreWindowPos(app, "Main", &w));
    w.move(40, 30);
    StoreWindowPos(app, "Main", &w);
    QWidget w2;
    w2.setFixedSize(120, 80);
    EXPECT_TRUE(RestoreWindowPos(app, "Main", &w2));
    EXPECT_EQ(w2.pos(), QPoint(40, 30));
}

TEST(Resources, ProgramIconHasItsSizes) {
    const QIcon icon = resources::ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_GE(icon.availableSizes().size(), 3);
}
