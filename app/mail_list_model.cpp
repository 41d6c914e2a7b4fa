// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/mail_list_model.h"

#include <algorithm>

// The model is a list of entry numbers, rows_, over a shared catalogue that it never changes.
// Removing mails only drops numbers from rows_, so the entry numbers of the remaining mails stay
// valid. The numbers are in ascending order at all times, and rowOfEntry depends on that.
MailListModel::MailListModel(QObject* parent) : QAbstractTableModel(parent) {}

void MailListModel::setColumnTitles(const std::array<QString, kColumns>& titles) {
    titles_ = titles;
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

void MailListModel::setCatalogue(std::shared_ptr<const squish::MailCatalogue> catalogue) {
    // The old rows and the old catalogue must change together between these two calls, since row
    // numbers held by a view mean nothing in the new catalogue.
    beginResetModel();
    catalogue_ = std::move(catalogue);
    rows_.clear();
    if (catalogue_) {
        rows_.resize(catalogue_->size());
        // At first row i shows entry i; the two drift apart once rows are removed.
        for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i] = static_cast<std::uint32_t>(i);
    }
    endResetModel();
}

void MailListModel::clear() { setCatalogue(nullptr); }

int MailListModel::rowOfEntry(std::size_t entry) const {
    // Binary search in the ascending rows. With rows_ {0, 2, 5}, entry 2 gives row 1; entry 3
    // stops at 5, which differs, and gives -1.
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), entry);
    if (it == rows_.end() || *it != entry) return -1;
    return static_cast<int>(it - rows_.begin());
}

// Searched from the top, as rows are ordered by entry number and not by frame offset.
int MailListModel::rowOfFrame(std::uint32_t frameOffset) const {
    for (std::size_t r = 0; r < rows_.size(); ++r)
        if (catalogue_->frame(rows_[r]).frameOffset == frameOffset) return static_cast<int>(r);
    return -1;
}

void MailListModel::removeEntries(const std::vector<std::size_t>& entries) {
    // All entries are turned into row flags before anything is erased, while the row numbers still
    // hold. Duplicates set the same flag again and unknown entries are passed over.
    std::vector<bool> flagged(rows_.size());
    bool any = false;
    for (std::size_t e : entries)
        if (const int r = rowOfEntry(e); r >= 0) flagged[static_cast<std::size_t>(r)] = any = true;
    if (!any) return;
    int row = static_cast<int>(rows_.size());
    while (row > 0) {
        if (!flagged[static_cast<std::size_t>(row - 1)]) {
            --row;
            continue;
        }
        // Works from the end so that rows still to be looked at keep their numbers. With rows 1, 2
        // and 4 of five flagged, row 4 goes first, then 1 to 2 as one block, which means two
        // notifications instead of three.
        const int last = row - 1;
        int first = last;
        while (first > 0 && flagged[static_cast<std::size_t>(first - 1)]) --first;
        beginRemoveRows({}, first, last);
        rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
        endRemoveRows();
        row = first;
    }
}

int MailListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int MailListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant MailListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
    // Decoded already, each mail by its own charset.
    const squish::MailView m = mail(index.row());
    // The length is passed along because a string_view need not end with a zero byte.
    auto text = [](std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); };
    switch (index.column()) {
    case Date: return text(m.date.view());
    case From: return text(m.from);
    case To: return text(m.to);
    case Subject: return text(m.subject);
    default: return {};
    }
}

QVariant MailListModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || section < 0 || section >= kColumns) return {};
    if (role == Qt::DisplayRole) return titles_[static_cast<std::size_t>(section)];
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

Qt::ItemFlags MailListModel::flags(const QModelIndex& index) const {
    // Without the editable flag, views offer no editor for the cells.
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}
