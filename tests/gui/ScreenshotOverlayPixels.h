#pragma once

// Comparing what an overlay paints with the screen beneath it.

#include <QColor>

#include <cstdlib>

namespace overlay_pixels {

inline bool near(const QColor& got, const QColor& want, int tolerance = 3)
{
    return std::abs(got.red() - want.red()) <= tolerance &&
           std::abs(got.green() - want.green()) <= tolerance &&
           std::abs(got.blue() - want.blue()) <= tolerance;
}

// Black at alpha 127 over an opaque colour.
inline QColor dimmed(const QColor& c)
{
    return {c.red() * 128 / 255, c.green() * 128 / 255, c.blue() * 128 / 255};
}

} // namespace overlay_pixels
