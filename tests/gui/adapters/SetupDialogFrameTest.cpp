#include "gui/adapters/SetupDialogFrame.h"
#include "gui/adapters/ScrollCaptureFilter.h"
#include "gui/LoadingIndicator.h"
#include "Resources.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QTextBrowser>
#include <QtTest>
#include <QWheelEvent>

using namespace quorvex::gui;

namespace {

// The smallest dialog on the frame: a name field, a long instructions panel and a status row.
class FramedDialog : public SetupDialogFrame {
public:
    explicit FramedDialog(int instructionLines)
    {
        buildFrame();
        QFormLayout* profile = addGroup("Profile Settings");
        profileNameEdit = new QLineEdit();
        profile->addRow("Profile Name:", profileNameEdit);
        QString html;
        for (int i = 0; i < instructionLines; ++i) {
            html += QStringLiteral("<p>Step %1</p>").arg(i);
        }
        addInstructionsPanel(profile, html, 150);
        instructionsPanel->hide();
        addInstructionsToggle();
        profile->addRow(instructionsToggle);
        QFormLayout* auth = addGroup("Authentication");
        addStatusRow(auth);
        // Tall enough that the dialog's own area can scroll too.
        for (int i = 0; i < 12; ++i) {
            addGroup(QStringLiteral("Filler %1").arg(i))->addRow("Field:", new QLineEdit());
        }
        finishFrame();
        setStyleSheet(styleSheetText());
        resize(500, 400);
    }

    using SetupDialogFrame::instructionsPanel;
    using SetupDialogFrame::instructionsToggle;
    using SetupDialogFrame::loadingIndicator;
    using SetupDialogFrame::saveButton;
    using SetupDialogFrame::scrollArea;
    using SetupDialogFrame::startBusy;
    using SetupDialogFrame::statusLabel;
    using SetupDialogFrame::stopBusy;
    using SetupDialogFrame::toggleInstructionsPanel;
    int saves = 0;

    void loadProfile(const quorvex::ProfileConfig&) override {}

protected:
    void onSave() override { ++saves; }
};

// A wheel turn as the window system delivers it: spontaneous, so that an ignored event would be
// passed on to the parents.
bool wheel(QWidget* target, int notches)
{
    const QPointF local = target->rect().center();
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    QApplication::instance()->notify(target, &event);
    return event.isAccepted();
}

QImage iconImage(const QPushButton* button)
{
    return button->icon().pixmap(QSize(16, 16)).toImage();
}

} // namespace

class SetupDialogFrameTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { quorvex::registerResources(); }
    void skeleton();
    void wheelOverThePanelScrollsOnlyThePanel_data();
    void wheelOverThePanelScrollsOnlyThePanel();
    void wheelElsewhereIsLeftAlone();
    void statusColoursAndPlainText();
    void toggleTurnsTheChevron();
    void busyIndicatorTurnsOnlyWhileBusy();
};

void SetupDialogFrameTest::skeleton()
{
    FramedDialog dialog(3);
    QVERIFY(dialog.findChild<QWidget*>("mainContainer"));
    QVERIFY(dialog.findChild<QWidget*>("scrollContent"));
    QVERIFY(dialog.findChild<QWidget*>("dialogFooter"));
    QCOMPARE(dialog.findChildren<QGroupBox*>("settingsGroup").size(), 14);
    QCOMPARE(dialog.windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    QCOMPARE(dialog.saveButton->text(), QString("Save Profile"));
    QVERIFY(!dialog.saveButton->isEnabled());
    QVERIFY(dialog.loadingIndicator->isHidden());

    dialog.saveButton->setEnabled(true);
    dialog.show();
    QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
    QCOMPARE(dialog.saves, 1);

    auto* cancel = dialog.findChild<QWidget*>("dialogFooter")->findChild<QPushButton*>();
    QCOMPARE(cancel->text(), QString("Cancel"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
}

void SetupDialogFrameTest::wheelOverThePanelScrollsOnlyThePanel_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("startAt"); // -1: the panel's end
    QTest::addColumn<int>("notches");
    QTest::addColumn<int>("expectedSteps");
    QTest::newRow("down one notch") << 80 << 0 << -1 << 3;
    QTest::newRow("up one notch") << 80 << 60 << 1 << -3;
    QTest::newRow("at the end") << 80 << -1 << -1 << 0;
    QTest::newRow("panel without scroll bar") << 1 << 0 << -1 << 0;
}

void SetupDialogFrameTest::wheelOverThePanelScrollsOnlyThePanel()
{
    QFETCH(int, lines);
    QFETCH(int, startAt);
    QFETCH(int, notches);
    QFETCH(int, expectedSteps);

    FramedDialog dialog(lines);
    dialog.show();
    dialog.toggleInstructionsPanel();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QScrollBar* outer = dialog.scrollArea->verticalScrollBar();
    QVERIFY(outer->maximum() > 0);
    outer->setValue(outer->maximum() / 2);
    const int outerBefore = outer->value();

    QScrollBar* bar = dialog.instructionsPanel->verticalScrollBar();
    bar->setValue(startAt < 0 ? bar->maximum() : startAt);
    const int before = bar->value();

    for (QWidget* target : {static_cast<QWidget*>(dialog.instructionsPanel->viewport()),
                            static_cast<QWidget*>(dialog.instructionsPanel)}) {
        bar->setValue(before);
        QVERIFY(wheel(target, notches));
        QCOMPARE(bar->value(), before + expectedSteps * bar->singleStep());
        QCOMPARE(outer->value(), outerBefore);
    }
}

void SetupDialogFrameTest::wheelElsewhereIsLeftAlone()
{
    FramedDialog dialog(3);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QScrollBar* outer = dialog.scrollArea->verticalScrollBar();
    outer->setValue(0);
    wheel(dialog.scrollArea->viewport(), -1);
    QVERIFY(outer->value() > 0);

    // Other events reach the panel as before.
    ScrollCaptureFilter filter;
    QEvent other(QEvent::MouseMove);
    QVERIFY(!filter.eventFilter(dialog.instructionsPanel, &other));
}

void SetupDialogFrameTest::statusColoursAndPlainText()
{
    FramedDialog dialog(3);
    dialog.setStatus("Failed: <b>bad</b>", false);
    QCOMPARE(dialog.statusLabel->styleSheet(), QString("color: #f38ba8"));
    QCOMPARE(dialog.statusLabel->textFormat(), Qt::PlainText);
    QCOMPARE(dialog.statusLabel->text(), QString("Failed: <b>bad</b>"));
    dialog.setStatus("Loaded", true);
    QCOMPARE(dialog.statusLabel->styleSheet(), QString("color: #a6e3a1"));
    QCOMPARE(dialog.statusLabel->text(), QString("Loaded"));
}

void SetupDialogFrameTest::toggleTurnsTheChevron()
{
    FramedDialog dialog(3);
    const QImage closed = iconImage(dialog.instructionsToggle);
    QVERIFY(!closed.isNull());
    QVERIFY(closed != closed.mirrored(true, true));

    QTest::mouseClick(dialog.instructionsToggle, Qt::LeftButton);
    QVERIFY(!dialog.instructionsPanel->isHidden());
    QCOMPARE(iconImage(dialog.instructionsToggle), closed.mirrored(true, true));

    QTest::mouseClick(dialog.instructionsToggle, Qt::LeftButton);
    QVERIFY(dialog.instructionsPanel->isHidden());
    QCOMPARE(iconImage(dialog.instructionsToggle), closed);
    QCOMPARE(dialog.instructionsToggle->toolTip(), QString("Show configuration instructions"));
}

void SetupDialogFrameTest::busyIndicatorTurnsOnlyWhileBusy()
{
    FramedDialog dialog(3);
    dialog.show();
    dialog.startBusy();
    QVERIFY(dialog.loadingIndicator->isVisible());
    dialog.stopBusy();
    QVERIFY(dialog.loadingIndicator->isHidden());
}

QTEST_MAIN(SetupDialogFrameTest)
#include "SetupDialogFrameTest.moc"
