// SPDX-License-Identifier: GPL-3.0-or-later
// The tosser's lock file (LockFile in its configuration): while it exists
// the tosser runs and may write to any area, so nothing that changes a base
// may start.
#pragma once

#include <atomic>
#include <string>

namespace fidoconfig {

// True while the lock file says the tosser runs.  An empty name (no
// LockFile configured) is never held.
//
// Without AdvisoryLock the tosser creates the file (empty) for as long as it
// runs: it holds while it exists, unless it names the process id of a
// process that no longer runs (left behind by a tosser that died).
//
// With AdvisoryLock (advisory true) the tosser write-locks the file's first
// byte while it runs and takes a file that exists without that lock for one
// left behind: the file holds while that lock is held, or while it names
// a process id that is alive.
bool LockFileHeld(const std::string& path, bool advisory = false);

// The check as the configuration's AdvisoryLock asks for it: advisory when
// above 0, and then (when wait) up to that many seconds of waiting for the
// lock to go, looking about every tenth of a second; cancel (optional) ends
// the wait early.  True when the lock is still held at the end.
bool WaitForLockFile(const std::string& path, int advisoryLock, bool wait = true,
                     const std::atomic<bool>* cancel = nullptr);

}  // namespace fidoconfig
