// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"
#include "app/startup.h"
#include "platform/heap.h"
#include "preview/preview_dialog.h"

// Answers information options first and exits with their code, zero included; a negative code lets
// the program start.
int main(int argc, char** argv) {
    if (int code = AnswerInfoOptions(argc, argv); code >= 0) return code;
    NameDesktopEntry();
    platform::KeepHeapForListings();
    RegisterUndeleteAndPreview();
    return RunTavrin(argc, argv);
}
