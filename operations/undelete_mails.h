// SPDX-License-Identifier: GPL-3.0-or-later
// The undelete job both front ends run: the soundness test of the base, the
// question whether a full base may take more messages, the undeletes and the
// flush, with a result that says what became of each mail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "operations/report.h"
#include "platform/file.h"
#include "squish/catalogue.h"
#include "squish/status.h"

namespace ops {

// The reports of an undelete job beyond the common ones: the mails that are
// back, a batch at a time (positions in the list given, ascending), so that
// a list drops their rows without one call into its thread per mail.
class UndeleteReporter : public Reporter {
public:
    virtual void undeleted(const std::vector<std::size_t>& batch) { (void)batch; }
};

// The most mails one batch report names.
inline constexpr std::size_t kUndeleteBatch = 1000;

struct UndeleteSkip {
    std::size_t item;    // position in the list given
    std::string reason;  // English: why it stays deleted
};

struct UndeleteResult {
    // The base failed the soundness test and nothing was written: the
    // problem and where it is (code 0), or the read that failed (its code).
    bool refused = false;
    squish::Status refusal;
    // The base held as many messages as its limit allows; declined: the
    // question was answered no and nothing was written.
    bool full = false;
    bool declined = false;
    bool limitRaised = false;
    std::uint32_t maxMsg = 0;  // the limit once the job is done
    // The undeletes ran: the base passed, and a full one had its limit raised.
    bool worked = false;
    std::vector<std::size_t> undeleted;  // positions in the list given, ascending
    std::vector<UndeleteSkip> skipped;   // no longer on the free chain as listed
    // A write failed (the raised limit, an undelete, the flush): the job
    // stopped there.
    bool failed = false;
    squish::Status failure;
    bool cancelled = false;  // progress said stop; what was back stays back
};

// Undeletes mails, catalogue entries of sqd as listed, from the base of the
// open files sqd and sqi, which the caller holds against every other writer
// for the length of the call.  A full base is raised by the number of mails
// only when reporter.ask(STR_RAISE_LIMIT) says yes.  progress(n, total)
// comes before mail n.  Whatever was written is on the disk before the job
// returns.
UndeleteResult UndeleteMails(platform::IoFile& sqd, platform::IoFile& sqi,
                             const std::vector<squish::DeletedFrame>& mails,
                             UndeleteReporter& reporter);
inline UndeleteResult UndeleteMails(platform::IoFile& sqd, platform::IoFile& sqi,
                                    const std::vector<squish::DeletedMail>& mails,
                                    UndeleteReporter& reporter) {
    return UndeleteMails(sqd, sqi, std::vector<squish::DeletedFrame>(mails.begin(), mails.end()), reporter);
}

}  // namespace ops
