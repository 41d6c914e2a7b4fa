// SPDX-License-Identifier: GPL-3.0-or-later
// tavrin-cli: the deleted mail of Squish areas, for scripts and servers
// without a display.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/config_mode.h"
#include "cli/options.h"
#include "cli/usage.h"

// Answers information options first, then parses the arguments and hands the command to its
// function, whose result becomes the exit code. A configuration file sends every command but help
// to RunWithFidoconfig instead.
int main(int argc, char** argv) {
    using namespace cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    // A negative code means no such option was answered and parsing goes on; 0 is a valid exit
    // code.
    if (int code = AnswerInfoOptions(args); code >= 0) return code;
    Invocation inv;
    std::string error;
    if (!ParseArguments(args, inv, error)) {
        WriteErr("tavrin-cli: " + error + "\n" + "Hilfe: tavrin-cli --help");
        return kExitUsage;
    }
    // Help is kept out so that it works without reading the configuration.
    if (inv.command != Command::Help && !inv.fidoconfig.empty()) return RunWithFidoconfig(inv);
    switch (inv.command) {
        case Command::Help: WriteOut(UsageText()); return kExitDone;
        case Command::Areas: return RunAreas(inv);
        case Command::List: return RunList(inv);
        case Command::Show: return RunShow(inv);
        case Command::Check: return RunCheck(inv);
        case Command::Undelete: return RunUndelete(inv);
        case Command::Pack: return RunPack(inv);
    }
    return kExitUsage;
}
