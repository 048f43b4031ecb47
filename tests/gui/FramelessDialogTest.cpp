// Runs on an offscreen desktop of two screens whose primary one is not at the top-left
// (two-screens.json; the offscreen plugin takes the screen whose name sorts first as primary).
#include "gui/FramelessDialog.h"
#include "gui/ConfirmDialog.h"
#include "gui/InputDialog.h"
#include "gui/ProfileSelectorDialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

#include <memory>

using namespace quorvex::gui;

class FramelessDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void centresOnThePrimaryScreenNotOverItsParent_data();
    void centresOnThePrimaryScreenNotOverItsParent();
};

void FramelessDialogTest::initTestCase()
{
    QCOMPARE(QGuiApplication::screens().size(), 2);
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(), QRect(1280, 0, 1024, 768));
}

void FramelessDialogTest::centresOnThePrimaryScreenNotOverItsParent_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("confirmation") << "confirm";
    QTest::newRow("describe") << "input";
    QTest::newRow("profile selector") << "selector";
    QTest::newRow("plain frame") << "frame";
}

void FramelessDialogTest::centresOnThePrimaryScreenNotOverItsParent()
{
    QFETCH(QString, kind);

    // The parent sits on the other screen.
    QWidget window;
    window.setGeometry(100, 300, 600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.screen()->name(), QString("2-left"));

    std::unique_ptr<QDialog> dialog;
    if (kind == "confirm") {
        dialog = std::make_unique<ConfirmDialog>(&window);
    } else if (kind == "input") {
        dialog = std::make_unique<InputDialog>(&window);
    } else if (kind == "selector") {
        dialog = std::make_unique<ProfileSelectorDialog>(&window);
    } else {
        dialog = std::make_unique<FramelessDialog>(&window);
        dialog->resize(333, 211);
    }
    QCOMPARE(dialog->windowFlags() & FramelessDialog::frameFlags, FramelessDialog::frameFlags);

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    for (int showing = 0; showing < 2; ++showing) {
        dialog->move(120, 320); // over the parent; every show centres again
        dialog->show();
        const QPoint expected(available.left() + (available.width() - dialog->width()) / 2,
                              available.top() + (available.height() - dialog->height()) / 2);
        QCOMPARE(dialog->pos(), expected);
        dialog->hide();
    }
}

QTEST_MAIN(FramelessDialogTest)
#include "FramelessDialogTest.moc"
