// SPDX-License-Identifier: GPL-3.0-or-later
// Shared by the screenshot tools: waiting for the workers, and answering
// what would otherwise wait for a user.
#pragma once

#include <QApplication>
#include <QScreen>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/startup.h"
#include "platform/ui/dialog.h"
#include "platform/ui/system.h"
#include "resources/ids.h"

namespace screenshot {

// Until no worker runs and at least ms have passed.
inline void Settle(AppState& app, int ms = 300) {
    QElapsedTimer t;
    t.start();
    while (app.busy != 0 || platform::ui::RunningThreads() != 0 || t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Message boxes are answered (questions with "Ja") and logged; a
// configuration dialog that a failed scan opens is cancelled unless
// *keepConfig says it is wanted.
inline std::unique_ptr<QTimer> AnswerEverything(const bool* keepConfig = nullptr) {
    platform::ui::SetMessageBoxHook([](const platform::ui::MessageBoxRequest& r) {
        std::fprintf(stderr, "box: %s\n", r.text.toLocal8Bit().constData());
        return r.style & platform::ui::MB_YESNO ? platform::ui::MBID_YES : platform::ui::MBID_OK;
    });
    auto timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [keepConfig] {
        if (keepConfig && *keepConfig) return;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<platform::ui::Dialog*>(w);
                d && d->id() == ids::DLG_CONFIG && d->isVisible())
                d->sendCommand(ids::PB_CANCEL);
    });
    timer->start(200);
    return timer;
}

// The window as the X server shows it, the window manager's frame included.
inline bool GrabFramed(QWidget* w, const QString& file) {
    const QRect f = w->frameGeometry();
    return w->screen()->grabWindow(0, f.x(), f.y(), f.width(), f.height()).save(file);
}

}  // namespace screenshot
