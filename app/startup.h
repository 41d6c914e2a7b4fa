// SPDX-License-Identifier: GPL-3.0-or-later
// The process entry's work: single instance, main window, settings, the
// records shared with the workers, the first scan, the message loop.
#pragma once

#include <memory>

#include "app/app_state.h"

namespace platform::ui {
class Dialog;
}

// What the start-up creates.  The program keeps it until the process ends;
// tests end it themselves.
struct Program {
    platform::ui::Dialog* hwndMain = nullptr;
    AppState* app = nullptr;
    Settings settings;
    ListViewInfo listView;
    AreaList areaList;
    UndeleteRequest undeleteRequest;

    Program() = default;
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    ~Program();
};

// 0: this is the only instance.  1: another runs and was asked to bring its
// window titled string 501 forward.
int CheckSingleInstance();

// Steps from loading the main window to the restart command (which starts
// the first scan).  Needs a QApplication.
std::unique_ptr<Program> StartProgram();

// The whole process; returns the exit code.
int RunTavrin(int argc, char** argv);
