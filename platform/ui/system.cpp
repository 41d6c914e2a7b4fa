// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ui/system.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <atomic>
#include <mutex>
#include <pthread.h>

namespace platform::ui {

namespace {

// Lets worker threads use the GUI: Alarm and MessageBox pass their work through SendSync, which
// blocks the caller until the GUI thread has run it. BeginThread starts detached threads, which
// cannot be joined, so a shared atomic count stands in for joining them. WaitForThreads polls that
// count while still serving events, since a worker may itself be waiting in SendSync. The
// observer, the hook and the forced start failures are process-wide state.
std::function<void(int)>& AlarmObserver() {
    static std::function<void(int)> f;
    return f;
}

std::function<int(const MessageBoxRequest&)>& BoxHook() {
    static std::function<int(const MessageBoxRequest&)> f;
    return f;
}

std::atomic<int> g_running{0};
std::atomic<int> g_failStarts{0};
std::atomic<int> g_threadSerial{0};

// Without an application object every thread counts as the GUI thread, so SendSync then runs its
// work directly on the caller.
bool OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

}  // namespace

void SendSync(const std::function<void()>& fn) {
    if (OnGuiThread()) {
        fn();
        return;
    }
    // A blocking queued call from the GUI thread to itself would deadlock, hence the check above.
    // The caller waits until the GUI thread's event loop gets to the call.
    QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

void Post(QObject* context, std::function<void()> fn) {
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

void Alarm(int style) {
    SendSync([style] {
        if (AlarmObserver()) AlarmObserver()(style);
        QApplication::beep();
    });
}

void SetAlarmObserver(std::function<void(int)> observer) { AlarmObserver() = std::move(observer); }

void SetMessageBoxHook(std::function<int(const MessageBoxRequest&)> hook) {
    BoxHook() = std::move(hook);
}

int MessageBox(QWidget* owner, const QString& text, const QString& title, unsigned style) {
    int result = MBID_ERROR;
    // The owner may be destroyed before the GUI thread gets to the request; the guard then yields
    // null and the box opens without a parent, application modal.
    QPointer<QWidget> ownerGuard(owner);
    SendSync([&] {
        QWidget* parent = ownerGuard.data();
        if (BoxHook()) {
            result = BoxHook()({parent, text, title, style});
            return;
        }
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The style packs several fields: 0x0114 gives icon 0x10 (question), buttons 0x4 (Ja,
        // Nein) and, through 0x0100, Nein as the default.
        switch (style & 0x00f0) {
        case MB_QUERY: icon = QMessageBox::Question; break;
        case MB_WARNING: icon = QMessageBox::Warning; break;
        case MB_INFORMATION: icon = QMessageBox::Information; break;
        case MB_ERROR: icon = QMessageBox::Critical; break;
        default: break;
        }
        QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
        struct Btn { QMessageBox::StandardButton b; const char* caption; int id; };
        std::vector<Btn> buttons;
        switch (style & 0x000f) {
        case MB_OKCANCEL:
            buttons = {{QMessageBox::Ok, "OK", MBID_OK}, {QMessageBox::Cancel, "Abbruch", MBID_CANCEL}};
            break;
        case MB_YESNO:
            buttons = {{QMessageBox::Yes, "Ja", MBID_YES}, {QMessageBox::No, "Nein", MBID_NO}};
            break;
        case MB_YESNOCANCEL:
            buttons = {{QMessageBox::Yes, "Ja", MBID_YES},
                       {QMessageBox::No, "Nein", MBID_NO},
                       {QMessageBox::Cancel, "Abbruch", MBID_CANCEL}};
            break;
        default:
            buttons = {{QMessageBox::Ok, "OK", MBID_OK}};
            break;
        }
        for (const Btn& b : buttons) box.addButton(b.b)->setText(QString::fromUtf8(b.caption));
        const std::size_t def = (style & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
        box.setDefaultButton(buttons[def].b);
        // The window manager cuts a title longer than the box is wide.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
            // An empty row of this width, spanning all columns, forces the box wider: a title 400
            // pixels wide asks for 400 * 5 / 4 + 120 = 620.
            const int titleWidth = box.fontMetrics().horizontalAdvance(title) * 5 / 4 + 120;
            grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                          grid->rowCount(), 0, 1, grid->columnCount());
        }
        // Escape counts as the last button: Nein for yes/no, Abbruch where there is one, OK when
        // it stands alone.
        box.setEscapeButton(buttons.back().b);
        const int pressed = box.exec();
        result = buttons.back().id;
        for (const Btn& b : buttons)
            if (pressed == b.b) result = b.id;
    });
    return result;
}

namespace {

struct ThreadStart {
    void (*entry)(void*);
    void* arg;
};

void* ThreadMain(void* p) {
    // Copied and freed before entry runs, so the block does not live as long as the thread.
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    start.entry(start.arg);
    g_running.fetch_sub(1);
    return nullptr;
}

}  // namespace

int BeginThread(void (*entry)(void*), void* arg, std::size_t stackSize) {
    if (g_failStarts.load() > 0) {
        g_failStarts.fetch_sub(1);
        return -1;
    }
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return -1;
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, stackSize);
    auto* start = new ThreadStart{entry, arg};
    // Counted before the thread exists: a short entry could otherwise finish and decrement first,
    // and WaitForThreads could miss a thread just started.
    g_running.fetch_add(1);
    pthread_t t;
    const int rc = pthread_create(&t, &attr, ThreadMain, start);
    pthread_attr_destroy(&attr);
    // No thread took over the start block, so the count and the block are both undone here.
    if (rc != 0) {
        g_running.fetch_sub(1);
        delete start;
        return -1;
    }
    // fetch_add returns the old value, so the first thread gets 1; failed starts use up no number.
    return g_threadSerial.fetch_add(1) + 1;
}

int RunningThreads() { return g_running.load(); }

void WaitForThreads() {
    while (g_running.load() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; the pause keeps the loop from
        // spinning.
        QThread::msleep(1);
    }
}

// Replaces what is left of an earlier setting; 0 lets starts succeed again.
void FailThreadStarts(int n) { g_failStarts.store(n); }

}  // namespace platform::ui
