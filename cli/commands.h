// SPDX-License-Identifier: GPL-3.0-or-later
// The commands of tavrin-cli; each returns the process exit code.
#pragma once

#include <string>

#include "cli/options.h"

namespace cli {

int RunAreas(const Invocation& inv);
int RunList(const Invocation& inv);
int RunShow(const Invocation& inv);
int RunCheck(const Invocation& inv);
int RunUndelete(const Invocation& inv);
int RunPack(const Invocation& inv);

// Output goes out whole, UTF-8.
void WriteOut(const std::string& text);
// One message for the user on standard error, ended by a line feed.
void WriteErr(const std::string& text);

// False (with the message written) when dir is given but is no directory.
bool CheckDirectory(const std::string& dir);

}  // namespace cli
