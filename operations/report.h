// SPDX-License-Identifier: GPL-3.0-or-later
// How a job tells its front end what happens while it runs.  The desktop
// program carries each call to its widgets (a blocking call into the GUI
// thread), tavrin-cli prints it.  Every call comes on the job's thread; a
// job never touches a widget or a terminal itself.
#pragma once

#include <string>

namespace ops {

enum class Severity { Note, Warning, Error };

class Reporter {
public:
    virtual ~Reporter() = default;
    // The job is about to work on item n of total (1-based), e.g. an area of
    // a pack of all areas.  false: stop before it (a cancel came first).
    virtual bool progress(int n, int total, const std::string& item) {
        (void)n, (void)total, (void)item;
        return true;
    }
    // Polled between items: true stops the job at the next safe point.
    virtual bool cancelled() { return false; }
    // A question by string id behind its prefix; true for yes/OK.
    virtual bool ask(int textId, const std::string& prefix) {
        (void)textId, (void)prefix;
        return false;
    }
    // A message by string id behind its prefix (an area name, what and where).
    virtual void message(Severity severity, int textId, const std::string& prefix) {
        (void)severity, (void)textId, (void)prefix;
    }
};

}  // namespace ops
