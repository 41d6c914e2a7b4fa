// SPDX-License-Identifier: GPL-3.0-or-later
// Outcome of a base operation: done, or what went wrong and where.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace squish {

struct Status {
    bool ok = true;
    platform::ApiRet code = platform::NO_ERROR;  // platform code of an I/O failure, 0 otherwise
    std::string message;                         // English, for logs and the command line

    static Status success() { return {}; }
    static Status failure(std::string msg, platform::ApiRet code = platform::NO_ERROR) {
        return Status{false, code, std::move(msg)};
    }
    explicit operator bool() const { return ok; }
};

std::string hexOffset(std::uint64_t off);

}  // namespace squish
