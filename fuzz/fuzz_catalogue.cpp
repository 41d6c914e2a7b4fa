// SPDX-License-Identifier: GPL-3.0-or-later
// Contract: any data file, however damaged, gives a catalogue and never
// worse than a reported damage - no crash, hang or allocation beyond the
// file.  The count and the catalogue walk the same frames, and every entry
// describes bytes that lie inside its frame and inside the file, since the
// listing, the preview and the undelete read exactly those bytes.
// Besides the input itself, most inputs are also read as a much larger file
// that repeats them, so that chains reach across the large blocks the walks
// read ahead, and past what they keep cached.  Some of those larger files
// are also written out and listed from the disk, which reads them in pieces
// on two threads: the listing must be the one a single pass makes.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "fuzz/harness.h"
#include "platform/file.h"
#include "squish/catalogue.h"
#include "squish/mail.h"
#include "tests/support/iofiles.h"

namespace {

bool terminated(const char* s, std::size_t n) { return std::memchr(s, 0, n) != nullptr; }

bool same(const squish::DeletedMail& a, const squish::DeletedMail& b) {
    return a.frameOffset == b.frameOffset && a.frameLength == b.frameLength &&
           a.usedLength == b.usedLength && a.controlLength == b.controlLength &&
           a.originOffset == b.originOffset && a.originLength == b.originLength &&
           a.splitUncertain == b.splitUncertain && std::strcmp(a.from, b.from) == 0 && std::strcmp(a.to, b.to) == 0 &&
           std::strcmp(a.subject, b.subject) == 0 && std::strcmp(a.dateText, b.dateText) == 0;
}

// The input repeated up to a given size: frames far beyond the input.
fuzz::Bytes tiled(const std::uint8_t* data, std::size_t n, std::size_t size) {
    fuzz::Bytes out(size);
    std::size_t done = std::min(n, size);
    std::memcpy(out.data(), data, done);
    // Doubling what is there keeps the period: done stays a multiple of n.
    for (; done < size; done += std::min(done, size - done))
        std::memcpy(out.data() + done, out.data(), std::min(done, size - done));
    return out;
}

void checkCatalogue(platform::IoFile& f, std::uint64_t size) {
    squish::WalkNote countNote, readNote;
    const std::uint32_t n = squish::CountDeletedMails(f, &countNote);
    const auto cat = squish::BuildDeletedCatalogue(f, n);
    const auto all = squish::ReadDeletedCatalogue(f, &readNote);
    FUZZ_CHECK(cat.size() == n, "catalogue has " + std::to_string(cat.size()) + " entries, count " +
                                    std::to_string(n));
    FUZZ_CHECK(all.size() == n, "one-walk catalogue has " + std::to_string(all.size()) +
                                    " entries, count " + std::to_string(n));
    FUZZ_CHECK(countNote.damaged == readNote.damaged && countNote.problem == readNote.problem &&
                   countNote.offset == readNote.offset,
               countNote.problem + " / " + readNote.problem);
    // The listing both front ends show: the same frames, the same damage.
    squish::MailCatalogue listed;
    squish::WalkNote listNote;
    squish::ReadMailCatalogue(f, listed, &listNote);
    FUZZ_CHECK(listed.size() == n, "listing has " + std::to_string(listed.size()) + " entries, count " +
                                       std::to_string(n));
    FUZZ_CHECK(listNote.problem == readNote.problem && listNote.offset == readNote.offset,
               listNote.problem + " / " + readNote.problem);
    for (std::size_t k = 0; k < listed.size() && k < all.size(); ++k) {
        const squish::MailView v = listed[k];
        FUZZ_CHECK(v.entry.frameOffset == all[k].frameOffset && v.entry.usedLength == all[k].usedLength &&
                       v.entry.controlLength == all[k].controlLength &&
                       v.entry.originOffset == all[k].originOffset &&
                       v.entry.originLength == all[k].originLength,
                   "listing entry " + std::to_string(k + 1) + " differs from the catalogue's");
        FUZZ_CHECK(squish::IsValidUtf8(v.from) && squish::IsValidUtf8(v.to) &&
                       squish::IsValidUtf8(v.subject) && squish::IsValidUtf8(v.address),
                   "listing entry " + std::to_string(k + 1) + ": fields not UTF-8");
    }

    std::unordered_set<std::uint32_t> frames;
    for (std::size_t k = 0; k < cat.size(); ++k) {
        const squish::DeletedMail& e = cat[k];
        const std::string at = "entry " + std::to_string(k + 1) + " at " + std::to_string(e.frameOffset);
        FUZZ_CHECK(same(e, all[k]), at + ": the two ways of building disagree");
        FUZZ_CHECK(frames.insert(e.frameOffset).second, at + ": frame listed twice");
        FUZZ_CHECK(e.frameOffset >= squish::SQBASE::kSize, at);
        FUZZ_CHECK(e.usedLength <= e.frameLength, at);
        const std::uint64_t dataStart = std::uint64_t{e.frameOffset} + squish::SQHDR::kSize;
        const std::uint64_t dataEnd = dataStart + e.usedLength;
        FUZZ_CHECK(dataEnd <= size, at + ": used bytes end at " + std::to_string(dataEnd));
        if (e.usedLength > squish::XMSG::kSize)
            FUZZ_CHECK(squish::XMSG::kSize + std::uint64_t{e.controlLength} <= e.usedLength,
                       at + ": control information runs past the used bytes");
        else
            FUZZ_CHECK(e.controlLength == 0, at + ": control information without text area");
        FUZZ_CHECK(e.originLength <= 22, at);
        if (e.originOffset != 0) {
            // The address is found in the control information or the text.
            FUZZ_CHECK(e.originOffset >= dataStart + squish::XMSG::kSize, at);
            FUZZ_CHECK(std::uint64_t{e.originOffset} + e.originLength <= dataEnd,
                       at + ": address beyond the used bytes");
        } else {
            FUZZ_CHECK(e.originLength == 0, at);
        }
        FUZZ_CHECK(terminated(e.from, sizeof e.from) && terminated(e.to, sizeof e.to) &&
                       terminated(e.subject, sizeof e.subject) &&
                       terminated(e.dateText, sizeof e.dateText),
                   at + ": unterminated text field");
    }
}

// The bytes as a real file, read in pieces on two threads, list as the same
// bytes in memory, read by one.
void checkPieces(const fuzz::Bytes& bytes) {
    const std::string path = fuzz::scratchFile("pieces.sqd");
    fuzz::writeFile(path, bytes);
    {
        std::unique_ptr<platform::File> file;
        FUZZ_CHECK(platform::File::open(path, platform::Access::Read, platform::Share::DenyNone, file) ==
                       platform::NO_ERROR,
                   "cannot open " + path);
        testutil::MemoryFile memory{fuzz::Bytes(bytes)};
        squish::MailCatalogue pieces, one;
        squish::WalkNote piecesNote, oneNote;
        squish::ReadMailCatalogue(*file, pieces, &piecesNote);
        squish::ReadMailCatalogue(memory, one, &oneNote);
        FUZZ_CHECK(pieces.size() == one.size(), "in pieces " + std::to_string(pieces.size()) + " entries, in one " +
                                                    std::to_string(one.size()));
        FUZZ_CHECK(piecesNote.damaged == oneNote.damaged && piecesNote.problem == oneNote.problem &&
                       piecesNote.offset == oneNote.offset,
                   piecesNote.problem + " / " + oneNote.problem);
        for (std::size_t k = 0; k < one.size(); ++k) {
            const squish::MailView a = pieces[k], b = one[k];
            FUZZ_CHECK(a.entry.frameOffset == b.entry.frameOffset && a.entry.frameLength == b.entry.frameLength &&
                           a.entry.usedLength == b.entry.usedLength &&
                           a.entry.controlLength == b.entry.controlLength &&
                           a.entry.originOffset == b.entry.originOffset &&
                           a.entry.originLength == b.entry.originLength &&
                           a.entry.splitUncertain == b.entry.splitUncertain && a.from == b.from && a.to == b.to &&
                           a.subject == b.subject && a.address == b.address && a.charset == b.charset &&
                           a.date.view() == b.date.view(),
                       "entry " + std::to_string(k + 1) + " differs between pieces and one pass");
        }
    }
    fuzz::removeFile(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        testutil::MemoryFile f(fuzz::Bytes(data, data + size));
        checkCatalogue(f, size);
    }
    // Half of the inputs also as a few hundred KiB, one in sixteen as 3 MiB
    // and one in sixty-four as 40 MiB (more than the walks cache); those two
    // also from the disk, in two pieces and in ten.  The large ones are
    // rare: one 40 MiB input costs as much as some hundred small ones, and
    // at one in eight the target ran a few inputs a second.
    const std::uint64_t h = fuzz::fnv1a(data, size);
    const std::size_t pick = static_cast<std::size_t>(h % 64);
    const std::size_t n = pick == 0 ? 40u << 20 : pick <= 4 ? 3u << 20 : pick <= 36 ? 700u << 10 : 0;
    if (n && size) {
        const std::size_t total = n + static_cast<std::size_t>((h >> 8) % 4096);
        fuzz::Bytes bytes = tiled(data, size, total);
        if (n >= (2u << 20)) checkPieces(bytes);
        testutil::MemoryFile t(std::move(bytes));
        checkCatalogue(t, total);
    }
    return 0;
}
