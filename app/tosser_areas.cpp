// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/tosser_areas.h"

#include <mutex>

#include "app/shell.h"
#include "fidoconfig/lockfile.h"
#include "platform/file.h"
#include "platform/ui/profile.h"
#include "resources/ids.h"

namespace {

// Keeps the process-wide tosser choice and the configuration of the last scan, and finds base
// paths and the lock file through the latter. One mutex guards both, and the public accessors
// return copies, so no reference to the shared state outlives the lock. A changed choice does not
// affect TosserBasePath or TosserLockBlocks until a scan stores its result with
// SetScannedTosserConfig.
std::mutex& lock() {
    static std::mutex m;
    return m;
}
TosserSettings& settings() {
    static TosserSettings t;
    return t;
}
std::shared_ptr<const fidoconfig::Config>& scanned() {
    static std::shared_ptr<const fidoconfig::Config> c;
    return c;
}

}  // namespace

QByteArray EncodeTosserSettings(const TosserSettings& t) {
    QByteArray raw(1, t.use ? '\1' : '\0');
    raw.append(t.configFile.data(), static_cast<qsizetype>(t.configFile.size()));
    return raw;
}

TosserSettings DecodeTosserSettings(const QByteArray& raw) {
    TosserSettings t;
    if (raw.isEmpty()) return t;
    t.use = raw[0] == '\1';
    t.configFile.assign(raw.constData() + 1, static_cast<std::size_t>(raw.size() - 1));
    // A path ends at its first NUL; what follows is no part of it.
    if (const std::size_t nul = t.configFile.find('\0'); nul != std::string::npos) t.configFile.resize(nul);
    // Use without a file cannot stand: a record of the single byte 1 decodes as not in use.
    if (t.configFile.empty()) t.use = false;
    return t;
}

TosserSettings CurrentTosserSettings() {
    std::lock_guard<std::mutex> g(lock());
    return settings();
}

void SetTosserSettings(const TosserSettings& t) {
    std::lock_guard<std::mutex> g(lock());
    settings() = t;
}

void LoadTosserSettings(const QString& profileApp) {
    SetTosserSettings(DecodeTosserSettings(
        platform::ui::QueryProfileData(profileApp, LoadString(ids::STR_KEY_TOSSER, 32))));
}

void SaveTosserSettings(const QString& profileApp) {
    platform::ui::WriteProfileData(profileApp, LoadString(ids::STR_KEY_TOSSER, 32),
                                   EncodeTosserSettings(CurrentTosserSettings()));
}

std::shared_ptr<const fidoconfig::Config> ScannedTosserConfig() {
    std::lock_guard<std::mutex> g(lock());
    return scanned();
}

void SetScannedTosserConfig(std::shared_ptr<const fidoconfig::Config> cfg) {
    std::lock_guard<std::mutex> g(lock());
    scanned() = std::move(cfg);
}

bool TosserBasePath(const std::string& tag, std::string& base) {
    // This copy of the pointer keeps the configuration alive while the area found in it is read,
    // even if another one is stored meanwhile.
    const auto cfg = ScannedTosserConfig();
    if (!cfg) return false;
    const fidoconfig::Area* a = cfg->find(tag);
    if (!a || !a->supported()) return false;
    base = a->path;
    return true;
}

bool TosserLockBlocks(bool wait) {
    // The mutex is already released when the wait begins, so other threads can still read the
    // settings during it.
    const auto cfg = ScannedTosserConfig();
    return cfg && fidoconfig::WaitForLockFile(cfg->lockFile, cfg->advisoryLock, wait);
}
