// SPDX-License-Identifier: GPL-3.0-or-later
// undelete and pack: they change a base.
#include <algorithm>
#include <memory>
#include <utility>

#include "cli/area.h"
#include "cli/commands.h"
#include "cli/json.h"
#include "cli/messages.h"
#include "cli/pack.h"
#include "cli/render.h"
#include "operations/undelete_mails.h"
#include "resources/ids.h"
#include "resources/strings.h"
#include "squish/catalogue.h"
#include "squish/status.h"
#include "squish/pack.h"

namespace cli {

using platform::Access;
using platform::File;
using platform::Share;

namespace {

struct Skip {
    std::uint32_t index;
    std::string reason;
};

std::string undeleteJson(const Invocation& inv, const std::vector<std::uint32_t>& undeleted,
                         const std::vector<Skip>& skipped, bool raised) {
    JsonWriter json;
    json.beginObject().key("area").value(DisplayName(inv.shownArea())).key("undeleted").beginArray();
    for (std::uint32_t i : undeleted) json.number(i);
    json.endArray().key("skipped").beginArray();
    for (const Skip& s : skipped)
        json.beginObject().key("index").number(s.index).key("reason").value(DisplayName(s.reason)).endObject();
    json.endArray().key("raisedLimit").boolean(raised).endObject();
    return json.finish();
}

}  // namespace

int RunUndelete(const Invocation& inv) {
    const std::string area = ShownName(inv.shownArea());
    // Both files are held read/write and denied to everybody else for the
    // whole job, which also keeps the mail software's lock out.
    std::unique_ptr<File> sqd, sqi;
    if (platform::ApiRet rc = File::open(DataPath(inv.dir, inv.area), Access::ReadWrite,
                                         Share::DenyReadWrite, sqd);
        rc) {
        WriteErr(OpenFailureMessage(inv.shownArea(), rc));
        return kExitArea;
    }
    if (platform::ApiRet rc = File::open(IndexPath(inv.dir, inv.area), Access::ReadWrite,
                                         Share::DenyReadWrite, sqi);
        rc) {
        WriteErr(OpenFailureMessage(inv.shownArea(), rc));
        return kExitArea;
    }

    // The catalogue of this run, built on the files as held: its positions
    // are the ones "list" shows as long as nobody changed the base since.
    squish::WalkNote damage;
    const std::vector<squish::DeletedMail> cat = squish::ReadDeletedCatalogue(*sqd, &damage);
    if (damage.damaged) {
        WriteErr(area + resources::FindString(ids::STR_LIST_INCOMPLETE));
        WriteErr("  " + squish::hexOffset(damage.offset) + ": " + damage.problem);
    }

    std::vector<std::uint32_t> indexes = inv.indexes;
    if (inv.all)
        for (std::uint32_t i = 1; i <= cat.size(); ++i) indexes.push_back(i);
    if (cat.empty()) WriteErr(area + Text(StringId::NoDeletedMails));
    for (std::uint32_t idx : indexes) {
        if (idx > cat.size()) {
            WriteErr(area + kNoSuchMail + std::to_string(idx) + ".");
            return kExitUsage;
        }
    }

    std::vector<std::uint32_t> undeleted;
    std::vector<Skip> skipped;
    bool raised = false;
    auto finish = [&](int code) {
        if (inv.json) WriteOut(undeleteJson(inv, undeleted, skipped, raised));
        return code;
    };
    if (indexes.empty()) return finish(kExitDone);

    // The limit question has its answer on the command line.
    struct Answers : ops::UndeleteReporter {
        bool raise = false;
        bool ask(int, const std::string&) override { return raise; }
    } answers;
    answers.raise = inv.raiseLimit;
    std::vector<squish::DeletedFrame> mails;
    mails.reserve(indexes.size());
    for (std::uint32_t idx : indexes) mails.push_back(cat[idx - 1]);
    const ops::UndeleteResult r = ops::UndeleteMails(*sqd, *sqi, mails, answers);
    if (r.refused) {
        WriteErr(area + kAreaRefused + ShownName(r.refusal.message));
        return finish(kExitProblems);
    }
    if (r.declined) {
        WriteErr(area + kBaseFull);
        return finish(kExitFull);
    }
    if (!r.worked) {
        WriteErr(area + kUndeleteStopped + ShownName(r.failure.message));
        return finish(kExitProblems);
    }
    raised = r.limitRaised;
    if (raised && !inv.json)
        WriteOut(TerminalSafe(area) + kLimitRaised + std::to_string(r.maxMsg) + "\n");

    // One line per mail the job came to, in the order asked.
    std::string text;
    std::size_t u = 0, k = 0;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const std::string mail = TerminalSafe(area) + ": Mail " + std::to_string(indexes[i]) + " ";
        if (u < r.undeleted.size() && r.undeleted[u] == i) {
            undeleted.push_back(indexes[i]);
            text += mail + kUndeleted + "\n";
            ++u;
        } else if (k < r.skipped.size() && r.skipped[k].item == i) {
            skipped.push_back({indexes[i], r.skipped[k].reason});
            text += mail + kSkipped + ": " + ShownName(r.skipped[k].reason) + "\n";
            ++k;
        }
    }
    const bool failed = r.failed;
    if (failed) WriteErr(area + kUndeleteStopped + ShownName(r.failure.message));
    sqi.reset();
    sqd.reset();
    if (!inv.json) WriteOut(text);
    return finish(failed || !skipped.empty() ? kExitProblems : kExitDone);
}

namespace {

// Each area's line for standard output or its JSON object, collected; a
// failure goes to standard error at once.
class PackPrinter : public ops::PackReporter {
public:
    PackPrinter() { json_.beginObject().key("areas").beginArray(); }

    void packed(const ops::PackedArea& a) override {
        const bool done = a.outcome == ops::PackOutcome::Packed;
        json_.beginObject().key("area").value(DisplayName(a.name)).key("packed").boolean(done).endObject();
        text_ += ShownName(a.name) + (done ? kPacked : kNotPacked) + "\n";
        if (done) return;
        // Held by the mail software, another program or the tosser: the
        // text every command gives for a locked area.
        if (a.outcome == ops::PackOutcome::InUse) WriteErr(OpenFailureMessage(a.name, a.code));
        else WriteErr(ShownName(a.name) + kNotPacked + ": " + ShownName(a.reason));
    }
    std::string output(bool json) {
        if (!json) return text_;
        json_.endArray().endObject();
        return json_.finish();
    }

private:
    JsonWriter json_;
    std::string text_;
};

}  // namespace

int PackAndReport(const Invocation& inv, const std::vector<ops::PackTarget>& areas,
                  const fidoconfig::Config* tosser) {
    ops::PackOptions options;
    options.tosser = tosser;
    PackPrinter printer;
    const ops::PackResult result = ops::PackAreas(areas, printer, options);
    WriteOut(printer.output(inv.json));
    if (!result.allPacked()) {
        WriteErr(Text(StringId::PackFailed));
        return kExitProblems;
    }
    return kExitDone;
}

int RunPack(const Invocation& inv) {
    std::vector<ops::PackTarget> areas;
    if (inv.all) {
        if (!CheckDirectory(inv.dir)) return kExitUsage;
        platform::ApiRet rc;
        // Names first, then the packs: the search does not run while files
        // of the directory are being rewritten.
        areas = ops::AreasToPack(inv.dir, rc);
        if (rc != platform::NO_ERROR && rc != platform::ERROR_FILE_NOT_FOUND) {
            WriteErr(ShownName(inv.dir) + kDirUnreadable);
            return kExitUsage;
        }
    } else {
        areas.push_back(ops::DirectoryArea(inv.dir, inv.area));
    }
    return PackAndReport(inv, areas);
}

}  // namespace cli
