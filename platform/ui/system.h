// SPDX-License-Identifier: GPL-3.0-or-later
// Calls into the GUI thread, alarms, message boxes and worker threads.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>

class QObject;
class QWidget;

namespace platform::ui {

// Runs fn on the GUI thread and waits until it has run (a synchronous send).
// On the GUI thread itself it runs at once, so a send never waits on itself.
void SendSync(const std::function<void()>& fn);

template <class R>
R SendSyncResult(const std::function<R()>& fn) {
    R r{};
    SendSync([&] { r = fn(); });
    return r;
}

// Queues fn for the GUI thread (a post); dropped when context is gone by then.
void Post(QObject* context, std::function<void()> fn);

// Alarm styles.
inline constexpr int WA_WARNING = 0;
inline constexpr int WA_NOTE = 1;
inline constexpr int WA_ERROR = 2;

// Sounds an alarm (from any thread).  Every alarm of the program goes through
// here; the observer, when set, sees each one on the GUI thread.
void Alarm(int style);
void SetAlarmObserver(std::function<void(int style)> observer);

// Message box styles and results.
enum : unsigned {
    MB_OK = 0x0000,
    MB_OKCANCEL = 0x0001,
    MB_YESNO = 0x0004,
    MB_YESNOCANCEL = 0x0005,
    MB_QUERY = 0x0010,
    MB_WARNING = 0x0020,
    MB_INFORMATION = 0x0030,
    MB_ERROR = 0x0040,
    MB_DEFBUTTON2 = 0x0100,  // the second button is the default (Enter)
    MB_MOVEABLE = 0x4000,
};
inline constexpr int MBID_OK = 1;
inline constexpr int MBID_CANCEL = 2;
inline constexpr int MBID_YES = 6;
inline constexpr int MBID_NO = 7;
inline constexpr int MBID_ERROR = 0xffff;

struct MessageBoxRequest {
    QWidget* owner;
    QString text;
    QString title;
    unsigned style;
};

// Shows a modal message box owned by owner (from any thread; the box runs on
// the GUI thread while the caller waits) and returns the button pressed.
int MessageBox(QWidget* owner, const QString& text, const QString& title, unsigned style);
// For tests: answers every box instead of showing it (called on the GUI thread).
void SetMessageBoxHook(std::function<int(const MessageBoxRequest&)> hook);

// Starts entry(arg) on a new detached thread with the given stack size.
// Returns a thread number, or -1 when no thread was started.
int BeginThread(void (*entry)(void*), void* arg, std::size_t stackSize);
// Threads started by BeginThread that have not yet returned.
int RunningThreads();
// Keeps serving the GUI thread's events until every such thread has ended.
void WaitForThreads();
// For tests: the next n starts fail.
void FailThreadStarts(int n);

}  // namespace platform::ui
