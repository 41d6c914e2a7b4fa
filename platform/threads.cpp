// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/threads.h"

#include <pthread.h>
#include <sched.h>

namespace platform {

void RunBesideCaller(std::thread::native_handle_type t) noexcept {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    const int here = ::sched_getcpu();
    if (here < 0 || here >= CPU_SETSIZE) return;
    CPU_CLR(here, &allowed);
    // The caller's processor may be the only one: the thread stays where it is.
    if (CPU_COUNT(&allowed) == 0) return;
    ::pthread_setaffinity_np(t, sizeof allowed, &allowed);
}

}  // namespace platform
