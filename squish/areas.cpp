// SPDX-License-Identifier: GPL-3.0-or-later
#include "squish/areas.h"

namespace squish {

// Joins the directory to the "*.sqd" pattern and steps a platform search through the matches until
// it stops or the caller's limit is reached.
std::string DirWithSeparator(const std::string& dir) {
    if (dir.empty() || dir.back() == platform::kPathSeparator) return dir;
    return dir + platform::kPathSeparator;
}

std::vector<std::string> FindAreas(const std::string& dir, std::size_t max, platform::ApiRet& rc) {
    std::vector<std::string> areas;
    platform::DirSearch search;
    std::string name;
    rc = search.first(DirWithSeparator(dir), "*.sqd", name);
    for (; rc == platform::NO_ERROR && areas.size() < max; rc = search.next(name))
        areas.push_back(name.substr(0, name.size() - 4));
    search.close();
    // The loop calls next() once more after the last name it takes, so with max reached that
    // call's code is dropped; any other failure midway stays in rc beside the names found so far.
    if (rc == platform::ERROR_NO_MORE_FILES || areas.size() >= max) rc = platform::NO_ERROR;
    return areas;
}

}  // namespace squish
