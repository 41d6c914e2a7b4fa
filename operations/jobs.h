// SPDX-License-Identifier: GPL-3.0-or-later
// The jobs both front ends run, without Qt: the area scan and the listing
// of an area's deleted mails (the pack: operations/pack.h).  The desktop
// program runs them on its worker threads and carries their results to the
// widgets; tavrin-cli prints them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "squish/catalogue.h"
#include "squish/mail.h"

namespace ops {

// The two files of an area.  Jobs take paths, not a directory and a name,
// so that areas found elsewhere than by a directory search plug in.
struct AreaFiles {
    std::string name;  // as shown to the user
    std::string sqd, sqi;
};

// The text id (string table) of an open that failed with rc: not found,
// locked by another process, or any other open error.
int OpenFailureText(platform::ApiRet rc);

// 1 when the data file cannot be opened or its free chain is not empty.
int AreaHasDeletedMails(const std::string& sqdPath);

// The area scan of an echomail directory.
struct ScanResult {
    bool anyDataFile = false;        // the search found at least one "*.sqd"
    bool searchError = false;        // it stopped on an error after the first
    std::vector<std::string> taken;  // base names taken, in search order
    std::vector<std::string> listed; // those of them whose index file exists
};
// dir ends with the separator.  onlyDeleted: take only areas that hold
// deleted mail.  onFirst runs once the first data file is found, before
// any area is examined.  No cap on the number of areas.
ScanResult ScanAreas(const std::string& dir, bool onlyDeleted,
                     const std::function<void()>& onFirst = {});

// The listing of an area's deleted mails.
struct ListingResult {
    platform::ApiRet openError = platform::NO_ERROR;  // the data file could not be opened
    std::size_t count = 0;
    squish::WalkNote damage;  // the free chain ended in damage: the listing is incomplete
};
// Opens the data file so that nobody writes or reads it meanwhile, walks its
// free chain once and fills mails with the entries, decoded, in chain order.
// The file is closed when this returns.
ListingResult ListDeletedMails(const std::string& sqdPath, squish::MailCatalogue& mails);
// The same over a file the caller has open.
ListingResult ListDeletedMails(platform::IoFile& sqd, squish::MailCatalogue& mails);

}  // namespace ops
