// German texts of the command line.  The numbered ones mirror the
// application's string table byte for byte (same ids, same texts, "\n" as
// the table writes it); the others exist only here.
#pragma once

namespace cli {

enum class StringId {
    ColumnDate = 525,
    ColumnFrom = 526,
    ColumnTo = 527,
    ColumnSubject = 528,
    DeletedMails = 532,
    AreaNotFound = 548,
    AreaLocked = 549,
    AreaOpenError = 550,
    NoDeletedMails = 551,
    PackFailed = 556,
};

constexpr const char* Text(StringId id) {
    switch (id) {
        case StringId::ColumnDate: return "Datum";
        case StringId::ColumnFrom: return "Von";
        case StringId::ColumnTo: return "An";
        case StringId::ColumnSubject: return "Thema";
        case StringId::DeletedMails: return "gelöschte Mail(s)";
        case StringId::AreaNotFound:
            return ": Area konnte nicht gefunden werden. \nFunktion wurde abgebrochen.";
        case StringId::AreaLocked:
            return ": Area wird von einem anderem Prozeß gesperrt. \nFunktion wurde abgebrochen.";
        case StringId::AreaOpenError:
            return ": Fehler beim Öffnen der Area. \nFunktion wurde abgebrochen.";
        case StringId::NoDeletedMails: return ": keine gelöschten Mails gefunden.";
        case StringId::PackFailed:
            return "Mindestens eine Area konnte wegen eines Fehlers nicht gepackt werden. "
                   "\nMöglicherweise wurde eine Area von einem anderen Prozeß gesperrt.";
    }
    return "";
}

// Labels of the preview's header fields.
inline constexpr const char* kLabelFrom = "Von:";
inline constexpr const char* kLabelTo = "An:";
inline constexpr const char* kLabelSubject = "Thema:";

// Texts of the command line alone.
inline constexpr const char* kBaseFull =
    ": Die Maximalzahl von Mails der Area ist erreicht. \n"
    "Mit --raise-limit wird sie um die Zahl der zu entlöschenden Mails erhöht.";
inline constexpr const char* kNoSuchMail = ": keine gelöschte Mail mit der Nummer ";
inline constexpr const char* kDirUnreadable = ": Verzeichnis konnte nicht durchsucht werden.";
inline constexpr const char* kCheckOk = ": Area ist in Ordnung.";
inline constexpr const char* kCheckProblems = ": Area ist beschädigt:";
inline constexpr const char* kUndeleted = "entlöscht";
inline constexpr const char* kSkipped = "übersprungen";
inline constexpr const char* kUndeleteStopped = ": Entlöschen abgebrochen: ";
inline constexpr const char* kAreaRefused = ": Area wird nicht bearbeitet: ";
inline constexpr const char* kLimitRaised = ": Maximalzahl von Mails erhöht auf ";
inline constexpr const char* kCause = "Ursache: ";
inline constexpr const char* kPacked = ": gepackt";
inline constexpr const char* kNotPacked = ": nicht gepackt";
inline constexpr const char* kIndexPresent = "Index";
inline constexpr const char* kIndexMissing = "kein Index";

}  // namespace cli
