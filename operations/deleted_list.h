// The deleted-mail listing: the deleted mails of the current area into the
// details view.
#pragma once

#include <cstdint>

#include "platform/ui/controls.h"

struct AppState;

// A record of the details view: the platform's record header, then ten
// pointers into one catalogue entry.  The column descriptions name the
// header's text pointer (date) and the pointers to from, to and subject.
struct DeletedMailRecord {
    platform::ui::RECORDCORE core;  // pszText points to dateText
    char* dateText;
    char* from;
    char* to;
    char* subject;
    std::uint32_t* frameOffset;
    std::uint32_t* frameLength;
    std::uint32_t* usedLength;
    std::uint32_t* controlLength;
    std::uint32_t* originOffset;
    std::uint32_t* originLength;
    bool* splitUncertain;  // where kludges end and text begins is a guess
};

// Thread entry.
void DeletedListWorker(AppState* appState);
