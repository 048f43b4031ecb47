// Where the focus goes when the controls that hold it are turned off.
#include "gui/FocusHandOver.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QtTest>

#include <vector>

using quorvex::gui::handFocusOn;

class FocusHandOverTest : public QObject {
    Q_OBJECT

private slots:
    void nearestControlStillOn_data();
    void nearestControlStillOn();
};

void FocusHandOverTest::nearestControlStillOn_data()
{
    QTest::addColumn<QString>("leaving");  // the buttons turned off, "BC" for B and C
    QTest::addColumn<QString>("disabled"); // off already
    QTest::addColumn<QString>("hidden");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("expected"); // where the focus is afterwards
    // The rows expect the focus on the nearest button still enabled and visible, counted along A
    // to E. The next button wins a tie, and the count wraps from E to A.
    QTest::newRow("the next one first") << "C"
                                        << ""
                                        << ""
                                        << "C"
                                        << "D";
    QTest::newRow("the one before when the next goes too") << "CD"
                                                           << ""
                                                           << ""
                                                           << "C"
                                                           << "B";
    // D is already off, so from C the next button still on is E, two away, and B, one away, wins.
    QTest::newRow("over one that is off") << "C"
                                          << "D"
                                          << ""
                                          << "C"
                                          << "B";
    // With B off and D hidden, A and E are both two away from C; the tie goes to the next one, E.
    QTest::newRow("past the hidden and the off") << "C"
                                                 << "B"
                                                 << "D"
                                                 << "C"
                                                 << "E";
    // From E the count wraps to A, one away; D is off and C is two away.
    QTest::newRow("round the end") << "E"
                                   << "D"
                                   << ""
                                   << "E"
                                   << "A";
    QTest::newRow("the focus elsewhere stays") << "C"
                                               << ""
                                               << ""
                                               << "A"
                                               << "A";
    // Turning off the group P takes its children B and C with it, so the focus on C counts as held
    // and moves to D.
    QTest::newRow("inside a group that goes") << "P"
                                              << ""
                                              << ""
                                              << "C"
                                              << "D";
}

void FocusHandOverTest::nearestControlStillOn()
{
    QFETCH(QString, leaving);
    QFETCH(QString, disabled);
    QFETCH(QString, hidden);
    QFETCH(QString, focus);
    QFETCH(QString, expected);

    // A, then B and C in the group P, then D and E.
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    // P maps to the group widget, so a row can turn off the container as well as single buttons.
    QMap<QChar, QWidget*> widgets;
    const auto add = [&widgets](QChar name, QWidget* parent, QHBoxLayout* into) {
        auto* button = new QPushButton(QString(name), parent);
        into->addWidget(button);
        widgets[name] = button;
    };
    add('A', &window, layout);
    auto* group = new QWidget(&window);
    auto* groupLayout = new QHBoxLayout(group);
    layout->addWidget(group);
    widgets['P'] = group;
    add('B', group, groupLayout);
    add('C', group, groupLayout);
    add('D', &window, layout);
    add('E', &window, layout);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Focus is only given inside the active window; QTRY_COMPARE then waits for it to land.
    QApplication::setActiveWindow(&window);
    for (QChar name : disabled) {
        widgets[name]->setEnabled(false);
    }
    for (QChar name : hidden) {
        widgets[name]->hide();
    }
    widgets[focus[0]]->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), widgets[focus[0]]);

    std::vector<QWidget*> off;
    for (QChar name : leaving) {
        off.push_back(widgets[name]);
    }
    // Called while the leaving controls are still enabled, so the focus is moved by handFocusOn
    // before disabling them could move it.
    QWidget* had = handFocusOn(off);
    for (QWidget* widget : off) {
        widget->setEnabled(false);
    }
    // The returned widget is the one that had the focus only when it is itself leaving or sits
    // inside the leaving group P; otherwise the result is nullptr.
    const bool held = leaving.contains(focus[0]) ||
                      (leaving.contains('P') && QStringLiteral("BC").contains(focus[0]));
    QCOMPARE(had, held ? widgets[focus[0]] : nullptr);
    QCOMPARE(QApplication::focusWidget(), widgets[expected[0]]);
}

QTEST_MAIN(FocusHandOverTest)
#include "FocusHandOverTest.moc"
