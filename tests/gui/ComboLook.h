#pragma once

// How a combo box looks to the user, read from grabs of the box and of its open list.
#include <QAbstractItemView>
#include <QColor>
#include <QComboBox>
#include <QImage>
#include <QtTest>

namespace quorvex::test {

// Light pixels at the box's right end, where the arrow sits and no item text reaches: the
// chevron, drawn light over the dark field (whose lightest border stays below 110).
inline int arrowPixels(QComboBox* combo)
{
    const QImage image = combo->grab().toImage();
    int count = 0;
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = image.width() - 26; x < image.width() - 4; ++x) {
            if (image.pixelColor(x, y).lightness() > 130) {
                ++count;
            }
        }
    }
    return count;
}

// The open list as shown, frame and all; a null image when it did not open.
inline QImage openListImage(QComboBox* combo)
{
    combo->showPopup();
    QWidget* popup = combo->view()->window();
    if (!QTest::qWaitFor([popup] { return popup->isVisible(); })) {
        return {};
    }
    const QImage image = popup->grab().toImage();
    combo->hidePopup();
    return QTest::qWaitFor([popup] { return !popup->isVisible(); }) ? image : QImage();
}

// Rows of the open list, left of the item texts, that are light: the system's colours where the
// theme's should be.
inline int lightRows(const QImage& image)
{
    int rows = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(4, y);
        if (c.lightness() > 200) {
            ++rows;
        }
    }
    return rows;
}

} // namespace quorvex::test
