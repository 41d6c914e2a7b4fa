// SPDX-License-Identifier: GPL-3.0-or-later
#include "resources/help_library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QResource>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace resources {

namespace {

// Subtable 5002: main window 2001, its menu items and controls.
constexpr HelpItem kMainWindowItems[] = {
    {1011, 110}, {1012, 120}, {1013, 130}, {1014, 140}, {1015, 150}, {1016, 160},
    {1017, 170}, {1018, 180}, {1019, 190}, {1020, 200}, {1021, 210}, {2002, 220},
    {2003, 230}, {2004, 240}, {2005, 250}, {2006, 260}, {2007, 270}, {2008, 280},
    {2009, 290},
};
// Subtable 5003: configuration dialog 2020.
constexpr HelpItem kConfigItems[] = {
    {2022, 310}, {2024, 320}, {2025, 330}, {2026, 340}, {2027, 350}, {2028, 360},
    {2030, 370}, {2031, 380},
};
// Subtable 5004: preview dialog 2040.
constexpr HelpItem kPreviewItems[] = {
    {2049, 410}, {2050, 420}, {2051, 430}, {2052, 440},
    {2053, 450}, {2054, 460}, {2055, 470}, {2056, 480},
};

constexpr WindowHelp kHelpTable[] = {
    {2001, 5002, 100, kMainWindowItems},
    {2020, 5003, 300, kConfigItems},
    {2040, 5004, 400, kPreviewItems},
};

// The library registered last; QResource reads from this buffer for as long
// as it is registered.
QByteArray& registeredData() {
    static QByteArray data;
    return data;
}

// A help library of a few hundred kilobytes; anything far larger is not one.
constexpr qint64 kMaxLibrarySize = 64 * 1024 * 1024;

// Bounds-checked reading of a Qt binary resource file (rcc -binary).
// QResource trusts the offsets inside the file, so a truncated or damaged
// file would make it read past the buffer; every offset is checked here
// before the file is handed over.
class RccChecker {
public:
    explicit RccChecker(const QByteArray& data)
        : p_(reinterpret_cast<const uchar*>(data.constData())), size_(data.size()) {}

    // True when the header, every node of the tree, every name and every
    // data block lie inside the file and the tree holds help/index.html.
    bool check() {
        if (size_ < 20 || std::memcmp(p_, "qres", 4) != 0) return false;
        version_ = u32(4);
        if (version_ < 1 || version_ > 3) return false;
        tree_ = u32(8);
        data_ = u32(12);
        names_ = u32(16);
        const quint64 header = version_ >= 3 ? 24 : 20;
        if (size_ < qint64(header)) return false;
        for (quint64 start : {tree_, data_, names_})
            if (start < header || start >= quint64(size_)) return false;
        nodeSize_ = version_ >= 2 ? 22 : 14;
        nodeCount_ = (quint64(size_) - tree_) / nodeSize_;
        if (nodeCount_ == 0) return false;
        seen_.assign(nodeCount_, false);
        return walk(0, QString()) && hasIndex_;
    }

private:
    static constexpr quint16 kDirectory = 0x02;

    bool inside(quint64 at, quint64 len) const { return at <= quint64(size_) && len <= quint64(size_) - at; }
    quint32 u32(quint64 at) const { return qFromBigEndian<quint32>(p_ + at); }
    quint16 u16(quint64 at) const { return qFromBigEndian<quint16>(p_ + at); }

    bool name(quint32 offset, QString& out) const {
        const quint64 at = names_ + offset;
        if (!inside(at, 6)) return false;
        const quint16 len = u16(at);
        if (!inside(at + 6, quint64(len) * 2)) return false;
        out.resize(len);
        for (quint16 i = 0; i < len; ++i) out[i] = QChar(u16(at + 6 + quint64(i) * 2));
        return true;
    }

    // Node index i with path prefix; children are written after their
    // parent, so a child index below its parent's is a damaged tree (and
    // would allow cycles).
    bool walk(quint64 i, const QString& path) {
        if (i >= nodeCount_ || seen_[i]) return false;
        seen_[i] = true;
        const quint64 at = tree_ + i * nodeSize_;
        const quint16 flags = u16(at + 4);
        if (flags & kDirectory) {
            const quint64 count = u32(at + 6);
            const quint64 first = u32(at + 10);
            if (count > 0 && (first <= i || first + count > nodeCount_)) return false;
            for (quint64 c = first; c < first + count; ++c) {
                QString childName;
                if (!name(u32(tree_ + c * nodeSize_), childName)) return false;
                if (!walk(c, path.isEmpty() ? childName : path + u'/' + childName)) return false;
            }
            return true;
        }
        const quint64 block = data_ + u32(at + 10);
        if (!inside(block, 4) || !inside(block + 4, u32(block))) return false;
        if (path == QLatin1String("help/index.html")) hasIndex_ = true;
        return true;
    }

    const uchar* p_;
    qint64 size_;
    quint32 version_ = 0;
    quint64 tree_ = 0, data_ = 0, names_ = 0;
    quint64 nodeSize_ = 0, nodeCount_ = 0;
    std::vector<bool> seen_;
    bool hasIndex_ = false;
};

}  // namespace

std::span<const WindowHelp> helpTable() { return kHelpTable; }

int helpPanelFor(int windowId, int controlId) {
    for (const WindowHelp& w : kHelpTable) {
        if (w.windowId != windowId) continue;
        for (const HelpItem& item : w.items)
            if (item.id == controlId) return item.panel;
        return w.extendedPanel;
    }
    return kNoHelpPanel;
}

std::vector<int> helpPanelIds() {
    std::vector<int> ids;
    for (const WindowHelp& w : kHelpTable) {
        ids.push_back(w.extendedPanel);
        for (const HelpItem& item : w.items) ids.push_back(item.panel);
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

QString helpPanelUrl(int panelId) {
    if (panelId == kUsingHelpPanel) return QStringLiteral("qrc:/help/usage.html");
    const std::vector<int> ids = helpPanelIds();
    if (!std::binary_search(ids.begin(), ids.end(), panelId)) return QString();
    return QStringLiteral("qrc:/help/panel-%1.html").arg(panelId);
}

QString helpIndexUrl() { return QStringLiteral("qrc:/help/index.html"); }

QString findHelpLibraryIn(const QString& programDir) {
    const QDir dir(programDir);
    const QString beside = dir.filePath(QLatin1String(kHelpLibraryName));
    if (QFileInfo(beside).isFile()) return beside;
    const QString shared =
        QDir::cleanPath(dir.filePath(QStringLiteral("../share/tavrin/") + QLatin1String(kHelpLibraryName)));
    if (QFileInfo(shared).isFile()) return shared;
    return beside;
}

QString findHelpLibrary() { return findHelpLibraryIn(QCoreApplication::applicationDirPath()); }

bool registerHelpLibrary(const QString& path) {
    if (path.isEmpty()) return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxLibrarySize) return false;
    QByteArray data = file.readAll();
    if (data.size() != file.size() || !RccChecker(data).check()) return false;

    // The old library goes first: with both registered, lookups could still
    // find its pages.
    QByteArray old = registeredData();
    unregisterHelpLibrary();
    if (!QResource::registerResource(reinterpret_cast<const uchar*>(data.constData()))) {
        if (!old.isEmpty() && QResource::registerResource(reinterpret_cast<const uchar*>(old.constData())))
            registeredData() = old;
        return false;
    }
    registeredData() = data;
    return true;
}

void unregisterHelpLibrary() {
    QByteArray& data = registeredData();
    if (data.isEmpty()) return;
    QResource::unregisterResource(reinterpret_cast<const uchar*>(data.constData()));
    data.clear();
}

}  // namespace resources
