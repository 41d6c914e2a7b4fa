// SPDX-License-Identifier: GPL-3.0-or-later
#include "operations/undelete_mails.h"

#include "resources/ids.h"
#include "squish/undelete.h"

namespace ops {

UndeleteResult UndeleteMails(platform::IoFile& sqd, platform::IoFile& sqi,
                             const std::vector<squish::DeletedFrame>& mails,
                             UndeleteReporter& reporter) {
    UndeleteResult r;
    squish::UndeleteJob job(sqd, sqi);
    // Every write trusts the counts, the tail and the index: a base that
    // fails the test is left as it is.
    if (squish::Status s = job.begin(); !s) {
        r.refused = true;
        r.refusal = std::move(s);
        return r;
    }
    r.maxMsg = job.base().max_msg;
    const auto count = static_cast<std::uint32_t>(mails.size());
    bool written = false;
    if (count > 0 && job.isFull()) {
        r.full = true;
        if (!reporter.ask(ids::STR_RAISE_LIMIT, std::string())) {
            r.declined = true;
            return r;
        }
        written = true;
        if (squish::Status s = job.raiseMaxMsg(count); !s) {
            r.failed = true;
            r.failure = std::move(s);
        } else {
            r.limitRaised = true;
            r.maxMsg = job.base().max_msg;
        }
    }

    std::vector<std::size_t> batch;
    auto report = [&] {
        if (batch.empty()) return;
        reporter.undeleted(batch);
        batch.clear();
    };
    if (!r.failed) {
        r.worked = true;
        std::string reason;
        squish::Status status;
        for (std::size_t i = 0; i < mails.size(); ++i) {
            if (!reporter.progress(static_cast<int>(i + 1), static_cast<int>(count), std::string())) {
                r.cancelled = true;
                break;
            }
            const auto done = job.undelete(mails[i], reason, status);
            if (done == squish::UndeleteJob::Result::Failed) {
                r.failed = true;
                r.failure = std::move(status);
                break;
            }
            if (done == squish::UndeleteJob::Result::Skipped) {
                r.skipped.push_back({i, reason});
                continue;
            }
            written = true;
            r.undeleted.push_back(i);
            batch.push_back(i);
            if (batch.size() == kUndeleteBatch) report();
        }
        report();
    }
    // On the disk before anybody is told it is back; both files even when
    // one fails, and the first failure is the one to tell.
    if (written) {
        for (platform::IoFile* f : {&sqd, &sqi}) {
            if (platform::ApiRet rc = f->flush(); rc != platform::NO_ERROR && !r.failed) {
                r.failed = true;
                r.failure = squish::Status::failure("flush failed (" + std::to_string(rc) + ")", rc);
            }
        }
    }
    return r;
}

}  // namespace ops
