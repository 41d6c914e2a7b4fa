// SPDX-License-Identifier: GPL-3.0-or-later
// The details view's rows: the deleted mails of the listed area, straight
// from its catalogue, as long as they are deleted.  On the GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "squish/mail.h"

class MailListModel : public QAbstractTableModel {
public:
    enum Column { Date, From, To, Subject, kColumns };

    explicit MailListModel(QObject* parent = nullptr);

    void setColumnTitles(const std::array<QString, kColumns>& titles);
    // Lists every entry of the catalogue, in its order (the free chain's).
    void setCatalogue(std::shared_ptr<const squish::MailCatalogue> catalogue);
    void clear();
    // The catalogue listed, null while none is.
    const std::shared_ptr<const squish::MailCatalogue>& catalogue() const { return catalogue_; }

    // The catalogue position of a row, and its mail.
    std::size_t entryOf(int row) const { return rows_[static_cast<std::size_t>(row)]; }
    squish::MailView mail(int row) const { return (*catalogue_)[entryOf(row)]; }
    // The row of a catalogue position, or of the mail in the frame at an
    // offset; -1 when it is not listed (any more).
    int rowOfEntry(std::size_t entry) const;
    int rowOfFrame(std::uint32_t frameOffset) const;
    // Drops the rows of these catalogue positions (ascending), one
    // notification per run of neighbouring rows: a selection of thousands
    // is mostly one run.
    void removeEntries(const std::vector<std::size_t>& entries);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::shared_ptr<const squish::MailCatalogue> catalogue_;
    std::vector<std::uint32_t> rows_;  // catalogue positions still listed, ascending
    std::array<QString, kColumns> titles_;
};
