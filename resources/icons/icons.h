// SPDX-License-Identifier: GPL-3.0-or-later
// Icon 900 and bitmap 901 as Qt resources (target tavrin_icons), rendered
// at build time from tavrin.svg and bitmap-901.svg in this directory.
#pragma once

#include <QString>
#include <QStringList>
#include <span>

namespace resources {

// Sizes of the square PNG renderings of icon 900.
inline constexpr int kProgramIconSizes[] = {16, 32, 48, 64, 128, 256};

// ":/icons/tavrin-16.png" ... ":/icons/tavrin-256.png", smallest first; add
// them all to one QIcon for the window icon.
QStringList programIconFiles();
// ":/icons/tavrin.svg", the drawing itself.
QString programIconSvg();

// Bitmap 901 of the product-information dialog: 40x32 pixels (the 20x16
// dialog units of the template), with an 80x64 "@2x" rendering beside it
// that QIcon and QImageReader pick on high-density screens.
QString productBitmapFile();
inline constexpr int kProductBitmapWidth = 40;
inline constexpr int kProductBitmapHeight = 32;

}  // namespace resources
