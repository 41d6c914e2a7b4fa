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
#include <unordered_set>

namespace platform::ui {

// ---------------------------------------------------------------------------
SimpleCombo::SimpleCombo(QWidget* parent)
    : QWidget(parent), entry_(new QLineEdit(this)), list_(new QListWidget(this)) {
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setUniformItemSizes(true);
    entry_->installEventFilter(this);
    list_->installEventFilter(this);
    setFocusProxy(entry_);
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] {
        const int i = querySelection();
        if (i >= 0) entry_->setText(list_->item(i)->text());
    });
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] { emit enter(); });
}

void SimpleCombo::resizeEvent(QResizeEvent*) {
    const int h = entry_->sizeHint().height();
    entry_->setGeometry(0, 0, width(), h);
    list_->setGeometry(0, h, width(), qMax(0, height() - h));
}

bool SimpleCombo::eventFilter(QObject* o, QEvent* e) {
    if ((o == entry_ || o == list_) && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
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
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& r : rows)
        if (first < 0 || r.row() < first) first = r.row();
    return first;
}

QString SimpleCombo::itemText(int index) const {
    const QListWidgetItem* it = list_->item(index);
    return it ? it->text() : QString();
}

void SimpleCombo::setText(const QString& text) { entry_->setText(text); }
QString SimpleCombo::text() const { return entry_->text(); }

void SimpleCombo::clearSelectedText() {
    if (entry_->hasSelectedText()) entry_->del();
}

// ---------------------------------------------------------------------------
// One model for both panes of the details view; rows are record pointers,
// columns the inserted column descriptions.
class RecordModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        const FIELDINFO* f = columns[static_cast<std::size_t>(index.column())];
        const char* text = nullptr;
        std::memcpy(&text, reinterpret_cast<const char*>(rows[static_cast<std::size_t>(index.row())]) +
                               f->offStruct,
                    sizeof text);
        if (!text) return QString();
        return decode ? decode(text) : QString::fromLatin1(text);
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns.size()))
            return {};
        if (role == Qt::DisplayRole) return columns[static_cast<std::size_t>(section)]->pTitleData;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

    void setColumns(std::vector<FIELDINFO*> c) {
        beginResetModel();
        columns = std::move(c);
        endResetModel();
    }
    void insertRows(std::vector<RECORDCORE*> add, InsertOrder order) {
        if (add.empty()) return;
        const int at = order == InsertOrder::First ? 0 : static_cast<int>(rows.size());
        beginInsertRows({}, at, at + static_cast<int>(add.size()) - 1);
        rows.insert(rows.begin() + at, add.begin(), add.end());
        endInsertRows();
    }
    void clear() {
        beginResetModel();
        rows.clear();
        endResetModel();
    }
    // Removes the rows whose flag is set, one notification per run of
    // neighbouring rows: a selection of thousands is mostly one run.
    void removeFlagged(const std::vector<bool>& flagged) {
        int row = static_cast<int>(rows.size());
        while (row > 0) {
            if (!flagged[static_cast<std::size_t>(row - 1)]) {
                --row;
                continue;
            }
            const int last = row - 1;
            int first = last;
            while (first > 0 && flagged[static_cast<std::size_t>(first - 1)]) --first;
            beginRemoveRows({}, first, last);
            rows.erase(rows.begin() + first, rows.begin() + last + 1);
            endRemoveRows();
            row = first;
        }
    }
    void refresh() {
        if (!rows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }

    std::vector<RECORDCORE*> rows;
    std::vector<FIELDINFO*> columns;
    std::function<QString(const char*)> decode;
};

// Between the records and the views: the order and the filter the user has
// chosen.  Rows of the views are rows of this model; the records keep their
// inserted order underneath.
class RecordProxy : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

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
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        if (filter_.isEmpty()) return true;
        const QAbstractItemModel* m = sourceModel();
        for (int c : filterColumns)
            if (c < m->columnCount() &&
                m->index(row, c, parent).data().toString().contains(filter_, Qt::CaseInsensitive))
                return true;
        return false;
    }
    bool lessThan(const QModelIndex& a, const QModelIndex& b) const override {
        const QString ta = a.data().toString();
        const QString tb = b.data().toString();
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

namespace {

struct RecordBlock {
    std::unique_ptr<std::byte[]> mem;
    std::size_t bytes = 0;
    std::uint32_t live = 0;  // records not yet freed
};

// Blocks by start address, so a record finds the block it lives in.
using BlockMap = std::map<const std::byte*, RecordBlock>;

}  // namespace

struct Container::Blocks {
    BlockMap map;
};

Container::Container(QWidget* parent)
    : QFrame(parent),
      title_(new QLabel(this)),
      line_(new QFrame(this)),
      split_(new QSplitter(Qt::Horizontal, this)),
      left_(new QTableView(split_)),
      right_(new QTableView(split_)),
      model_(new RecordModel(this)),
      proxy_(new RecordProxy(this)),
      filter_(new QLineEdit(this)),
      blocks_(std::make_unique<Blocks>()) {
    setFrameShape(QFrame::StyledPanel);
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

    proxy_->setSourceModel(model_);
    proxy_->setDynamicSortFilter(true);
    proxy_->setSortCaseSensitivity(Qt::CaseInsensitive);
    filter_->setClearButtonEnabled(true);
    filter_->hide();
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& t) {
        proxy_->setFilterWords(t);
        updateTitle();
        emit shownChanged();
    });
    for (auto sig : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(proxy_, sig, this, [this] { updateTitle(); });
    connect(proxy_, &QAbstractItemModel::modelReset, this, [this] { updateTitle(); });
    right_->setModel(proxy_);
    selection_ = right_->selectionModel();
    left_->setModel(proxy_);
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
        v->setTabKeyNavigation(false);
        v->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        v->verticalHeader()->hide();
        // Fixed row heights keep a long list cheap: the view never measures rows.
        v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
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
        connect(v, &QTableView::doubleClicked, this, [this](const QModelIndex& i) {
            if (i.isValid()) emit enter(record(i.row()));
        });
    }
    left_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    right_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    right_->horizontalHeader()->setStretchLastSection(true);
    connect(right_->verticalScrollBar(), &QScrollBar::valueChanged, left_->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(left_->verticalScrollBar(), &QScrollBar::valueChanged, right_->verticalScrollBar(),
            &QScrollBar::setValue);
    connect(split_, &QSplitter::splitterMoved, this, [this](int pos, int) {
        info_.xVertSplitbar = pos;
    });
}

Container::~Container() {
    // The views ask the model for column titles while they go; both must go
    // before the column descriptions and records they read.
    delete split_;
    delete proxy_;
    delete model_;
}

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
            const int fw = std::min(r.width() / 2, fontMetrics().averageCharWidth() * 36);
            titleWidth = r.width() - fw - 4;
            filter_->setGeometry(r.right() + 1 - fw - 2, y + 1, fw, h - 2);
        }
        title_->setGeometry(r.left(), y, titleWidth, h);
        y += h;
    }
    filter_->setVisible(showTitle && filterShown_);
    const bool showLine = showTitle && (info_.flWindowAttr & CA_TITLESEPARATOR);
    line_->setVisible(showLine);
    if (showLine) {
        line_->setGeometry(r.left(), y, r.width(), 2);
        y += 2;
    }
    split_->setGeometry(r.left(), y, r.width(), r.bottom() + 1 - y);
    if (splitPending_) applySplitbar();
}

void Container::showEvent(QShowEvent* e) {
    QFrame::showEvent(e);
    // The splitter lays its panes out anew when first shown; the stored
    // position is applied after that.
    if (!splitApplied_) {
        splitPending_ = true;
        applySplitbar();
        splitApplied_ = !splitPending_;
    }
}

void Container::applySplitbar() {
    const int total = split_->width() - split_->handleWidth();
    if (total <= 0) return;
    const int pos = qBound(1, info_.xVertSplitbar, total - 1);
    split_->setSizes({pos, total - pos});
    splitPending_ = false;
}

int Container::splitbarPos() const {
    if (!splitPending_ && split_->width() > 0) return split_->sizes().value(0);
    return info_.xVertSplitbar;
}

FIELDINFO* Container::allocDetailFieldInfo(int n) {
    if (n <= 0) return nullptr;
    auto block = std::make_unique<FIELDINFO[]>(static_cast<std::size_t>(n));
    for (int i = 0; i + 1 < n; ++i) block[i].pNextFieldInfo = &block[i + 1];
    FIELDINFO* first = block.get();
    fieldBlocks_.push_back(std::move(block));
    return first;
}

void Container::insertDetailFieldInfo(FIELDINFO* first, int count) {
    for (FIELDINFO* f = first; f && count > 0; f = f->pNextFieldInfo, --count) columns_.push_back(f);
    model_->setColumns(columns_);
    applyColumns();
}

void Container::applyColumns() {
    int last = -1;  // last column of the left pane
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i] == info_.pFieldInfoLast) last = static_cast<int>(i);
    const QFontMetrics fm = fontMetrics();
    const int n = static_cast<int>(columns_.size());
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
    if (mask & CMA_PFIELDINFOLAST) {
        info_.pFieldInfoLast = info.pFieldInfoLast;
        applyColumns();
    }
    if (mask & CMA_XVERTSPLITBAR) {
        info_.xVertSplitbar = info.xVertSplitbar;
        splitPending_ = true;
        applySplitbar();
    }
    if (mask & CMA_FLWINDOWATTR) resizeEvent(nullptr);
}

CNRINFO Container::queryCnrInfo() const {
    CNRINFO out = info_;
    out.xVertSplitbar = splitbarPos();
    return out;
}

RECORDCORE* Container::allocRecord(std::size_t extraBytes, std::uint32_t count) {
    if (count == 0) return nullptr;
    const std::size_t align = alignof(std::max_align_t);
    const std::size_t size = (sizeof(RECORDCORE) + extraBytes + align - 1) / align * align;
    RecordBlock block;
    block.bytes = size * count;
    block.mem.reset(new std::byte[block.bytes]());
    block.live = count;
    std::byte* base = block.mem.get();
    RECORDCORE* prev = nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto* rec = new (base + size * i) RECORDCORE{};
        if (prev) prev->preccNextRecord = rec;
        prev = rec;
    }
    blocks_->map.emplace(base, std::move(block));
    return reinterpret_cast<RECORDCORE*>(base);
}

void Container::insertRecord(RECORDCORE* first, std::uint32_t count, InsertOrder order) {
    std::vector<RECORDCORE*> add;
    add.reserve(count);
    for (RECORDCORE* r = first; r && add.size() < count; r = r->preccNextRecord) add.push_back(r);
    model_->insertRows(std::move(add), order);
    if (fitPending_ && !model_->rows.empty()) fitColumns();
}

void Container::fitColumnsOnFirstRecords(bool splitbarToo) {
    fitPending_ = true;
    fitSplitbar_ = splitbarToo;
}

// The widest text of each column among the first rows (a long list is not
// measured whole); names are kept to a sensible width, the last column
// takes the rest of the pane anyway.
void Container::fitColumns() {
    fitPending_ = false;
    const QFontMetrics fm = right_->fontMetrics();
    const QFontMetrics hfm = right_->horizontalHeader()->fontMetrics();
    const int n = static_cast<int>(columns_.size());
    const int rows = std::min(model_->rowCount(), 500);
    const int pad = 2 * fm.averageCharWidth() + 8;
    const int nameCap = fm.averageCharWidth() * 36;
    int leftWidth = 0;
    for (int c = 0; c < n; ++c) {
        int w = hfm.horizontalAdvance(columns_[static_cast<std::size_t>(c)]->pTitleData) + pad;
        for (int r = 0; r < rows; ++r)
            w = std::max(w, fm.horizontalAdvance(model_->data(model_->index(r, c), Qt::DisplayRole)
                                                     .toString()) + pad);
        if (c > 0) w = std::min(w, nameCap);
        left_->setColumnWidth(c, w);
        right_->setColumnWidth(c, w);
        if (!left_->isColumnHidden(c)) leftWidth += w;
    }
    if (fitSplitbar_ && leftWidth > 0) {
        info_.xVertSplitbar = leftWidth + 2;
        splitPending_ = true;
        applySplitbar();
    }
}

void Container::removeAllRecords() {
    selection_->clear();
    model_->clear();
    blocks_->map.clear();
}

void Container::removeRecords(const std::vector<RECORDCORE*>& records) {
    BlockMap& blocks = blocks_->map;
    const std::unordered_set<const RECORDCORE*> wanted(records.begin(), records.end());
    std::vector<bool> flagged(model_->rows.size());
    std::vector<RECORDCORE*> found;
    for (std::size_t i = 0; i < model_->rows.size(); ++i) {
        if (!wanted.count(model_->rows[i])) continue;
        flagged[i] = true;
        found.push_back(model_->rows[i]);
    }
    model_->removeFlagged(flagged);
    for (RECORDCORE* rec : found) {
        const auto* p = reinterpret_cast<const std::byte*>(rec);
        auto b = blocks.upper_bound(p);
        if (b == blocks.begin()) continue;
        --b;
        if (p < b->first + b->second.bytes && --b->second.live == 0) blocks.erase(b);
    }
}

void Container::invalidateRecords() { model_->refresh(); }

void Container::arrange() {
    left_->viewport()->update();
    right_->viewport()->update();
}

std::uint32_t Container::recordCount() const { return static_cast<std::uint32_t>(proxy_->rowCount()); }

std::uint32_t Container::totalRecordCount() const {
    return static_cast<std::uint32_t>(model_->rows.size());
}

RECORDCORE* Container::record(int row) const {
    if (row < 0 || row >= proxy_->rowCount()) return nullptr;
    const int src = proxy_->mapToSource(proxy_->index(row, 0)).row();
    if (src < 0 || src >= static_cast<int>(model_->rows.size())) return nullptr;
    return model_->rows[static_cast<std::size_t>(src)];
}

void Container::setFilterField(const QString& placeholder, std::vector<int> columns) {
    filterShown_ = true;
    filter_->setPlaceholderText(placeholder);
    filter_->setObjectName(QStringLiteral("filter"));
    proxy_->filterColumns = std::move(columns);
    resizeEvent(nullptr);
}

void Container::setFilterText(const QString& text) { filter_->setText(text); }
QString Container::filterText() const { return proxy_->filterWords(); }

void Container::setSortKey(int column, std::function<qint64(const QString&)> key) {
    proxy_->keys[column] = std::move(key);
}

void Container::sortByColumn(int column) {
    Qt::SortOrder order = Qt::AscendingOrder;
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
    if (!proxy_->filterWords().isEmpty() && filteredTitle_)
        title_->setText(filteredTitle_(info_.pszCnrTitle, proxy_->rowCount(),
                                       static_cast<int>(model_->rows.size())));
    else
        title_->setText(info_.pszCnrTitle);
}

std::vector<RECORDCORE*> Container::selectedRecords() const {
    QModelIndexList rows = selection_->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<RECORDCORE*> out;
    out.reserve(static_cast<std::size_t>(rows.size()));
    for (const QModelIndex& i : rows)
        if (RECORDCORE* r = record(i.row())) out.push_back(r);
    return out;
}

RECORDCORE* Container::cursorRecord() const { return record(selection_->currentIndex().row()); }

void Container::selectRecord(RECORDCORE* rec, bool select) {
    auto it = std::find(model_->rows.begin(), model_->rows.end(), rec);
    if (it == model_->rows.end()) return;
    const QModelIndex i =
        proxy_->mapFromSource(model_->index(static_cast<int>(it - model_->rows.begin()), 0));
    if (!i.isValid()) return;  // filtered out
    selection_->select(i, (select ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                              QItemSelectionModel::Rows);
    if (select) selection_->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
}

void Container::setTextDecoder(std::function<QString(const char*)> decode) {
    model_->decode = std::move(decode);
}

bool Container::eventFilter(QObject* o, QEvent* e) {
    if ((o == left_ || o == right_) && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (RECORDCORE* r = cursorRecord()) emit enter(r);
            return true;
        }
    }
    return QFrame::eventFilter(o, e);
}

}  // namespace platform::ui
