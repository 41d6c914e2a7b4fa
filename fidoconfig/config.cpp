// SPDX-License-Identifier: GPL-3.0-or-later
#include "fidoconfig/config.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>

namespace fidoconfig {

namespace {

// A configuration is text of a few hundred kilobytes at most; anything far
// beyond is no configuration and is not read into memory.
constexpr std::uintmax_t kMaxFileSize = 64u << 20;
// Includes deeper than this are a loop the identity check missed (links
// through other mounts) or no real configuration.
constexpr std::size_t kMaxIncludeDepth = 32;

// Works byte by byte. The cast is needed because std::tolower is undefined for negative values
// other than EOF, which a plain char can hold for bytes above 127.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// For text that is all blanks b meets e, and the result is empty.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool equalNoCase(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// '*' and '?' against text, letter case ignored.
bool wildcardMatch(const std::string& pat, const std::string& text) {
    // star is the position of the last '*' and mark the text position up to which it has swallowed
    // characters. On a mismatch that '*' takes one more character and matching resumes behind it.
    // "a*c" against "abcc": the first 'c' matches too early, the pattern ends with text left, so
    // the '*' takes "bc" and the last 'c' fits.
    std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    while (t < text.size()) {
        if (p < pat.size() && (pat[p] == '?' || (pat[p] != '*' && same(pat[p], text[t])))) {
            ++p;
            ++t;
        } else if (p < pat.size() && pat[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    // The text is used up here; what is left of the pattern after its trailing stars must be
    // nothing.
    return p == pat.size();
}

// "/etc/ftn/config" gives "/etc/ftn", "/config" gives "/" and a bare "config" gives ".", so that a
// relative include can be put behind the result.
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Identity of a file for the loop check: the same file reached under two
// names (links, "./") is still the same file.
struct FileId {
    // Inode numbers are unique only within one device, so both are compared.
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
};

// Words of an area line.  A word that begins with a double quote runs to the
// closing quote (spaces included, \" and \\ escaped) and loses its quotes.
struct Word {
    std::string text;
    // Keeps a quoted "-b" or "passthrough" from being read as an option or a keyword once its
    // quotes are gone.
    bool quoted = false;
};

// Fails only on an unclosed quote; words found before it are then already in out, so callers must
// check the result first. A quote inside a word that began without one is an ordinary character.
bool splitWords(const std::string& line, std::vector<Word>& out, std::string& error) {
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && isSpace(line[i])) ++i;
        if (i >= line.size()) return true;
        Word w;
        if (line[i] == '"') {
            w.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                // A backslash before any other character stays in the text: "a\b" keeps it, while
                // "a\"b" becomes a"b.
                if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
                    w.text += line[i + 1];
                    i += 2;
                } else if (line[i] == '"') {
                    ++i;
                    closed = true;
                    break;
                } else {
                    w.text += line[i++];
                }
            }
            if (!closed) {
                error = "Anführungszeichen nicht geschlossen";
                return false;
            }
        } else {
            while (i < line.size() && !isSpace(line[i])) w.text += line[i++];
        }
        out.push_back(std::move(w));
    }
}

// Area options followed by a value Tavrin does not use: the value must not be
// taken for an option or the path.
bool optionTakesValue(const std::string& opt) {
    // Names are in lower case and without the dash; callers must pass the option in that form.
    static const char* const kWithValue[] = {"a", "g", "p", "$m", "lr", "lw", "dupecheck", "dupehistory",
                                             "scan", "toold", "toonew"};
    for (const char* o : kWithValue)
        if (opt == o) return true;
    return false;
}

// What an EchoAreaDefaults line hands to the echo and local areas after it. The options of the
// area's own line are read later and can override it.
struct Defaults {
    BaseType type = BaseType::Squish;
    bool dosFile = false;
};

// One entry per open if. state changes from branch to branch, while wasTrue stays set once a
// branch was taken, so that later branches are skipped.
struct Cond {
    bool state;    // this branch is taken
    bool wasTrue;  // some branch of this if was taken
    // Set by else; a further elseif or else for the same if is then reported and ignored.
    bool inElse;
};

// Reads the main file and its includes in one pass. Variables, conditions, comment character and
// defaults belong to the reader and not to a file, so an include changes them for the lines after
// it in the including file too. It keeps references to the configuration and the environment,
// which must outlive it.
class Reader {
public:
    // vars_ is asked before the environment, so "os" is UNIX whatever the environment says, while
    // "module" gives way to an environment value.
    Reader(Config& cfg, const Environment& env) : cfg_(cfg), env_(env) {
        vars_["os"] = "UNIX";
        // Conditions on the program reading the file see the tosser: its
        // view of the areas is the one that matters here.
        if (!env_("module")) vars_["module"] = "hpt";
    }

    // False means that this file could not be read. A loop or too deep nesting is reported and
    // skipped with true. processLine calls this again for includes and ignores the result, so a
    // missing include does not stop the reading.
    bool readFile(const std::string& path, const std::string& fromFile, int fromLine) {
        struct stat st;
        std::ifstream in;
        // The order matters: type and size are checked before the open, as opening a named pipe
        // could block. The comma expression opens the stream and then tests it.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            static_cast<std::uintmax_t>(st.st_size) > kMaxFileSize ||
            (in.open(path, std::ios::binary), !in)) {
            report(fromFile, fromLine,
                   (fromFile.empty() ? "Konfiguration " : "Datei ") + path + " kann nicht gelesen werden");
            return false;
        }
        const FileId id{st.st_dev, st.st_ino};
        // stack_ holds only the files being read at this moment. Including a file twice in a row
        // is therefore allowed; only a file inside itself is skipped.
        for (const FileId& open : stack_) {
            if (open == id) {
                report(fromFile, fromLine, "include von " + path + " bildet eine Schleife, übergangen");
                return true;
            }
        }
        if (stack_.size() >= kMaxIncludeDepth) {
            report(fromFile, fromLine, "include zu tief verschachtelt, " + path + " übergangen");
            return true;
        }
        stack_.push_back(id);
        // Conditions below this depth belong to the including files and must survive the end of
        // this one.
        const std::size_t condDepth = conds_.size();

        std::string line, logical;
        int lineNo = 0, logicalStart = 0;
        while (std::getline(in, line)) {
            ++lineNo;
            // Must come before the test for a continuation, which expects the backslash as the
            // last character.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Problems in a joined line are reported at its first physical line.
            if (logical.empty()) logicalStart = lineNo;
            // " \" at the end joins the next line to this one.
            if (line.size() >= 2 && line.back() == '\\' && line[line.size() - 2] == ' ') {
                // Only the backslash goes. The blank before it stays and separates the words: "a
                // \" followed by "b" becomes "a b".
                logical += line.substr(0, line.size() - 1);
                continue;
            }
            logical += line;
            processLine(path, logicalStart, logical);
            logical.clear();
        }
        // Reached with text when the last line of the file ends in a continuation.
        if (!logical.empty()) processLine(path, logicalStart, logical);

        // An if left open is closed here; if its state were false it would otherwise silence the
        // rest of the including file.
        if (conds_.size() > condDepth) {
            report(path, lineNo, "endif fehlt am Ende der Datei");
            popConds(condDepth);
        }
        stack_.pop_back();
        return true;
    }

private:
    void report(const std::string& file, int line, std::string text) {
        cfg_.problems.push_back({file, line, std::move(text)});
    }

    // Lines count only while every open condition holds; the number of those
    // that do not is kept so that deep nesting costs nothing per line.
    bool active() const { return falseConds_ == 0; }
    // The first branch sets wasTrue together with state, so a true if already rules out its elseif
    // and else.
    void pushCond(bool state) {
        conds_.push_back({state, state, false});
        if (!state) ++falseConds_;
    }
    // The counter moves only on a real change. Counting a second false for the same condition
    // would keep lines inactive after its endif.
    void setState(Cond& c, bool state) {
        if (c.state != state) {
            if (state) --falseConds_;
            else ++falseConds_;
        }
        c.state = state;
    }
    // Every entry with a false state gives back its count before it is removed.
    void popConds(std::size_t depth) {
        while (conds_.size() > depth) {
            if (!conds_.back().state) --falseConds_;
            conds_.pop_back();
        }
    }

    // The comment begins at the comment character at the start of the line,
    // or at one that stands alone between blanks (or at the end).
    std::string stripComment(const std::string& s) const {
        // processLine removes leading blanks first, so an indented comment is caught here as well.
        if (!s.empty() && s[0] == commentChar_) return {};
        // With '#' as comment character "a # b" is cut to "a", while "a#b" and "a #b" stay whole.
        for (std::size_t i = 1; i < s.size(); ++i) {
            if (s[i] == commentChar_ && (s[i - 1] == ' ' || s[i - 1] == '\t') &&
                (i + 1 == s.size() || isSpace(s[i + 1])))
                return s.substr(0, i - 1);
        }
        return s;
    }

    std::optional<std::string> variable(const std::string& name) const {
        // Escapes for characters the line would otherwise treat specially.
        if (name == "[" || name == "`" || name == "\"" || name == "'" || name == "#" ||
            (name.size() == 1 && name[0] == commentChar_))
            return name;
        // Names set in the configuration ignore letter case; the environment is asked for the name
        // as written.
        if (auto it = vars_.find(lower(name)); it != vars_.end()) return it->second;
        return env_(name);
    }

    // [NAME] replaced by the variable; an unknown one becomes empty, as the
    // tosser reads it, and is reported.  Commands in backquotes are not run.
    std::string expand(const std::string& s, const std::string& file, int line) {
        // Inserted values are not scanned again, so a bracket inside a value stays as it is. A '['
        // without a ']' after it is copied.
        std::string out;
        bool closeAhead = true;  // once no ']' follows, none follows any later '[' either
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '[' && closeAhead) {
                // The search takes the nearest ']', so "[[]" yields the name "[", which variable()
                // turns into a literal bracket.
                const std::size_t close = s.find(']', i + 1);
                closeAhead = close != std::string::npos;
                if (closeAhead) {
                    const std::string name = s.substr(i + 1, close - i - 1);
                    if (auto v = variable(name)) out += *v;
                    else report(file, line, "Variable [" + name + "] ist nicht gesetzt, leer eingesetzt");
                    i = close;
                    continue;
                }
            }
            out += s[i];
        }
        return out;
    }

    // "a==b", "a!=b", "a=~pattern", "a!~pattern", optionally after "not".
    bool evaluate(std::string expr, const std::string& file, int line) {
        expr = trim(expr);
        bool result = true;
        // The blank is part of the test, so an operand such as "note" is not mistaken for a
        // negation.
        if (lower(expr.substr(0, 4)) == "not ") {
            result = false;
            expr = trim(expr.substr(4));
        }
        bool inQuote = false;
        // The first operator outside quotes splits the expression; one inside quotes is text. The
        // loop stops one character before the end because the operator needs two.
        std::size_t op = std::string::npos;
        for (std::size_t i = 0; i + 1 < expr.size(); ++i) {
            if (expr[i] == '\\' && (expr[i + 1] == '\\' || expr[i + 1] == '"')) {
                ++i;
                continue;
            }
            if (expr[i] == '"') inQuote = !inQuote;
            else if (!inQuote && (expr[i] == '=' || expr[i] == '!') && (expr[i + 1] == '=' || expr[i + 1] == '~')) {
                op = i;
                break;
            }
        }
        if (op == std::string::npos) {
            // The tosser takes such a condition as met; so do we, and say so.
            report(file, line, "Bedingung ohne ==, !=, =~ oder !~: " + expr);
            // True, or false when "not" stood in front.
            return result;
        }
        const bool negate = expr[op] == '!';
        const bool pattern = expr[op + 1] == '~';
        const std::string left = trim(expr.substr(0, op));
        const std::string right = trim(expr.substr(op + 2));
        // The pattern is the right operand; wildcards on the left are ordinary characters.
        const bool match = pattern ? wildcardMatch(right, left) : equalNoCase(left, right);
        // For "a!=b" match is false and negate true, so the comparison holds and the result is
        // true; with "not" in front result is false and the same comparison gives false.
        return (match != negate) == result;
    }

    // Condition keywords are handled before the check for active lines. An if inside a skipped
    // branch must still be pushed, or its endif would close the outer one.
    void processLine(const std::string& file, int lineNo, const std::string& raw) {
        std::size_t b = 0;
        while (b < raw.size() && isSpace(raw[b])) ++b;
        const std::string line = trim(stripComment(raw.substr(b)));
        if (line.empty()) return;
        std::size_t kwEnd = 0;
        while (kwEnd < line.size() && !isSpace(line[kwEnd])) ++kwEnd;
        const std::string keyword = lower(line.substr(0, kwEnd));
        const std::string rest = trim(line.substr(kwEnd));

        if (keyword == "if") {
            const bool s = evaluate(expand(rest, file, lineNo), file, lineNo);
            pushCond(s);
            return;
        }
        if (keyword == "ifdef" || keyword == "ifndef") {
            const std::string name = trim(expand(rest, file, lineNo));
            if (name.empty()) {
                report(file, lineNo, keyword + " ohne Namen");
                // Something must be pushed even here, so that the matching endif has its own entry
                // to close.
                pushCond(false);
                return;
            }
            bool s = variable(name).has_value();
            if (keyword == "ifndef") s = !s;
            pushCond(s);
            return;
        }
        if (keyword == "elseif" || keyword == "elif") {
            if (conds_.empty() || conds_.back().inElse) {
                report(file, lineNo, keyword + " ohne passendes if, übergangen");
                return;
            }
            Cond& c = conds_.back();
            // Once a branch was taken, later conditions are not even evaluated. For false, true,
            // true only the second branch counts.
            if (c.wasTrue) {
                setState(c, false);
            } else {
                c.wasTrue = evaluate(expand(rest, file, lineNo), file, lineNo);
                setState(c, c.wasTrue);
            }
            return;
        }
        if (keyword == "else") {
            if (conds_.empty() || conds_.back().inElse) {
                report(file, lineNo, "else ohne passendes if, übergangen");
                return;
            }
            // Taken only if no branch before it was; inElse is set in either case.
            Cond& c = conds_.back();
            c.inElse = true;
            setState(c, !c.wasTrue);
            return;
        }
        if (keyword == "endif") {
            if (conds_.empty()) {
                report(file, lineNo, "endif ohne passendes if, übergangen");
                return;
            }
            popConds(conds_.size() - 1);
            return;
        }
        if (!active()) return;

        if (keyword == "set") {
            const std::string expanded = expand(rest, file, lineNo);
            // The first '=' splits, so the value may contain further ones.
            const std::size_t eq = expanded.find('=');
            if (eq == std::string::npos || trim(expanded.substr(0, eq)).empty()) {
                report(file, lineNo, "set ohne Name=Wert");
                return;
            }
            const std::string name = lower(trim(expanded.substr(0, eq)));
            std::string value = trim(expanded.substr(eq + 1));
            // An opening quote is dropped even when the closing one is missing.
            if (!value.empty() && value[0] == '"') {
                value.erase(0, 1);
                if (!value.empty() && value.back() == '"') value.pop_back();
            }
            // "set name=" therefore removes a variable instead of storing an empty one, and ifdef
            // then depends on the environment.
            if (value.empty()) vars_.erase(name);  // the environment shows through again
            else vars_[name] = value;
            return;
        }
        if (keyword == "include") {
            std::string target = trim(expand(rest, file, lineNo));
            if (target.size() >= 2 && target.front() == '"' && target.back() == '"')
                target = target.substr(1, target.size() - 2);
            if (target.empty()) {
                report(file, lineNo, "include ohne Dateinamen");
                return;
            }
            // Relative names count from the directory of the including file, not from the working
            // directory of the process.
            if (target[0] != '/') target = directoryOf(file) + "/" + target;
            readFile(target, file, lineNo);
            return;
        }
        if (keyword == "commentchar") {
            static const std::string kAllowed = "!#$%;";
            if (rest.empty() || kAllowed.find(rest[0]) == std::string::npos)
                report(file, lineNo, "CommentChar erwartet eines von " + kAllowed);
            else
                commentChar_ = rest[0];
            return;
        }

        // The keyword stays at the front, so in the word lists below index 0 is the keyword and
        // index 1 the first argument.
        const std::string expanded = expand(line, file, lineNo);
        if (keyword == "echoarea") areaLine(AreaKind::Echo, true, expanded, file, lineNo);
        else if (keyword == "localarea") areaLine(AreaKind::Local, true, expanded, file, lineNo);
        else if (keyword == "netmailarea" || keyword == "netarea") areaLine(AreaKind::Netmail, false, expanded, file, lineNo);
        else if (keyword == "badarea") areaLine(AreaKind::Bad, false, expanded, file, lineNo);
        else if (keyword == "dupearea") areaLine(AreaKind::Dupe, false, expanded, file, lineNo);
        else if (keyword == "echoareadefaults") defaultsLine(expanded, file, lineNo);
        else if (keyword == "lockfile") {
            std::vector<Word> w;
            std::string error;
            if (!splitWords(expanded, w, error) || w.size() < 2) report(file, lineNo, "LockFile ohne Dateinamen");
            else cfg_.lockFile = w[1].text;
        } else if (keyword == "advisorylock") {
            const std::string v = trim(expanded.substr(kwEnd));
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            // The check for an empty text is needed because strtol would accept it as 0. Numbers
            // too large for a long come back as its limits and fail the range check, and what
            // passes fits an int.
            if (v.empty() || *end != '\0' || n < 0 || n > 86400) report(file, lineNo, "AdvisoryLock erwartet eine Zahl von Sekunden");
            else cfg_.advisoryLock = static_cast<int>(n);
        }
        // Every other keyword belongs to other parts of the mail software.
    }

    // -b TYPE; false with a report when the type is missing or unknown.
    bool baseType(const std::vector<Word>& w, std::size_t& i, BaseType& type, const std::string& file, int line) {
        // Enters with i on the -b and leaves with i on the type word, so the caller's loop goes on
        // behind it.
        if (i + 1 >= w.size()) {
            report(file, line, "Basistyp nach -b fehlt");
            return false;
        }
        const std::string t = lower(w[++i].text);
        // The type word is already consumed here, so it is not read as something else; it is also
        // not checked.
        if (type == BaseType::Passthrough) return true;  // passthrough stays passthrough
        if (t == "squish") type = BaseType::Squish;
        else if (t == "jam") type = BaseType::Jam;
        else if (t == "msg") type = BaseType::Msg;
        else {
            report(file, line, "unbekannter Basistyp " + w[i].text);
            return false;
        }
        return true;
    }

    void defaultsLine(const std::string& line, const std::string& file, int lineNo) {
        std::vector<Word> w;
        std::string error;
        if (!splitWords(line, w, error)) {
            report(file, lineNo, error);
            return;
        }
        // A line with no options or with "off" alone ends the defaults for the areas after it.
        if (w.size() < 2 || (w.size() == 2 && lower(w[1].text) == "off")) {
            defaults_.reset();
            return;
        }
        // A defaults line without -b leaves the type at the tosser's own
        // default for such lines: *.msg.
        Defaults d;
        d.type = BaseType::Msg;
        for (std::size_t i = 1; i < w.size(); ++i) {
            const std::string t = lower(w[i].text);
            if (!w[i].quoted && t == "passthrough") d.type = BaseType::Passthrough;
            else if (t == "-b") {
                // On an error the defaults in force before this line remain, as defaults_ is
                // assigned only at the end.
                if (!baseType(w, i, d.type, file, lineNo)) return;
            } else if (t == "-pass") d.type = BaseType::Passthrough;
            else if (t == "-dosfile") d.dosFile = true;
            else if (t == "-nodosfile") d.dosFile = false;
            else if (t == "-d" && i + 1 < w.size()) ++i;
            else if (t.size() > 1 && t[0] == '-' && optionTakesValue(t.substr(1)) && i + 1 < w.size()) ++i;
        }
        defaults_ = d;
    }

    // Builds the area in a local object and appends it as the last step, so each early return
    // drops the whole area. Name and path go by position; options follow in any order.
    void areaLine(AreaKind kind, bool useDefaults, const std::string& line, const std::string& file, int lineNo) {
        std::vector<Word> w;
        std::string error;
        if (!splitWords(line, w, error)) {
            report(file, lineNo, error);
            return;
        }
        Area a;
        a.kind = kind;
        a.file = file;
        a.line = lineNo;
        // Must come before the path check: an area that is passthrough by default may leave out
        // its path.
        if (useDefaults && defaults_) {
            a.type = defaults_->type;
            a.dosFile = defaults_->dosFile;
        }
        if (w.size() < 2 || w[1].text.empty()) {
            report(file, lineNo, "Area-Name fehlt");
            return;
        }
        a.tag = w[1].text;
        std::size_t i = 2;
        // The second argument is the word passthrough or a path, and a path is recognised by a
        // slash. "EchoArea TEST base -b Squish" is thus reported as lacking its path.
        if (i < w.size() && !w[i].quoted && lower(w[i].text) == "passthrough") {
            a.type = BaseType::Passthrough;
            ++i;
        } else if (i < w.size() && w[i].text.find('/') != std::string::npos && w[i].text[0] != '-') {
            a.path = w[i++].text;
        } else if (a.type != BaseType::Passthrough) {
            report(file, lineNo, "Pfad der Area " + a.tag + " fehlt");
            return;
        }
        for (; i < w.size(); ++i) {
            if (w[i].quoted || w[i].text.size() < 2 || w[i].text[0] != '-') continue;  // links, their options' values
            const std::string opt = lower(w[i].text.substr(1));
            if (opt == "b") {
                if (!baseType(w, i, a.type, file, lineNo)) return;
            } else if (opt == "pass") {
                a.type = BaseType::Passthrough;
            } else if (opt == "d") {
                if (i + 1 >= w.size()) {
                    report(file, lineNo, "Beschreibung nach -d fehlt");
                    return;
                }
                // Consumed here, so a description beginning with a dash is not read as an option.
                a.description = w[++i].text;
            } else if (opt == "dosfile") {
                a.dosFile = true;
            } else if (opt == "nodosfile") {
                a.dosFile = false;
            } else if (optionTakesValue(opt) && i + 1 < w.size()) {
                ++i;
            }
        }
        // Also drops a path that was given before a later -pass.
        if (a.type == BaseType::Passthrough) a.path.clear();
        // The first definition wins, with letter case ignored. Comparing at the end means that a
        // line rejected earlier does not occupy the name.
        if (const Area* first = cfg_.find(a.tag)) {
            report(file, lineNo, "Area " + a.tag + " schon in " + first->file + ":" +
                                     std::to_string(first->line) + " definiert, übergangen");
            return;
        }
        cfg_.areas.push_back(std::move(a));
    }

    Config& cfg_;
    const Environment& env_;
    std::map<std::string, std::string> vars_;  // names in lower case
    // Stays changed until the next CommentChar line, across file boundaries.
    char commentChar_ = '#';
    std::vector<Cond> conds_;
    // Equals the number of entries in conds_ whose state is false; pushCond, setState and popConds
    // keep it so.
    std::size_t falseConds_ = 0;
    std::vector<FileId> stack_;
    // Empty until a defaults line was accepted, and again after one that turns them off.
    std::optional<Defaults> defaults_;
};

}  // namespace

// The pointer leads into areas and becomes invalid when that vector grows.
const Area* Config::find(const std::string& tag) const {
    for (const Area& a : areas)
        if (equalNoCase(a.tag, tag)) return &a;
    return nullptr;
}

// The value is copied because a later change of the environment can overwrite what getenv points
// to. A variable set to nothing gives an empty string, not nullopt, and so counts as set.
Environment ProcessEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
        if (const char* v = std::getenv(name.c_str())) return std::string(v);
        return std::nullopt;
    };
}

// The old content of out is discarded first, also when reading then fails. True means only that
// the main file could be read; callers find everything else in out.problems.
bool Read(const std::string& path, Config& out, const Environment& env) {
    out = Config{};
    out.mainFile = path;
    Reader reader(out, env);
    return reader.readFile(path, std::string(), 0);
}

// A problem with the main file itself has no place to name and gives its text alone; others read
// like "file:12: text".
std::string Describe(const Problem& p) {
    if (p.file.empty()) return p.text;
    if (p.line == 0) return p.file + ": " + p.text;
    return p.file + ":" + std::to_string(p.line) + ": " + p.text;
}

const char* BaseTypeName(BaseType t) {
    switch (t) {
        case BaseType::Squish: return "Squish";
        case BaseType::Jam: return "Jam";
        case BaseType::Msg: return "Msg";
        case BaseType::Passthrough: return "Passthrough";
    }
    return "";
}

}  // namespace fidoconfig
