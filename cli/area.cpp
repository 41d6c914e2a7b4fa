// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/area.h"

#include "cli/render.h"
#include "squish/areas.h"
#include "squish/charset.h"

namespace cli {

// Turns directory and area names into file paths, names into printable text, open errors into
// messages, and byte ranges into bounded reads. Paths are built afresh on each call, and no state
// is kept between calls. Text for the terminal passes through DisplayName, then ShownName, which
// OpenFailureMessage uses in turn.
std::string DataPath(const std::string& dir, const std::string& area) {
    return platform::resolveCase(DirWithSeparator(dir) + area + ".sqd");
}

std::string IndexPath(const std::string& dir, const std::string& area) {
    return platform::resolveCase(DirWithSeparator(dir) + area + ".sqi");
}

bool IndexExists(const std::string& dir, const std::string& area) {
    return platform::isRegularFile(IndexPath(dir, area));
}

std::vector<std::string> FindAreas(const std::string& dir, platform::ApiRet& rc) {
    // SIZE_MAX sets no practical limit on the number of areas.
    std::vector<std::string> areas = squish::FindAreas(dir, SIZE_MAX, rc);
    // A file named only ".sqd" names no area the command line can address.
    std::erase(areas, std::string());
    return areas;
}

std::string DisplayName(std::string_view raw) {
    if (squish::IsValidUtf8(raw)) return std::string(raw);
    squish::TextDecoder decoder;
    return decoder.decode(raw);
}

std::string ShownName(std::string_view raw) {
    std::string s;
    for (char c : DisplayName(raw)) {
        // Replaced before TerminalSafe so that a name stays on one line: "a", line feed, "b"
        // becomes "a^Jb".
        if (c == '\n') s += "^J";
        else if (c == '\t') s += "^I";
        else s.push_back(c);
    }
    return TerminalSafe(s);
}

StringId OpenFailureText(platform::ApiRet rc) {
    switch (rc) {
        case platform::ERROR_FILE_NOT_FOUND:
        case platform::ERROR_PATH_NOT_FOUND:
            return StringId::AreaNotFound;
        case platform::ERROR_SHARING_VIOLATION:
            return StringId::AreaLocked;
        default:
            return StringId::AreaOpenError;
    }
}

std::string OpenFailureMessage(const std::string& area, platform::ApiRet rc) {
    const StringId id = OpenFailureText(rc);
    std::string text = ShownName(area) + Text(id);
    // Only the general text needs the cause; the other two already say it.
    if (id == StringId::AreaOpenError) text += std::string("\n") + kCause + platform::ErrorText(rc);
    return text;
}

std::vector<std::uint8_t> ReadClamped(platform::IoFile& file, std::uint64_t fileSize,
                                      std::uint64_t off, std::uint64_t n) {
    if (off >= fileSize) return {};
    // The check above keeps this subtraction from wrapping, and off + n, which could overflow, is
    // never formed. With fileSize 100, off 90 and n 20, 10 bytes are read.
    if (n > fileSize - off) n = fileSize - off;
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(n));
    std::size_t got = 0;
    // A failed read returns an empty vector, just like an offset past the end; a short read
    // returns the bytes it got.
    if (n > 0 && file.readAt(off, buf.data(), buf.size(), got) != platform::NO_ERROR) got = 0;
    buf.resize(got);
    return buf;
}

}  // namespace cli
