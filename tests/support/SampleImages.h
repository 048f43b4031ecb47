/*
 * Both builders draw every pixel from a QRandomGenerator seeded by the caller, so the same size
 * and seed give the same image on every run. photoLike computes each pixel directly: a slow wave
 * pattern over the whole frame, a finer ripple tied to pixel positions, and a little per-channel
 * noise. busyDesktop paints with a QPainter: a gradient wallpaper with a glow, fourteen
 * overlapping windows of code-like text and toolbar squares, and a task bar. About one window in
 * three also gets a smaller photoLike image, seeded from the desktop's own generator, so the
 * desktop's seed still fixes the whole result.
 */
#pragma once

// Images that stand in for what users capture, made the same way on every run: a busy desktop
// (wallpaper, windows full of text, toolbars and pictures) and a photo (smooth shapes, fine texture
// and sensor noise, which leaves a PNG compressor little to find). Text needs a QGuiApplication.

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quorvex::sample_images {

inline QImage photoLike(QSize size, quint32 seed = 7)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    const double w = size.width();
    const double h = size.height();
    // Pixels are visited row by row, and each takes exactly one generate() call, so the noise
    // depends only on the seed and the size.
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // u and v run from 0 up to just below 1, so the broad shape spans the frame the same
            // way at any size, while texture uses raw pixel positions and keeps its fine scale.
            const double u = x / w;
            const double v = y / h;
            const double shape = std::sin(u * 7.1 + v * 3.3) * std::cos(v * 5.7 - u * 2.1);
            const double texture = std::sin(x * 0.21 + std::sin(y * 0.05) * 4) * 0.5 +
                                   std::sin(y * 0.17 + std::cos(x * 0.03) * 3) * 0.5;
            const quint32 noise = random.generate();
            // Each channel takes its own 4-bit slice of the pixel's noise word (bits 0, 8 and 16),
            // giving an offset from -8 to 7. For example, red at v = 0.5 has base 150; with shape
            // 0.5, texture 0 and noise nibble 3, that is 150 + 35 + 0 - 5 = 180.
            auto channel = [&](double base, double weight, int shift) {
                const double value = base + shape * 70 * weight + texture * 18 +
                                     double(int((noise >> shift) & 15) - 8);
                // The sum can leave 0..255 where shape and texture peak, so it is clamped before
                // qRgb packs it.
                return int(std::clamp(value, 0.0, 255.0));
            };
            line[x] = qRgb(channel(120 + 60 * v, 1.0, 0), channel(110 + 40 * u, 0.8, 8),
                           channel(90 + 50 * (1 - v), 0.6, 16));
        }
    }
    return image;
}

inline QImage busyDesktop(QSize size, quint32 seed = 11)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    QPainter painter(&image);
    QLinearGradient wallpaper(0, 0, size.width(), size.height());
    wallpaper.setColorAt(0, QColor(32, 64, 120));
    wallpaper.setColorAt(0.5, QColor(120, 80, 140));
    wallpaper.setColorAt(1, QColor(20, 30, 50));
    painter.fillRect(image.rect(), wallpaper);
    QRadialGradient glow(size.width() * 0.7, size.height() * 0.3, size.width() * 0.4);
    glow.setColorAt(0, QColor(255, 200, 120, 120));
    glow.setColorAt(1, QColor(255, 200, 120, 0));
    painter.fillRect(image.rect(), glow);

    const QStringList words = {
        "return",      "const",   "auto",        "void",     "QImage",    "for",   "if",  "else",
        "std::vector", "int",     "painter",     "//",       "size",      "{",     "}",   "=",
        "0",           "nullptr", "static_cast", "template", "namespace", "while", "true"};
    const int windows = 14;
    for (int i = 0; i < windows; ++i) {
        const int ww = size.width() / 5 + int(random.bounded(size.width() / 3));
        const int wh = size.height() / 5 + int(random.bounded(size.height() / 3));
        // The origin is drawn below width minus half the window width, so a window may run off the
        // right or bottom edge by up to half its size. The max(1, ...) keeps the bound positive
        // when a window is wider than twice the frame.
        const QRect frame(int(random.bounded(std::max(1, size.width() - ww / 2))),
                          int(random.bounded(std::max(1, size.height() - wh / 2))), ww, wh);
        const bool dark = random.bounded(2) == 0;
        painter.fillRect(frame, dark ? QColor(30, 30, 46) : QColor(245, 245, 245));
        painter.fillRect(QRect(frame.topLeft(), QSize(frame.width(), 32)),
                         dark ? QColor(49, 50, 68) : QColor(220, 220, 228));
        painter.setPen(dark ? QColor(205, 214, 244) : QColor(30, 30, 30));
        // The pixel size is 12 to 15, so with lineHeight below that, rows are 16 to 19 pixels
        // apart.
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(12 + int(random.bounded(4)));
        painter.setFont(font);
        painter.drawText(frame.topLeft() + QPoint(12, 22), QStringLiteral("Window %1").arg(i));
        // A picture in some windows: a smaller photo.
        if (random.bounded(3) == 0) {
            // The picture sits at a third of the width and below the 32-pixel title bar. It gets
            // half the window's size and may spill past the window's right edge.
            const QSize picture(frame.width() / 2, frame.height() / 2);
            painter.drawImage(frame.topLeft() + QPoint(frame.width() / 3, 48),
                              photoLike(picture, random.generate()));
        }
        const int lineHeight = font.pixelSize() + 4;
        // Text starts one line below the title area and stops 4 pixels above the frame's bottom,
        // so short windows may hold no text lines.
        for (int y = frame.top() + 40 + lineHeight; y < frame.bottom() - 4; y += lineHeight) {
            // The indent is an even count of 0 to 14 spaces, followed by 2 to 10 words.
            QString line(qsizetype(random.bounded(8)) * 2, QLatin1Char(' '));
            const int count = 2 + int(random.bounded(9));
            for (int k = 0; k < count; ++k) {
                line += words[int(random.bounded(words.size()))] + QLatin1Char(' ');
            }
            // A new pen colour lasts for the rest of this window's lines, because the pen is only
            // reset at the start of the next window.
            if (random.bounded(5) == 0) {
                painter.setPen(QColor::fromHsv(int(random.bounded(360)), 120, dark ? 240 : 140));
            }
            painter.drawText(QPoint(frame.left() + 10, y), line);
        }
        // Toolbar buttons.
        for (int b = 0; b < 6; ++b) {
            // Six 20-pixel squares, 28 pixels apart, run leftward from near the window's right
            // edge, inside the title bar.
            painter.fillRect(QRect(frame.right() - 30 - b * 28, frame.top() + 6, 20, 20),
                             QColor::fromHsv(int(random.bounded(360)), 160, 220));
        }
    }
    // A task bar with icons.
    painter.fillRect(QRect(0, size.height() - 48, size.width(), 48), QColor(24, 24, 37));
    // Icons are 32 pixels wide, one every 48 pixels, across the left half of the 48-pixel bar.
    for (int x = 8; x < size.width() / 2; x += 48) {
        QLinearGradient icon(x, size.height() - 40, x + 32, size.height() - 8);
        icon.setColorAt(0, QColor::fromHsv(int(random.bounded(360)), 200, 250));
        icon.setColorAt(1, QColor::fromHsv(int(random.bounded(360)), 200, 120));
        painter.fillRect(QRect(x, size.height() - 40, 32, 32), icon);
    }
    // Painting is finished before the image leaves the function.
    painter.end();
    return image;
}

} // namespace quorvex::sample_images
