// Every window and dialog on a 1920x1080 screen scaled to 150 % and 200 % (1280x720 and 960x540
// logical pixels, QT_SCALE_FACTOR set per test process): it opens inside the screen's available
// area, its minimum size fits there, and every button outside a scrolling area can be reached.
#include "gui/adapters/AdapterTypeDialog.h"
#include "gui/adapters/GithubAdapterDialog.h"
#include "gui/adapters/JiraAdapterDialog.h"
#include "gui/adapters/TrelloAdapterDialog.h"
#include "gui/ConfirmDialog.h"
#include "gui/FramelessDialog.h"
#include "gui/ImagePreviewDialog.h"
#include "gui/InputDialog.h"
#include "gui/MainWindow.h"
#include "gui/ProfileSelectorDialog.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QtTest>

#include <memory>

using namespace quorvex::gui;

namespace {

std::unique_ptr<QWidget> makeWindow(const QString& kind, QWidget* owner)
{
    if (kind == "settings") {
        return std::make_unique<MainWindow>();
    }
    if (kind == "describe") {
        auto dialog = std::make_unique<InputDialog>(nullptr, true);
        QImage image(1600, 900, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        dialog->setImage(QPixmap::fromImage(image));
        return dialog;
    }
    if (kind == "selector") {
        return std::make_unique<ProfileSelectorDialog>();
    }
    if (kind == "preview") {
        QImage image(3840, 2160, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        quorvex::ScreenshotRecord record;
        record.filename = "shot.png";
        record.isUploaded = true;
        record.uploadInfo = quorvex::UploadInfo{};
        record.uploadInfo->remoteUrl = "https://example.test/issues/1";
        return std::make_unique<ImagePreviewDialog>(QPixmap::fromImage(image), record, owner);
    }
    if (kind == "confirm") {
        auto dialog = std::make_unique<ConfirmDialog>(owner);
        dialog->setMessage(QString("A long question. ").repeated(20));
        return dialog;
    }
    if (kind == "chooser") {
        return std::make_unique<AdapterTypeDialog>(owner);
    }
    if (kind == "github") {
        return std::make_unique<GithubAdapterDialog>(owner);
    }
    if (kind == "jira") {
        return std::make_unique<JiraAdapterDialog>(owner);
    }
    return std::make_unique<TrelloAdapterDialog>(owner);
}

bool insideScrollArea(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget()) {
        if (qobject_cast<const QScrollArea*>(up)) {
            return true;
        }
    }
    return false;
}

} // namespace

class WindowFitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void opensInsideTheScreen_data();
    void opensInsideTheScreen();
    void iconsAreDrawnForTheScreensPixels();
};

void WindowFitTest::initTestCase()
{
    const QSize logical = QGuiApplication::primaryScreen()->availableGeometry().size();
    QVERIFY2(logical == QSize(1280, 720) || logical == QSize(960, 540),
             qPrintable(QString("screen %1x%2").arg(logical.width()).arg(logical.height())));
}

void WindowFitTest::opensInsideTheScreen_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"settings", "describe", "selector", "preview", "confirm", "chooser",
                             "github", "jira", "trello"}) {
        QTest::newRow(kind) << kind;
    }
}

void WindowFitTest::opensInsideTheScreen()
{
    QFETCH(QString, kind);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();

    // The window a dialog belongs to, at the bottom right: centring over it must not push the
    // dialog out of the screen.
    QWidget owner;
    owner.setGeometry(available.right() - 300, available.bottom() - 200, 300, 200);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    const std::unique_ptr<QWidget> window = makeWindow(kind, &owner);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    const QRect frame = window->frameGeometry();
    QVERIFY2(available.contains(frame), qPrintable(QString("%1,%2 %3x%4 outside %5x%6")
                                                       .arg(frame.x())
                                                       .arg(frame.y())
                                                       .arg(frame.width())
                                                       .arg(frame.height())
                                                       .arg(available.width())
                                                       .arg(available.height())));
    QVERIFY(window->minimumSize().width() <= available.width());
    QVERIFY(window->minimumSize().height() <= available.height());

    int reachable = 0;
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (!button->isVisibleTo(window.get()) || insideScrollArea(button, window.get())) {
            continue;
        }
        const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
        QVERIFY2(available.contains(onScreen), qPrintable(button->text()));
        ++reachable;
    }
    // The selector is a list without buttons, answered by keys and clicks on its rows.
    if (kind != "settings" && kind != "preview" && kind != "selector") {
        QVERIFY2(reachable >= 1, "the footer's buttons");
    }
}

void WindowFitTest::iconsAreDrawnForTheScreensPixels()
{
    // Qt looks for the drawing at twice the size on any scaled screen and uses it at 200 %.
    const qreal ratio = 2.0;
    // The check mark and chevron the style sheets name, and the message boxes' icons.
    for (const char* name : {"check", "check-light", "chevron", "message-warning"}) {
        const QString file = QString(":/icons/%1.png").arg(name);
        const QSize logical = QImage(file).size();
        QVERIFY2(!logical.isEmpty(), name);
        // At least as many pixels as the screen shows it with: else it is stretched and blurred.
        const QSize needed = (QSizeF(logical) * ratio).toSize();
        const QPixmap drawn = QIcon(file).pixmap(logical, ratio);
        QVERIFY2(drawn.width() >= needed.width() && drawn.height() >= needed.height(),
                 qPrintable(
                     QString("%1: %2 px for %3").arg(name).arg(drawn.width()).arg(needed.width())));
    }
}

QTEST_MAIN(WindowFitTest)
#include "WindowFitTest.moc"
