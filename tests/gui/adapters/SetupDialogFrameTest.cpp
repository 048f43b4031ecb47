/*
 * Runs Qt Test checks on SetupDialogFrame and on the adapter dialogs built from it. FramedDialog
 * builds the smallest such dialog through the frame's builder calls and exposes its protected
 * members, so single tests can drive the toggle, the busy state and the scroll bars directly.
 * Data-driven tests carry DialogMaker factories in their rows, so one check runs against the
 * GitHub, Jira and Trello dialogs, the chooser dialog and FramedDialog alike. Helpers send
 * window-system-like wheel events, record the heights a widget paints at and render button icons,
 * so the tests can compare behaviour, pixels and spoken names.
 */
#include "gui/adapters/SetupDialogFrame.h"
#include "../AccessibleNames.h"
#include "../ComboLook.h"
#include "app/Resources.h"
#include "gui/adapters/AdapterTypeDialog.h"
#include "gui/adapters/GithubAdapterDialog.h"
#include "gui/adapters/JiraAdapterDialog.h"
#include "gui/adapters/ScrollCaptureFilter.h"
#include "gui/adapters/TrelloAdapterDialog.h"
#include "gui/FramelessDialog.h"
#include "gui/LoadingIndicator.h"
#include "gui/Palette.h"

#include <QApplication>
#include <QComboBox>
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
#include <QTextDocument>
#include <QtTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using namespace quorvex::gui;

namespace {

// The smallest dialog on the frame: a name field, a long instructions panel and a status row.
class FramedDialog : public SetupDialogFrame {
public:
    // Builds the frame in order: buildFrame first, then the groups and their rows, then
    // finishFrame, and only after that the style sheet and the size.
    explicit FramedDialog(int instructionLines)
    {
        buildFrame();
        // One profile group, one authentication group and twelve fillers make the fourteen
        // settingsGroup boxes that skeleton counts.
        QFormLayout* profile = addGroup("Profile Settings");
        profileNameEdit = new QLineEdit();
        profile->addRow("Profile Name:", profileNameEdit);
        // One paragraph per requested line, so 3 gives "<p>Step 0</p><p>Step 1</p><p>Step 2</p>".
        QString html;
        for (int i = 0; i < instructionLines; ++i) {
            html += QStringLiteral("<p>Step %1</p>").arg(i);
        }
        // The 150 is the height limit that the panel-fitting rows for FramedDialog expect as
        // maxHeight.
        addInstructionsPanel(profile, html, 150);
        // Starts closed, so the toggle tests begin from the closed chevron; the fitting test shows
        // it explicitly where it needs it open.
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
    // Counts onSave calls; skeleton expects exactly one after one click.
    int saves = 0;

    // Left empty; none of these tests loads a profile.
    void loadProfile(const quorvex::ProfileConfig&) override {}

protected:
    void onSave() override { ++saves; }
};

// A wheel turn as the window system delivers it: spontaneous, so that an ignored event would be
// passed on to the parents.
bool wheel(QWidget* target, int notches)
{
    // Aims at the target's centre and passes the same point in global coordinates as well.
    const QPointF local = target->rect().center();
    // One notch is 120 in Qt's angle-delta units, so notches = -1 gives a y delta of -120, which
    // scrolls content downwards.
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Marked spontaneous before it is delivered, so propagation of an ignored event behaves as it
    // would for real input.
    QSpontaneKeyEvent::setSpontaneous(&event);
    // The accepted flag returned afterwards tells whether the target, or a parent it passed the
    // event to, took the wheel turn.
    QApplication::instance()->notify(target, &event);
    return event.isAccepted();
}

// Rendered at a fixed 16×16, so two icons can be compared pixel for pixel.
QImage iconImage(const QPushButton* button)
{
    return button->icon().pixmap(QSize(16, 16)).toImage();
}

// The heights a widget had each time it painted.
class PaintHeights : public QObject {
public:
    QList<int> heights;
    // Records the height on every paint and returns false, so the widget still paints normally.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            heights << static_cast<QWidget*>(watched)->height();
        }
        return false;
    }
};

using DialogMaker = std::function<std::unique_ptr<QDialog>()>;

// The dialog is created without a parent, so the returned unique_ptr alone owns it.
template <typename Dialog> DialogMaker maker()
{
    return [] { return std::make_unique<Dialog>(nullptr); };
}

} // namespace

// Lets DialogMaker be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(DialogMaker)

class SetupDialogFrameTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test function.
    void initTestCase() { quorvex::registerResources(); }
    void skeleton();
    void wheelOverThePanelScrollsOnlyThePanel_data();
    void wheelOverThePanelScrollsOnlyThePanel();
    void wheelElsewhereIsLeftAlone();
    void statusColoursAndPlainText();
    void toggleTurnsTheChevron();
    void busyIndicatorTurnsOnlyWhileBusy();
    void instructionsPanelFitsItsTextFromTheStart_data();
    void instructionsPanelFitsItsTextFromTheStart();
    void combosShowTheChevronAndADarkList();
    void scrolledContentLeavesTheBorderWhole_data();
    void everyButtonShowsItsWholeCaption();
    void scrolledContentLeavesTheBorderWhole();
    void everyControlHasAName_data();
    void everyControlHasAName();
    void fieldsAreNamedByTheirLabels_data();
    void fieldsAreNamedByTheirLabels();
};

// Checks the frame's named parts, its frameless flag and the initial states of the save button and
// the loading indicator.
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

    // A disabled button emits no click, and the dialog must be shown for the mouse click to land.
    dialog.saveButton->setEnabled(true);
    dialog.show();
    QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
    QCOMPARE(dialog.saves, 1);

    // Takes the first push button found in the footer and confirms by its caption that it is
    // Cancel.
    auto* cancel = dialog.findChild<QWidget*>("dialogFooter")->findChild<QPushButton*>();
    QCOMPARE(cancel->text(), QString("Cancel"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
}

void SetupDialogFrameTest::wheelOverThePanelScrollsOnlyThePanel_data()
{
    // Each row sets how many instruction lines to fill, where the panel's bar starts, which way to
    // turn and by how many single steps the bar should move.
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("startAt"); // -1: the panel's end
    QTest::addColumn<int>("notches");
    QTest::addColumn<int>("expectedSteps");
    // One notch moves by three single steps: from 0, turning down gives 0 + 3 × singleStep.
    QTest::newRow("down one notch") << 80 << 0 << -1 << 3;
    QTest::newRow("up one notch") << 80 << 60 << 1 << -3;
    // Already at the panel's end, the bar cannot move; the row still requires the turn to be
    // accepted and the outer area to stay put.
    QTest::newRow("at the end") << 80 << -1 << -1 << 0;
    // With one line there is nothing to scroll, yet the outer area must still not take the turn.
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
    // Opens the panel after the dialog is shown, so the panel takes part in the layout before its
    // bar is measured.
    dialog.toggleInstructionsPanel();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QScrollBar* outer = dialog.scrollArea->verticalScrollBar();
    QVERIFY(outer->maximum() > 0);
    // Puts the outer bar mid-way, so a wheel turn that leaked out would change it in either
    // direction.
    outer->setValue(outer->maximum() / 2);
    const int outerBefore = outer->value();

    QScrollBar* bar = dialog.instructionsPanel->verticalScrollBar();
    bar->setValue(startAt < 0 ? bar->maximum() : startAt);
    const int before = bar->value();

    // Tries the panel's viewport and the panel itself, resetting the bar before each, since a turn
    // can arrive at either widget.
    for (QWidget* target : {static_cast<QWidget*>(dialog.instructionsPanel->viewport()),
                            static_cast<QWidget*>(dialog.instructionsPanel)}) {
        bar->setValue(before);
        // Must be accepted even when the panel cannot move, which keeps the event from reaching
        // the outer scroll area.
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
    // Over the outer viewport the turn is not captured, so the outer bar leaves 0.
    wheel(dialog.scrollArea->viewport(), -1);
    QVERIFY(outer->value() > 0);

    // Other events reach the panel as before.
    ScrollCaptureFilter filter;
    QEvent other(QEvent::MouseMove);
    // For anything but a wheel event the filter returns false, so the panel still handles it.
    QVERIFY(!filter.eventFilter(dialog.instructionsPanel, &other));
}

void SetupDialogFrameTest::statusColoursAndPlainText()
{
    FramedDialog dialog(3);
    // Markup in the text must be shown as typed, so the label has to be in plain-text format.
    dialog.setStatus("Failed: <b>bad</b>", false);
    // A failure is shown in one colour and a success in the other, as the two comparisons require.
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
    // A chevron that looked the same turned half a turn would make the open and closed states
    // impossible to tell apart in the next checks.
    QVERIFY(closed != closed.mirrored(true, true));

    QTest::mouseClick(dialog.instructionsToggle, Qt::LeftButton);
    QVERIFY(!dialog.instructionsPanel->isHidden());
    // Opened, the icon must be the closed one rotated by 180 degrees, which the mirror on both
    // axes produces.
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
    // isVisible is true only when the dialog itself is shown, hence show() before startBusy.
    dialog.startBusy();
    QVERIFY(dialog.loadingIndicator->isVisible());
    dialog.stopBusy();
    QVERIFY(dialog.loadingIndicator->isHidden());
}

void SetupDialogFrameTest::instructionsPanelFitsItsTextFromTheStart_data()
{
    QTest::addColumn<DialogMaker>("make");
    QTest::addColumn<bool>("toggled"); // opened by the toggle, or shown from the start
    QTest::addColumn<int>("maxHeight");

    // GitHub and Trello start with the panel closed and allow 300 px; Jira shows it from the start
    // with a 150 px limit.
    QTest::newRow("GitHub") << maker<GithubAdapterDialog>() << true << 300;
    QTest::newRow("Jira") << maker<JiraAdapterDialog>() << false << 150;
    QTest::newRow("Trello") << maker<TrelloAdapterDialog>() << true << 300;
    // The FramedDialog rows open their panel before the dialog is shown, so it is visible from the
    // first paint.
    QTest::newRow("three short lines") << DialogMaker([] {
        auto dialog = std::make_unique<FramedDialog>(3);
        dialog->instructionsPanel->show();
        return std::unique_ptr<QDialog>(std::move(dialog));
    }) << false << 150;
    QTest::newRow("forty lines") << DialogMaker([] {
        auto dialog = std::make_unique<FramedDialog>(40);
        dialog->instructionsPanel->show();
        return std::unique_ptr<QDialog>(std::move(dialog));
    }) << false << 150;
}

// The panel is as tall as its text, up to its limit, in every paint from the first: no line cut
// through, no jump once the dialog has settled.
void SetupDialogFrameTest::instructionsPanelFitsItsTextFromTheStart()
{
    QFETCH(DialogMaker, make);
    QFETCH(bool, toggled);
    QFETCH(int, maxHeight);

    const std::unique_ptr<QDialog> dialog = make();
    auto* panel = dialog->findChild<QTextBrowser*>("instructionsPanel");
    QVERIFY(panel);
    PaintHeights paints;
    // Installed before show so that the very first paint is recorded.
    panel->installEventFilter(&paints);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    if (toggled) {
        // Closed at first, the panel must not have painted at all before the click.
        QVERIFY(panel->isHidden());
        QVERIFY(paints.heights.isEmpty());
        QPushButton* toggle = nullptr;
        // The toggle is found by its tooltip; if several match, the last one found is used.
        for (QPushButton* candidate : dialog->findChildren<QPushButton*>()) {
            if (candidate->toolTip() == "Show configuration instructions") {
                toggle = candidate;
            }
        }
        QVERIFY(toggle);
        QTest::mouseClick(toggle, Qt::LeftButton);
    }
    // Waits until at least one paint arrives, then drains pending events so any later resize would
    // show up too.
    QTRY_VERIFY(!paints.heights.isEmpty());
    QCoreApplication::processEvents();

    // The text height is rounded up, and the frame and margins come from the difference between
    // the panel and its viewport. For example, text 96.4 becomes 97, plus 4 of chrome gives 101,
    // below 150; forty lines exceed the limit and give 150.
    const int textHeight = static_cast<int>(std::ceil(panel->document()->size().height()));
    const int chrome = panel->height() - panel->viewport()->height();
    const int fitted = std::min(textHeight + chrome, maxHeight);
    QCOMPARE(panel->height(), fitted);
    // Every recorded paint must have the fitted height, so no paint happened at an interim size.
    for (const int height : paints.heights) {
        QCOMPARE(height, fitted);
    }
    // Below the limit the whole text fits; at the limit the rest must be reachable by scrolling.
    if (fitted < maxHeight) {
        // Everything in view, nothing to scroll.
        QCOMPARE(panel->verticalScrollBar()->maximum(), 0);
        QVERIFY(textHeight <= panel->viewport()->height());
    } else {
        QVERIFY(panel->verticalScrollBar()->maximum() > 0);
    }
}

// Every combo box of the setup dialogs, open with a few items.
void SetupDialogFrameTest::combosShowTheChevronAndADarkList()
{
    for (const DialogMaker& make :
         {maker<GithubAdapterDialog>(), maker<JiraAdapterDialog>(), maker<TrelloAdapterDialog>()}) {
        const std::unique_ptr<QDialog> dialog = make();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        const QList<QComboBox*> boxes = dialog->findChildren<QComboBox*>();
        QVERIFY(!boxes.isEmpty());
        for (QComboBox* box : boxes) {
            // Names the box by dialog class and index for the failure message.
            const QString name = dialog->metaObject()->className() + QString(" ") +
                                 QString::number(boxes.indexOf(box));
            // Enabled and filled with three items so the arrow is drawn and the list has rows to
            // show, then scrolled into view before it is captured.
            box->setEnabled(true);
            box->addItems({"A", "B", "C"});
            dialog->findChild<QScrollArea*>()->ensureWidgetVisible(box);
            QVERIFY2(quorvex::test::arrowPixels(box) > 6, qPrintable(name));
            const QImage list = quorvex::test::openListImage(box);
            QVERIFY2(!list.isNull(), qPrintable(name));
            QVERIFY2(quorvex::test::lightRows(list) == 0, qPrintable(name));
        }
    }
}

void SetupDialogFrameTest::scrolledContentLeavesTheBorderWhole_data()
{
    QTest::addColumn<DialogMaker>("make");
    QTest::addColumn<int>("scrolled"); // percent of the way down
    // Four dialogs times three scroll positions give twelve rows, named like "Jira, 50 %".
    const std::pair<const char*, DialogMaker> dialogs[] = {
        {"frame", [] { return std::unique_ptr<QDialog>(std::make_unique<FramedDialog>(3)); }},
        {"GitHub", maker<GithubAdapterDialog>()},
        {"Jira", maker<JiraAdapterDialog>()},
        {"Trello", maker<TrelloAdapterDialog>()}};
    for (const auto& [name, make] : dialogs) {
        for (int scrolled : {0, 50, 100}) {
            QTest::addRow("%s, %d %%", name, scrolled) << make << scrolled;
        }
    }
}

// The straight parts of the accent border, all round, whatever the scrolled content is doing.
void SetupDialogFrameTest::scrolledContentLeavesTheBorderWhole()
{
    QFETCH(DialogMaker, make);
    QFETCH(int, scrolled);
    const std::unique_ptr<QDialog> dialog = make();
    // Short enough that every dialog's content scrolls.
    dialog->resize(dialog->width(), 400);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QScrollBar* bar = dialog->findChild<QScrollArea*>()->verticalScrollBar();
    QVERIFY2(bar->maximum() > 0, "the content does not scroll");
    // Multiplies before dividing to keep integer precision: a maximum of 600 at 50 gives 300.
    bar->setValue(bar->maximum() * scrolled / 100);

    // Renders the whole dialog, the scrolled content included, as it would appear on screen.
    const QImage image = dialog->grab().toImage();
    const QRgb accent = QColor(quorvex::gui::palette::accent).rgb();
    const int border = FramelessDialog::borderWidth;
    const int corner = FramelessDialog::cornerRadius;
    const int w = image.width();
    const int h = image.height();
    int wrong = 0;
    QString first;
    const auto check = [&](int x, int y) {
        // Counts every mismatch but keeps only the first one for the message, because of the
        // post-increment.
        if (image.pixel(x, y) != accent && wrong++ == 0) {
            first =
                QStringLiteral("(%1, %2) is %3").arg(x).arg(y).arg(image.pixelColor(x, y).name());
        }
    };
    // Walks each of the border's rows inward from all four edges, skipping cornerRadius pixels at
    // both ends of every edge so the rounded corners are not checked: with a width of 500 and a
    // radius of 8, x runs from 8 to 491.
    for (int d = 0; d < border; ++d) {
        for (int x = corner; x < w - corner; ++x) {
            check(x, d);
            check(x, h - 1 - d);
        }
        for (int y = corner; y < h - corner; ++y) {
            check(d, y);
            check(w - 1 - d, y);
        }
    }
    QVERIFY2(wrong == 0,
             qPrintable(
                 QStringLiteral("%1 border pixels painted over, first %2").arg(wrong).arg(first)));
}

void SetupDialogFrameTest::everyButtonShowsItsWholeCaption()
{
    for (const DialogMaker& make : {maker<AdapterTypeDialog>(), maker<GithubAdapterDialog>(),
                                    maker<JiraAdapterDialog>(), maker<TrelloAdapterDialog>()}) {
        const std::unique_ptr<QDialog> dialog = make();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // Handles pending layout requests so the buttons have their final widths before they are
        // measured.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (const QPushButton* button : dialog->findChildren<QPushButton*>()) {
            // Icon-only buttons and buttons not visible within the dialog have no caption to cut
            // off.
            if (button->text().isEmpty() || !button->isVisibleTo(dialog.get())) {
                continue;
            }
            // A button narrower than its size hint would clip its caption.
            QVERIFY2(button->width() >= button->sizeHint().width(),
                     qPrintable(QStringLiteral("%1: \"%2\" needs %3 px, has %4")
                                    .arg(dialog->metaObject()->className(), button->text())
                                    .arg(button->sizeHint().width())
                                    .arg(button->width())));
        }
    }
}

void SetupDialogFrameTest::everyControlHasAName_data()
{
    QTest::addColumn<DialogMaker>("make");
    QTest::newRow("chooser") << maker<AdapterTypeDialog>();
    QTest::newRow("GitHub") << maker<GithubAdapterDialog>();
    QTest::newRow("Jira") << maker<JiraAdapterDialog>();
    QTest::newRow("Trello") << maker<TrelloAdapterDialog>();
}

// Every control Tab or a click reaches is announced by a name of its own: its text or a short
// label, not the label of the row it sits in.
void SetupDialogFrameTest::everyControlHasAName()
{
    QFETCH(DialogMaker, make);

    const std::unique_ptr<QDialog> dialog = make();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // The names of any unnamed controls go into the failure message.
    const QStringList unnamed = quorvex::test::unnamedControls(dialog.get());
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
    // The instructions toggle must be spoken with its tooltip text.
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->toolTip() == "Show configuration instructions") {
            QCOMPARE(quorvex::test::spokenName(button), QString("Show configuration instructions"));
        }
    }
}

void SetupDialogFrameTest::fieldsAreNamedByTheirLabels_data()
{
    QTest::addColumn<DialogMaker>("make");
    // Fields that sit beside a button of their own, which a screen reader named by their group.
    QTest::addColumn<QStringList>("names");
    QTest::newRow("GitHub") << maker<GithubAdapterDialog>()
                            << QStringList{"Profile Name", "Client ID", "Client Secret",
                                           "Select Repository"};
    QTest::newRow("Jira") << maker<JiraAdapterDialog>()
                          << QStringList{"Profile Name", "Client ID", "Client Secret"};
    QTest::newRow("Trello") << maker<TrelloAdapterDialog>()
                            << QStringList{"Name", "API Key", "Token", "Board", "List"};
}

// A screen reader says each field's own label, not the title of the group it sits in.
void SetupDialogFrameTest::fieldsAreNamedByTheirLabels()
{
    QFETCH(DialogMaker, make);
    QFETCH(QStringList, names);

    const std::unique_ptr<QDialog> dialog = make();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QStringList heard;
    QStringList groups;
    // Collects the group titles, since a field heard by one of these was named after its group,
    // not by its own label.
    for (auto* group : dialog->findChildren<QGroupBox*>()) {
        groups << group->title();
    }
    // Only line edits and combo boxes are checked, and an edit inside a combo box is skipped
    // because the combo itself is checked.
    for (QWidget* field : dialog->findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(field) == nullptr &&
            qobject_cast<QComboBox*>(field) == nullptr) {
            continue;
        }
        if (qobject_cast<QComboBox*>(field->parentWidget()) != nullptr) {
            continue;
        }
        const QString name = quorvex::test::spokenName(field);
        QVERIFY2(!groups.contains(name), qPrintable(field->objectName() + " is heard as " + name));
        heard << name;
    }
    // Each expected label must be heard from some field; the message lists every name that was
    // heard.
    for (const QString& name : names) {
        QVERIFY2(heard.contains(name), qPrintable(name + " not among " + heard.join(", ")));
    }
}

// QTEST_MAIN supplies main and the application object, and the moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(SetupDialogFrameTest)
#include "SetupDialogFrameTest.moc"
