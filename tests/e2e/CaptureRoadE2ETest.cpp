// The whole capture road of the real quorvex on the test's private Xvfb, with trayer as the tray
// host and a profile pointed at the fake tracker: xdotool presses the capture hotkey, drags a
// rectangle over windows of known colours, types a description and presses Return; the tracker
// must receive the issue with the system information and exactly the selected pixels, and the
// store must hold the record naming the profile.

#include "config/ConfigManager.h"
#include "storage/ScreenshotStore.h"

#include "FakeTracker.h"

#include <QByteArray>
#include <QColor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QSysInfo>
#include <QTest>
#include <QThread>
#include <QUrlQuery>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/prctl.h>

using namespace quorvex;
using quorvex::test::FakeDefaults;
using quorvex::test::FakeTracker;
using quorvex::test::RecordedRequest;
namespace fs = std::filesystem;

namespace {

// Generous: CI may be a loaded machine with two cores.
constexpr int StartTimeoutMs = 60000;
constexpr int StepTimeoutMs = 30000;

const QRegularExpression
    ReadyNotice(QStringLiteral(R"(^\[Debug\] Notification \(0\): Quorvex Ready: )"),
                QRegularExpression::MultilineOption);
const QRegularExpression FiledNotice(QStringLiteral(R"(^\[Debug\] Notification \(\d+\): Issue )"
                                                    R"((Created|Updated): )"),
                                     QRegularExpression::MultilineOption);

// The known picture under the drag: four areas of distinct colours meeting at Seam.
// Low on the screen: quorvex may open its 900x600 main window at the top-left corner.
const QRect Pattern(100, 640, 400, 300);
const QPoint Seam(300, 790);
const QList<QColor> Colours{QColor(0xd0, 0x20, 0x20), QColor(0x20, 0xb0, 0x30),
                            QColor(0x30, 0x40, 0xe0), QColor(0xf0, 0xe0, 0x10)};
// Across the seam, so the image must be cut from the right place and not only be the right size.
const QPoint DragFrom(220, 730);
const QPoint DragTo(410, 870);

QColor expectedAt(const QPoint& screenPoint)
{
    const int column = screenPoint.x() < Seam.x() ? 0 : 1;
    const int row = screenPoint.y() < Seam.y() ? 0 : 1;
    return Colours[row * 2 + column];
}

// Questions to the X server, and the test's own pattern windows, as a client beside the others.
class XDisplay {
public:
    XDisplay()
    {
        XSetErrorHandler(&XDisplay::ignoreError);
        display = XOpenDisplay(nullptr);
    }
    ~XDisplay()
    {
        if (display) {
            XCloseDisplay(display);
        }
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool isOpen() const { return display != nullptr; }
    Window root() const { return DefaultRootWindow(display); }

    Window trayOwner() const
    {
        const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display));
        return XGetSelectionOwner(display, XInternAtom(display, name.constData(), False));
    }

    QList<Window> windows() const
    {
        QList<Window> all{root()};
        for (qsizetype i = 0; i < all.size(); ++i) {
            Window rootReturn = 0;
            Window parentReturn = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, all[i], &rootReturn, &parentReturn, &children, &count) &&
                children) {
                for (unsigned int c = 0; c < count; ++c) {
                    all.append(children[c]);
                }
                XFree(children);
            }
        }
        return all;
    }

    std::optional<qint64> pidOf(Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
        std::optional<qint64> pid;
        if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data && format == 32 && items == 1) {
            pid = static_cast<qint64>(*reinterpret_cast<unsigned long*>(data));
        }
        if (data) {
            XFree(data);
        }
        return pid;
    }

    QList<Window> windowsOf(qint64 pid) const
    {
        QList<Window> found;
        for (const Window window : windows()) {
            if (pidOf(window) == pid) {
                found.append(window);
            }
        }
        return found;
    }

    Window parentOf(Window window) const
    {
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) {
            return 0;
        }
        if (children) {
            XFree(children);
        }
        return parent;
    }

    bool isViewable(Window window) const
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, window, &attributes) &&
               attributes.map_state == IsViewable;
    }

    QRect geometry(Window window) const
    {
        XWindowAttributes attributes{};
        int x = 0;
        int y = 0;
        Window child = 0;
        if (!XGetWindowAttributes(display, window, &attributes) ||
            !XTranslateCoordinates(display, window, root(), 0, 0, &x, &y, &child)) {
            return {};
        }
        return {x, y, attributes.width, attributes.height};
    }

    Window inputFocus() const
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }

    QRect screen() const
    {
        return {0, 0, DisplayWidth(display, DefaultScreen(display)),
                DisplayHeight(display, DefaultScreen(display))};
    }

    // An override-redirect window whose background the server itself paints in `colour`: no
    // expose handling is needed for it to stay on screen.
    Window showArea(const QRect& rect, const QColor& colour)
    {
        XColor exact{};
        exact.red = static_cast<unsigned short>(colour.red() * 257);
        exact.green = static_cast<unsigned short>(colour.green() * 257);
        exact.blue = static_cast<unsigned short>(colour.blue() * 257);
        exact.flags = DoRed | DoGreen | DoBlue;
        XAllocColor(display, DefaultColormap(display, DefaultScreen(display)), &exact);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = exact.pixel;
        const Window window = XCreateWindow(
            display, root(), rect.x(), rect.y(), static_cast<unsigned int>(rect.width()),
            static_cast<unsigned int>(rect.height()), 0, CopyFromParent, InputOutput,
            CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, window);
        XSync(display, False);
        return window;
    }

    // The colour the server shows at a point of the screen.
    QColor pixelAt(const QPoint& point) const
    {
        XImage* image = XGetImage(display, root(), point.x(), point.y(), 1, 1, AllPlanes, ZPixmap);
        if (!image) {
            return {};
        }
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return QColor(static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                      static_cast<int>(pixel & 0xff));
    }

private:
    static int ignoreError(Display*, XErrorEvent*) { return 0; }

    Display* display = nullptr;
};

QString tool(const char* name)
{
    return QStandardPaths::findExecutable(QLatin1String(name));
}

// Children die with the test process, even when it is killed: nothing is left on the display.
void startChild(QProcess& process, const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment)
{
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process.start(program, arguments);
}

void stopChild(QProcess& process)
{
    if (process.state() == QProcess::NotRunning) {
        return;
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Everything a request carries as text, decoded: its body, its query and a form body's fields.
QString textOf(const RecordedRequest& request)
{
    QString text = QString::fromUtf8(request.body);
    for (const auto& [key, value] : request.queryItems) {
        text += QLatin1Char('\n') + value;
    }
    if (request.header("Content-Type").startsWith("application/x-www-form-urlencoded")) {
        const QUrlQuery form(QString::fromUtf8(request.body));
        for (const auto& [key, value] : form.queryItems(QUrl::FullyDecoded)) {
            text += QLatin1Char('\n') + value;
        }
    }
    for (const auto& part : request.parts) {
        if (part.fileName.isEmpty()) {
            text += QLatin1Char('\n') + QString::fromUtf8(part.body);
        }
    }
    return text;
}

// The image file the tracker received: a GitHub contents PUT carries it in base64, the others as
// the multipart part "file".
QImage receivedImage(const RecordedRequest& request)
{
    if (request.parts.isEmpty()) {
        const QByteArray content = request.json().object().value("content").toString().toLatin1();
        return QImage::fromData(QByteArray::fromBase64(content));
    }
    for (const auto& part : request.parts) {
        if (part.name == QLatin1String("file")) {
            return QImage::fromData(part.body);
        }
    }
    return {};
}

std::vector<ScreenshotRecord> storedRecords()
{
    // A store of its own, opened now: it reads what quorvex wrote, never an earlier cache.
    ScreenshotStore store(ConfigManager::getScreenshotsDir());
    auto list = store.listScreenshots();
    return list ? list.value() : std::vector<ScreenshotRecord>{};
}

} // namespace

class CaptureRoadE2ETest : public QObject {
    Q_OBJECT

private:
    XDisplay x;
    FakeTracker fake;
    QProcess trayer;
    QProcess quorvex;
    QByteArray quorvexErr;
    QProcessEnvironment env;
    QList<Window> patternWindows;

    static QString trayerLog() { return QDir::temp().filePath("trayer-capture.log"); }

    void pump(int waitMs)
    {
        if (quorvex.state() != QProcess::NotRunning) {
            quorvex.waitForReadyRead(waitMs);
        } else if (waitMs > 0) {
            QThread::msleep(static_cast<unsigned long>(waitMs));
        }
        if (quorvex.isOpen()) {
            quorvexErr += quorvex.readAllStandardError();
            quorvex.readAllStandardOutput();
        }
    }

    bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!condition()) {
            if (deadline.hasExpired()) {
                return false;
            }
            pump(50);
        }
        return true;
    }

    int count(const QRegularExpression& line) const
    {
        int n = 0;
        for (auto it = line.globalMatch(QString::fromUtf8(quorvexErr)); it.hasNext(); it.next()) {
            ++n;
        }
        return n;
    }

    QStringList filedTitles() const
    {
        QStringList titles;
        for (auto it = FiledNotice.globalMatch(QString::fromUtf8(quorvexErr)); it.hasNext();) {
            titles << QStringLiteral("Issue ") + it.next().captured(1);
        }
        return titles;
    }

    QByteArray diagnostics() const
    {
        QString requests;
        for (const auto& request : fake.requests()) {
            requests += QStringLiteral("%1 %2 -> %3\n")
                            .arg(QString::fromLatin1(request.method), request.path)
                            .arg(request.status);
        }
        return "quorvex stderr:\n" + quorvexErr + "\nrequests:\n" + requests.toUtf8();
    }

    bool xdotool(const QStringList& arguments)
    {
        QProcess process;
        process.start(tool("xdotool"), arguments);
        const bool ok = process.waitForFinished(StepTimeoutMs) &&
                        process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!ok) {
            qWarning("xdotool %s failed: %s", qPrintable(arguments.join(' ')),
                     process.readAllStandardError().constData());
            process.kill();
            process.waitForFinished(5000);
        }
        return ok;
    }

    // quorvex's top-level windows on screen whose geometry passes `fits`.
    Window topLevelOf(const std::function<bool(const QRect&)>& fits) const
    {
        for (const Window window : x.windowsOf(quorvex.processId())) {
            if (x.parentOf(window) == x.root() && x.isViewable(window) &&
                fits(x.geometry(window))) {
                return window;
            }
        }
        return 0;
    }

    Window overlay() const
    {
        return topLevelOf([this](const QRect& r) { return r == x.screen(); });
    }

    // The describe dialog has a fixed width of 500 (the notices are narrower).
    Window describeDialog() const
    {
        return topLevelOf([](const QRect& r) { return r.width() == 500; });
    }

    // There is no window manager: should the dialog not take the keyboard itself, give it.
    bool focus(Window window)
    {
        const QDeadlineTimer deadline(StepTimeoutMs);
        while (x.inputFocus() != window) {
            if (deadline.hasExpired()) {
                return false;
            }
            if (!waitUntil([&] { return x.inputFocus() == window; }, 1000)) {
                xdotool({"windowfocus", QString::number(window)});
            }
        }
        return true;
    }

    void drag(const QPoint& from, const QPoint& to)
    {
        const QPoint middle = (from + to) / 2;
        QVERIFY(
            xdotool({"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())}));
        QVERIFY(xdotool({"mousedown", "1"}));
        QVERIFY(xdotool(
            {"mousemove", "--sync", QString::number(middle.x()), QString::number(middle.y())}));
        QVERIFY(xdotool({"mousemove", "--sync", QString::number(to.x()), QString::number(to.y())}));
        QVERIFY(xdotool({"mouseup", "1"}));
    }

    // Waits for the dialog, then types into it as a user does: the text, Return.
    void describe(const QString& text)
    {
        Window dialog = 0;
        QVERIFY2(waitUntil([&] { return (dialog = describeDialog()) != 0; }, StepTimeoutMs),
                 "no describe dialog appeared\n" + diagnostics());
        QVERIFY2(focus(dialog), "the describe dialog never got the keyboard");
        QVERIFY(xdotool({"type", "--delay", "20", text}));
        QVERIFY(xdotool({"key", "Return"}));
        QVERIFY2(waitUntil([this] { return describeDialog() == 0; }, StepTimeoutMs),
                 "Return did not close the dialog\n" + diagnostics());
    }

    void waitForFiled(int expected)
    {
        QVERIFY2(waitUntil([&] { return count(FiledNotice) >= expected; }, StartTimeoutMs),
                 "no filing notice\n" + diagnostics());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "no X server: run under with-xvfb.sh");
        QVERIFY2(!qEnvironmentVariableIsEmpty("QUORVEX_BINARY"), "QUORVEX_BINARY is not set");
        for (const char* name : {"trayer", "xdotool"}) {
            QVERIFY2(!tool(name).isEmpty(),
                     qPrintable(QStringLiteral("%1 is missing: run scripts/install-deps.sh")
                                    .arg(QLatin1String(name))));
        }
        QVERIFY2(x.isOpen(), "cannot open the display");
        QVERIFY2(fake.start(), qPrintable(fake.errorString()));

        // No session bus: the icon docks through XEmbed in this display's tray.
        env = fake.processEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS",
                   "unix:path=" + QDir::temp().filePath("no-session-bus"));
        env.insert("NO_AT_BRIDGE", "1");

        trayer.setStandardOutputFile(trayerLog());
        trayer.setProcessChannelMode(QProcess::MergedChannels);
        startChild(trayer, tool("trayer"),
                   {"--edge", "bottom", "--align", "right", "--widthtype", "request", "--height",
                    "32", "--SetDockType", "true"},
                   env);
        QVERIFY2(trayer.waitForStarted(StartTimeoutMs), qPrintable(trayer.errorString()));
        QVERIFY2(waitUntil([this] { return x.trayOwner() != 0; }, StartTimeoutMs),
                 "trayer took no tray selection");

        const int left = Seam.x() - Pattern.left();
        const int top = Seam.y() - Pattern.top();
        const int right = Pattern.right() + 1 - Seam.x();
        const int bottom = Pattern.bottom() + 1 - Seam.y();
        patternWindows << x.showArea({Pattern.left(), Pattern.top(), left, top}, Colours[0])
                       << x.showArea({Seam.x(), Pattern.top(), right, top}, Colours[1])
                       << x.showArea({Pattern.left(), Seam.y(), left, bottom}, Colours[2])
                       << x.showArea({Seam.x(), Seam.y(), right, bottom}, Colours[3]);
        for (const QPoint& p : {DragFrom, DragTo - QPoint(1, 1)}) {
            QVERIFY2(waitUntil([&] { return x.pixelAt(p) == expectedAt(p); }, StepTimeoutMs),
                     "the pattern is not on screen");
        }
    }

    void cleanup() { stopChild(quorvex); }

    void cleanupTestCase() { stopChild(trayer); }

    void filesCapture_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("createMethod"); // the request that files the issue
        QTest::addColumn<QString>("createPath");
        QTest::addColumn<QString>("imagePath"); // the request that carries the screenshot

        QTest::newRow("GitHub") << "github"
                                << "POST"
                                << "^/repos/quorvex-tester/screenshots/issues$"
                                << "^/repos/quorvex-tester/screenshots/contents/";
        QTest::newRow("Jira") << "jira"
                              << "POST"
                              << "^/ex/jira/[^/]+/rest/api/3/issue$"
                              << "/rest/api/3/issue/[^/]+/attachments$";
        QTest::newRow("Trello") << "trello"
                                << "POST"
                                << "^/1/cards$"
                                << "^/1/cards/[^/]+/attachments$";
    }

    void filesCapture()
    {
        QFETCH(QString, provider);
        QFETCH(QString, createMethod);
        QFETCH(QString, createPath);
        QFETCH(QString, imagePath);

        fake.reset();
        quorvexErr.clear();
        std::error_code ec;
        fs::remove_all(ConfigManager::getScreenshotsDir(), ec);

        const std::string profileName = "e2e-" + provider.toStdString();
        StringMap credentials;
        if (provider == "github") {
            credentials = {{"access_token", FakeDefaults::githubToken},
                           {"owner", FakeDefaults::githubOwner},
                           {"repo", FakeDefaults::githubRepo}};
        } else if (provider == "jira") {
            credentials = {{"access_token", FakeDefaults::jiraToken},
                           {"cloud_id", FakeDefaults::jiraCloudId},
                           {"project_id", FakeDefaults::jiraProjectId},
                           {"issue_type_id", FakeDefaults::jiraTaskTypeId}};
        } else {
            credentials = {{"api_key", FakeDefaults::trelloKey},
                           {"token", FakeDefaults::trelloToken},
                           {"board_id", FakeDefaults::trelloBoardId},
                           {"list_id", FakeDefaults::trelloListId}};
        }
        AppConfig config;
        config.profiles[profileName] = {profileName, provider.toStdString(), credentials, {}};
        config.activeProfile = profileName;
        QVERIFY(ConfigManager::instance().saveConfig(config).isSuccess());

        quorvex.setReadChannel(QProcess::StandardError);
        startChild(quorvex, qEnvironmentVariable("QUORVEX_BINARY"), {}, env);
        QVERIFY2(quorvex.waitForStarted(StartTimeoutMs), qPrintable(quorvex.errorString()));
        QVERIFY2(waitUntil(
                     [this] {
                         return count(ReadyNotice) > 0 || quorvex.state() == QProcess::NotRunning;
                     },
                     StartTimeoutMs),
                 diagnostics().constData());
        QVERIFY2(count(ReadyNotice) > 0, diagnostics().constData());

        // Nothing of quorvex's covers the pattern before the capture.
        QVERIFY2(waitUntil(
                     [this] {
                         return x.pixelAt(DragFrom) == expectedAt(DragFrom) &&
                                x.pixelAt(DragTo - QPoint(1, 1)) == expectedAt(DragTo);
                     },
                     StartTimeoutMs),
                 "something covers the pattern\n" + diagnostics());
        // The capture: hotkey, drag, describe.
        QVERIFY(xdotool({"key", "ctrl+alt+s"}));
        QVERIFY2(waitUntil([this] { return overlay() != 0; }, StepTimeoutMs),
                 "the hotkey showed no overlay\n" + diagnostics());
        drag(DragFrom, DragTo);
        const QString firstText = QStringLiteral("Save button hidden behind the footer");
        describe(firstText);
        waitForFiled(1);
        QCOMPARE(filedTitles(), QStringList{"Issue Created"});

        const auto created = fake.requests(createMethod.toLatin1(), createPath);
        QVERIFY2(created.size() == 1, diagnostics().constData());
        const QString createdText = textOf(created.first());
        QVERIFY2(createdText.contains(firstText), qPrintable(createdText));
        QVERIFY2(createdText.contains(QSysInfo::machineHostName()), qPrintable(createdText));

        // The screenshot reached the tracker, and it is exactly the selected pixels.
        const auto images = fake.requests(provider == "github" ? "PUT" : "POST", imagePath);
        QVERIFY2(images.size() == 1, diagnostics().constData());
        const QImage image = receivedImage(images.first());
        const QRect selected = QRect(DragFrom, DragTo - QPoint(1, 1));
        QCOMPARE(image.size(), selected.size());
        for (int yy = 0; yy < image.height(); ++yy) {
            for (int xx = 0; xx < image.width(); ++xx) {
                const QPoint screenPoint = selected.topLeft() + QPoint(xx, yy);
                if (image.pixelColor(xx, yy) != expectedAt(screenPoint)) {
                    QFAIL(qPrintable(
                        QStringLiteral("pixel %1,%2 is %3, not %4")
                            .arg(xx)
                            .arg(yy)
                            .arg(image.pixelColor(xx, yy).name(), expectedAt(screenPoint).name())));
                }
            }
        }

        // The record learns its upload information once the filing has ended.
        std::vector<ScreenshotRecord> records;
        QVERIFY2(waitUntil(
                     [&] {
                         records = storedRecords();
                         return records.size() == 1 && records[0].uploadInfo.has_value();
                     },
                     StepTimeoutMs),
                 diagnostics().constData());
        QCOMPARE(records.size(), size_t(1));
        QCOMPARE(records[0].description, firstText.toStdString());
        QVERIFY(records[0].uploadInfo.has_value());
        QCOMPARE(records[0].uploadInfo->profileName, profileName);
        QCOMPARE(records[0].uploadInfo->providerType, provider.toStdString());
        QVERIFY(!records[0].uploadInfo->remoteId.empty());
    }
};

QTEST_GUILESS_MAIN(CaptureRoadE2ETest)
#include "CaptureRoadE2ETest.moc"
