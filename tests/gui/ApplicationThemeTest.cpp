// What Qt builds and draws itself, with no style sheet of ours naming it, under the theme the
// program installs: the folder chooser, tooltips, the fields' context menus. Measured on what is
// painted.
#include "gui/ApplicationTheme.h"
#include "gui/adapters/TrelloAdapterDialog.h"
#include "gui/GalleryText.h"
#include "gui/InputDialog.h"
#include "gui/MainWindow.h"
#include "gui/Palette.h"

#include "Contrast.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolTip>
#include <QtTest>

#include <memory>

using namespace quorvex::gui;
using quorvex::test::contrast;
using quorvex::test::keepPicture;
using quorvex::test::luminance;
using quorvex::test::mostCommon;

namespace {

// QColor::rgb() gives the colour fully opaque, as the pixels of an RGB32 grab are, so the two
// compare equal with QCOMPARE.
QRgb role(const char* colour)
{
    return QColor(QLatin1String(colour)).rgb();
}

// The background of a widget's grab and the contrast of the pixel that stands out most from it.
std::pair<QRgb, double> lookOf(QWidget* widget)
{
    // The grab is converted to RGB32 so that pixel() gives opaque values. The scan starts at 1.0,
    // so a grab where nothing stands out reports 1.0.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = mostCommon(image);
    double most = 1.0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            most = std::max(most, contrast(image.pixel(x, y), background));
        }
    }
    return {background, most};
}

// Qt's tooltip window is matched by the name of its class, and only while it is visible; the first
// one found is returned.
QWidget* shownToolTip()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// Any other kind, "setup" in the rows here, falls through to the adapter dialog.
std::unique_ptr<QWidget> makeWindow(const QString& kind)
{
    if (kind == "settings") {
        return std::make_unique<MainWindow>();
    }
    if (kind == "describe") {
        return std::make_unique<InputDialog>(nullptr, true);
    }
    return std::make_unique<TrelloAdapterDialog>();
}

// Both grabs of one place go through this, in the window's coordinates and as RGB32, so
// changedPixels compares like with like.
QImage grabOf(QWidget* window, const QRect& area)
{
    return window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
}

// The box around the pixels of `image` inside `area` that stand out from its most common colour:
// a label's ink.
QRect inkBox(const QImage& image, const QRect& area)
{
    // The box starts null, and OR-ing a null rect with a pixel gives that pixel. If nothing
    // reaches 1.5, it stays invalid. For example, standing-out pixels at (5,6) and (9,8) give
    // QRect(5,6,5,3).
    const QRgb background = mostCommon(image.copy(area));
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (contrast(image.pixel(x, y), background) >= 1.5) {
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

// The pixels that differ between two grabs of the same place.
QList<QPoint> changedPixels(const QImage& before, const QImage& after)
{
    // A pixel counts as changed when its three channel differences add up to more than 24. For
    // example, (10,10,10) against (20,20,20) sums to 30 and counts, while against (17,17,17) it
    // sums to 21 and does not. The size of `before` sets the loop, so both grabs must be the same
    // size.
    QList<QPoint> changed;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            const QRgb a = before.pixel(x, y);
            const QRgb b = after.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                    std::abs(qBlue(a) - qBlue(b)) >
                24) {
                changed << QPoint(x, y);
            }
        }
    }
    return changed;
}

// Only a visible button whose text matches exactly is returned, the first one found.
QPushButton* buttonWithText(QWidget* window, const QString& text)
{
    for (auto* button : window->findChildren<QPushButton*>()) {
        if (button->text() == text && button->isVisible()) {
            return button;
        }
    }
    return nullptr;
}

} // namespace

// QtTest runs initTestCase once, then each slot for each of its data rows, with cleanup after
// every one.
class ApplicationThemeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void paletteTextsAreReadable_data();
    void paletteTextsAreReadable();
    void folderChooserIsDarkAndReadable();
    void toolTipsAreDarkAndWrap_data();
    void toolTipsAreDarkAndWrap();
    void contextMenusAreDark_data();
    void contextMenusAreDark();
    void focusRingsKeepOffLabels_data();
    void focusRingsKeepOffLabels();
    void focusRingFollowsTheKeyboard();
    void placeholdersAreReadable_data();
    void placeholdersAreReadable();
    void cleanup();
};

void ApplicationThemeTest::initTestCase()
{
    // Installed once, before any test, so every measurement is taken under the program's theme.
    installApplicationTheme();
}

void ApplicationThemeTest::cleanup()
{
    // Waits until no tooltip is left visible, so the next row's shownToolTip cannot find one left
    // over from this row.
    QToolTip::hideText();
    QTRY_VERIFY(shownToolTip() == nullptr);
}

void ApplicationThemeTest::paletteTextsAreReadable_data()
{
    // The group and the roles go through the columns as int and are cast back in the test.
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("background");
    const struct {
        const char* name;
        QPalette::ColorRole text;
        QPalette::ColorRole background;
    } pairs[] = {
        {"window", QPalette::WindowText, QPalette::Window},
        {"field", QPalette::Text, QPalette::Base},
        {"alternate row", QPalette::Text, QPalette::AlternateBase},
        {"placeholder", QPalette::PlaceholderText, QPalette::Base},
        {"button", QPalette::ButtonText, QPalette::Button},
        {"tooltip", QPalette::ToolTipText, QPalette::ToolTipBase},
        {"selection", QPalette::HighlightedText, QPalette::Highlight},
        {"link", QPalette::Link, QPalette::Base},
    };
    // Each of the eight pairs gives two rows, Active and Disabled, sixteen in all.
    for (const auto& pair : pairs) {
        QTest::addRow("%s", pair.name)
            << int(QPalette::Active) << int(pair.text) << int(pair.background);
        QTest::addRow("%s, disabled", pair.name)
            << int(QPalette::Disabled) << int(pair.text) << int(pair.background);
    }
}

// The palette itself, as the application has it: dark, and every text on its background readable.
void ApplicationThemeTest::paletteTextsAreReadable()
{
    QFETCH(int, group);
    QFETCH(int, text);
    QFETCH(int, background);
    const QPalette palette = QApplication::palette();
    const QColor back = palette.color(QPalette::ColorGroup(group), QPalette::ColorRole(background));
    const QColor fore = palette.color(QPalette::ColorGroup(group), QPalette::ColorRole(text));
    // A selection stands out from the dark around it; everything else is dark itself.
    if (background != QPalette::Highlight) {
        // Below 0.05 luminance counts as dark here. The same bound is used for every grabbed
        // background below.
        QVERIFY2(luminance(back.rgb()) < 0.05, qPrintable(back.name()));
    }
    const double ratio = contrast(fore.rgb(), back.rgb());
    // On failure, the message shows both colours and the ratio.
    QVERIFY2(ratio >= 4.5,
             qPrintable(QString("%1 on %2: %3:1").arg(fore.name(), back.name()).arg(ratio)));
}

// Browse opens Qt's own folder chooser (no platform dialog here), a child of the settings window.
void ApplicationThemeTest::folderChooserIsDarkAndReadable()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QFileDialog dialog(&window, "Select Screenshot Folder", QDir::tempPath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Set before show, so the dialog is built from Qt's own widgets, which findChildren and grab
    // can then reach.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    for (const QString& text :
         {QString("Look in:"), QString("Directory:"), QString("Files of type:")}) {
        QLabel* label = nullptr;
        // If more than one visible label has the text, the last one is kept; if none has it, the
        // row fails naming the text.
        for (QLabel* candidate : dialog.findChildren<QLabel*>()) {
            if (candidate->text() == text && candidate->isVisible()) {
                label = candidate;
            }
        }
        QVERIFY2(label, qPrintable(text));
        const auto [background, textContrast] = lookOf(label);
        QVERIFY2(luminance(background) < 0.05, qPrintable(text));
        QVERIFY2(textContrast >= 4.5, qPrintable(QString("%1 %2:1").arg(text).arg(textContrast)));
    }

    // The list of folders and the buttons are dark too, not white and light grey.
    auto* list = dialog.findChild<QListView*>("listView");
    QVERIFY(list);
    // The rows are painted on the list's viewport, so that is the widget whose background is
    // measured.
    QVERIFY2(luminance(lookOf(list->viewport()).first) < 0.05, "a dark file list");
    // Hidden buttons are skipped; every shown one needs a dark face and readable text.
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (!button->isVisible()) {
            continue;
        }
        const auto [background, textContrast] = lookOf(button);
        QVERIFY2(luminance(background) < 0.05, qPrintable(button->text()));
        QVERIFY2(textContrast >= 4.5, qPrintable(button->text()));
    }
}

void ApplicationThemeTest::toolTipsAreDarkAndWrap_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("shown");
    // Well over 60 characters, with a line break in it, so the rows using it take the long branch
    // of the size checks.
    const QString longText =
        "Uploaded to Work\nThe screenshot is not attached to the issue: " +
        QString("the tracker refused the file because it is larger than allowed ").repeated(3);
    const QString button = "Open GitHub Developer Settings";
    QTest::newRow("short, of a button") << "widget" << button << button;
    QTest::newRow("long, of a widget") << "widget" << longText << longText;
    QTest::newRow("long, of a list row") << "row" << longText << longText;
    // A text from outside that looks like markup is made rich to show literally; it wraps the same.
    const QString markup = "<b>" + longText + "</b>";
    // The tip is what plainToolTip makes of the markup, while `shown` is the markup itself: the
    // label's text, read as HTML, must give back the "<b>" tags as plain characters.
    QTest::newRow("long, markup shown as text") << "widget" << plainToolTip(markup) << markup;
}

void ApplicationThemeTest::toolTipsAreDarkAndWrap()
{
    QFETCH(QString, where);
    QFETCH(QString, tip);
    QFETCH(QString, shown);
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A widget in the window, as the tiles' badges and the setup dialogs' buttons have them, or a
    // row of a list, as the gallery's list has them from its model.
    QWidget* target = nullptr;
    if (where == "widget") {
        // The label is parented to the central widget, so the window deletes it.
        auto* label = new QLabel("Uploaded", window.centralWidget());
        label->setToolTip(tip);
        target = label;
    } else {
        auto* list = new QListWidget(window.centralWidget());
        auto* item = new QListWidgetItem("Uploaded", list);
        item->setToolTip(tip);
        list->resize(200, 100);
        list->show();
        // For a list, the event goes to the viewport, where an item view takes tooltip events and
        // finds the item under the point; (5,5) falls on its only row.
        target = list->viewport();
    }
    target->show();
    // Sending the help event directly shows the tip at once, with no hover and no timer to wait
    // for.
    QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(target, &event);
    QTRY_VERIFY(shownToolTip() != nullptr);
    QWidget* tipLabel = shownToolTip();
    QVERIFY(QTest::qWaitForWindowExposed(tipLabel));

    const auto [background, textContrast] = lookOf(tipLabel);
    // The tip's most common colour must be exactly the palette's panel colour.
    QCOMPARE(background, role(palette::panel));
    QVERIFY2(textContrast >= 4.5, qPrintable(QString::number(textContrast)));

    // Long ones break into lines of a reading width, short ones stay one line; the words are all
    // there, in their order.
    const int lineHeight = tipLabel->fontMetrics().lineSpacing();
    // No tip is wider than 480. One longer than 60 characters must be at least 300 wide and four
    // lines tall. A shorter one, such as the 30-character button text, must be under three lines.
    QVERIFY2(tipLabel->width() <= 480, qPrintable(QString::number(tipLabel->width())));
    if (shown.size() > 60) {
        QVERIFY2(tipLabel->width() >= 300, qPrintable(QString::number(tipLabel->width())));
        QVERIFY2(tipLabel->height() >= 4 * lineHeight,
                 qPrintable(QString::number(tipLabel->height())));
    } else {
        QVERIFY2(tipLabel->height() < 3 * lineHeight,
                 qPrintable(QString::number(tipLabel->height())));
    }
    auto* label = qobject_cast<QLabel*>(tipLabel);
    QVERIFY(label);
    // Parsing the label's text as HTML and simplifying both sides lets wrapping, the "\n" in the
    // long text and escaped markup all compare as the same words.
    QTextDocument document;
    document.setHtml(label->text());
    QCOMPARE(document.toPlainText().simplified(), shown.simplified());
}

void ApplicationThemeTest::contextMenusAreDark_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("settings window's field") << "settings";
    QTest::newRow("setup dialog's field") << "setup";
    QTest::newRow("describe dialog's text box") << "describe";
}

// The menu that a right click on a text field opens, which no window's own rules name.
void ApplicationThemeTest::contextMenusAreDark()
{
    QFETCH(QString, window);
    const std::unique_ptr<QWidget> owner = makeWindow(window);
    owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
    // The first line edit found is used. For the describe dialog, the text edit's viewport is used
    // instead, since that is where the text edit takes its context menu event.
    QWidget* field = owner->findChild<QLineEdit*>();
    if (window == "describe") {
        auto* box = owner->findChild<QTextEdit*>();
        QVERIFY(box);
        field = box->viewport();
    }
    QVERIFY(field);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            field->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(field, &event);
    // The menu appears as the active popup once the event is handled, so the test polls for it.
    QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
    QWidget* menu = QApplication::activePopupWidget();
    QVERIFY(QTest::qWaitForWindowExposed(menu));

    const auto [background, textContrast] = lookOf(menu);
    QCOMPARE(background, role(palette::panel));
    QVERIFY2(textContrast >= 4.5, qPrintable(QString::number(textContrast)));
    // The menu is closed so it does not stay open into the next row.
    menu->close();
}

void ApplicationThemeTest::focusRingsKeepOffLabels_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::newRow("narrow button") << "setup"
                                   << "Get Key";
    QTest::newRow("unchecked view button") << "settings"
                                           << "unchecked";
    QTest::newRow("checked view button") << "settings"
                                         << "checked";
    QTest::newRow("sidebar row") << "settings"
                                 << "sidebar";
}

// Focus from the keyboard shows as a ring on the control's frame, around a list's whole row: it
// changes no pixel over the label's ink, and is there to be seen.
void ApplicationThemeTest::focusRingsKeepOffLabels()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    const std::unique_ptr<QWidget> owner = makeWindow(window);
    // For the settings rows other than the sidebar, the "Images" page is shown first, since the
    // view-mode buttons are looked for there.
    if (auto* settings = qobject_cast<MainWindow*>(owner.get()); settings && control != "sidebar") {
        settings->showPage("Images");
    }
    owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
    // A widget has focus only in the active window, so the window is activated and waited on
    // before setFocus is checked.
    owner->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(owner.get()));

    QWidget* target = nullptr;
    QRect area;
    if (control == "sidebar") {
        auto* list = owner->findChild<QListWidget*>("navigationList");
        QVERIFY(list);
        // The first row is made current, and its visual rect is mapped from the viewport into the
        // window's coordinates.
        list->setCurrentRow(0);
        target = list;
        const QRect row = list->visualRect(list->currentIndex());
        area = QRect(list->viewport()->mapTo(owner.get(), row.topLeft()), row.size());
    } else {
        QPushButton* button = nullptr;
        if (control == "checked" || control == "unchecked") {
            // Among the buttons named "viewModeButton", the last one whose checked state matches
            // the row is kept.
            for (auto* viewButton : owner->findChildren<QPushButton*>("viewModeButton")) {
                if (viewButton->isChecked() == (control == "checked")) {
                    button = viewButton;
                }
            }
        } else {
            button = buttonWithText(owner.get(), control);
        }
        QVERIFY(button);
        target = button;
        area = QRect(button->mapTo(owner.get(), QPoint(0, 0)), button->size());
    }
    // The grab reaches four pixels past the control, so a ring drawn just outside its frame is
    // caught. This also puts the control at (4,4) in the picture.
    const QRect around = area.adjusted(-4, -4, 4, 4);

    // Any focus is cleared and the change repainted first, so `before` shows no ring.
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    QApplication::processEvents();
    const QImage before = grabOf(owner.get(), around);
    target->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(target->hasFocus());
    QApplication::processEvents();
    const QImage after = grabOf(owner.get(), around);
    // A four-times enlargement of `after` is kept under the row's data tag.
    keepPicture(after.scaled(after.size() * 4), "focus-" + QString(QTest::currentDataTag()));

    // The label's ink, well inside the frame, in the picture's own coordinates.
    const QRect ink =
        inkBox(before, QRect(4, 4, area.width(), area.height()).adjusted(3, 3, -3, -3));
    // For an 80x30 button, the picture is 88x38 and the ink is looked for in QRect(7,7,74,24); the
    // row fails if no ink is found there.
    QVERIFY(ink.isValid());
    const QList<QPoint> ring = changedPixels(before, after);
    // The ring must change at least half the control's perimeter in pixels, for example 110 for an
    // 80x30 button.
    QVERIFY2(ring.size() >= area.width() + area.height(), qPrintable(QString::number(ring.size())));
    QStringList over;
    for (const QPoint& point : ring) {
        if (ink.contains(point)) {
            over << QStringLiteral("%1,%2").arg(point.x()).arg(point.y());
        }
    }
    // On failure, the message shows the ink box and up to ten of the points that fall on it.
    QVERIFY2(over.isEmpty(), qPrintable(QString("over the label's ink %1,%2 %3x%4: %5")
                                            .arg(ink.x())
                                            .arg(ink.y())
                                            .arg(ink.width())
                                            .arg(ink.height())
                                            .arg(over.mid(0, 10).join(' '))));
    // The ring stands out from what it is drawn on (3:1 for a mark that is not text).
    double strongest = 1.0;
    // The ring is measured against the most common colour just around the ink before focus, and
    // must reach 3:1 against it.
    const QRgb fill = mostCommon(before.copy(ink.adjusted(-2, -2, 2, 2)));
    for (const QPoint& point : ring) {
        strongest = std::max(strongest, contrast(after.pixel(point), fill));
    }
    QVERIFY2(strongest >= 3.0, qPrintable(QString::number(strongest)));
}

// A click takes the ring away, the keyboard brings it back.
void ApplicationThemeTest::focusRingFollowsTheKeyboard()
{
    const std::unique_ptr<QWidget> owner = makeWindow("setup");
    owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
    owner->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(owner.get()));
    QPushButton* button = buttonWithText(owner.get(), "Get Key");
    QVERIFY(button);
    // The ring is a child widget named "focusRing", and counts only while it is visible.
    const auto ringShown = [button] {
        auto* ring = button->findChild<QWidget*>("focusRing");
        return ring != nullptr && ring->isVisible();
    };
    button->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(ringShown());
    // A press alone must hide it, checked at once; after release, a Shift key press must bring it
    // back, polled.
    QTest::mousePress(button, Qt::LeftButton);
    QVERIFY(!ringShown());
    QTest::mouseRelease(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Shift);
    QTRY_VERIFY(ringShown());
}

void ApplicationThemeTest::placeholdersAreReadable_data()
{
    QTest::addColumn<QString>("window");
    QTest::newRow("settings window") << "settings";
    QTest::newRow("setup dialog") << "setup";
}

// The hint of every empty field with one, as painted: 4.5:1 on the field.
void ApplicationThemeTest::placeholdersAreReadable()
{
    QFETCH(QString, window);
    const std::unique_ptr<QWidget> owner = makeWindow(window);
    // The settings window shows its "Images" page, so the fields on that page are measured.
    if (auto* settings = qobject_cast<MainWindow*>(owner.get())) {
        settings->showPage("Images");
    }
    owner->show();
    QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
    int measured = 0;
    for (auto* field : owner->findChildren<QLineEdit*>()) {
        // Only visible, empty, unfocused fields with a hint are measured.
        if (!field->isVisible() || field->placeholderText().isEmpty() || !field->text().isEmpty() ||
            field->hasFocus()) {
            continue;
        }
        const QImage image = field->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The field's most common colour is taken as its fill. The scan then stays four pixels
        // inside the frame, so the border cannot count as the hint.
        const QRgb background = mostCommon(image);
        double strongest = 1.0;
        // Inside the frame: the hint's own pixels.
        for (int y = 4; y < image.height() - 4; ++y) {
            for (int x = 4; x < image.width() - 4; ++x) {
                strongest = std::max(strongest, contrast(image.pixel(x, y), background));
            }
        }
        keepPicture(image.scaled(image.size() * 2), "placeholder-" +
                                                        QString(QTest::currentDataTag()) + "-" +
                                                        QString::number(measured));
        QVERIFY2(strongest >= 4.5,
                 qPrintable(QString("%1: %2:1").arg(field->placeholderText()).arg(strongest)));
        ++measured;
    }
    // At least one field must have been measured, so a window where none qualifies fails instead
    // of passing with nothing checked.
    QVERIFY(measured > 0);
}

// QTEST_MAIN supplies main, creating the application object the widgets need and running the
// slots.
QTEST_MAIN(ApplicationThemeTest)
#include "ApplicationThemeTest.moc"
