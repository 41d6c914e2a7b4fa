// SPDX-License-Identifier: GPL-3.0-or-later
// The program's texts by id, shared by the desktop program and the command
// line (no Qt).  UTF-8; leading and trailing blanks belong to the texts.
#pragma once

namespace resources {

// The text of a string resource, or null when there is none.
const char* FindString(int id);

}  // namespace resources
