/*
 * Exercises NotificationManager and ToastNotification together: the manager keeps at most three
 * toasts on screen, queues the rest in arrival order and stacks the shown ones at the lower right
 * of the primary screen. Each toast fades in and out through a QGraphicsOpacityEffect driven by a
 * QPropertyAnimation, emits closed once and then deletes itself. The helpers read the manager's
 * list of visible toasts and, separately, the application's top-level windows, so its bookkeeping
 * and what is on screen are checked against each other. Toasts get a zero duration unless the test
 * is about timing, so only clicks close them.
 */
#include "gui/NotificationManager.h"
#include "gui/ToastNotification.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace quorvex;
using namespace quorvex::gui;

namespace {

// Titles in the manager's order, oldest first, read from each toast's label named
// notificationTitle.
QStringList titlesOf(const NotificationManager& manager)
{
    QStringList titles;
    for (const ToastNotification* toast : manager.visibleNotifications()) {
        titles << toast->findChild<QLabel*>("notificationTitle")->text();
    }
    return titles;
}

// What the user sees, independent of the manager's own bookkeeping.
int toastsOnScreen()
{
    int count = 0;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows) {
        if (qobject_cast<const ToastNotification*>(window) && window->isVisible()) {
            ++count;
        }
    }
    return count;
}

qreal opacityOf(const ToastNotification* toast)
{
    if (!toast) {
        // -1 stands for a deleted toast, which a QPointer hands in as null, so comparisons against
        // 1.0 fail instead of touching a gone widget.
        return -1;
    }
    // The opacity is read from the toast's graphics effect, the value the fade animations change.
    return qobject_cast<QGraphicsOpacityEffect*>(toast->graphicsEffect())->opacity();
}

// Newest lowest, 20 px from the right and bottom of the available area, 10 px between toasts.
void verifyStack(const NotificationManager& manager)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    int y = available.bottom() - 20;
    const auto& toasts = manager.visibleNotifications();
    // Walks from the newest toast upward. With the area's bottom at 1039 and toasts 80 and 100 px
    // tall, the newest sits at y = 1019 - 100 = 919 and the one above it at 909 - 80 = 829; x is
    // always right - 370.
    for (auto it = toasts.rbegin(); it != toasts.rend(); ++it) {
        const ToastNotification* toast = *it;
        QCOMPARE(toast->width(), 350);
        y -= toast->height();
        QCOMPARE(toast->pos(), QPoint(available.right() - 350 - 20, y));
        y -= 10;
    }
}

} // namespace

class NotificationManagerTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void showsThreeAndQueuesTheRestInOrder();
    void durationDrivesTheClose_data();
    void durationDrivesTheClose();
    void noDurationKeepsTheToast_data();
    void noDurationKeepsTheToast();
    void clickDuringFadeInFadesFromCurrentOpacity();
    void textsArePlain_data();
    void textsArePlain();
    void longTextStaysInsideTheToast_data();
    void longTextStaysInsideTheToast();
    void coloursFollowType_data();
    void coloursFollowType();
    void destroyingTheManagerRemovesItsToasts();
};

void NotificationManagerTest::cleanup()
{
    // Runs after each test function and deletes any toast windows still open, so toastsOnScreen
    // starts from zero in the next test.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        if (qobject_cast<ToastNotification*>(window)) {
            delete window;
        }
    }
}

void NotificationManagerTest::showsThreeAndQueuesTheRestInOrder()
{
    NotificationManager manager;
    // A zero duration keeps each toast until it is clicked, so the queue only moves on clicks.
    manager.showNotification("one", "The first message", NotificationType::Info, 0);
    manager.showNotification("two", "", NotificationType::Success, 0);
    manager.showNotification("three",
                             "A longer message that has to wrap over more than one line of the "
                             "toast, so this toast is taller than the others",
                             NotificationType::Warning, 0);
    manager.showNotification("four", "waits", NotificationType::Error, 0);
    manager.showNotification("five", "waits longer", NotificationType::Info, 0);

    QCOMPARE(titlesOf(manager), (QStringList{"one", "two", "three"}));
    QCOMPARE(manager.pendingCount(), std::size_t(2));
    QCOMPARE(toastsOnScreen(), 3);
    verifyStack(manager);
    const auto& toasts = manager.visibleNotifications();
    // The wrapped third toast is taller, which makes verifyStack check that the stack uses each
    // toast's own height.
    QVERIFY(toasts[2]->height() > toasts[1]->height());

    // Closing the middle one lets the oldest waiting toast in at the bottom.
    QTest::mouseClick(toasts[1], Qt::LeftButton);
    // QTRY because a clicked toast leaves only after its fade-out; the waiting toast joins as the
    // newest, at the bottom.
    QTRY_COMPARE(titlesOf(manager), (QStringList{"one", "three", "four"}));
    QCOMPARE(manager.pendingCount(), std::size_t(1));
    QCOMPARE(toastsOnScreen(), 3);
    verifyStack(manager);

    QTest::mouseClick(manager.visibleNotifications()[0], Qt::LeftButton);
    // Closing the oldest lets the last waiting toast in and empties the queue.
    QTRY_COMPARE(titlesOf(manager), (QStringList{"three", "four", "five"}));
    QCOMPARE(manager.pendingCount(), std::size_t(0));
    verifyStack(manager);

    QTest::mouseClick(manager.visibleNotifications()[2], Qt::LeftButton);
    // With nothing queued, closing the newest just shrinks the stack to two, still laid out from
    // the bottom.
    QTRY_COMPARE(titlesOf(manager), (QStringList{"three", "four"}));
    QTRY_COMPARE(toastsOnScreen(), 2);
    verifyStack(manager);
}

namespace {

// A toast for `durationMs`, shown and still fading in; null when it is not.
ToastNotification* showFadingIn(NotificationManager& manager, int durationMs)
{
    manager.showNotification("Issue Created", "octo/app#12", NotificationType::Success, durationMs);
    // The manager is new, so the front, oldest visible toast is the one just shown.
    ToastNotification* toast = manager.visibleNotifications().front();
    // Null also when already at full opacity, so a test that gets a toast knows its fade-in
    // started below 1.
    return toast->isVisible() && opacityOf(toast) < 1.0 ? toast : nullptr;
}

} // namespace

void NotificationManagerTest::durationDrivesTheClose_data()
{
    QTest::addColumn<int>("durationMs");
    QTest::addColumn<bool>("fadesOutVisibly");

    QTest::newRow("longer than the fade-in") << 600 << true;
    // The fade-out starts from the barely begun fade-in.
    QTest::newRow("shorter than the fade-in") << 1 << false;
}

void NotificationManagerTest::durationDrivesTheClose()
{
    QFETCH(int, durationMs);
    QFETCH(bool, fadesOutVisibly);

    NotificationManager manager;
    // The QPointer turns null once the toast deletes itself, which the end of the test waits for.
    QPointer<ToastNotification> toast = showFadingIn(manager, durationMs);
    QVERIFY(toast);
    // The spy is made while the toast is alive and keeps its count after the toast is gone.
    QSignalSpy closedSpy(toast.data(), &ToastNotification::closed);

    if (fadesOutVisibly) {
        // Fully shown first, then fading while still on screen, then closed.
        QTRY_COMPARE(opacityOf(toast), 1.0);
        QTRY_VERIFY(opacityOf(toast) < 0.9);
        // Mid fade-out the toast is still visible and closed has not fired: closed follows the
        // fade-out rather than starting it.
        QVERIFY(opacityOf(toast) > 0.0);
        QVERIFY(toast->isVisible());
        QCOMPARE(closedSpy.count(), 0);
    }
    QTRY_COMPARE(closedSpy.count(), 1);
    QTRY_VERIFY(toast.isNull());
    QVERIFY(manager.visibleNotifications().empty());
}

void NotificationManagerTest::noDurationKeepsTheToast_data()
{
    QTest::addColumn<int>("durationMs");
    QTest::newRow("zero") << 0;
    // Zero and negative durations are both treated as none.
    QTest::newRow("negative") << -1;
}

// Without a duration the toast stays, fully shown, until it is clicked.
void NotificationManagerTest::noDurationKeepsTheToast()
{
    QFETCH(int, durationMs);

    NotificationManager manager;
    QPointer<ToastNotification> toast = showFadingIn(manager, durationMs);
    QVERIFY(toast);
    QSignalSpy closedSpy(toast.data(), &ToastNotification::closed);
    QTRY_COMPARE(opacityOf(toast), 1.0);
    // 700 ms is longer than the 600 ms duration that does close a toast, yet this one stays at
    // full opacity.
    QTest::qWait(700);
    QVERIFY(toast);
    QCOMPARE(opacityOf(toast), 1.0);
    QCOMPARE(closedSpy.count(), 0);
    QCOMPARE(manager.visibleNotifications().size(), std::size_t(1));

    QTest::mouseClick(toast, Qt::LeftButton);
    QTRY_COMPARE(closedSpy.count(), 1);
    QTRY_VERIFY(toast.isNull());
    QVERIFY(manager.visibleNotifications().empty());
}

void NotificationManagerTest::clickDuringFadeInFadesFromCurrentOpacity()
{
    NotificationManager manager;
    manager.showNotification("Capture", "", NotificationType::Info, 0);
    QPointer<ToastNotification> toast = manager.visibleNotifications().front();
    QSignalSpy closedSpy(toast.data(), &ToastNotification::closed);
    // Waits until the fade-in is under way but not finished, so the click lands mid-fade.
    QTRY_VERIFY(opacityOf(toast) > 0.2);
    QVERIFY(opacityOf(toast) < 1.0);

    // The toast's animation object; after the click it holds the fade-out's start and end values.
    auto* animation = toast->findChild<QPropertyAnimation*>();
    QVERIFY(animation);
    const qreal atClick = opacityOf(toast);
    QTest::mouseClick(toast, Qt::LeftButton);
    // The fade-out starts at the opacity reached so far rather than at 1, so the toast does not
    // jump before fading to 0.
    QCOMPARE(animation->startValue().toReal(), atClick);
    QCOMPARE(animation->endValue().toReal(), 0.0);
    QVERIFY(opacityOf(toast) <= atClick);

    // A second click while fading out does not report the toast closed twice.
    QTest::qWait(100);
    QTest::mouseClick(toast, Qt::LeftButton);
    QTRY_VERIFY(toast.isNull());
    QCOMPARE(closedSpy.count(), 1);
}

void NotificationManagerTest::textsArePlain_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");

    QTest::newRow("markup") << "<b>x</b>"
                            << "<i>y</i> &amp; <a href=\"file:///etc\">z</a>";
    QTest::newRow("no message") << "<b>x</b>"
                                << "";
}

void NotificationManagerTest::textsArePlain()
{
    QFETCH(QString, title);
    QFETCH(QString, message);

    ToastNotification toast(title, message, NotificationType::Info);
    toast.show();
    auto* titleLabel = toast.findChild<QLabel*>("notificationTitle");
    QVERIFY(titleLabel);
    QCOMPARE(titleLabel->text(), title);
    // Shown literally: eight characters wide, not one bold "x".
    QVERIFY(titleLabel->sizeHint().width() > 4 * titleLabel->fontMetrics().horizontalAdvance("x"));

    auto* messageLabel = toast.findChild<QLabel*>("notificationMessage");
    // An empty message creates no message label at all.
    QCOMPARE(messageLabel != nullptr, !message.isEmpty());
    if (messageLabel) {
        QCOMPARE(messageLabel->text(), message);
        QCOMPARE(messageLabel->textFormat(), Qt::PlainText);
        QVERIFY(messageLabel->wordWrap());
        QVERIFY(!messageLabel->hasSelectedText());
        // Rendered as rich text the message would read "y & z"; kept literal it is wider than
        // that.
        QVERIFY(messageLabel->sizeHint().width() >
                messageLabel->fontMetrics().horizontalAdvance("y & z"));
    }
}

void NotificationManagerTest::longTextStaysInsideTheToast_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("long word") << "Upload Failed"
                               << "Could not reach https://example.atlassian.net/rest/api/3/issue/"
                                  "PROJ-1234567/attachments?expand=everythingthereis";
    QTest::newRow("long CJK run") << "Upload Failed"
                                  << QStringLiteral("アップロードできませんでした。サーバーに接続"
                                                    "できませんでしたのでもう一度お試しください");
    QTest::newRow("long title") << "Failed to upload the screenshot to the tracker of profile "
                                   "My Very Long Jira Profile Name"
                                << "short";
}

// Nothing of a toast's text runs past its right edge: long words wrap, a long title is elided
// and said whole to a screen reader.
void NotificationManagerTest::longTextStaysInsideTheToast()
{
    QFETCH(QString, title);
    QFETCH(QString, message);

    ToastNotification toast(title, message, NotificationType::Error);
    toast.show();
    QVERIFY(QTest::qWaitForWindowExposed(&toast));
    QCOMPARE(toast.width(), 350);
    for (auto* label : toast.findChildren<QLabel*>()) {
        const QRect inToast(label->mapTo(&toast, QPoint(0, 0)), label->size());
        // Each label must end at least 8 px before the toast's 350 px right edge and above its
        // bottom.
        QVERIFY2(inToast.right() < toast.width() - 8,
                 qPrintable(label->objectName() + ": " + label->text()));
        QVERIFY(inToast.bottom() < toast.height());
    }
    auto* titleLabel = toast.findChild<QLabel*>("notificationTitle");
    // The shown title fits its label, so a long title is cut short rather than running past it.
    QVERIFY(titleLabel->fontMetrics().horizontalAdvance(titleLabel->text()) <=
            titleLabel->contentsRect().width());
    QCOMPARE(titleLabel->accessibleName(), title);
    auto* messageLabel = toast.findChild<QLabel*>("notificationMessage");
    QCOMPARE(messageLabel->accessibleName(), message);
    // Only invisible break chances were added: the words read as they came.
    QCOMPARE(messageLabel->text().remove(QChar(0x200b)), message);
}

void NotificationManagerTest::coloursFollowType_data()
{
    // The type is an int so the last row can pass a value outside NotificationType; such a value
    // gets the info colours.
    QTest::addColumn<int>("type");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("accent");

    QTest::newRow("info") << 0 << QColor("#1e2d3d") << QColor("#89b4fa");
    QTest::newRow("success") << 1 << QColor("#1e3a2f") << QColor("#a6e3a1");
    QTest::newRow("warning") << 2 << QColor("#3d3224") << QColor("#f9e2af");
    QTest::newRow("error") << 3 << QColor("#3d2424") << QColor("#f38ba8");
    QTest::newRow("outside the enumeration") << 7 << QColor("#1e2d3d") << QColor("#89b4fa");
}

void NotificationManagerTest::coloursFollowType()
{
    QFETCH(int, type);
    QFETCH(QColor, background);
    QFETCH(QColor, accent);

    ToastNotification toast("Title", "Message", static_cast<NotificationType>(type));
    toast.show();
    QVERIFY(QTest::qWaitForWindowExposed(&toast));

    const QImage image = toast.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int middle = image.height() / 2;
    // Samples the middle row: 6 px from the right shows the background, while x = 1 and width - 2
    // show the accent at both edges.
    QCOMPARE(image.pixelColor(image.width() - 6, middle), background);
    QCOMPARE(image.pixelColor(1, middle), accent);
    QCOMPARE(image.pixelColor(image.width() - 2, middle), accent);
    // The top-left pixel is fully transparent, so the toast does not paint its whole rectangle.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);

    const auto* title = toast.findChild<QLabel*>("notificationTitle");
    const auto* message = toast.findChild<QLabel*>("notificationMessage");
    QCOMPARE(title->palette().color(QPalette::WindowText), accent);
    // The message colour is the same for every type; only the title follows the accent.
    QCOMPARE(message->palette().color(QPalette::WindowText), QColor("#cdd6f4"));
    QVERIFY(title->font().bold());
}

void NotificationManagerTest::destroyingTheManagerRemovesItsToasts()
{
    auto manager = std::make_unique<NotificationManager>();
    for (int i = 0; i < 4; ++i) {
        // Four toasts: three shown and one queued.
        manager->showNotification(QString::number(i), "", NotificationType::Info, 0);
    }
    QList<QPointer<ToastNotification>> toasts;
    for (ToastNotification* toast : manager->visibleNotifications()) {
        toasts << toast;
    }
    // Destroying the manager must delete its toasts; QTRY allows for deletion that happens later
    // in the event loop.
    manager.reset();
    QTRY_VERIFY(std::all_of(toasts.begin(), toasts.end(),
                            [](const QPointer<ToastNotification>& t) { return t.isNull(); }));
    // After a short wait no toast window is on screen, so the queued toast was not shown later
    // either.
    QTest::qWait(50);
    QCOMPARE(toastsOnScreen(), 0);
}

QTEST_MAIN(NotificationManagerTest)
#include "NotificationManagerTest.moc"
