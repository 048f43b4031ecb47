/*
 * Tests ProfileListItem, a row showing a profile's name beside an icon or letter badge, with
 * background and border colours that follow its active, selected, hovered and focused state, and a
 * "..." button that opens an Edit/Delete menu. Colours are read back by grabbing the row into an
 * image and sampling fixed pixels; signals are counted by spies on clicked, editRequested and
 * deleteRequested. Stage puts a row in a window with 30 px margins, so moving the pointer to the
 * window's corner takes it off the row; tests that move the pointer wait for that window to be
 * exposed first.
 */
#include "gui/ProfileListItem.h"
#include "gui/Palette.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace quorvex::gui;

namespace {

QColor backgroundOf(QWidget& row)
{
    // Right of the name, inside the border, where only the row's background shows.
    const QImage image = row.grab().toImage();
    return image.pixelColor(image.width() - 60, image.height() / 2);
}

QColor borderOf(QWidget& row)
{
    const QImage image = row.grab().toImage();
    // The top row's middle pixel lies on the border line.
    return image.pixelColor(image.width() / 2, 0);
}

QLabel* iconOf(ProfileListItem& row)
{
    const QList<QLabel*> labels = row.findChildren<QLabel*>();
    // The icon is taken as the first label that is not the name label.
    for (QLabel* label : labels) {
        if (label->objectName() != "profileName") {
            return label;
        }
    }
    return nullptr;
}

// A row in a plain window, large enough to move the pointer off the row.
struct Stage {
    QWidget window;
    ProfileListItem* row;

    Stage(const QString& name, const QString& type)
    {
        auto* layout = new QHBoxLayout(&window);
        // The 30 px margins leave room around the row, so (5, 5) in the window is off it.
        layout->setContentsMargins(30, 30, 30, 30);
        row = new ProfileListItem(name, type, &window);
        layout->addWidget(row);
        window.resize(400, 120);
        window.show();
    }

    // The pointer reaches only exposed windows.
    bool ready() { return QTest::qWaitForWindowExposed(&window); }
};

} // namespace

class ProfileListItemTest : public QObject {
    Q_OBJECT

private slots:
    void stateColours_data();
    void stateColours();
    void letterBadgeWithoutIcon();
    void iconFileIsLookedUpInLowerCase_data();
    void iconFileIsLookedUpInLowerCase();
    void hoverSurvivesMovesOntoChildren();
    void ellipsisDisabledNeverShows();
    void leftClickReportsRightClickDoesNot();
    void doubleClickReportsClickThenEdit();
    void ellipsisMenuReportsItsChoice_data();
    void ellipsisMenuReportsItsChoice();
    void focusRingInsideTheBorder_data();
    void focusRingInsideTheBorder();
};

void ProfileListItemTest::stateColours_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("border");

    // Hovered and selected look alike; an active row keeps its border whatever else applies, and
    // adding hover or selection to it lightens only the background.
    QTest::newRow("idle") << false << false << false << QColor("#262637") << QColor("#45475a");
    QTest::newRow("hovered") << false << true << false << QColor("#3a3b4f") << QColor("#585b70");
    QTest::newRow("selected") << false << false << true << QColor("#3a3b4f") << QColor("#585b70");
    QTest::newRow("active") << true << false << false << QColor("#45475a") << QColor("#a6e3a1");
    QTest::newRow("active, hovered")
        << true << true << false << QColor("#585b70") << QColor("#a6e3a1");
    QTest::newRow("active, selected")
        << true << false << true << QColor("#585b70") << QColor("#a6e3a1");
}

void ProfileListItemTest::stateColours()
{
    QFETCH(bool, active);
    QFETCH(bool, hovered);
    QFETCH(bool, selected);
    QFETCH(QColor, background);
    QFETCH(QColor, border);

    Stage stage("work", "github");
    QVERIFY(stage.ready());
    ProfileListItem& row = *stage.row;
    // The row's height is fixed at 60 px inside the 120 px window.
    QCOMPARE(row.height(), 60);
    row.setActive(active);
    row.setSelected(selected);
    if (hovered) {
        // The pointer goes to the point backgroundOf samples; QTRY waits for the hover to repaint.
        QTest::mouseMove(&row, QPoint(row.width() - 60, 30));
        QTRY_COMPARE(backgroundOf(row), background);
    }
    QCOMPARE(backgroundOf(row), background);
    QCOMPARE(borderOf(row), border);

    // Unselecting and leaving bring the row back to its resting colours.
    row.setSelected(false);
    QTest::mouseMove(&stage.window, QPoint(5, 5));
    QTRY_COMPARE(backgroundOf(row), QColor(active ? "#45475a" : "#262637"));
}

void ProfileListItemTest::letterBadgeWithoutIcon()
{
    ProfileListItem row("Team Jira", "jira");
    QLabel* icon = iconOf(row);
    QVERIFY(icon);
    // Without an icon file the badge shows the type's first letter in upper case: "jira" gives
    // "J", "none" gives "N".
    QCOMPARE(icon->text(), QString("J"));
    QCOMPARE(icon->size(), QSize(32, 32));
    // Pixel (3, 16) lies inside the 32 px badge and shows its fill.
    QCOMPARE(icon->grab().toImage().pixelColor(3, 16), QColor("#45475a"));

    auto* name = row.findChild<QLabel*>("profileName");
    QCOMPARE(name->text(), QString("Team Jira"));
    // The name is plain text, so markup in a profile name is shown as typed.
    QCOMPARE(name->textFormat(), Qt::PlainText);

    ProfileListItem none("None", "none");
    QCOMPARE(iconOf(none)->text(), QString("N"));
}

void ProfileListItemTest::iconFileIsLookedUpInLowerCase_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("beside the program") << "assets/icons";
    QTest::newRow("source tree fallback") << "../src/assets/icons";
}

void ProfileListItemTest::iconFileIsLookedUpInLowerCase()
{
    QFETCH(QString, folder);

    // A type of its own, so no real icon is touched.
    const QDir appDir(QCoreApplication::applicationDirPath());
    // Both folders are relative to the program's directory; the two rows cover the first place
    // searched and the fallback.
    const QString dir = appDir.filePath(folder);
    // Remembers whether the folder existed, so only a folder made here is removed afterwards.
    const bool madeDir = !QDir(dir).exists();
    QVERIFY(QDir().mkpath(dir));
    const QString file = QDir(dir).filePath("qvxprobetype.png");
    QPixmap picture(48, 48);
    picture.fill(Qt::green);
    QVERIFY(picture.save(file));

    // The type is mixed case while the file name is lower case, so the icon is found only if the
    // lookup lowers the type.
    ProfileListItem row("probe", "QvxProbeType");
    QLabel* icon = iconOf(row);
    // The file is removed right after construction, so the row must load the picture when it is
    // built.
    QFile::remove(file);
    if (madeDir) {
        QDir().rmpath(dir);
    }

    QVERIFY(icon->text().isEmpty());
    // The 48 px picture is shown at 24 px with its centre still green, and no letter is set.
    QCOMPARE(icon->pixmap().size(), QSize(24, 24));
    QCOMPARE(icon->pixmap().toImage().pixelColor(12, 12), QColor(Qt::green));
}

void ProfileListItemTest::hoverSurvivesMovesOntoChildren()
{
    Stage stage("work", "github");
    QVERIFY(stage.ready());
    ProfileListItem& row = *stage.row;
    auto* ellipsis = row.findChild<QPushButton*>("ellipsisButton");
    auto* name = row.findChild<QLabel*>("profileName");
    QVERIFY(!ellipsis->isVisible());

    QTest::mouseMove(&row, QPoint(row.width() - 60, 30));
    QTRY_VERIFY(ellipsis->isVisible());
    // The button's text is the single character U+22EF.
    QCOMPARE(ellipsis->text(), QString(QChar(0x22EF)));

    // Onto the ellipsis button, back onto the name, then onto the button again.
    for (QWidget* child : {static_cast<QWidget*>(ellipsis), static_cast<QWidget*>(name),
                           static_cast<QWidget*>(ellipsis)}) {
        QTest::mouseMove(child, child->rect().center());
        // A short wait lets the events of the move be handled before the checks.
        QTest::qWait(10);
        QVERIFY(ellipsis->isVisible());
        QCOMPARE(backgroundOf(row), QColor("#3a3b4f"));
    }

    // Off the row from the button: the hover ends.
    QTest::mouseMove(&stage.window, QPoint(5, 5));
    QTRY_VERIFY(!ellipsis->isVisible());
    QCOMPARE(backgroundOf(row), QColor("#262637"));
}

void ProfileListItemTest::ellipsisDisabledNeverShows()
{
    Stage stage("None", "none");
    QVERIFY(stage.ready());
    ProfileListItem& row = *stage.row;
    row.setEllipsisEnabled(false);
    auto* ellipsis = row.findChild<QPushButton*>("ellipsisButton");
    QTest::mouseMove(&row, QPoint(row.width() - 60, 30));
    QTRY_COMPARE(backgroundOf(row), QColor("#3a3b4f"));
    QVERIFY(!ellipsis->isVisible());

    // Enabling it while hovered shows it at once; while not hovered only on the next hover.
    row.setEllipsisEnabled(true);
    // No QTRY: enabling while hovered shows the button within the call.
    QVERIFY(ellipsis->isVisible());
    QTest::mouseMove(&stage.window, QPoint(5, 5));
    QTRY_VERIFY(!ellipsis->isVisible());
    row.setEllipsisEnabled(false);
    row.setEllipsisEnabled(true);
    // Off the row, re-enabling leaves the button hidden until the next hover.
    QVERIFY(!ellipsis->isVisible());
}

void ProfileListItemTest::leftClickReportsRightClickDoesNot()
{
    ProfileListItem row("work", "github");
    row.resize(300, 60);
    QSignalSpy clicked(&row, &ProfileListItem::clicked);
    QSignalSpy edit(&row, &ProfileListItem::editRequested);
    // A right click at the same spot emits nothing; only the left button reports a click.
    QTest::mouseClick(&row, Qt::RightButton, {}, QPoint(100, 30));
    QCOMPARE(clicked.count(), 0);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(100, 30));
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(edit.count(), 0);
}

void ProfileListItemTest::doubleClickReportsClickThenEdit()
{
    ProfileListItem row("work", "github");
    row.resize(300, 60);
    QSignalSpy clicked(&row, &ProfileListItem::clicked);
    QSignalSpy edit(&row, &ProfileListItem::editRequested);
    // What a double click delivers: press, release, double click, release.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(100, 30));
    QTest::mouseDClick(&row, Qt::LeftButton, {}, QPoint(100, 30));
    QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(100, 30));
    // The first press and release count as the click; the double click adds editRequested without
    // a second clicked.
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(edit.count(), 1);
}

void ProfileListItemTest::ellipsisMenuReportsItsChoice_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("edits");
    QTest::addColumn<int>("deletes");
    QTest::newRow("Edit") << "Edit" << 1 << 0;
    QTest::newRow("Delete") << "Delete" << 0 << 1;
    QTest::newRow("closed") << "" << 0 << 0;
}

void ProfileListItemTest::ellipsisMenuReportsItsChoice()
{
    QFETCH(QString, choice);
    QFETCH(int, edits);
    QFETCH(int, deletes);

    Stage stage("work", "github");
    QVERIFY(stage.ready());
    ProfileListItem& row = *stage.row;
    auto* ellipsis = row.findChild<QPushButton*>("ellipsisButton");
    QTest::mouseMove(&row, QPoint(row.width() - 60, 30));
    QTRY_VERIFY(ellipsis->isVisible());

    QSignalSpy clicked(&row, &ProfileListItem::clicked);
    QSignalSpy edit(&row, &ProfileListItem::editRequested);
    QSignalSpy remove(&row, &ProfileListItem::deleteRequested);
    QStringList entries;
    QPoint menuAt;
    // The zero-delay timer finds the open menu, lists its entries, then picks the wanted one with
    // Return or closes the menu for the empty choice; the checks after the click rely on it having
    // run by then.
    QTimer::singleShot(0, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            return;
        }
        menuAt = menu->pos();
        QAction* picked = nullptr;
        for (QAction* action : menu->actions()) {
            entries << (action->isSeparator() ? QString("-") : action->text());
            if (!choice.isEmpty() && action->text() == choice) {
                picked = action;
            }
        }
        if (picked) {
            menu->setActiveAction(picked);
            QTest::keyClick(menu, Qt::Key_Return);
        } else {
            menu->close();
        }
    });
    QTest::mouseClick(ellipsis, Qt::LeftButton);

    // Edit and Delete are split by a separator, and the menu opens at the button's bottom-left
    // corner.
    QCOMPARE(entries, QStringList({"Edit", "-", "Delete"}));
    QCOMPARE(menuAt, ellipsis->mapToGlobal(ellipsis->rect().bottomLeft()));
    // Clicking the ellipsis or choosing from its menu never reports the row itself as clicked.
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(edit.count(), edits);
    QCOMPARE(remove.count(), deletes);
}

void ProfileListItemTest::focusRingInsideTheBorder_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<QColor>("border");
    QTest::newRow("active") << true << QColor("#a6e3a1");
    // A focused row that is not active gets the hover border, #585b70, while an active one keeps
    // its own.
    QTest::newRow("not active") << false << QColor("#585b70");
}

// A row with the focus shows the ring inside its border, which still tells the active row, and
// clear of the icon and the name; its "..." shows as under the pointer.
void ProfileListItemTest::focusRingInsideTheBorder()
{
    QFETCH(bool, active);
    QFETCH(QColor, border);
    Stage stage("work", "github");
    QVERIFY(stage.ready());
    ProfileListItem& row = *stage.row;
    row.setActive(active);
    // Tab focus lets setFocus with a tab reason take, and the window is made active so the row can
    // really hold the focus.
    row.setFocusPolicy(Qt::TabFocus);
    QApplication::setActiveWindow(&stage.window);
    // Whatever the window system last said of the pointer, it is off the row: only the focus
    // may show the button.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&row, &leave);
    auto* ellipsis = row.findChild<QPushButton*>("ellipsisButton");
    QTRY_VERIFY(!ellipsis->isVisible());
    row.setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(row.hasFocus());

    const QImage image = row.grab().toImage();
    QCOMPARE(borderOf(row), border);
    const QColor accent{QLatin1String(palette::accent)};
    const int w = image.width();
    const int h = image.height();
    // Ring points sit 4 px in from each edge: y = 4 from the top and y = h - 5 from the bottom,
    // inside the border.
    for (const QPoint& onRing :
         {QPoint(w / 2, 4), QPoint(w / 2, h - 5), QPoint(4, h / 2), QPoint(w - 5, h / 2)}) {
        QCOMPARE(image.pixelColor(onRing), accent);
    }
    for (QWidget* label : {static_cast<QWidget*>(iconOf(row)),
                           static_cast<QWidget*>(row.findChild<QLabel*>("profileName"))}) {
        // The label's rectangle in row coordinates, scanned pixel by pixel for the accent colour.
        const QRect area(label->mapTo(&row, QPoint(0, 0)), label->size());
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                QVERIFY2(image.pixelColor(x, y) != accent,
                         qPrintable(QStringLiteral("ring at %1,%2").arg(x).arg(y)));
            }
        }
    }
    QVERIFY(ellipsis->isVisible());
    row.clearFocus();
    // With the pointer off the row, losing focus hides the button at once.
    QVERIFY(!ellipsis->isVisible());
}

QTEST_MAIN(ProfileListItemTest)
#include "ProfileListItemTest.moc"
