// SPDX-License-Identifier: GPL-3.0-or-later
// Helper threads that start at once.  A new thread may be queued on the
// processor of the thread that made it, behind its maker, and start only
// when the maker waits or the scheduler's balancer moves it some
// milliseconds later: a listing of a few milliseconds then runs on one
// processor after all.
#pragma once

#include <thread>

namespace platform {

// Moves the thread t to a processor other than the caller's, where the
// process may run on one; leaves it where it is otherwise.
void RunBesideCaller(std::thread::native_handle_type t) noexcept;

}  // namespace platform
