// SPDX-License-Identifier: GPL-3.0-or-later
// German texts of the command line.  The numbered ones come from the
// program's string table, which both programs share; the others exist only
// here.
#pragma once

#include "resources/strings.h"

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

// The text from the program's string table.
inline const char* Text(StringId id) { return resources::FindString(static_cast<int>(id)); }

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
