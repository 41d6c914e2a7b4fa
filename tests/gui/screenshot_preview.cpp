// SPDX-License-Identifier: GPL-3.0-or-later
// Picture of the preview dialog for the README: runs the program on the
// directory of the current profile, lists the first area, opens the preview
// on three of its deleted mails and saves the dialog as a PNG file.
// Usage: tavrin-screenshot-preview PREVIEW.png
#include "tests/gui/screenshot_support.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPixmap>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "app/startup.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/system.h"
#include "preview/preview_dialog.h"
#include "resources/ids.h"

using screenshot::Settle;

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavrin-screenshot-preview PREVIEW.png\n");
        return 2;
    }
    const auto answers = screenshot::AnswerEverything();
    RegisterUndeleteAndPreview();
    std::unique_ptr<Program> prog = StartProgram();
    AppState& app = *prog->app;
    Settle(app);
    app.hwndAreaCombo->list()->setCurrentRow(0);
    prog->hwndMain->sendCommand(ids::PB_SHOW_DELETED);
    Settle(app);
    platform::ui::Container& cnr = *app.hwndContainer;
    for (int r = 0; r < 3 && r < static_cast<int>(cnr.recordCount()); ++r)
        cnr.selectRow(cnr.sourceRow(r), true);
    prog->hwndMain->sendCommand(ids::PB_PREVIEW);
    Settle(app);
    bool ok = false;
    if (platform::ui::Dialog* preview = app.hwndPreview) {
        Settle(app, 800);
        ok = screenshot::GrabFramed(preview, QString::fromLocal8Bit(argv[1]));
        preview->sendCommand(ids::PB_PV_CANCEL);
    } else {
        std::fprintf(stderr, "no preview opened\n");
    }
    prog->hwndMain->send({platform::ui::DlgMsg::Close});
    prog.reset();
    return ok ? 0 : 1;
}
