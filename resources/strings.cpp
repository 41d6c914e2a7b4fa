// SPDX-License-Identifier: GPL-3.0-or-later
// The string table.  Leading and trailing blanks belong to the texts.
#include <iterator>

#include "resources/strings.h"
#include "tavrin/version.h"

namespace resources {

namespace {

// Both members are set from constants, so the table is ready before any code runs, and FindString
// can be called even while other static objects are being built.
struct StringEntry {
    int id;
    // Points to a string literal, which lives as long as the program: nobody frees it, and a
    // pointer handed out stays valid. The length in bytes exceeds the number of characters where
    // umlauts occur; "für" takes 4 bytes.
    const char* text;
};

// The rows repeat the STR_ values of ids.h as plain numbers, and the compiler does not compare the
// two, so a new string needs both a constant there and a row here. Rows need not be sorted (612
// stands before 570), but if an id occurred twice, only the first row would ever be found. The
// version in 501 is joined on by the compiler, which requires TAVRIN_VERSION_SHORT to be a string
// literal and not a variable.
const StringEntry kStrings[] = {
    {501, "Tavrin für Squish V" TAVRIN_VERSION_SHORT},
    {502, " - Konfiguration "},
    {503, " - Hilfe"},
    {504, " - Programm beenden"},
    {505, " - Suche von Mail-Dateien"},
    {506, " - Gelöschte Mails zeigen"},
    {507, " - Vorschau"},
    {508, " - Entlöschen"},
    {509, " - Area(s) packen"},
    {510, "Die von Squish eingestellte Maximalzahl von Mails ist erreicht. \nZum Entlöschen ist es "
          "erforderlich, diese zu erhöhen. \n \nMaximalzahl erhöhen?"},
    {520, "Main"},
    {521, "Data"},
    {522, "Conf"},
    {523, "Prev"},
    {525, "Datum"},
    {526, "Von"},
    {527, "An"},
    {528, "Thema"},
    {529, "Keine Area gewählt"},
    {530, " in Arbeit..."},
    {531, "keine gelöschten Mails"},
    {532, "gelöschte Mail(s)"},
    {540, "Ein Beenden des Programms ist momentan nicht möglich. \nBitte warten, bis der laufende "
          "Vorgang abgeschlossen ist."},
    {541, "Die Funktion ist momentan nicht verfügbar. \nBitte warten, bis der laufende Vorgang "
          "abgeschlossen ist."},
    {542, "Im angegebenen Pfad wurden keine Areas gefunden. \nBitte die Konfiguration überprüfen."},
    {543, " Keine Areas im angegebenen Pfad"},
    {544, "Im angegebenen Pfad wurden keine Areas mit gelöschten Mails gefunden."},
    {545, " Keine Areas mit gelöschten Mails im angegebenen Pfad"},
    {546, "Es ist ein Fehler beim Suchen der Areas aufgetreten. \nEs werden nicht alle Areas "
          "dargestellt."},
    {547, "Es wurden Areas ohne Index-Datei gefunden. \nSie werden nicht angezeigt."},
    {548, ": Area konnte nicht gefunden werden. \nFunktion wurde abgebrochen."},
    {549, ": Area wird von einem anderem Prozeß gesperrt. \nFunktion wurde abgebrochen."},
    {550, ": Fehler beim Öffnen der Area. \nFunktion wurde abgebrochen."},
    {551, ": keine gelöschten Mails gefunden."},
    {552, "Bitte zunächst Area auswählen."},
    {553, "Nach dem Packen ist ein Wiederherstellen gelöschter Mails nicht mehr möglich! \nZudem "
          "kann der Vorgang einige Minuten in Anspruch nehmen. \n \nFortfahren?"},
    {554, "Bitte warten bis das Packen"},
    {555, "der aktuellen Area abgeschlossen ist."},
    {556, "Mindestens eine Area konnte wegen eines Fehlers nicht gepackt werden. \nMöglicherweise "
          "wurde eine Area von einem anderen Prozeß gesperrt."},
    {557, "Die Hilfe zum Programm konnte nicht initialisiert werden \nMöglicherweise konnte die "
          "Hilfedatei (*.hlp) nicht gefunden werden."},
    {558, "Thread konnte nicht gestartet werden. \nFunktion wird abgebrochen"},
    {559, "Das Echomail-Verzeichnis ist zu lang. \nMit dem abschließenden \"/\" darf es höchstens "
          "259 Zeichen (Bytes) umfassen."},
    {560, "Packe Area %1 von %2"},
    {561, " \nDiese Mail(s) wurden seit dem Anzeigen verändert oder überschrieben \nund konnten "
          "nicht entlöscht werden."},
    {562, ": Lese- oder Schreibfehler beim Entlöschen. \nFunktion wurde abgebrochen, die Area "
          "sollte geprüft werden."},
    {564, " \nDie Area ist beschädigt und wird nicht verändert. \nFunktion wurde abgebrochen."},
    {610, "Tavrin läuft bereits für diesen Benutzer; sein Fenster wurde nach vorn geholt."},
    {611, "Filter: Von, An, Thema"},
    {612, "von"},
    {570, "Hinweis: Wo die Kludges enden und der Text beginnt, ist bei dieser Mail nur "
          "geschätzt; die erste Textzeile kann noch in der letzten Kludge-Zeile stehen."},
    {575, ": Die Kette der gelöschten Mails ist beschädigt, die Liste ist unvollständig. \nDie "
          "Area sollte geprüft werden."},
    {590, "Tosser"},
    {591, ": Konfiguration des Tossers konnte nicht gelesen werden. \nBitte die Konfiguration "
          "überprüfen."},
    {592, " \nDiese Zeile der Konfiguration des Tossers (und jede weitere fehlerhafte) wurde "
          "übergangen."},
    {593, "In der Konfiguration des Tossers wurden keine Squish-Areas gefunden. \nBitte die "
          "Konfiguration überprüfen."},
    {594, " Keine Squish-Areas in der Konfiguration des Tossers"},
    {595, "Bitte die Konfigurationsdatei des Tossers angeben."},
};

}  // namespace

// Returns the table's own pointer without copying or allocating, so calls are cheap and may come
// from several threads at once.
const char* FindString(int id) {
    // A plain scan from the top that does not depend on the order of the rows or on gaps between
    // the ids, such as 511 to 519.
    for (const StringEntry& e : kStrings)
        if (e.id == id) return e.text;
    // Reached for a number without a row, 511 for example. Callers must test for null before
    // building a std::string from the result, since that constructor does not accept a null
    // pointer.
    return nullptr;
}

}  // namespace resources
