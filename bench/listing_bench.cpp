// SPDX-License-Identifier: GPL-3.0-or-later
// Time to list an area of many deleted mails in the real main window:
// printed, never asserted.  Usage: tavrin-listing-bench [COUNT]
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/startup.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/profile.h"
#include "platform/ui/system.h"
#include "platform/file.h"
#include "resources/ids.h"
#include "squish/catalogue.h"
#include "tests/support/fixture.h"
#include "tavrin/version.h"

// Fills a temporary base with mails, deletes them all, and times reading them in two ways: the
// catalogue functions called directly, then the main window driven by its own command. Both work
// on the same files, so the difference shows what the window adds. The idle lambda pumps events
// until the program has settled, before and after the timed command. The settings are written
// before the program starts.
int main(int argc, char** argv) {
    // Must precede the QApplication constructor, which picks the platform plugin; a value already
    // in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    // Text that is no number gives 0, and both loops below then do nothing.
    const long count = argc > 1 ? std::atol(argv[1]) : 100000;
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tavrin-listing-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);

    fixture::Base base;
    fixture::Message m;
    m.from = "Sender";
    m.to = "All";
    m.subject = "Subject";
    m.text = "Text\r";
    for (long i = 0; i < count; ++i) base.toss(m);
    for (long i = count; i > 0; --i) base.remove(static_cast<std::uint32_t>(i));
    base.save(dir.string(), "big");

    {
        // The part of the base code alone, for comparison.
        std::unique_ptr<platform::File> f;
        // The file is held only within this block, so its deny-write share is gone before the
        // window is started.
        platform::File::open((dir / "big.sqd").string(), platform::Access::Read,
                             platform::Share::DenyWrite, f);
        QElapsedTimer t;
        t.start();
        const std::uint32_t n = squish::CountDeletedMails(*f);
        const auto cat = squish::BuildDeletedCatalogue(*f, n);
        std::printf("count and catalogue alone: %lld ms for %zu entries\n",
                    static_cast<long long>(t.elapsed()), cat.size());
    }

    platform::ui::SetProfilePath(QString::fromStdString((dir / "tavrin.ini").string()));
    Settings s;
    std::snprintf(s.echomailDir, sizeof s.echomailDir, "%s/", dir.c_str());
    platform::ui::WriteProfileData(QString::fromUtf8("Tavrin für Squish V" TAVRIN_VERSION_SHORT),
                                   "Data", EncodeSettings(s));
    platform::ui::SetMessageBoxHook([](const platform::ui::MessageBoxRequest&) { return 1; });

    std::unique_ptr<Program> prog = StartProgram();
    // Waits for the busy count and the running threads to reach zero; the last processEvents
    // handles what was posted as they finished.
    auto idle = [&] {
        while (prog->app->busy != 0 || platform::ui::RunningThreads() != 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
        QCoreApplication::processEvents();
    };
    idle();
    prog->app->hwndAreaCombo->list()->setCurrentRow(0);
    QElapsedTimer t;
    t.start();
    prog->hwndMain->sendCommand(ids::PB_SHOW_DELETED);
    idle();
    const qint64 ms = t.elapsed();
    std::printf("listing of %ld deleted mails: %lld ms, %u records shown\n", count,
                static_cast<long long>(ms), prog->app->hwndContainer->recordCount());
    prog->hwndMain->send({platform::ui::DlgMsg::Close});
    // The program must go before its directory is removed, and while qapp still exists.
    prog.reset();
    std::filesystem::remove_all(dir);
    return 0;
}
