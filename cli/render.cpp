// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/render.h"

#include "cli/messages.h"

namespace cli {

namespace {

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

std::size_t DisplayLength(std::string_view utf8) {
    std::size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string PadRight(const std::string& utf8, std::size_t width) {
    std::size_t len = DisplayLength(utf8);
    return len >= width ? utf8 : utf8 + std::string(width - len, ' ');
}

namespace {

void appendSafe(std::string& out, std::string_view utf8, bool keepLineFeeds) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c == '\t' || (c == '\n' && keepLineFeeds)) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20) {
            out.push_back('^');
            out.push_back(static_cast<char>(c + 0x40));
        } else if (c == 0x7F) {
            out += "^?";
        } else if (c == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            // C1 controls (CSI among them) would steer the terminal.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
}

std::string safeCopy(std::string_view utf8, bool keepLineFeeds) {
    std::string out;
    out.reserve(utf8.size());
    appendSafe(out, utf8, keepLineFeeds);
    return out;
}

}  // namespace

std::string TerminalSafe(std::string_view utf8) { return safeCopy(utf8, true); }

std::string TerminalSafeLine(std::string_view utf8) { return safeCopy(utf8, false); }

void AppendTerminalSafeLine(std::string& out, std::string_view utf8) { appendSafe(out, utf8, false); }

std::string PreviewText(const squish::ShownMail& mail) {
    constexpr std::size_t kLabel = 7, kName = 36, kAddress = 22;
    std::string out;
    // Each field and kludge on its line: a line feed in one would start a
    // line that reads like another.
    out += rtrim(PadRight(kLabelFrom, kLabel) + PadRight(TerminalSafeLine(mail.from), kName) + " " +
                 PadRight(TerminalSafeLine(mail.address), kAddress) + " " + mail.dateWritten) + "\n";
    out += rtrim(PadRight(kLabelTo, kLabel) + PadRight(TerminalSafeLine(mail.to), kName) + " " +
                 std::string(kAddress, ' ') + " " + mail.dateArrived) + "\n";
    out += rtrim(PadRight(kLabelSubject, kLabel) + TerminalSafeLine(mail.subject)) + "\n";
    for (const std::string& k : mail.kludges) out += TerminalSafeLine(k) + "\n";
    if (mail.separator) out += std::string(squish::kSeparatorHyphens, '-') + "\n";
    // The text starts behind an empty line, as in the preview; a text that
    // does not end with a line break gets one on the terminal.
    out += "\n";
    for (const std::string& line : mail.lines) out += TerminalSafe(line) + "\n";
    if (!mail.lines.empty() && mail.lines.back().empty()) out.pop_back();
    return out;
}

}  // namespace cli
