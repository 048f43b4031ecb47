#pragma once

// Contrast measures for grabs of what is painted.
#include "gui/ColourContrast.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QRgb>
#include <QString>

#include <algorithm>
#include <cmath>
#include <map>

namespace quorvex::test {

using gui::contrast;
using gui::luminance;

// The colour that covers most of an image: the background a text or a mark is drawn on.
inline QRgb mostCommon(const QImage& image)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y) | 0xff000000];
        }
    }
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// A measured image kept for a person to look at, when QUORVEX_TEST_PICTURES names a folder.
inline void keepPicture(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("QUORVEX_TEST_PICTURES");
    if (!folder.isEmpty()) {
        image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}

} // namespace quorvex::test
