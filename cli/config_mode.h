// SPDX-License-Identifier: GPL-3.0-or-later
// tavrin-cli with the areas of the tosser's configuration (-c FILE).
#pragma once

#include "cli/options.h"

namespace cli {

// Runs inv's command on the area (or areas) the configuration names; the
// process exit code.
int RunWithFidoconfig(const Invocation& inv);

}  // namespace cli
