// SPDX-License-Identifier: GPL-3.0-or-later
// One deleted message turned into the preview's display fields, read again
// from the data file.  Plain bytes in the base's code page; the dialog
// decodes them for display.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"
#include "squish/catalogue.h"

namespace preview {

// The values of a catalogue entry the rendering needs.
struct MailRef {
    std::uint32_t frameOffset = 0;
    std::uint32_t usedLength = 0;
    std::uint32_t controlLength = 0;
    std::uint32_t originOffset = 0;
    std::uint32_t originLength = 0;
    static MailRef from(const squish::DeletedMail& m) {
        return {m.frameOffset, m.usedLength, m.controlLength, m.originOffset, m.originLength};
    }
};

// Display buffers kept from message to message: each grows to exactly the
// size a message needs and never shrinks.
class DisplayBuffers {
public:
    DisplayBuffers() : kludge_(1, 0), body_(1, 0) {}
    std::size_t kludgeCapacity() const { return kludge_.size(); }
    std::size_t bodyCapacity() const { return body_.size(); }
    std::vector<std::uint8_t>& kludge() { return kludge_; }
    std::vector<std::uint8_t>& body() { return body_; }

private:
    std::vector<std::uint8_t> kludge_, body_;
};

inline constexpr std::size_t kBodyShown = 64000;  // at most this much of the body is shown
inline constexpr std::size_t kSeparatorLength = 63;

struct RenderedMail {
    std::string from, to, subject;  // up to their NUL, at most 36/36/72 bytes
    std::string dateWritten, dateArrived;
    std::string address;  // "?" when the message has none
    std::string charset;  // CHRS kludge name as written, "" when none
    // What the text field shows, in order: the kludge lines (each starting
    // with its 0x01, CR before every further one) and the separator, then a
    // CR and the message text.  Lone CRs are the line breaks.
    std::string kludgeText;
    std::string bodyText;
};

void RenderDeletedMail(platform::IoFile& file, const MailRef& ref, DisplayBuffers& buffers,
                       RenderedMail& out);

}  // namespace preview
