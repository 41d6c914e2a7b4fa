// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the settings of the demo profile: the demo directory as echomail
// directory and room for the date column.  An existing entry stays, so what
// the user changes in the demo is kept.
#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/config_dialog.h"
#include "app/shell.h"
#include "platform/ui/profile.h"
#include "resources/ids.h"

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tavrin-demo-profile ECHOMAIL-DIR\n");
        return 2;
    }
    const QString app = LoadString(ids::STR_TITLE, 32);
    const QString key = LoadString(ids::STR_KEY_DATA, 32);
    if (!platform::ui::QueryProfileData(app, key).isEmpty()) return 0;
    std::string dir = argv[1];
    AppendBackslash(dir);
    Settings s;
    if (dir.size() >= sizeof s.echomailDir) {
        std::fprintf(stderr, "tavrin-demo-profile: directory name too long\n");
        return 1;
    }
    std::memcpy(s.echomailDir, dir.data(), dir.size());
    s.notifySound = 0;
    s.onlyDeletedAreas = 0;
    s.splitbarPos = 150;
    return platform::ui::WriteProfileData(app, key, EncodeSettings(s)) ? 0 : 1;
}
