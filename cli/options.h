// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of tavrin-cli: commands, options and their arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

enum ExitCode : int {
    kExitDone = 0,
    kExitProblems = 1,  // problems found, some messages skipped, not every area packed
    kExitUsage = 2,
    kExitArea = 3,      // the area cannot be opened: not found, locked, other
    kExitFull = 4,      // base full and --raise-limit not given
};

enum class Command { Help, Areas, List, Show, Check, Undelete, Pack };

struct Invocation {
    Command command = Command::Help;
    bool json = false;
    bool raiseLimit = false;
    bool all = false;
    std::string dir;   // as given; empty when the tosser's configuration names the areas
    std::string area;  // empty only for "areas" and "pack --all"; an area tag with a configuration
    std::string fidoconfig;  // -c/--fidoconfig FILE: areas from the tosser's configuration
    // How the area is named to the user when that is not `area`: with a
    // configuration, `area` becomes the base name and this is the tag.
    std::string label;
    const std::string& shownArea() const { return label.empty() ? area : label; }
    std::vector<std::uint32_t> indexes;  // 1-based, in the order given
};

// Parses the arguments after the program name.  False with a reason (German)
// on a usage error.
bool ParseArguments(const std::vector<std::string>& args, Invocation& out, std::string& error);

// An area name names a base in DIR and nothing else.
bool IsValidAreaName(const std::string& area);

const char* UsageText();

}  // namespace cli
