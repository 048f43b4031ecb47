/*
 * Checks that the wheel filter set up by installNoScrollFilter turns wheel turns over a combo box
 * into page scrolling, leaves spin boxes alone, and that one filter object serves every call. Page
 * builds a scroll area much taller than its view. wheel() delivers a spontaneous wheel event
 * straight through QApplication::notify and reports whether anything accepted it. Each test builds
 * its widgets, installs the filter after they exist, then compares item indexes, spin values and
 * scroll bar positions.
 */
#include "gui/NoScrollFilter.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSpontaneKeyEvent>
#include <QtTest>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace quorvex::gui;

namespace {

// A settings-like page: a combo box and a spin box high up in a page much taller than its
// scroll area.
struct Page {
    QScrollArea area;
    QComboBox* combo = nullptr;
    QSpinBox* spin = nullptr;

    Page()
    {
        auto* content = new QWidget();
        auto* layout = new QVBoxLayout(content);
        combo = new QComboBox();
        combo->addItems({"one", "two", "three", "four"});
        combo->setCurrentIndex(1);
        layout->addWidget(combo);
        spin = new QSpinBox();
        spin->setRange(0, 100);
        spin->setValue(50);
        layout->addWidget(spin);
        // The 3000 px spacing makes the content far taller than the 200 px view, so the vertical
        // scroll bar has room to move.
        layout->addSpacing(3000);
        area.setWidget(content);
        area.setWidgetResizable(true);
        area.resize(300, 200);
        area.show();
    }
};

// A wheel turn as the window system delivers it: spontaneous, so that Qt passes an ignored
// event on to the parents.
bool wheel(QWidget* target, int notches)
{
    const QPointF local = target->rect().center();
    // The angle delta is in eighths of a degree, so 120 is one notch; a positive notch count gives
    // a negative y, which moves a combo box to its next item and lowers a spin box by one step, as
    // the tests expect.
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(target, &event);
    // False means that neither the target nor any parent the ignored event was passed on to
    // accepted the turn.
    return event.isAccepted();
}

} // namespace

class NoScrollFilterTest : public QObject {
    Q_OBJECT

private slots:
    void wheelOverAComboBoxScrollsThePage_data();
    void wheelOverAComboBoxScrollsThePage();
    void oneFilterForTheWholeProcess();
};

void NoScrollFilterTest::wheelOverAComboBoxScrollsThePage_data()
{
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<QString>("target");
    QTest::newRow("combo box, filtered") << true << "combo";
    QTest::newRow("combo box, unfiltered") << false << "combo";
    QTest::newRow("spin box, filtered page") << true << "spin";
}

void NoScrollFilterTest::wheelOverAComboBoxScrollsThePage()
{
    QFETCH(bool, filtered);
    QFETCH(QString, target);

    Page page;
    QVERIFY(QTest::qWaitForWindowExposed(&page.area));
    if (filtered) {
        // Installed after the page is built, so the combo box and spin box already exist when the
        // filter is set up.
        installNoScrollFilter(&page.area);
    }
    QScrollBar* bar = page.area.verticalScrollBar();
    QCOMPARE(bar->value(), 0);

    if (target == "combo") {
        wheel(page.combo, 1);
        if (filtered) {
            // The box keeps its item and the page scrolls instead.
            QCOMPARE(page.combo->currentIndex(), 1);
            QVERIFY(bar->value() > 0);
        } else {
            QCOMPARE(page.combo->currentIndex(), 2);
            QCOMPARE(bar->value(), 0);
        }
    } else {
        // Other widgets keep the wheel.
        wheel(page.spin, 1);
        QCOMPARE(page.spin->value(), 49);
        QCOMPARE(page.combo->currentIndex(), 1);
    }
}

void NoScrollFilterTest::oneFilterForTheWholeProcess()
{
    Page first;
    Page second;
    QComboBox lone;
    lone.addItems({"a", "b", "c"});
    lone.setCurrentIndex(1);
    lone.show();

    installNoScrollFilter(&first.area);
    installNoScrollFilter(&second.area);
    installNoScrollFilter(&lone); // the root itself
    // A null root is taken without adding a second filter, as the count below shows.
    installNoScrollFilter(nullptr);
    const auto filters = QCoreApplication::instance()->findChildren<NoScrollFilter*>();
    QCOMPARE(filters.size(), 1);

    QVERIFY(!wheel(&lone, 1));
    QCOMPARE(lone.currentIndex(), 1);
    // A negative count turns upward; the index still reads 1, so the second page's box is covered
    // by the one shared filter.
    wheel(second.combo, -1);
    QCOMPARE(second.combo->currentIndex(), 1);

    // Boxes added after the call are not covered.
    auto* later = new QComboBox(first.area.widget());
    later->addItems({"x", "y"});
    later->show();
    wheel(later, 1);
    // addItems on an empty box selects index 0, so reaching 1 after one notch down shows the box
    // kept the wheel.
    QCOMPARE(later->currentIndex(), 1);
}

QTEST_MAIN(NoScrollFilterTest)
#include "NoScrollFilterTest.moc"
