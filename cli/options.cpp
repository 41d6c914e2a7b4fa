// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

#include <limits>

namespace cli {

namespace {

// Turns the arguments of tavrin-cli into an Invocation, or into false and a German reason.
// ParseArguments splits options from positionals in one pass, looks the first positional up in
// kCommands, and only then checks which options and how many positionals that command takes, so
// options may stand before or after it. parseIndex and IsValidAreaName judge single values by
// their characters alone, without looking at the disk. After a failure the Invocation may be
// partly filled, so it counts only when true came back.
struct CommandInfo {
    const char* name;
    Command command;
};
constexpr CommandInfo kCommands[] = {
    {"areas", Command::Areas}, {"list", Command::List},         {"show", Command::Show},
    {"check", Command::Check}, {"undelete", Command::Undelete}, {"pack", Command::Pack},
};

bool parseIndex(const std::string& s, std::uint32_t& out) {
    // Ten digits are the length of 4294967295, so v stays below 10^10 and cannot overflow 64 bits;
    // 4294967296 gets through the loop and fails the range test after it.
    if (s.empty() || s.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Numbers are 1-based: RunShow subtracts 1 to reach the catalogue entry, and a 0 would wrap
    // around.
    if (v == 0 || v > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

}  // namespace

// Keeps the name a single path component, so that joined to a directory it cannot lead out of it;
// a NUL would cut the path short in C calls.
bool IsValidAreaName(const std::string& area) {
    if (area.empty() || area == "." || area == "..") return false;
    for (char c : area)
        if (c == '/' || c == '\0') return false;
    return true;
}

bool ParseArguments(const std::vector<std::string>& args, Invocation& out, std::string& error) {
    out = Invocation{};
    std::vector<std::string> positional;
    bool help = false;
    bool optionsEnded = false;
    for (std::size_t ai = 0; ai < args.size(); ++ai) {
        const std::string& a = args[ai];
        // A lone "-" is a positional, and after "--" so is everything, which lets an area name
        // begin with a hyphen.
        if (!optionsEnded && a.size() > 1 && a[0] == '-') {
            if (a == "--") optionsEnded = true;
            else if (a == "-c" || a == "--fidoconfig" || a.starts_with("--fidoconfig=")) {
                // The tosser's spelling: its tools take the configuration by -c.
                const bool joined = a.starts_with("--fidoconfig=");
                if (!joined && ai + 1 >= args.size()) {
                    error = "Konfigurationsdatei nach " + a + " fehlt";
                    return false;
                }
                // 13 is the length of "--fidoconfig=". The separate form takes the next argument
                // whatever it looks like, even "--json", and ++ai keeps the loop from reading it
                // again.
                out.fidoconfig = joined ? a.substr(13) : args[++ai];
                // An empty name must fail here, because an empty fidoconfig later means that no
                // configuration was given.
                if (out.fidoconfig.empty()) {
                    error = "Konfigurationsdatei nach " + a + " fehlt";
                    return false;
                }
            }
            else if (a == "--help" || a == "-h") help = true;
            else if (a == "--json") out.json = true;
            else if (a == "--raise-limit") out.raiseLimit = true;
            else if (a == "--all") out.all = true;
            else {
                error = "unbekannte Option " + a;
                return false;
            }
            continue;
        }
        positional.push_back(a);
    }
    // Help needs no command and overrides an unknown one, but a bad option has already failed in
    // the loop.
    if (help) {
        out.command = Command::Help;
        return true;
    }
    if (positional.empty()) {
        error = "kein Befehl angegeben";
        return false;
    }
    const std::string& name = positional.front();
    bool known = false;
    for (const CommandInfo& c : kCommands) {
        if (name == c.name) {
            out.command = c.command;
            known = true;
        }
    }
    if (!known) {
        error = "unbekannter Befehl " + name;
        return false;
    }
    std::vector<std::string> rest(positional.begin() + 1, positional.end());

    if (out.raiseLimit && out.command != Command::Undelete) {
        error = "--raise-limit gilt nur für undelete";
        return false;
    }
    if (out.all && out.command != Command::Undelete && out.command != Command::Pack) {
        error = "--all gilt nur für undelete und pack";
        return false;
    }

    std::size_t want;  // positionals before the indexes
    switch (out.command) {
        case Command::Areas: want = 1; break;
        case Command::Pack: want = out.all ? 1 : 2; break;
        default: want = 2; break;
    }
    // With the tosser's configuration, it stands where DIR stands.
    const bool byConfig = !out.fidoconfig.empty();
    // The empty entry keeps the positions alike: "-c FILE list TAG" becomes {"", "TAG"}, so
    // rest[1] is the area in both forms and dir stays empty.
    if (byConfig) rest.insert(rest.begin(), std::string());
    if (rest.size() < want) {
        error = byConfig ? "Area fehlt" : want == 1 ? "Verzeichnis fehlt" : "Verzeichnis oder Area fehlt";
        return false;
    }
    out.dir = rest[0];
    if (want == 2) {
        out.area = rest[1];
        // A tag from the configuration need only be non-empty; a name given with DIR must also
        // pass as a file name.
        if (byConfig ? out.area.empty() : !IsValidAreaName(out.area)) {
            error = "ungültiger Area-Name";
            return false;
        }
    }
    const bool takesIndexes = out.command == Command::Show || out.command == Command::Undelete;
    if (!takesIndexes) {
        // With "pack --all DIR AREA" want is 1, so the area is refused here instead of being
        // ignored.
        if (rest.size() > want) {
            error = "überzählige Argumente";
            return false;
        }
        return true;
    }
    // Order and duplicates are kept: "3 1 3" yields three entries.
    for (std::size_t i = want; i < rest.size(); ++i) {
        std::uint32_t idx;
        if (!parseIndex(rest[i], idx)) {
            error = "ungültige Nummer " + rest[i];
            return false;
        }
        out.indexes.push_back(idx);
    }
    if (out.all && !out.indexes.empty()) {
        error = "Nummern und --all schließen sich aus";
        return false;
    }
    if (!out.all && out.indexes.empty()) {
        error = out.command == Command::Undelete ? "Nummern oder --all fehlen" : "Nummern fehlen";
        return false;
    }
    return true;
}

// The exit codes listed here repeat the ExitCode enum and must change with it.
const char* UsageText() {
    return "Aufruf:\n"
           "  tavrin-cli areas [--json] DIR\n"
           "      Alle Areas in DIR: Index-Datei vorhanden, Free-Chain belegt,\n"
           "      Zahl der gelöschten Mails.\n"
           "  tavrin-cli list [--json] DIR AREA\n"
           "      Die gelöschten Mails der Area in der Reihenfolge der Free-Chain.\n"
           "  tavrin-cli show [--json] DIR AREA INDEX...\n"
           "      Gelöschte Mails (Nummern wie bei list) wie in der Vorschau.\n"
           "  tavrin-cli check [--json] DIR AREA\n"
           "      Prüft Ketten, Rahmen und Index der Area.\n"
           "  tavrin-cli undelete [--json] [--raise-limit] DIR AREA (INDEX... | --all)\n"
           "      Entlöscht die Mails mit diesen Nummern (oder alle) in dieser Reihenfolge;\n"
           "      --raise-limit erhöht eine erreichte Maximalzahl von Mails.\n"
           "  tavrin-cli pack [--json] DIR (AREA | --all)\n"
           "      Packt eine Area oder alle Areas in DIR.\n"
           "  tavrin-cli [BEFEHL] --help\n"
           "      Diese Hilfe oder die eines Befehls.\n"
           "  tavrin-cli --version\n"
           "\n"
           "DIR ist das Echomail-Verzeichnis, AREA der Name einer Area ohne Endung.\n"
           "Statt DIR kann -c DATEI (--fidoconfig DATEI) stehen: die Areas kommen dann\n"
           "aus der Konfiguration des Tossers, AREA ist ein Area-Tag (Groß-/Kleinschreibung\n"
           "egal); undelete und pack warten auf dessen LockFile.\n"
           "Ausgabe in UTF-8; --json gibt ein JSON-Objekt aus.\n"
           "\n"
           "Exit-Codes:\n"
           "  0  erledigt\n"
           "  1  Probleme gefunden, Mails übersprungen oder nicht alles gepackt\n"
           "  2  fehlerhafter Aufruf\n"
           "  3  Area kann nicht geöffnet werden (nicht gefunden, gesperrt, anderer Fehler)\n"
           "  4  Maximalzahl von Mails erreicht, --raise-limit nicht angegeben\n";
}

}  // namespace cli
