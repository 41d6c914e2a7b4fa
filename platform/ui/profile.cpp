// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/profile.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

namespace platform::ui {

namespace {

QString& PathOverride() {
    static QString p;
    return p;
}

QString Key(const QString& app, const QString& key) { return app + u'/' + key; }

}  // namespace

QString ProfilePath() {
    if (!PathOverride().isEmpty()) return PathOverride();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tavrin.ini");
}

void SetProfilePath(const QString& path) { PathOverride() = path; }

QByteArray QueryProfileData(const QString& app, const QString& key) {
    QSettings s(ProfilePath(), QSettings::IniFormat);
    return s.value(Key(app, key)).toByteArray();
}

bool WriteProfileData(const QString& app, const QString& key, const QByteArray& data) {
    QDir().mkpath(QFileInfo(ProfilePath()).absolutePath());
    QSettings s(ProfilePath(), QSettings::IniFormat);
    s.setValue(Key(app, key), data);
    s.sync();
    return s.status() == QSettings::NoError;
}

// Stored as "x y width height state" in screen pixels, so the entry stays
// readable in the INI file.
void StoreWindowPos(const QString& app, const QString& key, const QWidget* window) {
    // The frame's position, as move() takes it back.
    const QRect g(window->pos(), window->size());
    const int minimised = (window->windowState() & Qt::WindowMinimized) ? 1 : 0;
    const QString v = QStringLiteral("%1 %2 %3 %4 %5")
                          .arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()).arg(minimised);
    WriteProfileData(app, key, v.toLatin1());
}

bool RestoreWindowPos(const QString& app, const QString& key, QWidget* window) {
    const QList<QByteArray> parts = QueryProfileData(app, key).split(' ');
    if (parts.size() < 4) return false;
    bool ok[4];
    const QRect g(parts[0].toInt(&ok[0]), parts[1].toInt(&ok[1]), parts[2].toInt(&ok[2]),
                  parts[3].toInt(&ok[3]));
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || g.width() <= 0 || g.height() <= 0) return false;
    // A position from a screen that is gone would leave the window out of
    // reach; one partly off the screen is moved onto the screen it mostly
    // lies on (the frame is seen to once the window is shown).
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect i = s->availableGeometry().intersected(g);
        const qint64 area = i.isEmpty() ? 0 : qint64(i.width()) * i.height();
        if (area > bestArea) {
            best = s;
            bestArea = area;
        }
    }
    if (!best) return false;
    const QRect avail = best->availableGeometry();
    QSize size = g.size();
    if (window->minimumSize() != window->maximumSize())
        size = size.boundedTo(avail.size()).expandedTo(window->minimumSize());
    else
        size = window->size();
    const int x = qMax(avail.left(), qMin(g.x(), avail.right() + 1 - size.width()));
    const int y = qMax(avail.top(), qMin(g.y(), avail.bottom() + 1 - size.height()));
    window->move(x, y);
    if (window->minimumSize() != window->maximumSize()) window->resize(size);
    if (parts.size() > 4 && parts[4].toInt() == 1)
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
    return true;
}

}  // namespace platform::ui
