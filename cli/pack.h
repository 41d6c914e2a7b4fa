// SPDX-License-Identifier: GPL-3.0-or-later
// The pack job as tavrin-cli runs it, with the areas of the echomail
// directory or those of the tosser's configuration.
#pragma once

#include <vector>

#include "cli/options.h"
#include "fidoconfig/config.h"
#include "operations/pack.h"

namespace cli {

// Packs the areas and prints the result: a line per area on standard output
// (or the JSON of --json), each failure on standard error as it happens, and
// the closing failure text when any area was not packed.  tosser: the
// configuration whose lock file keeps the areas out, if any.
int PackAndReport(const Invocation& inv, const std::vector<ops::PackTarget>& areas,
                  const fidoconfig::Config* tosser = nullptr);

}  // namespace cli
