// SPDX-License-Identifier: GPL-3.0-or-later
#include "resources/icons/icons.h"

namespace resources {

// Each number replaces %1 in turn, 16 giving :/icons/tavrin-16.png, so a size added to
// kProgramIconSizes needs a PNG resource of that name.
QStringList programIconFiles() {
    QStringList files;
    for (int size : kProgramIconSizes) files << QStringLiteral(":/icons/tavrin-%1.png").arg(size);
    return files;
}

QString programIconSvg() { return QStringLiteral(":/icons/tavrin.svg"); }

QString productBitmapFile() { return QStringLiteral(":/icons/bitmap-901.png"); }

}  // namespace resources
