// Runs on an offscreen desktop of two screens whose primary one is not at the top-left
// (two-screens.json; the offscreen plugin takes the screen whose name sorts first as primary).
#include "gui/FramelessDialog.h"
#include "gui/ConfirmDialog.h"
#include "gui/InputDialog.h"
#include "gui/ProfileSelectorDialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace quorvex::gui;

namespace {

// The three named kinds are built with only their parent; any other kind is a bare FramelessDialog
// given a size of 333 x 211.
std::unique_ptr<QDialog> makeDialog(const QString& kind, QWidget* parent)
{
    if (kind == "confirm") {
        return std::make_unique<ConfirmDialog>(parent);
    }
    if (kind == "input") {
        return std::make_unique<InputDialog>(parent);
    }
    if (kind == "selector") {
        return std::make_unique<ProfileSelectorDialog>(parent);
    }
    auto dialog = std::make_unique<FramelessDialog>(parent);
    dialog->resize(333, 211);
    return dialog;
}

} // namespace

class FramelessDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void centresOverItsWindow_data();
    void centresOverItsWindow();
    void withoutAWindowCentresOnThePrimaryScreen_data();
    void withoutAWindowCentresOnThePrimaryScreen();
};

void FramelessDialogTest::initTestCase()
{
    QCOMPARE(QGuiApplication::screens().size(), 2);
    // The primary screen starts at x 1280, so the test windows placed left of it land on the other
    // screen, 2-left.
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(1280, 0, 1024, 768));
}

void FramelessDialogTest::centresOverItsWindow_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("window");
    // The window on the screen that is not the primary one: in its middle, and at its corner,
    // where centring would put half the dialog off that screen.
    const QRect middle(100, 300, 600, 400);
    // The corner window is only 200 wide, so centring a wider dialog over it would put the
    // dialog's left edge below x 0.
    const QRect corner(0, 100, 200, 150);
    for (const char* kind : {"confirm", "input", "selector", "frame"}) {
        QTest::newRow(qPrintable(QString("%1, window in the middle").arg(kind))) << kind << middle;
        QTest::newRow(qPrintable(QString("%1, window at the corner").arg(kind))) << kind << corner;
    }
}

void FramelessDialogTest::centresOverItsWindow()
{
    QFETCH(QString, kind);
    QFETCH(QRect, window);

    QWidget owner;
    owner.setGeometry(window);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QCOMPARE(owner.screen()->name(), QString("2-left"));

    const std::unique_ptr<QDialog> dialog = makeDialog(kind, &owner);
    // Every kind must carry all of FramelessDialog's frame flags.
    QCOMPARE(dialog->windowFlags() & FramelessDialog::frameFlags, FramelessDialog::frameFlags);

    const QRect available = owner.screen()->availableGeometry();
    // Shown twice, each time after a move onto the primary screen, so placement must happen on
    // every show and not just the first.
    for (int showing = 0; showing < 2; ++showing) {
        dialog->move(1500, 500); // elsewhere; every show places it again
        dialog->show();
        const QRect frame = dialog->frameGeometry();
        const QRect around = owner.frameGeometry();
        const QPoint centred(around.left() + (around.width() - frame.width()) / 2,
                             around.top() + (around.height() - frame.height()) / 2);
        // Only the left and top are clamped: for a 400-wide dialog over the corner window, the
        // centred x is 0 + (200 - 400) / 2 = -100, which is raised to available.left().
        const QPoint expected(std::max(centred.x(), available.left()),
                              std::max(centred.y(), available.top()));
        QCOMPARE(frame.topLeft(), expected);
        // After clamping, the whole frame must fit on the screen the owner window is on.
        QVERIFY(available.contains(frame));
        dialog->hide();
    }
}

void FramelessDialogTest::withoutAWindowCentresOnThePrimaryScreen_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"confirm", "input", "selector", "frame"}) {
        QTest::newRow(kind) << kind;
    }
}

void FramelessDialogTest::withoutAWindowCentresOnThePrimaryScreen()
{
    QFETCH(QString, kind);
    // A parent that is not shown counts as none.
    QWidget hidden;
    hidden.setGeometry(100, 300, 600, 400);
    const std::unique_ptr<QDialog> dialog = makeDialog(kind, &hidden);

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Moved to where the hidden parent would be, so only placement on show can bring it to the
    // primary screen.
    dialog->move(120, 320);
    dialog->show();
    const QRect frame = dialog->frameGeometry();
    const QPoint expected(available.left() + (available.width() - frame.width()) / 2,
                          available.top() + (available.height() - frame.height()) / 2);
    // For a 333 x 211 frame on a 1024 x 768 area at (1280, 0), the corner would be (1625, 278).
    QCOMPARE(frame.topLeft(), expected);
}

QTEST_MAIN(FramelessDialogTest)
#include "FramelessDialogTest.moc"
