// SPDX-License-Identifier: GPL-3.0-or-later
#include "operations/jobs.h"

#include <cstdint>
#include <memory>
#include <unordered_set>

#include "resources/ids.h"
#include "squish/areas.h"
#include "squish/charset.h"
#include "squish/records.h"

namespace ops {

// Scans a directory for Squish areas and lists the deleted mails of one area, handing platform
// failures back as codes or flags in the results. ScanAreas collects base names in one pass over
// the data files, testing each header through AreaHasDeletedMails when asked to, and then keeps as
// listed those whose index file a second pass finds. The path form of ListDeletedMails opens the
// file and leaves the walk to the form that takes an open one. No state is kept between calls.
int OpenFailureText(platform::ApiRet rc) {
    if (rc == platform::ERROR_FILE_NOT_FOUND || rc == platform::ERROR_PATH_NOT_FOUND)
        return ids::STR_AREA_NOT_FOUND;
    if (rc == platform::ERROR_ACCESS_DENIED || rc == platform::ERROR_SHARING_VIOLATION)
        return ids::STR_AREA_LOCKED;
    return ids::STR_AREA_OPEN_ERROR;
}

// Reads just the base header at offset 0 and tests its free_frame field, so the free chain is not
// walked. A failed open counts as 1, which keeps the area in a scan for deleted mail.
int AreaHasDeletedMails(const std::string& path) {
    std::unique_ptr<platform::File> file;
    if (platform::File::open(path, platform::Access::Read, platform::Share::DenyWrite, file) !=
        platform::NO_ERROR)
        return 1;
    std::uint8_t raw[squish::SQBASE::kSize] = {};
    std::size_t got = 0;
    file->readAt(0, raw, sizeof raw, got);
    file->close();
    return squish::SQBASE::decode(raw).free_frame != 0 ? 1 : 0;
}

namespace {

// Maps A to Z whatever the locale is and leaves other bytes alone, so multi-byte UTF-8 names stay
// intact.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string s) {
    for (char& c : s) c = lowerAscii(c);
    return s;
}

// The index files of the directory, by one search, their names in lower
// case: whether an area has its index is then a lookup, not a search of the
// directory per area (a hub has thousands).  Letter case is ignored, as the
// search ignores it.
std::unordered_set<std::string> IndexFiles(const std::string& dir) {
    std::unordered_set<std::string> names;
    platform::DirSearch search;
    std::string found;
    for (platform::ApiRet rc = search.first(dir, "*.sqi", found); rc == platform::NO_ERROR;
         rc = search.next(found))
        names.insert(lowered(found));
    return names;
}

}  // namespace

ScanResult ScanAreas(const std::string& dir, bool onlyDeleted, const std::function<void()>& onFirst) {
    ScanResult r;
    auto examine = [&](const std::string& fileName) {
        if (onlyDeleted && AreaHasDeletedMails(dir + fileName) == 0) return;
        // Cuts the four characters of ".sqd": "Net.sqd" is taken as "Net", in the letter case
        // found.
        r.taken.push_back(fileName.substr(0, fileName.size() - 4));
    };
    platform::DirSearch search;
    std::string name;
    // A failed first search returns here with searchError still false, whatever its code.
    if (search.first(dir, "*.sqd", name) != platform::NO_ERROR) return r;
    r.anyDataFile = true;
    if (onFirst) onFirst();
    examine(name);
    for (;;) {
        const platform::ApiRet rc = search.next(name);
        if (rc == platform::ERROR_NO_MORE_FILES) break;
        // The areas taken before the error are kept and still go through the index lookup below.
        if (rc != platform::NO_ERROR) {
            r.searchError = true;
            break;
        }
        examine(name);
    }
    search.close();
    const std::unordered_set<std::string> indexes = IndexFiles(dir);
    // Both sides are lowered: "Net" looks up "net.sqi" and so matches "NET.SQI". The name listed
    // keeps the data file's spelling.
    for (const std::string& area : r.taken)
        if (indexes.count(lowered(area + ".sqi"))) r.listed.push_back(area);
    return r;
}

ListingResult ListDeletedMails(platform::IoFile& sqd, squish::MailCatalogue& mails) {
    ListingResult r;
    r.count = squish::ReadMailCatalogue(sqd, mails, &r.damage);
    return r;
}

ListingResult ListDeletedMails(const std::string& sqdPath, squish::MailCatalogue& mails) {
    std::unique_ptr<platform::File> file;
    const platform::ApiRet rc =
        platform::File::open(sqdPath, platform::Access::Read, platform::Share::DenyReadWrite, file);
    if (rc != platform::NO_ERROR) {
        // On a failed open mails is not touched, so entries from an earlier listing would still be
        // in it.
        ListingResult r;
        r.openError = rc;
        return r;
    }
    return ListDeletedMails(*file, mails);
}

}  // namespace ops
