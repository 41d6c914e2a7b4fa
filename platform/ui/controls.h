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
// Container in details view: two panes side by side over one item model,
// one selection, with a title, a split bar, sorting by a header click and a
// filter field.  The model is the application's; the container shows it
// through its own sort and filter stage, so "shown rows" (the views' rows,
// in the order and with the filter the user chose) and "rows" (the model's)
// differ.

enum : unsigned {
    CV_DETAIL = 1u << 0,
    CA_CONTAINERTITLE = 1u << 1,
    CA_TITLESEPARATOR = 1u << 2,
    CA_DETAILSVIEWTITLES = 1u << 3,
    CA_TITLEREADONLY = 1u << 4,
};

// Which members of CNRINFO a set applies.
enum : unsigned {
    CMA_LEFTCOLUMNS = 1u << 0,
    CMA_CNRTITLE = 1u << 1,
    CMA_XVERTSPLITBAR = 1u << 2,
    CMA_FLWINDOWATTR = 1u << 3,
};

struct CNRINFO {
    std::size_t cb = sizeof(CNRINFO);
    unsigned flWindowAttr = 0;
    QString pszCnrTitle;
    int leftColumns = 1;    // the first columns, shown in the left pane
    int xVertSplitbar = 0;  // pixels from the container's left edge
};

class RowProxy;

class Container : public QFrame {
    Q_OBJECT
public:
    explicit Container(QWidget* parent = nullptr);
    ~Container() override;

    // The model both panes show, its columns titled by its header data.
    // Not owned; it must outlive the container or be unset (null) first.
    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* model() const { return model_; }

    void setCnrInfo(const CNRINFO& info, unsigned mask);
    CNRINFO queryCnrInfo() const;
    void arrange();

    // The rows shown (the filter may hide some), and all rows of the model.
    std::uint32_t recordCount() const;
    std::uint32_t totalRecordCount() const;
    // The model's row shown in this row, -1 for none.
    int sourceRow(int shownRow) const;
    // The selected rows (the model's) in the order shown.
    std::vector<int> selectedRows() const;
    // The model's row under the cursor, -1 for none.
    int cursorRow() const;
    // Selects or deselects the model's row; a row the filter hides stays as it is.
    void selectRow(int row, bool select);

    // The first rows the model gets from now on set the column widths to
    // their texts (the header's at least), and with splitbarToo the split
    // bar to the left pane's columns; later rows keep the widths the user
    // has given them.
    void fitColumnsOnFirstRows(bool splitbarToo);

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
    int sortColumn() const;  // -1: the model's order
    Qt::SortOrder sortOrder() const;

    QLabel* titleLabel() const { return title_; }
    QTableView* leftView() const { return left_; }
    QTableView* rightView() const { return right_; }
    QSplitter* splitter() const { return split_; }
    int splitbarPos() const;

signals:
    void enter(int row);  // the model's row
    void shownChanged();  // order or filter

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void applyColumns();
    void applySplitbar();
    void fitColumns();
    void rowsArrived();
    void updateTitle();

    QLabel* title_;
    QWidget* line_;
    QSplitter* split_;
    QTableView* left_;
    QTableView* right_;
    QAbstractItemModel* model_ = nullptr;
    RowProxy* proxy_;
    QLineEdit* filter_;
    bool filterShown_ = false;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::function<QString(const QString&, int, int)> filteredTitle_;
    QItemSelectionModel* selection_;
    std::vector<QMetaObject::Connection> modelLinks_;
    CNRINFO info_;
    bool splitPending_ = true;
    bool splitApplied_ = false;  // once shown
    bool fitPending_ = false;
    bool fitSplitbar_ = false;
};

}  // namespace platform::ui
