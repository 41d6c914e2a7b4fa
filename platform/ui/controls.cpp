// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/controls.h"

#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTableView>
#include <cstring>
#include <map>

namespace platform::ui {

// ---------------------------------------------------------------------------
SimpleCombo::SimpleCombo(QWidget* parent)
    : QWidget(parent), entry_(new QLineEdit(this)), list_(new QListWidget(this)) {
    // One selected item at most, so the text copied to the entry field below has a single source.
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    // Key presses of both children pass through eventFilter first, which is how Enter in either of
    // them becomes the one enter signal.
    entry_->installEventFilter(this);
    list_->installEventFilter(this);
    setFocusProxy(entry_);
    // Selecting an item copies its text into the entry field. When the selection goes away,
    // querySelection gives -1 and the entry keeps what it had, so typed text is not wiped.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        const int i = querySelection();
        if (i >= 0) entry_->setText(list_->item(i)->text());
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { emit enter(); });
}

// The entry takes its preferred height and the list the rest: with a height of 300 and an entry of
// 24, the list gets 276. Below the entry's height the list shrinks to 0 rather than to a negative
// size.
void SimpleCombo::resizeEvent(QResizeEvent*) {
    const int h = entry_->sizeHint().height();
    entry_->setGeometry(0, 0, width(), h);
    list_->setGeometry(0, h, width(), qMax(0, height() - h));
}

bool SimpleCombo::eventFilter(QObject* o, QEvent* e) {
    if ((o == entry_ || o == list_) && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Key_Return is the main key, Key_Enter the one on the keypad. Returning true ends the
        // key's handling here, so neither the entry nor the list acts on it as well.
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            emit enter();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

void SimpleCombo::deleteAll() { list_->clear(); }
void SimpleCombo::insertItem(const QString& text) { list_->addItem(text); }
int SimpleCombo::itemCount() const { return list_->count(); }

int SimpleCombo::querySelection() const {
    // The selection model promises no order for its rows, so the loop looks for the smallest row
    // number instead of taking the first entry.
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& r : rows)
        if (first < 0 || r.row() < first) first = r.row();
    return first;
}

QString SimpleCombo::itemText(int index) const {
    // The list gives null for an index out of range, such as the -1 of querySelection; the caller
    // then gets an empty string.
    const QListWidgetItem* it = list_->item(index);
    return it ? it->text() : QString();
}

void SimpleCombo::setText(const QString& text) { entry_->setText(text); }
QString SimpleCombo::text() const { return entry_->text(); }

void SimpleCombo::clearSelectedText() {
    // Without a selection del() would remove the character to the right of the cursor, hence the
    // test.
    if (entry_->hasSelectedText()) entry_->del();
}

// ---------------------------------------------------------------------------
// Between the model and the views: the order and the filter the user has
// chosen.  Rows of the views are rows of this model; the model keeps its
// own order underneath.
class RowProxy : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // The text is compared after trimming, so typing a space at either end does not run the filter
    // over all rows again.
    void setFilterWords(const QString& text) {
        const QString t = text.trimmed();
        if (t == filter_) return;
        filter_ = t;
        invalidateFilter();
    }
    const QString& filterWords() const { return filter_; }
    std::vector<int> filterColumns;                          // searched by the filter
    std::map<int, std::function<qint64(const QString&)>> keys;  // sort keys by column

protected:
    // The filter text is looked for as one piece: "ann lee" matches only where those words stand
    // together in a single column. A column number beyond the model's columns is skipped, and with
    // no filter columns set a non-empty filter hides every row.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (filter_.isEmpty()) return true;
        const QAbstractItemModel* m = sourceModel();
        for (int c : filterColumns)
            if (c < m->columnCount() &&
                m->index(row, c, parent).data().toString().contains(filter_, Qt::CaseInsensitive))
                return true;
        return false;
    }
    // The indexes are the source model's, so equal rows fall back on the model's own order.
    // Descending order calls this with the two sides swapped, which turns ties round too: equal
    // rows 3 and 7 show as 3, 7 ascending and as 7, 3 descending.
    bool lessThan(const QModelIndex& a, const QModelIndex& b) const override {
        const QString ta = a.data().toString();
        const QString tb = b.data().toString();
        // A column with a key compares by number, one without by text regardless of case. Keys are
        // worked out from the displayed text at each comparison, so a key function should be
        // cheap.
        if (auto k = keys.find(a.column()); k != keys.end()) {
            const qint64 ka = k->second(ta), kb = k->second(tb);
            if (ka != kb) return ka < kb;
            return a.row() < b.row();
        }
        const int c = ta.compare(tb, Qt::CaseInsensitive);
        if (c != 0) return c < 0;
        return a.row() < b.row();
    }

private:
    QString filter_;
};

Container::Container(QWidget* parent)
    : QFrame(parent),
      title_(new QLabel(this)),
      line_(new QFrame(this)),
      split_(new QSplitter(Qt::Horizontal, this)),
      left_(new QTableView(split_)),
      right_(new QTableView(split_)),
      proxy_(new RowProxy(this)),
      filter_(new QLineEdit(this)) {
    setFrameShape(QFrame::StyledPanel);
    // Focus given to the container lands in the right pane.
    setFocusProxy(right_);
    title_->setTextFormat(Qt::PlainText);
    title_->setIndent(4);
    static_cast<QFrame*>(line_)->setFrameShape(QFrame::HLine);
    static_cast<QFrame*>(line_)->setFrameShadow(QFrame::Sunken);
    split_->setChildrenCollapsible(false);
    // The split bar stays put in pixels when the container changes size.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    // Either pane may be made narrow; the split bar is the user's to place.
    left_->setMinimumWidth(1);
    right_->setMinimumWidth(1);
    split_->setHandleWidth(4);

    // Rows that the model inserts or changes later are sorted and filtered as they come, without
    // another call to sort.
    proxy_->setDynamicSortFilter(true);
    proxy_->setSortCaseSensitivity(Qt::CaseInsensitive);
    filter_->setClearButtonEnabled(true);
    // Hidden until setFilterField asks for it; from then on resizeEvent decides whether it shows.
    filter_->hide();
    // The filter runs before the title is rebuilt and the signal goes out, so the title and the
    // receivers of shownChanged see the new row count.
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& t) {
        proxy_->setFilterWords(t);
        updateTitle();
        emit shownChanged();
    });
    for (auto sig : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(proxy_, sig, this, [this] { updateTitle(); });
    connect(proxy_, &QAbstractItemModel::modelReset, this, [this] { updateTitle(); });
    // A view makes a new selection model whenever it is given a model, so selection_ may be taken
    // only after this call. Container::setModel later swaps the proxy's source and leaves the
    // views on the proxy, which keeps the shared selection model in place.
    right_->setModel(proxy_);
    selection_ = right_->selectionModel();
    left_->setModel(proxy_);
    // The left view's own selection model is replaced by the right one's, so both panes share
    // selection and cursor. setSelectionModel does not delete the one it replaces.
    QItemSelectionModel* own = left_->selectionModel();
    left_->setSelectionModel(selection_);
    delete own;

    for (QTableView* v : {left_, right_}) {
        v->setFrameShape(QFrame::NoFrame);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setShowGrid(false);
        v->setWordWrap(false);
        // Tab moves the focus on to the next widget instead of walking through the cells.
        v->setTabKeyNavigation(false);
        v->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        v->verticalHeader()->hide();
        // Fixed row heights keep a long list cheap: the view never measures rows.
        v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        // Both panes take the height from the container's font, so that row n is at the same
        // height in each.
        v->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
        v->horizontalHeader()->setSectionsClickable(true);
        v->horizontalHeader()->setSortIndicatorShown(false);
        connect(v->horizontalHeader(), &QHeaderView::sectionClicked, this,
                [this](int c) { sortByColumn(c); });
        v->horizontalHeader()->setSectionsMovable(false);
        v->horizontalHeader()->setHighlightSections(false);
        v->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Both panes keep a horizontal bar, so their rows stay level.
        v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        v->installEventFilter(this);
        // The view reports a shown row; the signal carries the model's row, which differs once the
        // list is sorted or filtered.
        connect(v, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
            if (i.isValid()) emit enter(sourceRow(i.row()));
        });
    }
    left_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    right_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    right_->horizontalHeader()->setStretchLastSection(true);
    // The panes scroll together, whichever one moves. The two connections do not chase each other,
    // because setValue with the value already set emits nothing.
    connect(right_->verticalScrollBar(), &QScrollBar::valueChanged, left_->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(left_->verticalScrollBar(), &QScrollBar::valueChanged, right_->verticalScrollBar(),
            &QScrollBar::setValue);
    // A drag is stored as the wanted position, so a later applySplitbar starts from where the user
    // left the bar.
    connect(split_, &QSplitter::splitterMoved, this, [this](int pos, int) {
        info_.xVertSplitbar = pos;
    });
}

Container::~Container() {
    // The views ask the model for column titles while they go: they go
    // before the model is let go of.
    delete split_;
    setModel(nullptr);
}

void Container::setModel(QAbstractItemModel* model) {
    // The links to the former model go first; otherwise its signals would still refit columns and
    // rebuild the title for a model no longer shown.
    for (const QMetaObject::Connection& c : modelLinks_) disconnect(c);
    modelLinks_.clear();
    // Set before the proxy changes its source: that resets the proxy, and the reset runs
    // updateTitle, which reads the total through model_.
    model_ = model;
    proxy_->setSourceModel(model);
    if (!model) return;
    // The widths are fitted to the first rows that come, whichever way.
    modelLinks_.push_back(connect(model, &QAbstractItemModel::rowsInserted, this, [this] { rowsArrived(); }));
    modelLinks_.push_back(connect(model, &QAbstractItemModel::modelReset, this, [this] { rowsArrived(); }));
    // The filter stage drops rows before the model has: the count of all
    // rows is right only once the model is done.
    modelLinks_.push_back(connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { updateTitle(); }));
    // A model that dies first leaves model_ null, so the methods that test it answer with 0 or -1
    // rather than follow a dead pointer.
    modelLinks_.push_back(connect(model, &QAbstractItemModel::destroyed, this, [this] {
        model_ = nullptr;
        modelLinks_.clear();
    }));
    applyColumns();
    // The model may already hold rows, for which no signal will come.
    rowsArrived();
}

void Container::rowsArrived() {
    // An empty model leaves the fit pending, so a reset to no rows does not use it up.
    if (fitPending_ && model_ && model_->rowCount() > 0) fitColumns();
}

// Lays out title, separator and panes from the top down, y being the next free line. setCnrInfo
// and setFilterField call it directly with a null event to lay out again at the same size, so the
// event must not be read here.
void Container::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    const QRect r = contentsRect();
    int y = r.top();
    const bool showTitle = info_.flWindowAttr & CA_CONTAINERTITLE;
    title_->setVisible(showTitle);
    if (showTitle) {
        const int h = std::max(fontMetrics().height() + 6,
                               filterShown_ ? filter_->sizeHint().height() + 2 : 0);
        int titleWidth = r.width();
        if (filterShown_) {
            // The field is 36 average characters wide, at most half the row. With a row of 800 and
            // characters of 7 pixels it gets 252, the title 544, and the field starts at 546,
            // leaving 2 pixels on either side of it.
            const int fw = std::min(r.width() / 2, fontMetrics().averageCharWidth() * 36);
            titleWidth = r.width() - fw - 4;
            filter_->setGeometry(r.right() + 1 - fw - 2, y + 1, fw, h - 2);
        }
        title_->setGeometry(r.left(), y, titleWidth, h);
        y += h;
    }
    // The field sits in the title row, so without CA_CONTAINERTITLE it stays hidden even after
    // setFilterField.
    filter_->setVisible(showTitle && filterShown_);
    const bool showLine = showTitle && (info_.flWindowAttr & CA_TITLESEPARATOR);
    line_->setVisible(showLine);
    if (showLine) {
        line_->setGeometry(r.left(), y, r.width(), 2);
        y += 2;
    }
    split_->setGeometry(r.left(), y, r.width(), r.bottom() + 1 - y);
    // A position that came while the splitter had no usable width is applied now that it may have
    // one.
    if (splitPending_) applySplitbar();
}

void Container::showEvent(QShowEvent* e) {
    QFrame::showEvent(e);
    // The splitter lays its panes out anew when first shown; the stored
    // position is applied after that.
    if (!splitApplied_) {
        splitPending_ = true;
        applySplitbar();
        // If the width was still unusable, the next show tries again. Once applied, hiding and
        // showing the container leaves the bar alone.
        splitApplied_ = !splitPending_;
    }
}

void Container::applySplitbar() {
    const int total = split_->width() - split_->handleWidth();
    // No room yet: splitPending_ stays as it is, and the next resize tries again.
    if (total <= 0) return;
    // Each pane keeps at least one pixel. With a total of 596, a stored 0 becomes 1 and a stored
    // 900 becomes 595; info_ keeps the value asked for.
    const int pos = qBound(1, info_.xVertSplitbar, total - 1);
    split_->setSizes({pos, total - pos});
    splitPending_ = false;
}

int Container::splitbarPos() const {
    // While a position is pending the splitter's sizes do not reflect it yet, so the stored one is
    // the answer.
    if (!splitPending_ && split_->width() > 0) return split_->sizes().value(0);
    return info_.xVertSplitbar;
}

void Container::applyColumns() {
    if (!model_) return;
    // With leftColumns 2 and five columns, last is 1: columns 0 and 1 show on the left, 2 to 4 on
    // the right. Both views hold all columns and each hides the other's.
    const int last = info_.leftColumns - 1;  // last column of the left pane
    const QFontMetrics fm = fontMetrics();
    const int n = model_->columnCount();
    for (int c = 0; c < n; ++c) {
        left_->setColumnHidden(c, c > last);
        right_->setColumnHidden(c, c <= last);
    }
    // Room for a date such as "28 Feb 2024 23:59:59" in the first column,
    // about 16 characters for each name; the last column takes the rest.
    const int dateWidth = fm.horizontalAdvance(QStringLiteral("00 Mmm 0000 00:00:00")) + 16;
    const int nameWidth = fm.averageCharWidth() * 16;
    for (int c = 0; c < n; ++c) {
        const int w = c == 0 ? dateWidth : nameWidth;
        left_->setColumnWidth(c, w);
        right_->setColumnWidth(c, w);
    }
}

void Container::setCnrInfo(const CNRINFO& info, unsigned mask) {
    if (mask & CMA_FLWINDOWATTR) info_.flWindowAttr = info.flWindowAttr;
    if (mask & CMA_CNRTITLE) {
        info_.pszCnrTitle = info.pszCnrTitle;
        updateTitle();
    }
    if (mask & CMA_LEFTCOLUMNS) {
        info_.leftColumns = info.leftColumns;
        applyColumns();
    }
    if (mask & CMA_XVERTSPLITBAR) {
        info_.xVertSplitbar = info.xVertSplitbar;
        splitPending_ = true;
        applySplitbar();
    }
    // Done last, so the new layout already has the title and split bar position set above.
    if (mask & CMA_FLWINDOWATTR) resizeEvent(nullptr);
}

CNRINFO Container::queryCnrInfo() const {
    CNRINFO out = info_;
    out.xVertSplitbar = splitbarPos();
    return out;
}

// Only arms the fit. Rows already in the model are measured at its next insertion or reset, or at
// the next setModel.
void Container::fitColumnsOnFirstRows(bool splitbarToo) {
    fitPending_ = true;
    fitSplitbar_ = splitbarToo;
}

// The widest text of each column among the first rows (a long list is not
// measured whole); names are kept to a sensible width, the last column
// takes the rest of the pane anyway.
void Container::fitColumns() {
    // Cleared before measuring, so rows that come later leave the widths alone.
    fitPending_ = false;
    const QFontMetrics fm = right_->fontMetrics();
    const QFontMetrics hfm = right_->horizontalHeader()->fontMetrics();
    const int n = model_->columnCount();
    // Rows are taken from the model rather than the proxy, so the filter and the sort order do not
    // change the widths.
    const int rows = std::min(model_->rowCount(), 500);
    const int pad = 2 * fm.averageCharWidth() + 8;
    const int nameCap = fm.averageCharWidth() * 36;
    int leftWidth = 0;
    for (int c = 0; c < n; ++c) {
        int w = hfm.horizontalAdvance(model_->headerData(c, Qt::Horizontal).toString()) + pad;
        for (int r = 0; r < rows; ++r)
            w = std::max(w, fm.horizontalAdvance(model_->data(model_->index(r, c), Qt::DisplayRole)
                                                     .toString()) + pad);
        // The first column is never cut. With characters of 7 pixels the others stop at 252: a
        // text of 400 pixels asks for 422 with its padding and gets 252.
        if (c > 0) w = std::min(w, nameCap);
        left_->setColumnWidth(c, w);
        right_->setColumnWidth(c, w);
        // Only columns visible in the left pane count towards the split bar's position.
        if (!left_->isColumnHidden(c)) leftWidth += w;
    }
    if (fitSplitbar_ && leftWidth > 0) {
        info_.xVertSplitbar = leftWidth + 2;
        splitPending_ = true;
        applySplitbar();
    }
}

void Container::arrange() {
    left_->viewport()->update();
    right_->viewport()->update();
}

std::uint32_t Container::recordCount() const { return static_cast<std::uint32_t>(proxy_->rowCount()); }

std::uint32_t Container::totalRecordCount() const {
    return model_ ? static_cast<std::uint32_t>(model_->rowCount()) : 0;
}

int Container::sourceRow(int shownRow) const {
    // Also catches the -1 that an invalid index gives as its row, so cursorRow can pass on its
    // current index unchecked.
    if (!model_ || shownRow < 0 || shownRow >= proxy_->rowCount()) return -1;
    return proxy_->mapToSource(proxy_->index(shownRow, 0)).row();
}

void Container::setFilterField(const QString& placeholder, std::vector<int> columns) {
    filterShown_ = true;
    filter_->setPlaceholderText(placeholder);
    filter_->setObjectName(QStringLiteral("filter"));
    // Setting the columns does not run the filter again; they count from the next time rows are
    // filtered.
    proxy_->filterColumns = std::move(columns);
    resizeEvent(nullptr);
}

// Goes through the field's textChanged signal, so it filters, retitles and emits shownChanged just
// as typing does.
void Container::setFilterText(const QString& text) { filter_->setText(text); }
QString Container::filterText() const { return proxy_->filterWords(); }

void Container::setSortKey(int column, std::function<qint64(const QString&)> key) {
    // Registers the key without sorting; call it before sortByColumn for the key to decide that
    // sort.
    proxy_->keys[column] = std::move(key);
}

void Container::sortByColumn(int column) {
    Qt::SortOrder order = Qt::AscendingOrder;
    // Clicks on one header go ascending, descending, ascending; a click on another column starts
    // at ascending again.
    if (column == sortColumn_ && sortOrder_ == Qt::AscendingOrder) order = Qt::DescendingOrder;
    sortColumn_ = column;
    sortOrder_ = order;
    for (QTableView* v : {left_, right_}) {
        v->horizontalHeader()->setSortIndicatorShown(true);
        v->horizontalHeader()->setSortIndicator(column, order);
    }
    proxy_->sort(column, order);
    emit shownChanged();
}

int Container::sortColumn() const { return sortColumn_; }
Qt::SortOrder Container::sortOrder() const { return sortOrder_; }

void Container::setFilteredTitle(std::function<QString(const QString&, int, int)> make) {
    filteredTitle_ = std::move(make);
    updateTitle();
}

// While the filter narrows the list the title counts what is shown of all.
void Container::updateTitle() {
    // The plain title stands when no filter is active or no title function has been set.
    if (!proxy_->filterWords().isEmpty() && filteredTitle_)
        title_->setText(filteredTitle_(info_.pszCnrTitle, proxy_->rowCount(),
                                       static_cast<int>(totalRecordCount())));
    else
        title_->setText(info_.pszCnrTitle);
}

std::vector<int> Container::selectedRows() const {
    QModelIndexList rows = selection_->selectedRows();
    // The selection model lists rows in no fixed order. Sorting happens on the shown rows, before
    // they are turned into the model's, since the result follows the order on screen.
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<int> out;
    out.reserve(static_cast<std::size_t>(rows.size()));
    for (const QModelIndex& i : rows)
        if (const int r = sourceRow(i.row()); r >= 0) out.push_back(r);
    return out;
}

int Container::cursorRow() const { return sourceRow(selection_->currentIndex().row()); }

void Container::selectRow(int row, bool select) {
    if (!model_ || row < 0 || row >= model_->rowCount()) return;
    const QModelIndex i = proxy_->mapFromSource(model_->index(row, 0));
    if (!i.isValid()) return;  // filtered out
    // The Rows flag covers all columns of the row; selectedRows leaves out a row that is only
    // partly selected.
    selection_->select(i, (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                              QItemSelectionModel::Rows);
    // NoUpdate moves the cursor without touching the selection, so repeated calls build up a
    // selection of several rows. Deselecting leaves the cursor where it is.
    if (select) selection_->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
}

bool Container::eventFilter(QObject* o, QEvent* e) {
    if ((o == left_ || o == right_) && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Without a row under the cursor no signal goes out, but the key is still used up.
            if (const int r = cursorRow(); r >= 0) emit enter(r);
            return true;
        }
    }
    return QFrame::eventFilter(o, e);
}

}  // namespace platform::ui
