// The dark theme where Qt would otherwise draw its light defaults: message boxes opened from our
// windows, the tray's menu, and scroll bars, measured on what is painted.
#include "gui/adapters/AdapterTypeDialog.h"
#include "gui/adapters/TrelloAdapterDialog.h"
#include "gui/ConfirmDialog.h"
#include "gui/ImagePreviewDialog.h"
#include "gui/InputDialog.h"
#include "gui/MainWindow.h"
#include "gui/Palette.h"
#include "gui/SystemTrayManager.h"

#include "Contrast.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextEdit>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace quorvex::gui;

namespace {

using quorvex::test::contrast;
using quorvex::test::luminance;
using quorvex::test::mostCommon;

struct Look {
    QRgb background;
    double textContrast; // of the pixel that stands out most from the background
};

// The text of a widget against what lies behind it, from its grab.
Look lookOf(QWidget* widget)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Look look{mostCommon(image), 1.0};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            look.textContrast =
                std::max(look.textContrast, contrast(image.pixel(x, y), look.background));
        }
    }
    return look;
}

std::unique_ptr<QWidget> makeOwner(const QString& kind)
{
    if (kind == "settings") {
        return std::make_unique<MainWindow>();
    }
    if (kind == "setup") {
        return std::make_unique<TrelloAdapterDialog>();
    }
    if (kind == "chooser") {
        return std::make_unique<AdapterTypeDialog>();
    }
    if (kind == "confirm") {
        return std::make_unique<ConfirmDialog>();
    }
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::gray);
    quorvex::ScreenshotRecord record;
    record.filename = "shot.png";
    auto preview = std::make_unique<ImagePreviewDialog>(QPixmap::fromImage(image), record);
    preview->setAttribute(Qt::WA_DeleteOnClose, false);
    return preview;
}

// The slider's rectangle as the widget's style lays it out for this range.
QRect handleOf(QScrollBar* bar)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.subControls = QStyle::SC_All;
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    if (bar->orientation() == Qt::Horizontal) {
        option.state |= QStyle::State_Horizontal;
    }
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        bar);
}

// A control by its object name ("#name") or, for a button, by its text.
QWidget* controlIn(QWidget* window, const QString& control)
{
    if (control.startsWith('#')) {
        return window->findChild<QWidget*>(control.mid(1));
    }
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->text() == control) {
            return button;
        }
    }
    return nullptr;
}

} // namespace

class ThemeLookTest : public QObject {
    Q_OBJECT

private slots:
    void messageBoxesAreReadable_data();
    void messageBoxesAreReadable();
    void trayMenuIsDark();
    void scrollBarsCanBeGrabbed_data();
    void scrollBarsCanBeGrabbed();
    void focusShows_data();
    void focusShows();
    void tabOrderFollowsLayout_data();
    void tabOrderFollowsLayout();
};

void ThemeLookTest::messageBoxesAreReadable_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<int>("icon");
    QTest::newRow("settings window, warning") << "settings" << int(QMessageBox::Warning);
    QTest::newRow("settings window, information") << "settings" << int(QMessageBox::Information);
    QTest::newRow("setup dialog") << "setup" << int(QMessageBox::Warning);
    QTest::newRow("chooser") << "chooser" << int(QMessageBox::Warning);
    QTest::newRow("frameless dialog") << "confirm" << int(QMessageBox::Critical);
    QTest::newRow("preview") << "preview" << int(QMessageBox::Question);
}

void ThemeLookTest::messageBoxesAreReadable()
{
    QFETCH(QString, owner);
    QFETCH(int, icon);
    const std::unique_ptr<QWidget> window = makeOwner(owner);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // As the windows open them: a box with the window as its parent.
    QMessageBox box(QMessageBox::Icon(icon), "Shortcut Conflict",
                    "This shortcut is already used by another action.", QMessageBox::Ok,
                    window.get());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    auto* text = box.findChild<QLabel*>("qt_msgbox_label");
    QVERIFY(text);
    const Look label = lookOf(text);
    QVERIFY2(luminance(label.background) < 0.05, "a dark background");
    QVERIFY2(label.textContrast >= 4.5, qPrintable(QString::number(label.textContrast)));

    QAbstractButton* ok = box.button(QMessageBox::Ok);
    QVERIFY(ok);
    // In the colours of a confirmation's own button.
    const Look button = lookOf(ok);
    QCOMPARE(QColor(button.background), QColor(QLatin1String(palette::accent)));
    QVERIFY2(button.textContrast >= 4.5, qPrintable(QString::number(button.textContrast)));
    // Text alone: the style's icons for standard buttons are not ours.
    for (const QAbstractButton* each : box.buttons()) {
        QVERIFY2(each->icon().isNull(), qPrintable(each->text()));
    }

    // Our own drawing of the icon, not the style's: it is in the palette's colours, so the box's
    // background is among its pixels' neighbours rather than a white or grey edge.
    auto* iconLabel = box.findChild<QLabel*>("qt_msgboxex_icon_label");
    QVERIFY(iconLabel);
    QVERIFY(!iconLabel->pixmap().isNull());
}

void ThemeLookTest::trayMenuIsDark()
{
    SystemTrayManager tray;
    TrayMenuAction capture;
    capture.id = "capture";
    capture.text = "Capture Region";
    TrayMenuAction exit;
    exit.id = "exit";
    exit.text = "Exit";
    tray.setMenuActions({capture, exit});
    QMenu* menu = tray.trayMenu();
    QVERIFY(menu);
    menu->popup(QPoint(50, 50));
    QVERIFY(QTest::qWaitForWindowExposed(menu));

    const Look look = lookOf(menu);
    QVERIFY2(luminance(look.background) < 0.05, "a dark menu");
    QVERIFY2(look.textContrast >= 4.5, qPrintable(QString::number(look.textContrast)));
}

void ThemeLookTest::scrollBarsCanBeGrabbed_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("settings window") << "settings";
    QTest::newRow("setup dialog") << "setup";
    QTest::newRow("describe dialog's text box") << "describe";
    QTest::newRow("preview") << "preview";
}

void ThemeLookTest::scrollBarsCanBeGrabbed()
{
    QFETCH(QString, where);
    std::unique_ptr<QWidget> window;
    QWidget* host = nullptr;
    if (where == "describe") {
        auto dialog = std::make_unique<InputDialog>(nullptr, true);
        host = dialog->findChild<QTextEdit*>();
        window = std::move(dialog);
    } else {
        window = makeOwner(where);
        auto* area = window->findChild<QScrollArea*>();
        host = area ? area->viewport() : nullptr;
    }
    QVERIFY(host);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // A bar where the real one sits, so it takes the same style sheets, over a list as long as
    // 300 screenshots' tiles of which a few fit the page.
    auto* bar = new QScrollBar(Qt::Vertical, host);
    bar->setRange(0, 300 * 180);
    bar->setPageStep(400);
    bar->setValue(bar->maximum() / 2);
    bar->setGeometry(0, 0, bar->sizeHint().width(), 400);
    bar->show();

    const QRect handle = handleOf(bar);
    QVERIFY2(handle.width() >= 6, qPrintable(QString("handle %1 wide").arg(handle.width())));
    QVERIFY2(handle.height() >= 40, qPrintable(QString("handle %1 long").arg(handle.height())));

    // The track is the theme's, not the light default.
    const QImage image = bar->grab().toImage();
    const QRgb track = image.pixel(image.width() / 2, 2);
    QVERIFY2(luminance(track) < 0.05, qPrintable(QString::number(track, 16)));
}

void ThemeLookTest::focusShows_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    // Neutral buttons, the accent-filled one, the side bar's danger button, a check box and the
    // side bar's list; in a setup dialog its side buttons and the footer's.
    QTest::newRow("settings: Browse") << "settings"
                                      << "Browse";
    QTest::newRow("settings: Open Folder") << "settings"
                                           << "Open Folder";
    QTest::newRow("settings: Test Screenshot Capture") << "settings"
                                                       << "Test Screenshot Capture";
    QTest::newRow("settings: Quit Application") << "settings"
                                                << "Quit Application";
    QTest::newRow("settings: check box") << "settings"
                                         << "#showNotificationsCheck";
    QTest::newRow("settings: side bar") << "settings"
                                        << "#navigationList";
    QTest::newRow("setup: Test Connection") << "setup"
                                            << "Test Connection";
    QTest::newRow("setup: Get Key") << "setup"
                                    << "Get Key";
    QTest::newRow("setup: Cancel") << "setup"
                                   << "Cancel";
    QTest::newRow("setup: Save") << "setup"
                                 << "#primaryButton";
    QTest::newRow("chooser: Cancel") << "chooser"
                                     << "Cancel";
    QTest::newRow("chooser: list") << "chooser"
                                   << "#providerList";
    QTest::newRow("confirm dialog: Cancel") << "confirm"
                                            << "Cancel";
    QTest::newRow("confirm dialog: Confirm") << "confirm"
                                             << "Confirm";
}

// Taking the focus changes the control's pixels, with a mark that stands out from what it covers.
void ThemeLookTest::focusShows()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    const std::unique_ptr<QWidget> owner = makeOwner(window);
    owner->show();
    owner->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(owner.get()));
    QWidget* target = controlIn(owner.get(), control);
    QVERIFY2(target, qPrintable(control));
    QVERIFY2(target->isVisible() && (target->focusPolicy() & Qt::TabFocus), qPrintable(control));

    // Something else holds the focus first: a field where there is one, else the window.
    QWidget* elsewhere = owner->findChild<QLineEdit*>();
    if (elsewhere == nullptr || !elsewhere->isVisible()) {
        elsewhere = owner.get();
        elsewhere->setFocusPolicy(Qt::StrongFocus);
    }
    elsewhere->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!target->hasFocus());
    // From the window, so that what lies behind the control is what the user sees there.
    const QRect area(target->mapTo(owner.get(), QPoint(0, 0)), target->size());
    const QImage before = owner->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    target->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(target->hasFocus());
    const QImage after = owner->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(after.size(), before.size());

    // The pixels the mark changed, and of those the ones at 3:1 or more against what they cover
    // (the rest are the mark's softened edges).
    int changed = 0;
    int marked = 0;
    for (int y = 0; y < after.height(); ++y) {
        for (int x = 0; x < after.width(); ++x) {
            if (after.pixel(x, y) != before.pixel(x, y)) {
                ++changed;
                marked += contrast(after.pixel(x, y), before.pixel(x, y)) >= 3.0 ? 1 : 0;
            }
        }
    }
    // A ring, not a stray pixel: at least a line's worth along the control's shorter side.
    const int least = std::min(after.width(), after.height());
    QVERIFY2(marked >= least,
             qPrintable(QString("%1 pixels changed, %2 of them at 3:1").arg(changed).arg(marked)));
}

void ThemeLookTest::tabOrderFollowsLayout_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("first");
    QTest::newRow("settings window's General page") << "settings"
                                                    << "#saveLocationEdit";
    QTest::newRow("setup dialog") << "setup"
                                  << "";
}

// Tab goes through the controls as they are read, row by row and left to right within a row,
// and stops only on controls (no stop on the scrolling area around them).
void ThemeLookTest::tabOrderFollowsLayout()
{
    QFETCH(QString, window);
    QFETCH(QString, first);
    const std::unique_ptr<QWidget> owner = makeOwner(window);
    owner->show();
    owner->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(owner.get()));
    QWidget* start =
        first.isEmpty() ? owner->findChild<QLineEdit*>() : controlIn(owner.get(), first);
    QVERIFY(start);
    start->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(start->hasFocus());

    QList<QWidget*> chain{start};
    for (int step = 0; step < 60; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        QVERIFY(now);
        if (now == start) {
            break;
        }
        chain << now;
    }
    QCOMPARE(QApplication::focusWidget(), start);

    // The settings window's side bar is a column of its own, left of the page.
    QWidget* sideBar = owner->findChild<QWidget*>("navContainer");
    const auto inSideBar = [sideBar](QWidget* widget) {
        return sideBar != nullptr && sideBar->isAncestorOf(widget);
    };
    QStringList names;
    for (QWidget* widget : chain) {
        names << QString::fromLatin1(widget->metaObject()->className()) + "/" +
                     widget->objectName();
        QVERIFY2(!qobject_cast<QScrollArea*>(widget), qPrintable(names.join(", ")));
    }
    for (int i = 1; i < chain.size(); ++i) {
        QWidget* from = chain[i - 1];
        QWidget* to = chain[i];
        if (inSideBar(from) || inSideBar(to)) {
            continue;
        }
        const QRect a(from->mapTo(owner.get(), QPoint(0, 0)), from->size());
        const QRect b(to->mapTo(owner.get(), QPoint(0, 0)), to->size());
        const bool sameRow =
            std::abs(a.center().y() - b.center().y()) < std::min(a.height(), b.height()) / 2;
        const bool next = sameRow ? b.left() >= a.right() : b.center().y() > a.center().y();
        QVERIFY2(
            next,
            qPrintable(QString("%1 after %2 in %3").arg(names[i], names[i - 1], names.join(", "))));
    }
}

QTEST_MAIN(ThemeLookTest)
#include "ThemeLookTest.moc"
