// SPDX-License-Identifier: GPL-3.0-or-later
// --version, --help and COMMAND --help of tavrin-cli.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The exit code when the arguments ask for the version or for help (the
// answer is written to stdout, a usage error to stderr), or -1 when they
// name a command to run.
int AnswerInfoOptions(const std::vector<std::string>& args);

// The usage of one command, cut out of UsageText() so that there is one
// text to keep up to date; empty for a name that is no command.
std::string CommandUsage(const std::string& command);

}  // namespace cli
