// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include <cstdio>
#include <cstring>

#include <QGuiApplication>

#include "tavrin/version.h"

namespace {

// Works without a display: a package script or a user on a server console
// can ask which version is installed.
constexpr const char kVersion[] =
    "tavrin " TAVRIN_VERSION "\n"
    "Lizenz: GNU GPL Version 3 oder später <https://www.gnu.org/licenses/gpl-3.0.html>\n"
    "Dies ist freie Software: Sie dürfen sie ändern und weitergeben.\n"
    "Es gibt KEINE GARANTIE, soweit gesetzlich zulässig.\n";

// Plain UTF-8 bytes written with fputs, so neither Qt nor a translation table is needed to answer.
constexpr const char kHelp[] =
    "Aufruf: tavrin [--version | --help]\n"
    "Startet das Fenster von Tavrin: gelöschte Mails der Squish-Areas eines\n"
    "Echomail-Verzeichnisses anzeigen, entlöschen und Areas packen.\n"
    "Läuft Tavrin schon, kommt dessen Fenster nach vorn.\n"
    "\n"
    "  --version  Version ausgeben\n"
    "  --help     diese Hilfe ausgeben\n"
    "\n"
    "Einstellungen: $XDG_CONFIG_HOME/tavrin.ini (sonst ~/.config/tavrin.ini).\n"
    "Ohne Fenster: tavrin-cli --help.  Handbuch: man tavrin.\n";

}  // namespace

// The first option that matches decides: "--help --version" prints only the help. Scanning starts
// at 1 because argv[0] is the program name.
int AnswerInfoOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // What follows "--" is no option, so "tavrin -- --help" yields -1.
        if (std::strcmp(a, "--") == 0) break;
        const char* text = nullptr;
        if (std::strcmp(a, "--version") == 0) text = kVersion;
        else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) text = kHelp;
        if (!text) continue;
        std::fputs(text, stdout);
        // fputs may only fill the buffer; flushing here brings a write error, such as a full disk,
        // into the exit code as 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return -1;
}

// The setter is static, so no application object has to exist yet.
void NameDesktopEntry() { QGuiApplication::setDesktopFileName(QStringLiteral(TAVRIN_APP_ID)); }
