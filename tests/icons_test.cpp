// SPDX-License-Identifier: GPL-3.0-or-later
// Icon 900 and bitmap 901 as the build renders and embeds them: each
// rendering has its size and actually shows the drawing.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "resources/icons/icons.h"

using namespace resources;

namespace {

struct Coverage {
    double opaque = 0;  // share of pixels with alpha >= 128
    bool dark = false;  // the envelope's outline
    bool green = false; // the arrow
};

Coverage measure(const QImage& image) {
    Coverage c;
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor px = image.pixelColor(x, y);
            if (px.alpha() < 128) continue;
            ++opaque;
            if (px.red() < 80 && px.green() < 90 && px.blue() > 70) c.dark = true;
            if (px.green() > 100 && px.red() < 80 && px.blue() < 100) c.green = true;
        }
    c.opaque = double(opaque) / (image.width() * image.height());
    return c;
}

TEST(Icons, EveryRenderingHasItsSizeAndShowsEnvelopeAndArrow) {
    struct Case {
        QString file;
        int width, height;
    };
    std::vector<Case> cases;
    const QStringList files = programIconFiles();
    ASSERT_EQ(files.size(), int(std::size(kProgramIconSizes)));
    for (int i = 0; i < files.size(); ++i) cases.push_back({files[i], kProgramIconSizes[i], kProgramIconSizes[i]});
    cases.push_back({productBitmapFile(), kProductBitmapWidth, kProductBitmapHeight});
    QString hiDpi = productBitmapFile();
    hiDpi.insert(hiDpi.lastIndexOf(u'.'), QStringLiteral("@2x"));
    cases.push_back({hiDpi, 2 * kProductBitmapWidth, 2 * kProductBitmapHeight});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QImage image(c.file);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), c.width);
        EXPECT_EQ(image.height(), c.height);
        const Coverage cov = measure(image.convertToFormat(QImage::Format_ARGB32));
        // An empty or a full square would mean the drawing did not render.
        EXPECT_GT(cov.opaque, 0.3);
        EXPECT_LT(cov.opaque, 0.95);
        EXPECT_TRUE(cov.dark);
        EXPECT_TRUE(cov.green);
    }
}

TEST(Icons, TheDrawingItselfIsEmbedded) {
    QFile svg(programIconSvg());
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("<svg"));
}

}  // namespace
