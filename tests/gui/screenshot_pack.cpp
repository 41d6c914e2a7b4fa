// SPDX-License-Identifier: GPL-3.0-or-later
// Picture of the pack progress dialog for the README: runs the program on
// the directory of the current profile, packs all areas (answering the
// question with "Ja") and saves the part of the screen with the main window
// and the dialog as it shows the second area; needs an X server (Xvfb).
// The areas are packed for real: run it on a copy.
// Usage: tavrin-screenshot-pack PACK.png
#include "tests/gui/screenshot_support.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "app/startup.h"
#include "app/pack_job.h"
#include "platform/ui/dialog.h"
#include "platform/ui/system.h"
#include "resources/ids.h"

using screenshot::Settle;

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavrin-screenshot-pack PACK.png\n");
        return 2;
    }
    const auto answers = screenshot::AnswerEverything();

    std::unique_ptr<Program> prog = StartProgram();
    AppState& app = *prog->app;
    Settle(app);
    bool saved = false;
    const QString out = QString::fromLocal8Bit(argv[1]);
    // The screen as the X server shows it, cut to the main window and the
    // dialog above it.
    SetPackProgressObserver([&](platform::ui::Dialog& dlg, int n) {
        if (n != 2) return;
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
        const QRect area = prog->hwndMain->frameGeometry().united(dlg.frameGeometry());
        saved = dlg.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(out);
    });
    prog->hwndMain->sendCommand(ids::MI_PACK_ALL);
    Settle(app);
    SetPackProgressObserver(nullptr);
    prog->hwndMain->send({platform::ui::DlgMsg::Close});
    prog.reset();
    if (!saved) std::fprintf(stderr, "tavrin-screenshot-pack: fewer than two areas packed\n");
    return saved ? 0 : 1;
}
