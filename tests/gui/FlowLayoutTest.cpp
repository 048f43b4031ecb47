/*
 * Checks how FlowLayout places fixed-size widgets in rows. Each test builds a throwaway container
 * and adds widgets through fixedWidget. It then compares heightForWidth, slotsPerRow or the
 * geometries that setGeometry hands out against numbers worked from the tile size and the 4-pixel
 * spacing. Other tests cover an empty layout, an item wider than the row, out-of-range indexes,
 * what deleting the layout leaves behind, and setSlots, where the held widgets stand in a run of
 * slots inside a longer list.
 */
#include "gui/FlowLayout.h"

#include <QPointer>
#include <QtTest>
#include <QWidget>

using quorvex::gui::FlowLayout;

namespace {

// With the spacing of 4 used throughout, each column steps 174 pixels (170 + 4) and each row steps
// 234 (230 + 4).
const QSize Tile(170, 230);

// A widget of fixed size hint, as the gallery's tiles are.
QWidget* fixedWidget(QWidget* parent, QSize size)
{
    // The parent owns the widget, so it goes with the container; setFixedSize pins the minimum and
    // maximum so the layout cannot resize it.
    auto* widget = new QWidget(parent);
    widget->setFixedSize(size);
    return widget;
}

} // namespace

class FlowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void arrangesRowsByTheRightEdge_data();
    void arrangesRowsByTheRightEdge();
    void emptyLayout();
    void wideItemStaysAloneUnshrunk();
    void indexOutOfRangeChangesNothing();
    void deletingTheLayoutLeavesTheWidgets();
    void slotsStandForTheItemsNotHeld_data();
    void slotsStandForTheItemsNotHeld();
};

void FlowLayoutTest::arrangesRowsByTheRightEdge_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("perRow");
    QTest::addColumn<int>("height");
    // The fourth tile ends at 692, not past the last column 699.
    QTest::newRow("700 holds four") << 700 << 4 << 0 << 4 << 230;
    // At 692 the last column is 691: the fourth tile passes it.
    QTest::newRow("692 holds three") << 692 << 4 << 0 << 3 << 464;
    // Ten tiles at four per row make three rows: 3 * 230 + 2 * 4 = 698.
    QTest::newRow("ten tiles at 700") << 700 << 10 << 0 << 4 << 698;
    // A margin of 10 on each side leaves 680, too little for four tiles (4 * 170 + 3 * 4 = 692),
    // so the rows hold three each and the height gains 20 of margins.
    QTest::newRow("margins narrow the rows") << 700 << 4 << 10 << 3 << 230 + 4 + 230 + 20;
    // Below one tile's width, each tile still gets a row of its own at full size.
    QTest::newRow("narrower than one tile") << 100 << 3 << 0 << 1 << 3 * 230 + 2 * 4;
}

void FlowLayoutTest::arrangesRowsByTheRightEdge()
{
    QFETCH(int, width);
    QFETCH(int, count);
    QFETCH(int, margin);
    QFETCH(int, perRow);
    QFETCH(int, height);

    QWidget container;
    auto* layout = new FlowLayout(&container, margin, 4, 4);
    QList<QWidget*> tiles;
    for (int i = 0; i < count; ++i) {
        tiles << fixedWidget(&container, Tile);
        layout->addWidget(tiles.last());
    }
    QCOMPARE(layout->heightForWidth(width), height);
    QCOMPARE(layout->slotsPerRow(width, Tile), perRow);
    layout->setGeometry(QRect(0, 0, width, height));
    for (int i = 0; i < count; ++i) {
        // Tile i sits in column i % perRow and row i / perRow, offset by the margin; in the
        // ten-tile row, tile 5 is at (174, 234).
        const QPoint expected(margin + (i % perRow) * 174, margin + (i / perRow) * 234);
        QCOMPARE(tiles[i]->geometry(), QRect(expected, Tile));
    }
}

void FlowLayoutTest::emptyLayout()
{
    QWidget container;
    auto* bare = new FlowLayout(&container, 0, 4, 4);
    // Without items, both size queries give the invalid QSize (-1, -1) rather than the margins.
    QCOMPARE(bare->minimumSize(), QSize(-1, -1));
    QCOMPARE(bare->sizeHint(), QSize(-1, -1));
    QCOMPARE(bare->heightForWidth(500), 0);
    QVERIFY(bare->hasHeightForWidth());
    QCOMPARE(bare->expandingDirections(), Qt::Orientations());

    QWidget other;
    auto* margined = new FlowLayout(&other, 7, 4, 4);
    // With no items, the height is just the top and bottom margins: 7 + 7.
    QCOMPARE(margined->heightForWidth(500), 14);
}

void FlowLayoutTest::wideItemStaysAloneUnshrunk()
{
    QWidget container;
    auto* layout = new FlowLayout(&container, 0, 4, 4);
    QWidget* small = fixedWidget(&container, QSize(50, 20));
    QWidget* wide = fixedWidget(&container, QSize(400, 30));
    QWidget* after = fixedWidget(&container, QSize(50, 20));
    for (QWidget* w : {small, wide, after}) {
        layout->addWidget(w);
    }
    layout->setGeometry(QRect(0, 0, 300, 200));
    QCOMPARE(small->geometry(), QRect(0, 0, 50, 20));
    // The 400-wide item does not fit beside small in 300, so it starts a row at 20 + 4 = 24 and
    // keeps its full width; after goes below it at 24 + 30 + 4 = 58.
    QCOMPARE(wide->geometry(), QRect(0, 24, 400, 30));
    QCOMPARE(after->geometry(), QRect(0, 58, 50, 20));
    QCOMPARE(layout->minimumSize(), QSize(400, 30));
}

void FlowLayoutTest::indexOutOfRangeChangesNothing()
{
    QWidget container;
    auto* layout = new FlowLayout(&container, 0, 4, 4);
    layout->addWidget(fixedWidget(&container, Tile));
    // Both -1 and count() lie outside the list; neither the lookup nor the removal may touch the
    // one item.
    QCOMPARE(layout->itemAt(-1), nullptr);
    QCOMPARE(layout->itemAt(1), nullptr);
    QCOMPARE(layout->takeAt(-1), nullptr);
    QCOMPARE(layout->takeAt(1), nullptr);
    QCOMPARE(layout->count(), 1);
    QVERIFY(layout->itemAt(0) != nullptr);
}

void FlowLayoutTest::deletingTheLayoutLeavesTheWidgets()
{
    QWidget container;
    auto* layout = new FlowLayout(&container, 0, 4, 4);
    // QPointer turns null if the widget is deleted, which shows whether deleting the layout took
    // the widget with it.
    QPointer<QWidget> tile = fixedWidget(&container, Tile);
    layout->addWidget(tile);
    delete layout;
    QVERIFY(!tile.isNull());
    QCOMPARE(tile->parentWidget(), &container);
}

void FlowLayoutTest::slotsStandForTheItemsNotHeld_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("held");
    QTest::newRow("a run in the middle") << 10000 << 400 << 12;
    QTest::newRow("the start") << 50 << 0 << 8;
    QTest::newRow("the end") << 103 << 96 << 7;
}

void FlowLayoutTest::slotsStandForTheItemsNotHeld()
{
    QFETCH(int, total);
    QFETCH(int, first);
    QFETCH(int, held);

    QWidget container;
    auto* layout = new FlowLayout(&container, 0, 4, 4);
    QList<QWidget*> tiles;
    for (int i = 0; i < held; ++i) {
        tiles << fixedWidget(&container, Tile);
        layout->addWidget(tiles.last());
    }
    // The held widgets fill the slots from first onward, in the order they were added.
    layout->setSlots(total, first, Tile);

    // The height is that of all slots, as if every item were there.
    const int width = 700;
    const int rows = (total + 3) / 4;
    // For a total of 10000, that is 2500 rows: 2500 * 230 + 2499 * 4 = 584996.
    QCOMPARE(layout->heightForWidth(width), rows * 230 + (rows - 1) * 4);
    layout->setGeometry(QRect(0, 0, width, layout->heightForWidth(width)));
    for (int i = 0; i < held; ++i) {
        const int slot = first + i;
        // In the end row, the last of 7 tiles is slot 102: column 2, row 25, so it sits at (348,
        // 5850).
        QCOMPARE(tiles[i]->geometry(), QRect(QPoint((slot % 4) * 174, (slot / 4) * 234), Tile));
    }

    layout->setSlots(0, 0, Tile);
    // With no slots, the height follows the held widgets alone; for 12 held that is 3 * 234 - 4 =
    // 698.
    QCOMPARE(layout->heightForWidth(width), ((held + 3) / 4) * 234 - 4);
}

QTEST_MAIN(FlowLayoutTest)
#include "FlowLayoutTest.moc"
