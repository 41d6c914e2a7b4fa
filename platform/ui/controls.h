// SPDX-License-Identifier: GPL-3.0-or-later
// The two controls that need more than a plain Qt widget: the simple combo
// box and the container's details view.
#pragma once

#include <QAbstractTableModel>
#include <QFrame>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QSplitter;
class QTableView;
class QItemSelectionModel;

namespace platform::ui {

// ---------------------------------------------------------------------------
// Simple combo box: an entry field above a permanently shown list.  Enter in
// the entry field or in the list, or a double click on an item, is the Enter
// notification.
class SimpleCombo : public QWidget {
    Q_OBJECT
public:
    explicit SimpleCombo(QWidget* parent = nullptr);

    void deleteAll();                         // LM_DELETEALL
    void insertItem(const QString& text);     // LM_INSERTITEM at LIT_END
    int itemCount() const;
    int querySelection() const;               // first selected item, -1 for none
    QString itemText(int index) const;        // LM_QUERYITEMTEXT
    void setText(const QString& text);        // the entry field's text
    QString text() const;
    void clearSelectedText();                 // EM_CLEAR

    QLineEdit* entryField() const { return entry_; }
    QListWidget* list() const { return list_; }

signals:
    void enter();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QLineEdit* entry_;
    QListWidget* list_;
};

// ---------------------------------------------------------------------------
// Container in details view.

// The platform's record header; an application's record puts it first and
// its own fields directly behind it (standard layout).
struct RECORDCORE {
    RECORDCORE* preccNextRecord = nullptr;
    const char* pszText = nullptr;  // 8-bit text
};

// Column description.
struct FIELDINFO {
    unsigned flData = 0;
    unsigned flTitle = 0;
    QString pTitleData;
    std::size_t offStruct = 0;  // offset of a const char* within the record
    FIELDINFO* pNextFieldInfo = nullptr;
};

enum : unsigned {
    CFA_LEFT = 1u << 0,
    CFA_SEPARATOR = 1u << 1,
    CFA_HORZSEPARATOR = 1u << 2,
    CFA_STRING = 1u << 3,
    CFA_FIREADONLY = 1u << 4,
    CFA_VCENTER = 1u << 5,
    CFA_FITITLEREADONLY = 1u << 6,
};

enum : unsigned {
    CV_DETAIL = 1u << 0,
    CA_CONTAINERTITLE = 1u << 1,
    CA_TITLESEPARATOR = 1u << 2,
    CA_DETAILSVIEWTITLES = 1u << 3,
    CA_TITLEREADONLY = 1u << 4,
};

// Which members of CNRINFO a set applies.
enum : unsigned {
    CMA_PFIELDINFOLAST = 1u << 0,
    CMA_CNRTITLE = 1u << 1,
    CMA_XVERTSPLITBAR = 1u << 2,
    CMA_FLWINDOWATTR = 1u << 3,
};

struct CNRINFO {
    std::size_t cb = sizeof(CNRINFO);
    unsigned flWindowAttr = 0;
    QString pszCnrTitle;
    FIELDINFO* pFieldInfoLast = nullptr;  // last column of the left pane
    int xVertSplitbar = 0;                // pixels from the container's left edge
};

enum class InsertOrder { First, End };

class RecordModel;
class RecordProxy;

class Container : public QFrame {
    Q_OBJECT
public:
    explicit Container(QWidget* parent = nullptr);
    ~Container() override;

    // CM_ALLOCDETAILFIELDINFO: a chain of n column descriptions, owned by
    // the container.
    FIELDINFO* allocDetailFieldInfo(int n);
    // CM_INSERTDETAILFIELDINFO: the chain from first, count columns.
    void insertDetailFieldInfo(FIELDINFO* first, int count);

    void setCnrInfo(const CNRINFO& info, unsigned mask);
    CNRINFO queryCnrInfo() const;

    // CM_ALLOCRECORD: count records of sizeof(RECORDCORE) + extraBytes,
    // zero-filled, linked through preccNextRecord.  Owned by the container
    // until removed with freeing.
    RECORDCORE* allocRecord(std::size_t extraBytes, std::uint32_t count);
    template <class R>
    R* allocRecords(std::uint32_t count) {
        static_assert(std::is_standard_layout_v<R> && std::is_trivially_copyable_v<R>);
        return reinterpret_cast<R*>(allocRecord(sizeof(R) - sizeof(RECORDCORE), count));
    }
    // CM_INSERTRECORD: count records from first along preccNextRecord.
    void insertRecord(RECORDCORE* first, std::uint32_t count, InsertOrder order);
    // CM_REMOVERECORD of all records, freed.
    void removeAllRecords();
    // CM_REMOVERECORD of some records, freed.
    void removeRecords(const std::vector<RECORDCORE*>& records);
    // CM_INVALIDATERECORD of all records.
    void invalidateRecords();
    // CM_ARRANGE.
    void arrange();

    // The records shown (the filter may hide some), and all of them.
    std::uint32_t recordCount() const;
    std::uint32_t totalRecordCount() const;
    // The record shown in this row, in the order shown.
    RECORDCORE* record(int row) const;
    // The selected records in display order (CRA_SELECTED).
    std::vector<RECORDCORE*> selectedRecords() const;
    RECORDCORE* cursorRecord() const;
    void selectRecord(RECORDCORE* rec, bool select);

    // The first records inserted from now on set the column widths to their
    // texts (the header's at least), and with splitbarToo the split bar to
    // the left pane's columns; later insertions keep the widths the user
    // has given them.
    void fitColumnsOnFirstRecords(bool splitbarToo);

    // A filter field in the title row: rows whose text in one of the columns
    // contains what is typed (case-insensitive) stay shown.
    void setFilterField(const QString& placeholder, std::vector<int> columns);
    void setFilterText(const QString& text);
    QString filterText() const;
    QLineEdit* filterField() const { return filter_; }
    // The title while filtered: from the title, the rows shown and all rows.
    void setFilteredTitle(std::function<QString(const QString&, int, int)> make);
    // A click on a column header sorts by it, again reverses; by default by
    // the text, with a key by the key's value.
    void setSortKey(int column, std::function<qint64(const QString& text)> key);
    void sortByColumn(int column);
    int sortColumn() const;  // -1: inserted order
    Qt::SortOrder sortOrder() const;

    // How 8-bit record texts are shown; Latin-1 until set.
    void setTextDecoder(std::function<QString(const char*)> decode);

    QLabel* titleLabel() const { return title_; }
    QTableView* leftView() const { return left_; }
    QTableView* rightView() const { return right_; }
    QSplitter* splitter() const { return split_; }
    int splitbarPos() const;

signals:
    void enter(RECORDCORE* record);
    void shownChanged();  // order or filter

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void applyColumns();
    void applySplitbar();
    void fitColumns();
    void updateTitle();

    QLabel* title_;
    QWidget* line_;
    QSplitter* split_;
    QTableView* left_;
    QTableView* right_;
    RecordModel* model_;
    RecordProxy* proxy_;
    QLineEdit* filter_;
    bool filterShown_ = false;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::function<QString(const QString&, int, int)> filteredTitle_;
    QItemSelectionModel* selection_;
    CNRINFO info_;
    std::vector<std::unique_ptr<FIELDINFO[]>> fieldBlocks_;
    std::vector<FIELDINFO*> columns_;
    bool splitPending_ = true;
    bool splitApplied_ = false;  // once shown
    bool fitPending_ = false;
    bool fitSplitbar_ = false;
    struct Blocks;
    std::unique_ptr<Blocks> blocks_;
};

}  // namespace platform::ui
