// SPDX-License-Identifier: GPL-3.0-or-later
// Bases for the undelete and preview tests, and the steps that drive the
// real windows to them.
#pragma once

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <algorithm>
#include <random>

#include "harness.h"
#include "app/undelete_job.h"
#include "squish/records.h"
#include "tests/support/basecheck.h"
#include "tests/support/fixture.h"

namespace gui {

// An area as the mail software left it: messages tossed in order and some
// of them deleted.  The free chain, and with it the list, holds the deleted
// ones in the order they were deleted.
struct AreaFiles {
    fixture::Base base;
    std::vector<fixture::Message> msgs;       // by tossing number - 1
    std::vector<testutil::DataArea> written;  // each message's frame bytes as tossed
    std::vector<int> live;                    // tossing numbers on the message chain
    std::vector<int> deleted;                 // row r of the list shows deleted[r]

    AreaFiles(std::vector<fixture::Message> messages, const std::vector<int>& toDelete,
              std::uint32_t maxMsg = 0, fixture::Layout layout = fixture::Layout::WithNul)
        : base(layout, maxMsg), msgs(std::move(messages)) {
        for (std::size_t i = 0; i < msgs.size(); ++i) {
            const std::uint32_t f = base.toss(msgs[i]);
            written.push_back(
                testutil::frameBytes(base.sqd(), f, base.frameField(f, fixture::kMsgLength)));
            live.push_back(static_cast<int>(i) + 1);
        }
        for (int n : toDelete) {
            const auto pos = std::find(live.begin(), live.end(), n) - live.begin();
            base.remove(static_cast<std::uint32_t>(pos + 1));
            live.erase(live.begin() + pos);
            deleted.push_back(n);
        }
    }
    void save(const std::string& dir, const std::string& name) const { base.save(dir, name); }
    // What the base holds once the mails of these list rows are back.
    std::vector<testutil::DataArea> liveWith(const std::vector<int>& rows) const {
        std::vector<testutil::DataArea> out;
        for (int n : live) out.push_back(written[static_cast<std::size_t>(n - 1)]);
        for (int r : rows)
            out.push_back(written[static_cast<std::size_t>(deleted[static_cast<std::size_t>(r)] - 1)]);
        return out;
    }
    const fixture::Message& shownIn(int row) const {
        return msgs[static_cast<std::size_t>(deleted[static_cast<std::size_t>(row)] - 1)];
    }
};

inline std::vector<fixture::Message> Samples(int n, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::vector<fixture::Message> out;
    for (int i = 0; i < n; ++i) out.push_back(fixture::sampleMessage(rng, i));
    return out;
}

inline std::vector<std::uint8_t> Bytes(const std::string& path) { return testutil::readAll(path); }

class UndeleteHarness : public Harness {
protected:
    void list(const QString& area) {
        const auto found = combo().list()->findItems(area, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        combo().list()->setCurrentItem(found[0]);
        command(ids::PB_SHOW_DELETED);
    }
    void select(const std::vector<int>& rows) {
        for (int r : rows) cnr().selectRow(cnr().sourceRow(r), true);
    }
    std::vector<int> selectedRows() {
        std::vector<int> out;
        for (int r : cnr().selectedRows())
            for (int i = 0; i < static_cast<int>(cnr().recordCount()); ++i)
                if (cnr().sourceRow(i) == r) out.push_back(i);
        return out;
    }
    // The "from" column of every row of the list.
    QStringList listedFrom() {
        QStringList out;
        for (int i = 0; i < static_cast<int>(cnr().recordCount()); ++i) out << row(i)[1];
        return out;
    }
    QString titleWith(const QString& area, int count) {
        return count > 0 ? QStringLiteral("%1: %2 %3").arg(area).arg(count).arg(Str(ids::STR_DELETED_MAILS))
                         : area + ": " + Str(ids::STR_NO_DELETED_MAILS);
    }
    squish::SQBASE header(const std::string& area) {
        const auto bytes = Bytes(mail.file(area + ".sqd"));
        return squish::SQBASE::decode(bytes.data());
    }

    // The preview of the selected rows, opened by "Vorschau".
    platform::ui::Dialog* preview() { return app().hwndPreview; }
    void openPreview() {
        command(ids::PB_PREVIEW);
        ASSERT_TRUE(WaitFor([&] { return preview() && preview()->isVisible(); }));
    }
    void press(int id) {
        preview()->sendCommand(id, platform::ui::CmdSource::PushButton);
        ASSERT_TRUE(WaitFor([this] { return idle(); }));
    }
    // The base check opens the data file, which an open preview holds.
    void closePreview() {
        if (prog && preview()) press(ids::PB_PV_CANCEL);
    }
    QString field(int id) { return preview()->control<QLineEdit>(id)->text(); }
    QString text() { return preview()->control<QPlainTextEdit>(ids::MLE_PV_TEXT)->toPlainText(); }
    // "|<<", "<<", ">>", ">>|" enabled.
    std::vector<bool> navButtons() {
        std::vector<bool> out;
        for (int id : {ids::PB_PV_FIRST, ids::PB_PV_PREV, ids::PB_PV_NEXT, ids::PB_PV_LAST})
            out.push_back(preview()->control(id)->isEnabled());
        return out;
    }
    int previewsOpen() {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<platform::ui::Dialog*>(w);
                d && d->id() == ids::DLG_PREVIEW && d->isVisible())
                ++n;
        return n;
    }
};

}  // namespace gui
