// SPDX-License-Identifier: GPL-3.0-or-later
// The tosser's configuration file: the message areas it describes, where
// their bases lie, and the lock file the tosser holds while it runs.
//
// Reads the husky configuration format: include (nested, relative to the
// including file), set variables and [VAR] expansion with the environment
// as fallback, if/ifdef/ifndef/elseif/else/endif, comments (# or the
// CommentChar setting), keywords in any case, quoted values, line
// continuation by " \".  Only what Tavrin needs is kept; every other keyword
// is ignored.  A line that cannot be read is reported and skipped.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fidoconfig {

enum class AreaKind { Echo, Local, Netmail, Bad, Dupe };
enum class BaseType { Squish, Jam, Msg, Passthrough };

struct Area {
    std::string tag;          // as written, quotes removed
    AreaKind kind = AreaKind::Echo;
    BaseType type = BaseType::Squish;
    std::string path;         // base path without extension, as written (empty for passthrough)
    std::string description;  // -d, quotes removed
    bool dosFile = false;     // -dosfile: the base name is an 8.3 name (written in the line itself)
    std::string file;         // configuration file and line that defined the area
    int line = 0;

    bool supported() const { return type == BaseType::Squish && !path.empty(); }
};

// A line that could not be read (or a reference that could not be followed).
struct Problem {
    std::string file;
    int line = 0;  // 0: the file as a whole
    std::string text;
};

struct Config {
    std::string mainFile;
    std::vector<Area> areas;  // in the order of the configuration, every kind and type
    std::string lockFile;     // empty when not set
    int advisoryLock = 0;     // seconds to wait for the lock file, 0 = do not wait
    std::vector<Problem> problems;

    // The area with this tag (letter case ignored); the first one when a tag
    // is defined twice.  nullptr when there is none.
    const Area* find(const std::string& tag) const;
};

// Looks an environment variable up; nullopt when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string&)>;
Environment ProcessEnvironment();

// Reads the configuration starting at path.  False when the file itself
// cannot be read (the reason is in out.problems); everything else that goes
// wrong lands in out.problems and the rest of the file is still used.
bool Read(const std::string& path, Config& out, const Environment& env = ProcessEnvironment());

// "file:line: text" (or "file: text") for output.
std::string Describe(const Problem& p);

const char* BaseTypeName(BaseType t);

}  // namespace fidoconfig
