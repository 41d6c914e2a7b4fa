// SPDX-License-Identifier: GPL-3.0-or-later
// One running instance per user: a local socket in the abstract namespace
// (nothing is left behind on disk by a crashed instance).
#pragma once

#include <QString>
#include <functional>

class QLocalServer;

namespace platform::ui {

class SingleInstance {
public:
    // Tries to become the instance named name.  True: this is the only one,
    // and onRaise will run on the GUI thread whenever a later start asks.
    // False: another instance runs; it has been asked to run its onRaise.
    static bool Claim(const QString& name, std::function<void()> onRaise);
    // Gives the name up (for tests that claim more than once in a process).
    static void Release();
};

// The per-user socket name for an application title.
QString InstanceName(const QString& title);

}  // namespace platform::ui
