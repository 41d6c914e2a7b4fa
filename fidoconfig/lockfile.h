// The tosser's lock file (LockFile in its configuration): while it exists
// the tosser runs and may write to any area, so nothing that changes a base
// may start.
#pragma once

#include <atomic>
#include <string>

namespace fidoconfig {

// True while the lock file says the tosser runs: the file exists and holds
// no process id, or the id of a process that is alive.  A file left behind
// by a tosser that died (its process id no longer runs) holds nothing.
// An empty name (no LockFile configured) is never held.
bool LockFileHeld(const std::string& path);

// Waits up to seconds for the lock file to go (AdvisoryLock), looking about
// every tenth of a second; cancel (optional) ends the wait early.  True when
// the lock is still held at the end.
bool WaitForLockFile(const std::string& path, int seconds, const std::atomic<bool>* cancel = nullptr);

}  // namespace fidoconfig
