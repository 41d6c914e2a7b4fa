// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"

#include <QApplication>
#include <QEventLoop>
#include <cstdio>
#include <cstdlib>

#include "app/main_window.h"
#include "app/pack_and_help.h"
#include "app/tosser_areas.h"
#include "app/area_scan.h"
#include "app/deleted_list.h"
#include "platform/ui/instance.h"
#include "platform/ui/menu.h"
#include "platform/ui/profile.h"
#include "platform/ui/system.h"
#include "resources/resources.h"

using namespace platform::ui;

Program::~Program() {
    WaitForThreads();
    delete hwndMain;
    delete app;
}

namespace {

// Restores and focuses the first top-level window titled string 501: the
// main window or the product information.  A modal one comes first, since
// the window under it takes no input while it is open.
void BringForward() {
    const QString title = LoadString(ids::STR_TITLE, 261);
    QWidget* found = nullptr;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->windowTitle() == title)
        found = modal;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (found) break;
        if (w->isVisible() && w->windowTitle() == title) found = w;
    }
    if (!found) return;
    found->setWindowState(found->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    found->raise();
    found->activateWindow();
}

void InstallWorkers() {
    WorkerTable& w = Workers();
    w.scan = AreaScanWorker;
    w.list = DeletedListWorker;
    RegisterPackAndHelp();
}

}  // namespace

int CheckSingleInstance() {
    return SingleInstance::Claim(InstanceName(LoadString(ids::STR_TITLE, 261)), BringForward) ? 0 : 1;
}

std::unique_ptr<Program> StartProgram() {
    InstallWorkers();
    auto prog = std::make_unique<Program>();
    Dialog* main = Dialog::Load(resources::MainDialog(), nullptr, MainDlgProc);
    prog->hwndMain = main;
    AppState* app = static_cast<AppState*>(main->windowPtr());
    prog->app = app;

    main->setAccelTable(resources::MainAccelTable());
    auto* menu = new Menu(resources::MainMenu(), main,
                          [main](int id) { main->sendCommand(id, CmdSource::Menu); });
    main->setMenu(menu);
    app->hwndMenu = menu;
    PlaceMainWindow(*main);

    const QString prfApp = LoadString(ids::STR_TITLE, 32);
    prog->settings = DecodeSettings(QueryProfileData(prfApp, LoadString(ids::STR_KEY_DATA, 32)));
    app->settings = &prog->settings;
    LoadTosserSettings(prfApp);
    // No split bar placed yet: the first listing places it after the date.
    const bool freshSplitbar = prog->settings.splitbarPos == 0;
    if (prog->settings.splitbarPos == 0) prog->settings.splitbarPos = 50;

    app->listView = &prog->listView;
    InitListView(app);
    app->hwndContainer->fitColumnsOnFirstRows(freshSplitbar);

    prog->areaList.count = 0;
    app->areaList = &prog->areaList;
    app->undeleteRequest = &prog->undeleteRequest;

    main->show();
    main->sendCommand(ids::MI_RESTART);
    if (Help().init) Help().init(*app);
    return prog;
}

int RunTavrin(int argc, char** argv) {
    // Without a display Qt would abort; the platform cannot be initialised.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return 1;
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavrin"));
    QApplication::setQuitOnLastWindowClosed(false);
    if (CheckSingleInstance() == 1) {
        // Started from a terminal (make demo, say), the second start would
        // otherwise seem to do nothing.
        std::fprintf(stderr, "tavrin: %s\n", LoadString(ids::STR_ALREADY_RUNNING).toLocal8Bit().constData());
        return 0;
    }

    std::unique_ptr<Program> prog = StartProgram();
    Dialog* main = prog->hwndMain;
    QObject::connect(&qapp, &QGuiApplication::saveStateRequest, main, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = dynamic_cast<Dialog*>(w); d && d->isVisible())
                d->send({DlgMsg::SaveApplication});
    });
    if (!main->dismissed()) {
        QEventLoop loop;
        QObject::connect(main, &QDialog::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // A worker may still be in its last steps after giving busy back.
    WaitForThreads();
    // The shared records live until the process ends.
    prog.release();
    return 0;
}
