// SPDX-License-Identifier: GPL-3.0-or-later
// Finding, naming and opening the areas of an echomail directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/messages.h"
#include "platform/file.h"
#include "squish/areas.h"

namespace cli {

using squish::DirWithSeparator;

// Paths of an area's files, letter case resolved as the file system of the
// mail software would.
std::string DataPath(const std::string& dir, const std::string& area);
std::string IndexPath(const std::string& dir, const std::string& area);

bool IndexExists(const std::string& dir, const std::string& area);

// Base names of the areas in dir, in directory-search order.  rc is the
// search's code when it could not run (0 otherwise; an empty directory is
// no error).
std::vector<std::string> FindAreas(const std::string& dir, platform::ApiRet& rc);

// A name as UTF-8 for output: names are kept when they are UTF-8 already,
// otherwise read as the default code page.
std::string DisplayName(std::string_view raw);

// A name from the directory (or a text quoting one) for a terminal: as
// DisplayName, every control character escaped ("^[", line feeds too).
std::string ShownName(std::string_view raw);

// Which of the three open failure texts a platform code gets: only a held
// lock or a sharing conflict is "locked".
StringId OpenFailureText(platform::ApiRet rc);

// "AREA: <text>" for an open that failed with rc; an open error names its
// cause.
std::string OpenFailureMessage(const std::string& area, platform::ApiRet rc);

// Up to n bytes at off, never past fileSize: lengths read from a damaged
// base must not make us allocate or read more than the file holds.
std::vector<std::uint8_t> ReadClamped(platform::IoFile& file, std::uint64_t fileSize,
                                      std::uint64_t off, std::uint64_t n);

}  // namespace cli
