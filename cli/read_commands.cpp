// SPDX-License-Identifier: GPL-3.0-or-later
// areas, list, show, check: they read a base and change nothing.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/area.h"
#include "cli/commands.h"
#include "cli/json.h"
#include "cli/messages.h"
#include "cli/render.h"
#include "operations/jobs.h"
#include "platform/heap.h"
#include "platform/threads.h"
#include "resources/ids.h"
#include "resources/strings.h"
#include "squish/catalogue.h"
#include "squish/check.h"
#include "squish/records.h"
#include "squish/shown_mail.h"
#include "squish/status.h"

namespace cli {

using platform::Access;
using platform::File;
using platform::Share;

void WriteOut(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void WriteErr(const std::string& text) {
    // Texts quote names and paths from the directory: nothing in them may
    // steer the terminal.
    std::string line = TerminalSafe(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

bool CheckDirectory(const std::string& dir) {
    if (dir.empty()) return true;
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    WriteErr(ShownName(dir) + kDirUnreadable);
    return false;
}

namespace {

// The listing's open: read access, nobody else may read or write, so that
// the chains cannot change between counting and building.
std::unique_ptr<File> openForReading(const std::string& path, const std::string& area) {
    std::unique_ptr<File> file;
    if (platform::ApiRet rc = File::open(path, Access::Read, Share::DenyReadWrite, file); rc) {
        WriteErr(OpenFailureMessage(area, rc));
        return nullptr;
    }
    return file;
}

std::uint64_t sizeOf(platform::IoFile& f) {
    std::uint64_t n = 0;
    if (f.size(n) != platform::NO_ERROR) n = 0;
    return n;
}

// The deleted mails of the open data file, decoded, in one walk.  A walk
// cut short by damage is said so on standard error.
squish::MailCatalogue listingOf(platform::IoFile& sqd, const std::string& area,
                                          squish::WalkNote& damage) {
    squish::MailCatalogue mails;
    const ops::ListingResult r = ops::ListDeletedMails(sqd, mails);
    damage = r.damage;
    if (damage.damaged) {
        WriteErr(ShownName(area) + resources::FindString(ids::STR_LIST_INCOMPLETE));
        WriteErr("  " + squish::hexOffset(damage.offset) + ": " + damage.problem);
    }
    return mails;
}

// A key with its separators written as they stand (the fixed keys cost no
// escaping), then its value.
void appendNumber(std::string& out, std::string_view key, std::uint64_t n) {
    out += key;
    AppendJsonNumber(out, n);
}
void appendText(std::string& out, std::string_view key, std::string_view value) {
    out += key;
    AppendJsonString(out, value);
}

// One mail's JSON object, appended to out.
void appendJsonMail(std::string& out, const squish::MailCatalogue& cat, std::size_t i) {
    auto number = [&out](std::string_view key, std::uint64_t n) { appendNumber(out, key, n); };
    auto text = [&out](std::string_view key, std::string_view value) { appendText(out, key, value); };
    const squish::MailView r = cat[i];
    const squish::DeletedFrame& m = r.entry;
    number(i == 0 ? "{\"index\":" : ",{\"index\":", i + 1);
    number(",\"frameOffset\":", m.frameOffset);
    number(",\"frameLength\":", m.frameLength);
    number(",\"usedLength\":", m.usedLength);
    number(",\"controlLength\":", m.controlLength);
    number(",\"originOffset\":", m.originOffset);
    number(",\"originLength\":", m.originLength);
    text(",\"date\":", r.date.view());
    text(",\"from\":", r.from);
    text(",\"to\":", r.to);
    text(",\"subject\":", r.subject);
    text(",\"address\":", r.address);
    out += m.splitUncertain ? ",\"split_uncertain\":true}" : ",\"split_uncertain\":false}";
}

// The mails' JSON objects in chain order, written out in blocks as they are
// made: a large listing is never held as text.  A long one is made on two
// threads, the helper taking every second block; its blocks wait in a few
// buffers for their turn, so memory stays bounded whatever the size.
void writeJsonMails(const squish::MailCatalogue& cat) {
    constexpr std::size_t kBlock = 512;  // mails, about 150 KB of JSON
    const std::size_t n = cat.size();
    const std::size_t blocks = (n + kBlock - 1) / kBlock;
    auto format = [&cat, n](std::size_t block, std::string& into) {
        into.clear();
        for (std::size_t i = block * kBlock; i < std::min(n, (block + 1) * kBlock); ++i) {
            cat.readAhead(i);
            appendJsonMail(into, cat, i);
        }
    };
    // Each thread appends to its own text at every field: the texts sit on
    // cache lines of their own, so that one thread's appends do not take
    // the line from the other.
    alignas(64) std::string own;
    auto writeOwn = [&](std::size_t block) {
        format(block, own);
        WriteOut(own);
    };
    // Below some thirty thousand mails a second thread costs more than it
    // saves.
    if (blocks < 64) {
        for (std::size_t b = 0; b < blocks; ++b) writeOwn(b);
        return;
    }
    enum : int { kFree, kReady, kFailed };
    struct alignas(64) Slot {
        std::string text;
        std::atomic<int> state{kFree};
    };
    constexpr std::size_t kSlots = 4;
    Slot slots[kSlots];
    std::atomic<bool> stop{false};
    // However this thread leaves, the helper is let go before it is joined.
    struct Release {
        Slot* slots;
        std::atomic<bool>& stop;
        ~Release() {
            stop = true;
            for (std::size_t k = 0; k < kSlots; ++k) {
                slots[k].state = kFree;
                slots[k].state.notify_one();
            }
        }
    };
    std::jthread helper;
    bool alone = false;  // no helper, or it failed: the rest is made here
    try {
        helper = std::jthread([&] {
            for (std::size_t b = 1, k = 0; b < blocks; b += 2, ++k) {
                Slot& s = slots[k % kSlots];
                s.state.wait(kReady);
                if (stop) return;
                try {
                    format(b, s.text);
                    s.state = kReady;
                } catch (...) {
                    s.state = kFailed;
                    s.state.notify_one();
                    return;
                }
                s.state.notify_one();
            }
        });
        platform::RunBesideCaller(helper.native_handle());
    } catch (const std::system_error&) {
        alone = true;
    }
    Release release{slots, stop};
    for (std::size_t b = 0, k = 0; b < blocks; ++b) {
        if (b % 2 == 0 || alone) {
            writeOwn(b);
            continue;
        }
        Slot& s = slots[k++ % kSlots];
        s.state.wait(kFree);
        if (s.state == kFailed) {
            alone = true;
            writeOwn(b);
            continue;
        }
        WriteOut(s.text);
        s.state = kFree;
        s.state.notify_one();
    }
}

std::string countTitle(const std::string& area, std::size_t count) {
    return ShownName(area) + ": " + std::to_string(count) + " " + Text(StringId::DeletedMails);
}

}  // namespace

int RunAreas(const Invocation& inv) {
    if (!CheckDirectory(inv.dir)) return kExitUsage;
    platform::ApiRet rc;
    const std::vector<std::string> names = FindAreas(inv.dir, rc);
    if (rc != platform::NO_ERROR && rc != platform::ERROR_FILE_NOT_FOUND) {
        WriteErr(ShownName(inv.dir) + kDirUnreadable);
        return kExitUsage;
    }

    JsonWriter json;
    json.beginObject().key("dir").value(DisplayName(inv.dir)).key("areas").beginArray();
    std::string text;
    bool anyError = false;
    for (const std::string& name : names) {
        const bool index = IndexExists(inv.dir, name);
        bool freeChain = true;  // an area that cannot be read may hold deleted mail
        std::optional<std::uint32_t> deleted;
        std::string error;

        std::unique_ptr<File> file;
        if (platform::ApiRet orc = File::open(DataPath(inv.dir, name), Access::Read,
                                              Share::DenyReadWrite, file);
            orc) {
            error = OpenFailureMessage(name, orc);
            anyError = true;
        } else {
            // Bytes a short file lacks count as 0, as the scan reads them.
            std::array<std::uint8_t, squish::SQBASE::kSize> raw{};
            auto got = ReadClamped(*file, sizeOf(*file), 0, raw.size());
            std::copy(got.begin(), got.end(), raw.begin());
            freeChain = squish::SQBASE::decode(raw.data()).free_frame != 0;
            deleted = squish::CountDeletedMails(*file);
        }

        json.beginObject().key("name").value(DisplayName(name)).key("index").boolean(index)
            .key("freeChain").boolean(freeChain).key("deleted");
        if (deleted) json.number(*deleted); else json.null();
        json.key("error");
        if (error.empty()) json.null(); else json.value(error);
        json.endObject();

        if (!error.empty()) {
            text += TerminalSafe(error) + "\n";
        } else {
            text += TerminalSafe(countTitle(name, *deleted));
            if (!index) text += std::string(", ") + kIndexMissing;
            text += "\n";
        }
    }
    json.endArray().endObject();
    WriteOut(inv.json ? json.finish() : text);
    return anyError ? kExitProblems : kExitDone;
}

int RunList(const Invocation& inv) {
    auto sqd = openForReading(DataPath(inv.dir, inv.area), inv.shownArea());
    if (!sqd) return kExitArea;
    platform::KeepHeapForListings();
    squish::WalkNote damage;
    const squish::MailCatalogue cat = listingOf(*sqd, inv.shownArea(), damage);
    // Closed before any output: a slow reader of the output must not keep
    // the mail software out of the area.
    sqd.reset();
    if (cat.empty() && !damage.damaged) WriteErr(ShownName(inv.shownArea()) + Text(StringId::NoDeletedMails));
    const int code = damage.damaged ? kExitProblems : kExitDone;

    if (inv.json) {
        std::string out;
        appendText(out, "{\"area\":", DisplayName(inv.shownArea()));
        appendNumber(out, ",\"count\":", cat.size());
        out += ",\"messages\":[";
        WriteOut(out);
        out.clear();
        writeJsonMails(cat);
        out += "],\"damaged\":";
        if (damage.damaged) {
            appendNumber(out, "{\"offset\":", damage.offset);
            appendText(out, ",\"problem\":", damage.problem);
            out += '}';
        } else {
            out += "null";
        }
        out += "}\n";
        WriteOut(out);
        return code;
    }

    if (cat.empty()) return code;
    // The widths first, then the rows, written out piece by piece as they
    // are made: an area of a million messages needs no table of its size.
    std::string cell;
    auto cellWidth = [&cell](std::string_view field) {
        cell.clear();
        AppendTerminalSafeLine(cell, field);
        return DisplayLength(cell);
    };
    const std::size_t numWidth = std::to_string(cat.size()).size();
    std::size_t dateWidth = DisplayLength(Text(StringId::ColumnDate));
    std::size_t fromWidth = DisplayLength(Text(StringId::ColumnFrom));
    std::size_t toWidth = DisplayLength(Text(StringId::ColumnTo));
    for (std::size_t i = 0; i < cat.size(); ++i) {
        cat.readAhead(i);
        const squish::MailView m = cat[i];
        dateWidth = std::max(dateWidth, DisplayLength(m.date.view()));
        fromWidth = std::max(fromWidth, cellWidth(m.from));
        toWidth = std::max(toWidth, cellWidth(m.to));
    }
    constexpr std::size_t kPiece = 1u << 20;
    std::string out = TerminalSafe(countTitle(inv.shownArea(), cat.size())) + "\n";
    out.reserve(kPiece + 4096);
    // A mail's fields are escaped; the heading's are the program's own.
    auto field = [&out](std::string_view text, bool escape) {
        if (escape) AppendTerminalSafeLine(out, text);
        else out += text;
    };
    auto column = [&](std::string_view text, std::size_t width, bool escape) {
        const std::size_t at = out.size();
        field(text, escape);
        const std::size_t shown = DisplayLength(std::string_view(out).substr(at));
        if (shown < width) out.append(width - shown, ' ');
        out += "  ";
    };
    auto row = [&](std::string_view n, std::string_view date, std::string_view from, std::string_view to,
                   std::string_view subject, bool escape) {
        const std::size_t start = out.size();
        if (n.size() < numWidth) out.append(numWidth - n.size(), ' ');
        out += n;
        out += "  ";
        column(date, dateWidth, false);
        column(from, fromWidth, escape);
        column(to, toWidth, escape);
        field(subject, escape);
        while (out.size() > start && out.back() == ' ') out.pop_back();
        out += '\n';
    };
    row("#", Text(StringId::ColumnDate), Text(StringId::ColumnFrom), Text(StringId::ColumnTo),
        Text(StringId::ColumnSubject), false);
    char number[24];
    for (std::size_t i = 0; i < cat.size(); ++i) {
        cat.readAhead(i);
        const squish::MailView r = cat[i];
        const std::to_chars_result n = std::to_chars(number, number + sizeof number, i + 1);
        row(std::string_view(number, static_cast<std::size_t>(n.ptr - number)), r.date.view(), r.from, r.to,
            r.subject, true);
        if (out.size() >= kPiece) {
            WriteOut(out);
            out.clear();
        }
    }
    WriteOut(out);
    return code;
}

int RunShow(const Invocation& inv) {
    auto sqd = openForReading(DataPath(inv.dir, inv.area), inv.shownArea());
    if (!sqd) return kExitArea;
    squish::WalkNote damage;
    const squish::MailCatalogue cat = listingOf(*sqd, inv.shownArea(), damage);
    if (cat.empty() && !damage.damaged) WriteErr(ShownName(inv.shownArea()) + Text(StringId::NoDeletedMails));
    for (std::uint32_t idx : inv.indexes) {
        if (idx > cat.size()) {
            WriteErr(ShownName(inv.shownArea()) + kNoSuchMail + std::to_string(idx) + ".");
            return kExitUsage;
        }
    }

    std::vector<squish::ShownMail> shown;
    squish::RenderBuffer buffer;
    squish::DecoderCache decoders;
    for (std::uint32_t idx : inv.indexes)
        shown.push_back(squish::RenderDeletedMail(*sqd, cat[idx - 1].entry, decoders, buffer));
    sqd.reset();

    if (inv.json) {
        JsonWriter json;
        json.beginObject().key("area").value(DisplayName(inv.shownArea())).key("messages").beginArray();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const squish::ShownMail& s = shown[i];
            json.beginObject()
                .key("index").number(inv.indexes[i])
                .key("from").value(s.from)
                .key("to").value(s.to)
                .key("subject").value(s.subject)
                .key("dateWritten").value(s.dateWritten)
                .key("dateArrived").value(s.dateArrived)
                .key("address").value(s.address)
                .key("charset").value(s.charset)
                .key("kludges").beginArray();
            for (const std::string& k : s.kludges) json.value(k);
            json.endArray().key("text").value(s.text())
                .key("split_uncertain").boolean(s.splitUncertain).endObject();
        }
        json.endArray().endObject();
        WriteOut(json.finish());
        return kExitDone;
    }

    std::string out;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i > 0) out += "\n";
        out += "#" + std::to_string(inv.indexes[i]) + "\n";
        out += PreviewText(shown[i]);
    }
    WriteOut(out);
    return kExitDone;
}

int RunCheck(const Invocation& inv) {
    auto sqd = openForReading(DataPath(inv.dir, inv.area), inv.shownArea());
    if (!sqd) return kExitArea;
    auto sqi = openForReading(IndexPath(inv.dir, inv.area), inv.shownArea());
    if (!sqi) return kExitArea;
    const squish::CheckReport report = squish::CheckBase(*sqd, *sqi);
    sqi.reset();
    sqd.reset();

    if (inv.json) {
        JsonWriter json;
        json.beginObject().key("area").value(DisplayName(inv.shownArea())).key("ok").boolean(report.ok())
            .key("problems").beginArray();
        for (const std::string& p : report.problems) json.value(DisplayName(p));
        json.endArray().endObject();
        WriteOut(json.finish());
    } else {
        std::string out = ShownName(inv.shownArea()) + (report.ok() ? kCheckOk : kCheckProblems) + "\n";
        for (const std::string& p : report.problems) out += "  " + ShownName(p) + "\n";
        WriteOut(out);
    }
    return report.ok() ? kExitDone : kExitProblems;
}

}  // namespace cli
