// Picture of the preview dialog for the README: runs the program on the
// directory of the current profile, lists the first area, opens the preview
// on three of its deleted mails and saves the dialog as a PNG file.
// Usage: tavrin-screenshot-preview PREVIEW.png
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

namespace {

void Settle(AppState& app, int ms = 300) {
    QElapsedTimer t;
    t.start();
    while (app.busy != 0 || platform::ui::RunningThreads() != 0 || t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: tavrin-screenshot-preview PREVIEW.png\n");
        return 2;
    }
    platform::ui::SetMessageBoxHook([](const platform::ui::MessageBoxRequest& r) {
        std::fprintf(stderr, "box: %s\n", r.text.toLocal8Bit().constData());
        return platform::ui::MBID_OK;
    });
    // A configuration dialog that a failed scan opens would wait for a user.
    QTimer cancelConfig;
    QObject::connect(&cancelConfig, &QTimer::timeout, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<platform::ui::Dialog*>(w);
                d && d->id() == ids::DLG_CONFIG && d->isVisible())
                d->sendCommand(ids::PB_CANCEL);
    });
    cancelConfig.start(200);
    RegisterUndeleteAndPreview();
    std::unique_ptr<Program> prog = StartProgram();
    AppState& app = *prog->app;
    Settle(app);
    app.hwndAreaCombo->list()->setCurrentRow(0);
    prog->hwndMain->sendCommand(ids::PB_SHOW_DELETED);
    Settle(app);
    platform::ui::Container& cnr = *app.hwndContainer;
    for (int r = 0; r < 3 && r < static_cast<int>(cnr.recordCount()); ++r)
        cnr.selectRecord(cnr.record(r), true);
    prog->hwndMain->sendCommand(ids::PB_PREVIEW);
    Settle(app);
    bool ok = false;
    if (platform::ui::Dialog* preview = app.hwndPreview) {
        Settle(app);
        ok = preview->grab().save(QString::fromLocal8Bit(argv[1]));
        preview->sendCommand(ids::PB_PV_CANCEL);
    } else {
        std::fprintf(stderr, "no preview opened\n");
    }
    prog->hwndMain->send({platform::ui::DlgMsg::Close});
    prog.reset();
    return ok ? 0 : 1;
}
