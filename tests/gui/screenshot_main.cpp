// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the main window for the README: runs the program on the
// directory of the current profile, enlarges the window, lists the first
// area and saves the main window, with the filter in use when a filter text
// is given, as a PNG file framed as the window manager shows it.
// Usage: tavrin-screenshot MAIN.png [FILTER.png TEXT]
#include "tests/gui/screenshot_support.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "app/startup.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/system.h"
#include "resources/ids.h"

using screenshot::Settle;

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavrin-screenshot MAIN.png [FILTER.png TEXT]\n");
        return 2;
    }
    const auto answers = screenshot::AnswerEverything();
    std::unique_ptr<Program> prog = StartProgram();
    AppState& app = *prog->app;
    Settle(app);
    prog->hwndMain->resize(960, 620);
    prog->hwndMain->keepOnScreen();
    app.hwndAreaCombo->list()->setCurrentRow(0);
    prog->hwndMain->sendCommand(ids::PB_SHOW_DELETED);
    Settle(app);
    if (app.hwndContainer->recordCount() > 1) {
        app.hwndContainer->selectRow(app.hwndContainer->sourceRow(1), true);
        app.hwndContainer->selectRow(app.hwndContainer->sourceRow(2), true);
    }
    app.hwndContainer->rightView()->setFocus();
    Settle(app, 800);
    bool ok = screenshot::GrabFramed(prog->hwndMain, QString::fromLocal8Bit(argv[1]));
    if (argc > 3) {
        app.hwndContainer->filterField()->setFocus();
        app.hwndContainer->setFilterText(QString::fromLocal8Bit(argv[3]));
        Settle(app, 500);
        ok = screenshot::GrabFramed(prog->hwndMain, QString::fromLocal8Bit(argv[2])) && ok;
    }
    prog->hwndMain->send({platform::ui::DlgMsg::Close});
    prog.reset();
    return ok ? 0 : 1;
}
