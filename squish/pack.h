// SPDX-License-Identifier: GPL-3.0-or-later
// Packing one area: backups first, then the data and index files rewritten in
// place from them with the live messages back to back and no free frames.
#pragma once

#include <functional>
#include <string>

#include "platform/file.h"
#include "squish/status.h"

namespace squish {

inline constexpr const char* kDataBackupExt = ".sqb";
inline constexpr const char* kIndexBackupExt = ".sqx";

struct PackPaths {
    std::string sqd, sqi, dataBackup, indexBackup;
    // dir ends with the separator (or is empty); area is the base name.
    static PackPaths forArea(const std::string& dir, const std::string& area);
};

// Test seam: wraps each opened file, e.g. to fail after N bytes written.
struct PackHooks {
    std::function<platform::IoFile*(platform::IoFile& real, const std::string& role)> wrap;
};

// Result code as the pack job uses it: 1 packed (also an empty area), 0 not.
// why (optional) says what stopped it; its code is ERROR_SHARING_VIOLATION
// when the area is in use and nothing was touched.
int PackArea(const std::string& dir, const std::string& area, Status* why = nullptr,
             const PackHooks* hooks = nullptr);

}  // namespace squish
