// Pictures of the main window for the README: runs the program on the
// directory of the current profile, lists the first area and saves the
// main window (and the configuration dialog) as PNG files.
// Usage: tavrin-screenshot MAIN.png [CONFIG.png]
#include "tests/gui/screenshot_support.h"
#include <QApplication>
#include <QElapsedTimer>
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
        std::fprintf(stderr, "usage: tavrin-screenshot MAIN.png [CONFIG.png]\n");
        return 2;
    }
    bool grabbingConfig = false;
    const auto answers = screenshot::AnswerEverything(&grabbingConfig);
    std::unique_ptr<Program> prog = StartProgram();
    AppState& app = *prog->app;
    Settle(app);
    app.hwndAreaCombo->list()->setCurrentRow(0);
    prog->hwndMain->sendCommand(ids::PB_SHOW_DELETED);
    Settle(app);
    if (app.hwndContainer->recordCount() > 1) {
        app.hwndContainer->selectRecord(app.hwndContainer->record(1), true);
        app.hwndContainer->selectRecord(app.hwndContainer->record(2), true);
    }
    app.hwndContainer->rightView()->setFocus();
    Settle(app);
    bool ok = prog->hwndMain->grab().save(QString::fromLocal8Bit(argv[1]));
    if (argc > 2) {
        grabbingConfig = true;
        QTimer::singleShot(300, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<platform::ui::Dialog*>(w);
                    d && d->id() == ids::DLG_CONFIG && d->isVisible()) {
                    ok = d->grab().save(QString::fromLocal8Bit(argv[2])) && ok;
                    d->sendCommand(ids::PB_CANCEL);
                }
        });
        prog->hwndMain->sendCommand(ids::MI_CONFIG);
    }
    prog->hwndMain->send({platform::ui::DlgMsg::Close});
    prog.reset();
    return ok ? 0 : 1;
}
