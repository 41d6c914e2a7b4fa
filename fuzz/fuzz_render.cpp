// SPDX-License-Identifier: GPL-3.0-or-later
// Contract: any data file and any catalogue entry - from the file's own
// catalogue, or made up from the input as a stale entry of an older state
// of the file may be - gives a shown mail, with no crash, no read beyond the
// end of the file and no buffer larger than the file.  Every text is valid
// UTF-8 and within its bound (the fields, the address, what is shown of the
// text), and nothing shown depends on a byte outside the entry's frame.
#include <random>

#include "fuzz/harness.h"
#include "squish/catalogue.h"
#include "squish/shown_mail.h"
#include "tests/support/iofiles.h"

namespace {

// A byte decodes to at most one code point (an invalid one to U+FFFD), at
// most 4 bytes of UTF-8; "^A" for 0x01 is 2.
constexpr std::size_t kGrowth = 4;

std::size_t bytes(const std::vector<std::string>& v) {
    std::size_t n = 0;
    for (const std::string& s : v) n += s.size();
    return n;
}

bool same(const squish::ShownMail& a, const squish::ShownMail& b) {
    return a.from == b.from && a.to == b.to && a.subject == b.subject && a.dateWritten == b.dateWritten &&
           a.dateArrived == b.dateArrived && a.address == b.address && a.charset == b.charset &&
           a.kludges == b.kludges && a.separator == b.separator && a.lines == b.lines &&
           a.splitUncertain == b.splitUncertain;
}

void checkShown(const squish::ShownMail& m, const fuzz::Bytes& file, const squish::RenderBuffer& buffer,
                const std::string& at) {
    for (const std::string* s : {&m.from, &m.to, &m.subject, &m.dateWritten, &m.dateArrived, &m.address})
        FUZZ_CHECK(squish::IsValidUtf8(*s), at + ": a field is not UTF-8");
    for (const auto* v : {&m.kludges, &m.lines})
        for (const std::string& s : *v) FUZZ_CHECK(squish::IsValidUtf8(s), at + ": a line is not UTF-8");
    FUZZ_CHECK(m.from.size() <= kGrowth * squish::XMSG::kNameLen, at);
    FUZZ_CHECK(m.to.size() <= kGrowth * squish::XMSG::kNameLen, at);
    FUZZ_CHECK(m.subject.size() <= kGrowth * squish::XMSG::kSubjLen, at);
    FUZZ_CHECK(m.dateWritten.size() <= 21 && m.dateArrived.size() <= 21, at);
    FUZZ_CHECK(m.address.size() <= kGrowth * 100, at + ": address of " + std::to_string(m.address.size()));
    FUZZ_CHECK(!m.lines.empty(), at + ": no line at all");
    FUZZ_CHECK(bytes(m.lines) <= kGrowth * (squish::kShownTextBytes - 1),
               at + ": " + std::to_string(bytes(m.lines)) + " bytes of text shown");
    FUZZ_CHECK(bytes(m.kludges) <= kGrowth * file.size(), at + ": kludges larger than the file");
    FUZZ_CHECK(m.separator || m.kludges.empty(), at + ": kludges without the separator");
    FUZZ_CHECK(buffer.size() <= squish::XMSG::kSize + file.size(),
               at + ": a buffer of " + std::to_string(buffer.size()));
}

// The same file with every byte outside the frame's data area (its XMSG at
// least, as much as the file holds) changed.
fuzz::Bytes outsideChanged(const fuzz::Bytes& file, const squish::DeletedMail& e) {
    const std::uint64_t from = std::uint64_t{e.frameOffset} + squish::SQHDR::kSize;
    const std::uint64_t to = from + std::max<std::uint64_t>(e.frameLength, squish::XMSG::kSize);
    fuzz::Bytes out = file;
    for (std::size_t p = 0; p < out.size(); ++p)
        if (p < from || p >= to) out[p] = static_cast<std::uint8_t>(~out[p]);
    return out;
}

// An entry made up of values the input chooses: offsets and lengths inside,
// across and far beyond the file.
squish::DeletedMail madeUp(std::mt19937_64& rng, std::size_t size) {
    auto pick = [&]() -> std::uint32_t {
        switch (rng() % 4) {
        case 0: return static_cast<std::uint32_t>(rng() % (size + 1));
        case 1: return static_cast<std::uint32_t>(rng() % 600);
        case 2: return 0xFFFFFFFFu - static_cast<std::uint32_t>(rng() % 300);
        default: return static_cast<std::uint32_t>(rng());
        }
    };
    squish::DeletedMail e;
    e.frameOffset = pick();
    e.frameLength = pick();
    e.usedLength = pick();
    e.controlLength = pick();
    e.originOffset = rng() % 4 == 0 ? 0 : pick();
    e.originLength = static_cast<std::uint32_t>(rng() % 300);
    e.splitUncertain = rng() & 1;
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Bytes input(data, data + size);
    testutil::MemoryFile file(input);
    std::vector<squish::DeletedMail> entries = squish::ReadDeletedCatalogue(file);
    if (entries.size() > 64) entries.resize(64);
    const std::size_t listed = entries.size();
    std::mt19937_64 rng(fuzz::fnv1a(data, size));
    for (int k = 0; k < 4; ++k) entries.push_back(madeUp(rng, size));

    squish::DecoderCache decoders;
    squish::RenderBuffer buffer;
    const std::uint64_t readsBefore = file.readsBeyondEnd();
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const squish::DeletedMail& e = entries[k];
        const std::string at = (k < listed ? "entry " : "made-up entry ") + std::to_string(k + 1) + " at " +
                               std::to_string(e.frameOffset);
        const squish::ShownMail m = squish::RenderDeletedMail(file, e, decoders, buffer);
        FUZZ_CHECK(file.readsBeyondEnd() == readsBefore, at + ": read beyond the end of the file");
        checkShown(m, input, buffer, at);
        // A few of them again, in a file changed everywhere but in the frame.
        if (k < 2 || k >= listed) {
            testutil::MemoryFile changed(outsideChanged(input, e));
            squish::RenderBuffer other;
            FUZZ_CHECK(same(squish::RenderDeletedMail(changed, e, decoders, other), m),
                       at + ": shows bytes from outside its frame");
        }
    }
    return 0;
}
