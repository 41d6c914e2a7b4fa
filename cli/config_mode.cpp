// SPDX-License-Identifier: GPL-3.0-or-later
// The commands with the areas of the tosser's configuration (-c FILE): an
// area is named by its tag and found at the path the configuration gives;
// undelete and pack also wait for the tosser's lock file.
#include "cli/config_mode.h"

#include <array>
#include <memory>
#include <optional>

#include "cli/area.h"
#include "cli/commands.h"
#include "cli/json.h"
#include "cli/messages.h"
#include "cli/pack.h"
#include "cli/render.h"
#include "fidoconfig/config.h"
#include "fidoconfig/lockfile.h"
#include "operations/pack.h"
#include "squish/catalogue.h"
#include "squish/records.h"

namespace cli {

using platform::Access;
using platform::File;
using platform::Share;

namespace {

std::string unsupportedText(const fidoconfig::Area& a) {
    return std::string(": Area-Typ ") + fidoconfig::BaseTypeName(a.type) + " wird nicht unterstützt.";
}

// The Squish area of tag, or null with the reason written: no such tag, or
// a base of a type the commands cannot read.
const fidoconfig::Area* supportedArea(const fidoconfig::Config& cfg, const std::string& tag) {
    const fidoconfig::Area* a = cfg.find(tag);
    if (!a) {
        WriteErr(DisplayName(tag) + Text(StringId::AreaNotFound));
        return nullptr;
    }
    if (!a->supported()) {
        WriteErr(DisplayName(a->tag) + unsupportedText(*a));
        return nullptr;
    }
    return a;
}

// True (with the message written) when the tosser's lock file keeps the
// area from being changed, after waiting as long as the configuration says.
bool lockedByTosser(const fidoconfig::Config& cfg, const std::string& tag) {
    if (!fidoconfig::WaitForLockFile(cfg.lockFile, cfg.advisoryLock)) return false;
    WriteErr(OpenFailureMessage(tag, platform::ERROR_SHARING_VIOLATION));
    return true;
}

int runAreas(const Invocation& inv, const fidoconfig::Config& cfg) {
    JsonWriter json;
    json.beginObject().key("config").value(DisplayName(inv.fidoconfig)).key("areas").beginArray();
    std::string text;
    bool anyError = !cfg.problems.empty();
    for (const fidoconfig::Area& a : cfg.areas) {
        const ops::PackTarget where = ops::BasePathArea(a.tag, a.path);
        const std::string& dir = where.dir;
        const std::string& name = where.base;
        const bool supported = a.supported() && IsValidAreaName(name);
        bool index = false, freeChain = false;
        std::optional<std::uint32_t> deleted;
        std::string error;
        if (supported) {
            index = IndexExists(dir, name);
            freeChain = true;  // an area that cannot be read may hold deleted mail
            std::unique_ptr<File> file;
            if (platform::ApiRet rc = File::open(DataPath(dir, name), Access::Read, Share::DenyReadWrite, file); rc) {
                error = OpenFailureMessage(a.tag, rc);
                anyError = true;
            } else {
                std::uint64_t size = 0;
                if (file->size(size) != platform::NO_ERROR) size = 0;
                std::array<std::uint8_t, squish::SQBASE::kSize> raw{};
                auto got = ReadClamped(*file, size, 0, raw.size());
                std::copy(got.begin(), got.end(), raw.begin());
                freeChain = squish::SQBASE::decode(raw.data()).free_frame != 0;
                deleted = squish::CountDeletedMails(*file);
            }
        }

        json.beginObject()
            .key("tag").value(DisplayName(a.tag))
            .key("path").value(DisplayName(a.path))
            .key("description").value(DisplayName(a.description))
            .key("type").value(fidoconfig::BaseTypeName(a.type))
            .key("supported").boolean(supported)
            .key("name").value(DisplayName(name))
            .key("index").boolean(index)
            .key("freeChain").boolean(freeChain)
            .key("deleted");
        if (deleted) json.number(*deleted); else json.null();
        json.key("error");
        if (error.empty()) json.null(); else json.value(error);
        json.endObject();

        if (!supported) {
            text += TerminalSafe(DisplayName(a.tag) + unsupportedText(a)) + "\n";
        } else if (!error.empty()) {
            text += TerminalSafe(error) + "\n";
        } else {
            text += TerminalSafe(DisplayName(a.tag) + ": " + std::to_string(*deleted) + " " +
                                 Text(StringId::DeletedMails));
            if (!index) text += std::string(", ") + kIndexMissing;
            text += "  (" + TerminalSafe(DisplayName(a.path)) + ")\n";
        }
    }
    json.endArray().key("problems").beginArray();
    for (const fidoconfig::Problem& p : cfg.problems) json.value(DisplayName(fidoconfig::Describe(p)));
    json.endArray().endObject();
    WriteOut(inv.json ? json.finish() : text);
    return anyError ? kExitProblems : kExitDone;
}

int runPack(const Invocation& inv, const fidoconfig::Config& cfg) {
    std::vector<ops::PackTarget> areas;
    if (inv.all) {
        areas = ops::AreasToPack(cfg);
    } else {
        const fidoconfig::Area* a = supportedArea(cfg, inv.area);
        if (!a) return kExitArea;
        areas.push_back(ops::TosserArea(cfg, a->tag));
    }
    return PackAndReport(inv, areas, &cfg);
}

}  // namespace

int RunWithFidoconfig(const Invocation& given) {
    fidoconfig::Config cfg;
    const bool read = fidoconfig::Read(given.fidoconfig, cfg);
    // Lines that could not be read are shown, the rest of the file is used.
    for (const fidoconfig::Problem& p : cfg.problems) WriteErr(DisplayName(fidoconfig::Describe(p)));
    if (!read) return kExitUsage;

    switch (given.command) {
        case Command::Areas: return runAreas(given, cfg);
        case Command::Pack: return runPack(given, cfg);
        default: break;
    }

    const fidoconfig::Area* a = supportedArea(cfg, given.area);
    if (!a) return kExitArea;
    // The commands take a directory and a base name: where the configuration
    // puts the area's files.
    const ops::PackTarget where = ops::BasePathArea(a->tag, a->path);
    Invocation inv = given;
    inv.dir = where.dir;
    inv.area = where.base;
    inv.label = a->tag;
    if (!IsValidAreaName(inv.area)) {
        WriteErr(DisplayName(a->tag) + Text(StringId::AreaNotFound));
        return kExitArea;
    }
    switch (inv.command) {
        case Command::List: return RunList(inv);
        case Command::Show: return RunShow(inv);
        case Command::Check: return RunCheck(inv);
        case Command::Undelete:
            if (lockedByTosser(cfg, a->tag)) return kExitArea;
            return RunUndelete(inv);
        default: return kExitUsage;
    }
}

}  // namespace cli
