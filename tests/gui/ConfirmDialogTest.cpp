/*
 * Checks the confirmation dialog and the themed message box through their widgets and grabbed
 * pixels. Each way of answering gives the expected exec() result, and the confirm button's colour
 * follows the type set last. Texts appear as given, in plain text, and the window is centred on
 * the primary screen and shrunk to fit it. A notice box carries the accent border and its own
 * title label, and keeps a path on one line. Helpers find buttons by object name and read a
 * button's colour from one pixel.
 */
#include "gui/ConfirmDialog.h"
#include "gui/ApplicationTheme.h"
#include "gui/NoticeBox.h"
#include "gui/Palette.h"

#include "Contrast.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

using namespace quorvex::gui;

namespace {

// Looks up a button by its object name; the result is null when no child carries that name.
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
    void noticeLooksLikeAConfirmation_data();
    void noticeLooksLikeAConfirmation();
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
    // Runs once exec() has entered its event loop, so the dialog is the active modal widget by
    // then; if it is not, found stays false and nothing is clicked.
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
    // Proves the result came from the scripted answer: the 5000 ms reject also yields Rejected,
    // which alone would let the cancel, escape and closed rows pass.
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
    // An enum value of 7 matches no type, so the button falls back to the info styling: property
    // "info" and the info blue.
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
    // Before any setType the dialog already paints its confirm button in the info blue, as the
    // info row expects.
    QCOMPARE(buttonColour(confirm), QColor("#89b4fa"));

    // Also after another type was set: the style follows each change.
    dialog.setType(type == 2 ? ConfirmDialogType::Warning : ConfirmDialogType::Danger);
    dialog.setType(static_cast<ConfirmDialogType>(type));
    QCOMPARE(confirm->property("type").toString(), property);
    QCOMPARE(buttonColour(confirm), colour);
    // The secondary button keeps its own colour whatever type was set.
    QCOMPARE(buttonColour(button(dialog, "secondaryButton")), QColor("#313244"));
}

void ConfirmDialogTest::textsAreShownAsGiven()
{
    ConfirmDialog dialog;
    QCOMPARE(dialog.findChild<QLabel*>("dialogTitle")->text(), QString("Confirm"));
    QCOMPARE(button(dialog, "primaryButton")->text(), QString("Confirm"));
    QCOMPARE(button(dialog, "secondaryButton")->text(), QString("Cancel"));
    // The confirm button has a fixed size of 120 by 40 before any text is set.
    QCOMPARE(button(dialog, "primaryButton")->size(), QSize(120, 40));

    dialog.setTitle("Delete Screenshots");
    dialog.setMessage("Delete <b>3</b> screenshots?");
    dialog.setConfirmText("Delete");
    auto* message = dialog.findChild<QLabel*>("messageLabel");
    QCOMPARE(dialog.findChild<QLabel*>("dialogTitle")->text(), QString("Delete Screenshots"));
    QCOMPARE(message->text(), QString("Delete <b>3</b> screenshots?"));
    // Plain text, so "Delete <b>3</b> screenshots?" is shown with its tags as characters, not as
    // bold markup.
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
    // Moved off-centre first, so the check below shows that show() itself places the dialog.
    dialog.move(7, 9);
    dialog.show();
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // One larger than the screen is shrunk to it: its buttons stay within reach.
    const QSize shown = size.boundedTo(available.size());
    QCOMPARE(dialog.size(), shown);
    // Integer halves of the free space: on a 1920 by 1080 area at the origin, 420 by 200 lands at
    // (750, 440), and the odd 401 by 199 at (759, 440).
    const QPoint expected(available.left() + (available.width() - shown.width()) / 2,
                          available.top() + (available.height() - shown.height()) / 2);
    QCOMPARE(dialog.pos(), expected);
    QVERIFY(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

void ConfirmDialogTest::noticeLooksLikeAConfirmation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("path");
    const QString path = "/home/someone/Pictures/screenshots-of-the-customer-portal/2024/march";
    QTest::newRow("refused save location")
        << "The save location was not changed.\n" + path +
               " cannot be used: a file stands where a folder should be."
        << path;
    QTest::newRow("no path") << "Please select an adapter type." << QString();
}

// A message box is a confirmation with one button: no title bar, the accent border, its title
// in the box; a path in its text stays on one line.
void ConfirmDialogTest::noticeLooksLikeAConfirmation()
{
    QFETCH(QString, text);
    QFETCH(QString, path);
    installApplicationTheme();
    ConfirmDialog confirmation;
    NoticeBox box(QMessageBox::Warning, "Save Location", text, &confirmation);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(box.windowFlags().testFlag(Qt::FramelessWindowHint));
    // U+2060 word joiners are dropped before comparing, so the box may carry them in its text but
    // no other change.
    QCOMPARE(QString(box.text()).remove(QChar(0x2060)), text);
    QCOMPARE(box.textFormat(), Qt::PlainText);

    const QImage image = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    quorvex::test::keepPicture(image, "notice-" + QString(QTest::currentDataTag()));
    const QRgb accent = palette::colour(palette::accent).rgb();
    // The midpoints of all four edges of the grab must be the accent colour, which is how the
    // border is checked.
    for (const QPoint edge : {QPoint(0, image.height() / 2), QPoint(image.width() / 2, 0),
                              QPoint(image.width() - 1, image.height() / 2),
                              QPoint(image.width() / 2, image.height() - 1)}) {
        QCOMPARE(QColor(image.pixel(edge)), QColor(accent));
    }
    auto* heading = box.findChild<QLabel*>("noticeTitle");
    auto* message = box.findChild<QLabel*>("qt_msgbox_label");
    QVERIFY(heading && message);
    QVERIFY(heading->isVisible());
    QCOMPARE(heading->text(), QString("Save Location"));
    // Both positions are in the box's coordinates, so the title's bottom must lie above the
    // message label's top.
    QVERIFY2(heading->geometry().bottom() < message->mapTo(&box, QPoint(0, 0)).y(),
             "the title stands above the text");
    auto* ok = box.button(QMessageBox::Ok);
    QVERIFY(ok);
    QCOMPARE(ok->grab().toImage().pixelColor(6, ok->height() / 2),
             palette::colour(palette::accent));

    if (path.isEmpty()) {
        return;
    }
    // Laid out as the label lays it out: the whole path on one of its lines.
    QTextLayout layout(message->text(), message->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(message->contentsRect().width());
        lines << QString(message->text().mid(line.textStart(), line.textLength()))
                     .remove(QChar(0x2060));
    }
    layout.endLayout();
    // At least two lines show that wrapping happened; one of them must still hold the whole path,
    // so no break fell inside it.
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join('|')));
    QVERIFY2(std::any_of(lines.begin(), lines.end(),
                         [&path](const QString& line) { return line.contains(path); }),
             qPrintable(lines.join('|')));
}

QTEST_MAIN(ConfirmDialogTest)
#include "ConfirmDialogTest.moc"
