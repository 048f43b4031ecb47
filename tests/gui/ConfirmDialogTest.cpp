#include "gui/ConfirmDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

using namespace quorvex::gui;

namespace {

QPushButton* button(QDialog& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(name);
}

QColor buttonColour(QPushButton* button)
{
    // Left of the caption, clear of the rounded corners.
    return button->grab().toImage().pixelColor(6, button->height() / 2);
}

} // namespace

class ConfirmDialogTest : public QObject {
    Q_OBJECT

private slots:
    void answer_data();
    void answer();
    void typeColoursTheConfirmButton_data();
    void typeColoursTheConfirmButton();
    void textsAreShownAsGiven();
    void centredOnThePrimaryScreen_data();
    void centredOnThePrimaryScreen();
};

void ConfirmDialogTest::answer_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");
    QTest::newRow("Confirm") << "confirm" << int(QDialog::Accepted);
    QTest::newRow("Cancel") << "cancel" << int(QDialog::Rejected);
    QTest::newRow("Escape") << "escape" << int(QDialog::Rejected);
    QTest::newRow("closed") << "close" << int(QDialog::Rejected);
}

void ConfirmDialogTest::answer()
{
    QFETCH(QString, how);
    QFETCH(int, result);

    QWidget window;
    window.show();
    ConfirmDialog dialog(&window);
    dialog.setTitle("Delete Profile");
    dialog.setMessage("Are you sure?");
    dialog.setConfirmText("Delete");
    dialog.setType(ConfirmDialogType::Danger);

    bool found = false;
    QTimer::singleShot(0, this, [&] {
        auto* shown = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget());
        if (!shown) {
            return;
        }
        found = true;
        if (how == "confirm") {
            QTest::mouseClick(button(*shown, "primaryButton"), Qt::LeftButton);
        } else if (how == "cancel") {
            QTest::mouseClick(button(*shown, "secondaryButton"), Qt::LeftButton);
        } else if (how == "escape") {
            QTest::keyClick(shown, Qt::Key_Escape);
        } else {
            shown->close();
        }
    });
    QTimer::singleShot(5000, &dialog, &QDialog::reject); // never hang on a failure
    QCOMPARE(dialog.exec(), result);
    QVERIFY(found);
    QVERIFY(dialog.isModal());
}

void ConfirmDialogTest::typeColoursTheConfirmButton_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("info") << 0 << "info" << QColor("#89b4fa");
    QTest::newRow("warning") << 1 << "warning" << QColor("#f9e2af");
    QTest::newRow("danger") << 2 << "danger" << QColor("#f38ba8");
    QTest::newRow("out of range") << 7 << "info" << QColor("#89b4fa");
}

void ConfirmDialogTest::typeColoursTheConfirmButton()
{
    QFETCH(int, type);
    QFETCH(QString, property);
    QFETCH(QColor, colour);

    ConfirmDialog dialog;
    dialog.show();
    QPushButton* confirm = button(dialog, "primaryButton");
    QCOMPARE(buttonColour(confirm), QColor("#89b4fa"));

    // Also after another type was set: the style follows each change.
    dialog.setType(type == 2 ? ConfirmDialogType::Warning : ConfirmDialogType::Danger);
    dialog.setType(static_cast<ConfirmDialogType>(type));
    QCOMPARE(confirm->property("type").toString(), property);
    QCOMPARE(buttonColour(confirm), colour);
    QCOMPARE(buttonColour(button(dialog, "secondaryButton")), QColor("#313244"));
}

void ConfirmDialogTest::textsAreShownAsGiven()
{
    ConfirmDialog dialog;
    QCOMPARE(dialog.findChild<QLabel*>("dialogTitle")->text(), QString("Confirm"));
    QCOMPARE(button(dialog, "primaryButton")->text(), QString("Confirm"));
    QCOMPARE(button(dialog, "secondaryButton")->text(), QString("Cancel"));
    QCOMPARE(button(dialog, "primaryButton")->size(), QSize(120, 40));

    dialog.setTitle("Delete Screenshots");
    dialog.setMessage("Delete <b>3</b> screenshots?");
    dialog.setConfirmText("Delete");
    auto* message = dialog.findChild<QLabel*>("messageLabel");
    QCOMPARE(dialog.findChild<QLabel*>("dialogTitle")->text(), QString("Delete Screenshots"));
    QCOMPARE(message->text(), QString("Delete <b>3</b> screenshots?"));
    QCOMPARE(message->textFormat(), Qt::PlainText);
    QVERIFY(message->wordWrap());
    QCOMPARE(button(dialog, "primaryButton")->text(), QString("Delete"));
    QVERIFY(dialog.minimumWidth() >= 400);
}

void ConfirmDialogTest::centredOnThePrimaryScreen_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("fits") << QSize(420, 200);
    QTest::newRow("odd sizes") << QSize(401, 199);
    QTest::newRow("larger than the screen") << QSize(3001, 2001);
}

void ConfirmDialogTest::centredOnThePrimaryScreen()
{
    QFETCH(QSize, size);

    ConfirmDialog dialog;
    dialog.setFixedSize(size);
    dialog.move(7, 9);
    dialog.show();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // One larger than the screen is shrunk to it: its buttons stay within reach.
    const QSize shown = size.boundedTo(available.size());
    QCOMPARE(dialog.size(), shown);
    const QPoint expected(available.left() + (available.width() - shown.width()) / 2,
                          available.top() + (available.height() - shown.height()) / 2);
    QCOMPARE(dialog.pos(), expected);
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

QTEST_MAIN(ConfirmDialogTest)
#include "ConfirmDialogTest.moc"
