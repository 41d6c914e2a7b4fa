// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/usage.h"

#include <sstream>

#include "cli/commands.h"
#include "cli/options.h"
#include "tavrin/version.h"

namespace cli {

namespace {

// Answers requests for the version or for help from texts held in the program. AnswerInfoOptions
// scans the arguments, and where a command is named beside --help it has CommandUsage cut the
// matching part out of UsageText(). That step relies on the layout of the text: synopses first,
// then an empty line, then the general part, which is appended to the usage of whichever command
// matched.
constexpr const char kVersion[] =
    "tavrin-cli " TAVRIN_VERSION "\n"
    "Lizenz: GNU GPL Version 3 oder später <https://www.gnu.org/licenses/gpl-3.0.html>\n"
    "Dies ist freie Software: Sie dürfen sie ändern und weitergeben.\n"
    "Es gibt KEINE GARANTIE, soweit gesetzlich zulässig.\n";

constexpr const char kSynopsisStart[] = "  tavrin-cli ";

// The command a synopsis line of the usage text shows: its first word that
// is neither an option nor an optional or grouped part.
std::string CommandOfSynopsis(const std::string& line) {
    if (line.rfind(kSynopsisStart, 0) != 0) return {};
    // sizeof counts the terminating zero; without the -1 the first letter of the command would be
    // cut off.
    std::istringstream words(line.substr(sizeof kSynopsisStart - 1));
    std::string w;
    int depth = 0;  // inside [...] or (...)
    while (words >> w) {
        // Judged before the brackets of this word are counted. In "[-c FILE] list", "FILE]" still
        // sees depth 1 and is passed over, then "list" is returned.
        const bool plain = depth == 0 && w.front() != '-' && w.front() != '[' && w.front() != '(';
        for (char c : w) {
            if (c == '[' || c == '(') ++depth;
            else if ((c == ']' || c == ')') && depth > 0) --depth;
        }
        if (plain) return w;
    }
    return {};
}

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h"; }

// Options that take the next argument as their value.
bool TakesValue(const std::string& a) { return a == "-c" || a == "--fidoconfig"; }

}  // namespace

std::string CommandUsage(const std::string& command) {
    std::istringstream text(UsageText());
    std::string line, block, general;
    bool inBlock = false, pastSynopses = false;
    while (std::getline(text, line)) {
        if (pastSynopses) {
            general += line + "\n";
            continue;
        }
        if (line.empty()) {
            pastSynopses = true;
            continue;
        }
        // Each synopsis switches the block on or off anew, so several synopses of one command are
        // all collected.
        if (line.rfind(kSynopsisStart, 0) == 0) inBlock = CommandOfSynopsis(line) == command;
        else if (line.rfind("      ", 0) != 0) inBlock = false;  // neither synopsis nor its text
        if (inBlock) block += line + "\n";
    }
    if (block.empty()) return {};
    return "Aufruf:\n" + block + "\n" + general;
}

int AnswerInfoOptions(const std::vector<std::string>& args) {
    bool help = false;
    std::string command;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The scan ends here, so a --help behind "--" is not a request for help.
        if (a == "--") {
            if (command.empty() && i + 1 < args.size()) command = args[i + 1];
            break;
        }
        // Wins over a --help that came earlier, since help is answered only after the loop.
        if (a == "--version") {
            WriteOut(kVersion);
            return kExitDone;
        }
        if (IsHelp(a)) help = true;
        else if (TakesValue(a)) ++i;
        else if (command.empty() && (a.size() < 2 || a[0] != '-')) command = a;
    }
    if (!help) return -1;
    if (command.empty()) {
        WriteOut(UsageText());
        return kExitDone;
    }
    const std::string usage = CommandUsage(command);
    if (usage.empty()) {
        WriteErr("tavrin-cli: unbekannter Befehl " + command + "\nHilfe: tavrin-cli --help");
        return kExitUsage;
    }
    WriteOut(usage);
    return kExitDone;
}

}  // namespace cli
