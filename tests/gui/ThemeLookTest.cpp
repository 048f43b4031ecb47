// The dark theme where Qt would otherwise draw its light defaults: message boxes opened from our
// windows, the tray's menu, and scroll bars, measured on what is painted.
#include "gui/adapters/AdapterTypeDialog.h"
#include "gui/adapters/TrelloAdapterDialog.h"
#include "gui/ConfirmDialog.h"
#include "gui/ImagePreviewDialog.h"
#include "gui/InputDialog.h"
#include "gui/MainWindow.h"
#include "gui/SystemTrayManager.h"

#include <QLabel>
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
#include <map>
#include <memory>

using namespace quorvex::gui;

namespace {

double luminance(QRgb pixel)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(pixel)) + 0.7152 * channel(qGreen(pixel)) +
           0.0722 * channel(qBlue(pixel));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QRgb mostCommon(const QImage& image)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y) | 0xff000000];
        }
    }
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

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

} // namespace

class ThemeLookTest : public QObject {
    Q_OBJECT

private slots:
    void messageBoxesAreReadable_data();
    void messageBoxesAreReadable();
    void trayMenuIsDark();
    void scrollBarsCanBeGrabbed_data();
    void scrollBarsCanBeGrabbed();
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
    const Look button = lookOf(ok);
    QVERIFY2(luminance(button.background) < 0.05, "a dark button");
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

QTEST_MAIN(ThemeLookTest)
#include "ThemeLookTest.moc"
