// SPDX-License-Identifier: GPL-3.0-or-later
// The deleted-mail listing: the deleted mails of the current area into the
// details view.
#pragma once

#include "platform/ui/controls.h"
#include "squish/mail.h"

struct AppState;

// A record of the details view: the platform's record header, the texts
// of the four columns (UTF-8, decoded by the mail's charset) and the
// catalogue entry they belong to.  The column descriptions name the
// header's text pointer (date) and the pointers to from, to and subject.
struct DeletedMailRecord {
    platform::ui::RECORDCORE core;  // pszText points to the date
    const char* dateText;
    const char* from;
    const char* to;
    const char* subject;
    const squish::ListedMail* mail;
};

// Points the record's texts at mail.
void AttachRecord(DeletedMailRecord& rec, const squish::ListedMail& mail);

// Thread entry.
void DeletedListWorker(AppState* appState);
