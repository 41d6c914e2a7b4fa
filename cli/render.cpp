// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/render.h"

#include <cstring>

#include "cli/area.h"
#include "cli/messages.h"
#include "squish/charset.h"
#include "squish/records.h"

namespace cli {

namespace {

constexpr std::uint64_t kControlAt = squish::SQHDR::kSize + squish::XMSG::kSize;
constexpr std::size_t kSeparatorHyphens = 60;

// CR, and CR LF as some editors store it, end a line.
std::string crToLineFeed(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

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

std::string TerminalSafe(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c == '\n' || c == '\t') {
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
    return out;
}

ShownMail RenderDeletedMail(platform::IoFile& sqd, const squish::DeletedMail& m,
                            preview::DisplayBuffers& buffers, squish::DecoderCache& decoders) {
    // The preview's own rendering, so that both show a message alike; here
    // it is only decoded and split into lines.
    preview::RenderedMail r;
    preview::RenderDeletedMail(sqd, preview::MailRef::from(m), buffers, r);
    squish::TextDecoder& decoder = decoders.forKludgeName(r.charset);

    ShownMail out;
    out.charset = decoder.charset();
    out.from = decoder.decode(r.from);
    out.to = decoder.decode(r.to);
    out.subject = decoder.decode(r.subject);
    out.dateWritten = r.dateWritten;
    out.dateArrived = r.dateArrived;
    out.address = decoder.decode(r.address);

    // Kludge lines, each ended by a CR, then the separator line.
    std::vector<std::string> lines;
    const std::string kludges = decoder.decode(r.kludgeText);
    std::size_t from = 0;
    while (from < kludges.size()) {
        std::size_t cr = kludges.find('\r', from);
        if (cr == std::string::npos) cr = kludges.size();
        lines.push_back(kludges.substr(from, cr - from));
        from = cr + 1;
    }
    if (!lines.empty()) {
        lines.pop_back();  // the separator
        out.separator = true;
    }
    for (std::string& line : lines) {
        if (line.empty()) continue;
        std::string shown;
        for (char c : line) {
            if (c == '\x01') shown += "^A";
            else shown.push_back(c);
        }
        out.kludges.push_back(std::move(shown));
    }

    // The body is a CR (the empty line below the separator) and the text.
    std::string_view body(r.bodyText);
    if (!body.empty() && body.front() == '\r') body.remove_prefix(1);
    out.text = crToLineFeed(decoder.decode(body));
    return out;
}

std::string PreviewText(const ShownMail& mail) {
    constexpr std::size_t kLabel = 7, kName = 36, kAddress = 22;
    std::string out;
    out += rtrim(PadRight(kLabelFrom, kLabel) + PadRight(TerminalSafe(mail.from), kName) + " " +
                 PadRight(TerminalSafe(mail.address), kAddress) + " " + mail.dateWritten) + "\n";
    out += rtrim(PadRight(kLabelTo, kLabel) + PadRight(TerminalSafe(mail.to), kName) + " " +
                 std::string(kAddress, ' ') + " " + mail.dateArrived) + "\n";
    out += rtrim(PadRight(kLabelSubject, kLabel) + TerminalSafe(mail.subject)) + "\n";
    for (const std::string& k : mail.kludges) out += TerminalSafe(k) + "\n";
    if (mail.separator) out += std::string(kSeparatorHyphens, '-') + "\n";
    // The text starts behind an empty line, as in the preview.
    out += "\n";
    out += TerminalSafe(mail.text);
    if (!mail.text.empty() && mail.text.back() != '\n') out += "\n";
    return out;
}

}  // namespace cli
