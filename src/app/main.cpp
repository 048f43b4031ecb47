#include "app/Application.h"
#include "app/ApplicationIdentity.h"
#include "app/CommandLine.h"
#include "app/Console.h"
#include "app/DisplayCheck.h"
#include "app/HandOver.h"
#include "app/Logging.h"
#include "app/Resources.h"
#include "app/SignalExit.h"

#include "gui/ApplicationTheme.h"
#include "gui/BrowserOpener.h"
#include "gui/DisplayTransport.h"

#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv)
{
    using namespace quorvex;

    // Help and version are answered before any application object exists, whatever else
    // stands on the command line.
    const InfoRequest info = findInfoRequest(argc, argv);
    initializeLogging();
    registerResources();
    if (info != InfoRequest::None) {
        attachConsole();
        switch (info) {
        case InfoRequest::HelpAll:
            printHelp(true);
            break;
        case InfoRequest::Help:
            printHelp(false);
            break;
        case InfoRequest::Version:
            printVersion();
            break;
        case InfoRequest::None:
            break;
        }
        std::fflush(stdout);
        return 0;
    }

    // A second start that only hands its command word over needs no display, font or application
    // object, so it is done before any of them. When nobody answers, the start goes on as any
    // other, and the instance lock decides.
    if (const auto handOver = findHandOverOptions(argc, argv)) {
        if (handOverCommandWord(commandWord(*handOver).toLatin1())) {
            return 0;
        }
    }

    // A style named in the environment would override the look the windows set themselves.
    qputenv("QT_STYLE_OVERRIDE", QByteArray());
    gui::preferSocketTransfer();

    // Qt ends the process when its platform finds no display; what needs none must still work.
    DisplayCheck display(argc, argv);
    display.useOffscreenPlatformIfNeeded();
    std::vector<char*> qtArguments = display.applicationArguments();
    int qtArgc = static_cast<int>(qtArguments.size()) - 1;
    QApplication app(qtArgc, qtArguments.data());
    display.releaseConnection();
    applyApplicationIdentity();
    installApplicationFont();
    gui::installApplicationTheme();
    // The program lives in the tray; closing the settings window only hides it.
    QApplication::setQuitOnLastWindowClosed(false);
    // Web pages open through an opener that says when the browser did not start.
    gui::BrowserOpener::install();

    const Result<CommandLineOptions, QString> parsed = parseCommandLine(QApplication::arguments());
    if (parsed.isError()) {
        attachConsole();
        const QByteArray text = parsed.error().toLocal8Bit();
        std::fprintf(stderr, "%s\nUse --help for usage information.\n", text.constData());
        std::fflush(stderr);
        return 1;
    }

    const CommandLineOptions& options = parsed.value();
    Application controller;

    QString lockError;
    if (Application::isAnotherInstanceRunning(commandWord(options), &lockError)) {
        if (options.hasCommand()) {
            return 0;
        }
        attachConsole();
        std::fputs("Quorvex is already running.\n", stderr);
        std::fflush(stderr);
        return 1;
    }

    if (!lockError.isEmpty()) {
        attachConsole();
        const QByteArray text = lockError.toLocal8Bit();
        std::fprintf(stderr, "Quorvex cannot check for another instance: %s\n", text.constData());
        std::fflush(stderr);
        return 1;
    }

    if (options.console) {
        attachConsole();
        return controller.runConsoleConfiguration();
    }

    if (!display.available()) {
        attachConsole();
        const QByteArray text = display.missingReason().toLocal8Bit();
        std::fprintf(stderr,
                     "Quorvex needs a display: %s. Without one, --console configures a "
                     "profile.\n",
                     text.constData());
        std::fflush(stderr);
        return 1;
    }

    // SIGTERM, SIGINT and SIGHUP end the program as the tray's Exit does: nested loops end, an
    // interrupted filing is reported as failed, uploads get their bounded wait. Nothing before
    // the event loop runs one, so a signal that comes during start-up waits on the pair and is
    // acted on once the loop runs (an exit asked for outside any loop would be lost). The
    // console wizard above keeps the default: Ctrl+C ends it at once, and it saves atomically.
    SignalExit signalExit;
    if (const auto installed = signalExit.install(); installed.isSuccess()) {
        QObject::connect(&signalExit, &SignalExit::received, &controller,
                         &Application::onExitRequested);
    } else {
        qCWarning(lcApp, "%s", qUtf8Printable(installed.error()));
    }

    if (!controller.initialize()) {
        attachConsole();
        std::fputs("Failed to initialize Quorvex.\n", stderr);
        std::fflush(stderr);
        return 1;
    }

    if (options.configure || !options.hasCommand()) {
        controller.onTrayActivated();
    }
    // Queued so that each runs from the event loop, one after the other, in this order.
    if (options.capture) {
        QTimer::singleShot(0, &controller, &Application::captureScreenshot);
    }
    if (options.selectProfile) {
        QTimer::singleShot(0, &controller, &Application::showProfileSelector);
    }
    if (options.redo) {
        QTimer::singleShot(0, &controller, &Application::editLastSubmission);
    }

    const int result = QApplication::exec();
    // Uploads still running after a bounded wait would touch objects that static destruction
    // is about to tear down, so the process ends without running it.
    if (!controller.waitForUploads(10000)) {
        std::fflush(nullptr);
        std::_Exit(result);
    }
    return result;
}
