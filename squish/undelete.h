// SPDX-License-Identifier: GPL-3.0-or-later
// Bringing a deleted message back at file level: its frame leaves the free
// chain, becomes the tail of the message chain with a fresh unique id, and
// gets an index record.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/file.h"
#include "squish/catalogue.h"
#include "squish/records.h"
#include "squish/status.h"

namespace squish {

bool BaseIsFull(const SQBASE& base);
Status RaiseMaxMsg(platform::IoFile& sqd, SQBASE& base, std::uint32_t count);
Status UnlinkFreeFrame(std::uint32_t offset, platform::IoFile& sqd, const SQHDR& header, SQBASE& base);
Status AppendMessageFrame(std::uint32_t offset, platform::IoFile& sqd, SQHDR& header, SQBASE& base);
// No verification of its own: callers go through UndeleteJob.
Status UndeleteMessage(platform::IoFile& sqd, platform::IoFile& sqi, SQBASE& base,
                       const DeletedFrame& entry);

// One job on one base: reads the base header once, checks the index, takes
// a snapshot of the free chain, and undeletes only frames still on it as the
// catalogue saw them.
class UndeleteJob {
public:
    enum class Result { Undeleted, Skipped, Failed };

    UndeleteJob(platform::IoFile& sqd, platform::IoFile& sqi) : sqd_(sqd), sqi_(sqi) {}
    // Refuses a base that fails the soundness test, naming the problem.
    Status begin();
    const SQBASE& base() const { return base_; }
    bool isFull() const { return BaseIsFull(base_); }
    Status raiseMaxMsg(std::uint32_t count) { return RaiseMaxMsg(sqd_, base_, count); }
    // Skipped: reason says why, nothing was written.  Failed: status says
    // what; the job must stop.
    // Only the frame's place and lengths of entry are used.
    Result undelete(const DeletedFrame& entry, std::string& reason, Status& status);

private:
    platform::IoFile& sqd_;
    platform::IoFile& sqi_;
    SQBASE base_;
    struct Link {
        std::uint32_t prev = 0, next = 0, length = 0;
        std::uint16_t type = 0;
    };
    std::unordered_map<std::uint32_t, Link> free_;  // the free chain as walked at begin()
    std::uint64_t dataSize_ = 0;
    bool failed_ = false;
};

}  // namespace squish
